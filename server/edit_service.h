// The editor's local API: what `zem edit` serves, independent of the HTTP
// library that carries it, so that tests and fuzz targets call it directly.
//
// Every request is admitted first: its Host must be the server's own
// address, its Origin absent or the server's own, and it must carry the
// access token (the page and its files: in the query, ?token=...; the API:
// in the X-Zem-Token header). A request that is not admitted gets 403 with
// an empty body, whatever it asks. Then:
//
//   GET  /                 the page          GET /static/NAME   its files
//   GET  /api/info         the version, the served directory's name, the file to open
//   GET  /api/files        the automaton files inside the served directory
//   POST /api/load         {"path"}: the document, or why it opens read-only
//   POST /api/save         {"path", "document", "stamp", "overwrite"}
//   POST /api/condition    {"text"}: a condition as the simulator reads it
//   POST /api/simulate     {"path", "document"?, "instants", "choices"?, "first"?}
//   POST /api/check        {"path", "document"?}
//   POST /api/flatten      {"path", "document"?, "mode"}
//   POST /api/equiv        {"path", "document"?, "mode", "max_seconds"?}
//   POST /api/layout       {"document"}: positions from the automatic layout
//   POST /api/text         {"document"}: its text form (zem convert)
//   POST /api/from_text    {"text"}: the document a text form stands for
//   POST /api/picture      {"path", "document"?}: its picture as zem draw lays it
//                          out, a parallel automaton's regions framing the
//                          pictures of what they run
//
// "document", when given, stands for the file at "path" as it is being
// edited (not saved); the files its run states run are read as saved.
// man zem-edit documents every request and answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "server/served_directory.h"
#include "util/json.h"

struct zem_http_request {
  std::string method;  // "GET", "POST", ...
  std::string path;    // decoded, without the query
  std::vector<std::pair<std::string, std::string>> query;    // decoded parameters
  std::vector<std::pair<std::string, std::string>> headers;  // as received
  std::string body;
};

struct zem_http_response {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct zem_edit_limits {
  std::size_t max_request = std::size_t{64} << 20;    // bytes of a request body
  std::uint64_t max_file = std::uint64_t{64} << 20;   // bytes of a file opened
  std::size_t max_files = 5000;                        // files listed
  std::size_t max_instants = 100000;                   // instants of one simulation
  double layout_seconds = 30;                          // automatic layout asked for
  // A flattened result is laid out by Graphviz when it is this small (else
  // its expansions are spread apart): a bigger one takes Graphviz too long.
  int flat_auto_states = 150;
  int flat_auto_transitions = 500;
  double flat_layout_seconds = 10;
  double equiv_seconds = 60;                           // default limit of an equivalence
  double equiv_max_seconds = 600;                      // the most a request may ask
};

struct zem_edit_config {
  std::string root;       // the directory served
  std::string token;      // what every request must carry
  int port = 0;           // the port listened on (the Host and Origin checks)
  std::string open_file;  // relative to root: the file the page opens first (may be empty)
  zem_edit_limits limits;
};

// 128 bits from the system's random source, as 32 hexadecimal digits.
std::string zem_edit_new_token();

class zem_edit_service {
 public:
  // Nothing, with `error`, when the root is not a directory.
  static std::unique_ptr<zem_edit_service> create(zem_edit_config config, std::string* error);
  ~zem_edit_service();

  // Whether a request may be served at all (its method, path, query and
  // headers; the body is not read yet). When not, `refusal` is the answer.
  bool admit(const zem_http_request& request, zem_http_response& refusal) const;

  // Serves one request (admitting it first). Safe to call from several
  // threads: the model operations take turns.
  zem_http_response handle(const zem_http_request& request);

  const zem_edit_config& config() const { return config_; }
  const zem_served_directory& directory() const { return directory_; }

 private:
  zem_edit_service(zem_edit_config config, zem_served_directory directory);

  zem_http_response route(const zem_http_request& request);
  zem_http_response page(const zem_http_request& request) const;
  zem_http_response asset(const std::string& name) const;

  zem_http_response info();
  zem_http_response files();
  // Each runs with the model's turn held; a request that has long work to
  // do without the model (Graphviz) gives its turn back by unlocking `turn`.
  using turn = std::unique_lock<std::mutex>;
  zem_http_response load(const zem_json& body, turn& t);
  zem_http_response save(const zem_json& body, turn& t);
  zem_http_response condition(const zem_json& body);
  zem_http_response simulate(const zem_json& body, turn& t);
  zem_http_response check(const zem_json& body, turn& t);
  zem_http_response flatten(const zem_json& body, turn& t);
  zem_http_response equiv(const zem_json& body, turn& t);
  zem_http_response layout(const zem_json& body, turn& t);
  zem_http_response text(const zem_json& body, turn& t);
  zem_http_response from_text(const zem_json& body, turn& t);
  zem_http_response picture(const zem_json& body, turn& t);

  zem_edit_config config_;
  zem_served_directory directory_;
  // BuDDy and the default names are process-wide: one model operation at a time.
  std::mutex model_;
  struct simulation_cache;
  std::unique_ptr<simulation_cache> simulation_;
};
