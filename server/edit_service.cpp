// The door of the editor's service: every request admitted or refused,
// routed to its part (edit_internal.h names them), the page and its files;
// what breaks inside a request becomes its answer.
#include "server/edit_service.h"

#include <cstdio>
#include <random>

#include "layout/layout.h"
#include "semantics/condition.h"
#include "server/document_json.h"
#include "server/edit_internal.h"
#include "server/web_assets.h"
#include "skelvo_version.h"

using namespace zem_edit_detail;

namespace {

// ---------------------------------------------------------------------------
// Answers

// What every answer carries: nothing from elsewhere may run or be framed.
void secure(zem_http_response& r) {
  // The policy lets the page load scripts, styles and images only from this server (plus data:
  // images) and connect only back to it; both admit's refusals and handle's answers pass through
  // here.
  r.headers.emplace_back("Content-Security-Policy",
                         "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                         "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.headers.emplace_back("X-Frame-Options", "DENY");
  r.headers.emplace_back("Referrer-Policy", "no-referrer");
  // no-store keeps the page, which carries the token, and every answer out of caches.
  r.headers.emplace_back("Cache-Control", "no-store");
  r.headers.emplace_back("Cross-Origin-Resource-Policy", "same-origin");
  r.headers.emplace_back("Cross-Origin-Opener-Policy", "same-origin");
}

// No body and no content type: the HTTP layer's answer then sets no content, so a refusal stays an
// empty 403.
zem_http_response forbidden() {
  zem_http_response r;
  r.status = 403;
  return r;
}

// ---------------------------------------------------------------------------
// Headers

std::string lower(std::string s) {
  // ASCII-only and independent of locale; header names, Host, Origin and Content-Type are all
  // compared after it.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The values of a header, whatever the case of its name.
std::vector<std::string> header_values(const zem_http_request& r, std::string_view name) {
  std::vector<std::string> v;
  // Every matching header is collected, so admit can refuse a request that repeats Host, Origin or
  // the token.
  for (const auto& [k, value] : r.headers)
    if (lower(k) == name) v.push_back(value);
  return v;
}

// Query names are compared exactly, unlike header names.
std::vector<std::string> query_values(const zem_http_request& r, std::string_view name) {
  std::vector<std::string> v;
  for (const auto& [k, value] : r.query)
    if (k == name) v.push_back(value);
  return v;
}

// Compares without stopping at the first difference.
bool same_secret(const std::string& a, const std::string& b) {
  // Past the length check, each byte pair's XOR is OR-ed into d, so the loop always runs the full
  // length; "ab" against "ac" leaves d at 'b'^'c' = 1 and gives false.
  if (a.size() != b.size()) return false;
  unsigned char d = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

// True for "/api/" and anything under it, but not for "/api" itself.
bool is_api(const std::string& path) { return path.rfind("/api/", 0) == 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Token

std::string zem_edit_new_token() {
  unsigned char bytes[16] = {};
  bool filled = false;
  // A missing device or a short read leaves filled false, and std::random_device supplies the 16
  // bytes instead.
  if (std::FILE* f = std::fopen("/dev/urandom", "rb")) {
    filled = std::fread(bytes, 1, sizeof bytes, f) == sizeof bytes;
    std::fclose(f);
  }
  if (!filled) {
    std::random_device source;
    for (std::size_t i = 0; i < sizeof bytes; i += 4) {
      const unsigned v = source();
      // Each call gives four bytes, low byte first: v = 0x11223344 puts 0x44, 0x33, 0x22, 0x11
      // into bytes[i..i+3].
      for (std::size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<unsigned char>(v >> (8 * k));
    }
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  // High nibble first, so the token is always 32 lowercase characters; byte 0xa7 gives "a7".
  for (unsigned char b : bytes) {
    token.push_back(kDigits[b >> 4]);
    token.push_back(kDigits[b & 15]);
  }
  return token;
}

// ---------------------------------------------------------------------------
// The service

zem_edit_service::zem_edit_service(zem_edit_config config, zem_served_directory directory)
    : config_(std::move(config)),
      directory_(std::move(directory)),
      simulation_(std::make_unique<simulation_cache>()) {}

zem_edit_service::~zem_edit_service() = default;

// The private constructor is reached only from here, and only once open has canonicalised the
// root; otherwise open has filled error.
std::unique_ptr<zem_edit_service> zem_edit_service::create(zem_edit_config config, std::string* error) {
  auto dir = zem_served_directory::open(config.root, error);
  if (!dir) return nullptr;
  return std::unique_ptr<zem_edit_service>(new zem_edit_service(std::move(config), std::move(*dir)));
}

bool zem_edit_service::admit(const zem_http_request& request, zem_http_response& refusal) const {
  // Prepared first, so every false return below leaves a secured 403 in refusal.
  refusal = forbidden();
  secure(refusal);
  const std::string port = std::to_string(config_.port);
  // Host: this server by its address or by the name of the loopback, and
  // nothing else (another name resolving here is how a site in the browser
  // would reach it).
  const std::vector<std::string> hosts = header_values(request, "host");
  // No Host and two Host headers are refused alike.
  if (hosts.size() != 1) return false;
  const std::string host = lower(hosts[0]);
  if (host != "127.0.0.1:" + port && host != "localhost:" + port) return false;
  // Origin: absent (the browser's own navigation, a script's request) or
  // this server.
  const std::vector<std::string> origins = header_values(request, "origin");
  if (origins.size() > 1) return false;
  if (origins.size() == 1) {
    const std::string origin = lower(origins[0]);
    if (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port) return false;
  }
  // Only the value "cross-site" refuses; same-origin, same-site, none or no header at all go on to
  // the token check.
  const std::vector<std::string> sites = header_values(request, "sec-fetch-site");
  for (const std::string& s : sites)
    if (s == "cross-site") return false;
  // The token: in a header for the API, in the header or the query for the
  // page and its files (the address the tool prints carries it).
  const std::vector<std::string> in_header = header_values(request, "x-zem-token");
  const std::vector<std::string> in_query = query_values(request, "token");
  // Exactly one token in all: one in the header plus one in the query is refused as well.
  if (in_header.size() + in_query.size() != 1) return false;
  if (is_api(request.path) && in_header.size() != 1) return false;
  // When the header is empty, the count check above guarantees exactly one query value.
  const std::string& given = in_header.empty() ? in_query[0] : in_header[0];
  return same_secret(given, config_.token);
}

zem_http_response zem_edit_service::handle(const zem_http_request& request) {
  zem_http_response r;
  // admit runs here even when the HTTP layer's pre-routing check already ran it, so callers that
  // skip that layer are checked too.
  if (!admit(request, r)) return r;
  try {
    r = route(request);
  } catch (const bdd_library_error& e) {
    // What the BDD library held may be broken: nothing of it is kept.
    simulation_->key.clear();
    simulation_->sim.reset();
    r = fail(500, e.what());
  } catch (const std::bad_alloc&) {
    r = fail(500, "out of memory");
  } catch (const std::exception& e) {
    r = fail(500, std::string("internal error: ") + e.what());
  }
  // Applied after the catch blocks, so error answers carry the same headers.
  secure(r);
  return r;
}

zem_http_response zem_edit_service::route(const zem_http_request& request) {
  const std::string& path = request.path;
  if (request.method == "GET" || request.method == "HEAD") {
    if (path == "/" || path == "/index.html") return page(request);
    // substr(8) drops "/static/": "/static/app.js" asks for "app.js".
    if (path.rfind("/static/", 0) == 0) return asset(path.substr(8));
    if (path == "/api/info") return info();
    if (path == "/api/files") return files();
    if (is_api(path)) return fail(405, "use POST for " + path);
    return fail(404, "nothing here");
  }
  if (request.method != "POST") return fail(405, "only GET and POST are served");
  if (!is_api(path)) return fail(405, "nothing to POST to here");
  const std::vector<std::string> types = header_values(request, "content-type");
  // Only the start of the value is checked, so "application/json; charset=utf-8" passes.
  if (types.size() != 1 || lower(types[0]).rfind("application/json", 0) != 0)
    return fail(415, "the body must be JSON (Content-Type: application/json)");
  // Checked before parsing, after the method and content type.
  if (request.body.size() > config_.limits.max_request) return fail(413, "request too large");
  zem_json body;
  std::string error;
  if (!zem_parse_json(request.body, body, error)) return fail(400, error);
  if (!body.is_object()) return fail(400, "the body must be a JSON object");
  // substr(5) drops "/api/": "/api/check" gives "check", and "/api/" alone gives an empty name
  // that ends in 404.
  const std::string name = path.substr(5);
  // Answered before the table, without taking the model's mutex.
  if (name == "condition") return condition(body);
  using handler = zem_http_response (zem_edit_service::*)(const zem_json&, turn&);
  static const std::pair<const char*, handler> kHandlers[] = {
      {"load", &zem_edit_service::load},         {"save", &zem_edit_service::save},
      {"simulate", &zem_edit_service::simulate}, {"check", &zem_edit_service::check},
      {"flatten", &zem_edit_service::flatten},   {"equiv", &zem_edit_service::equiv},
      {"layout", &zem_edit_service::layout},     {"text", &zem_edit_service::text},
      {"from_text", &zem_edit_service::from_text}, {"picture", &zem_edit_service::picture},
  };
  for (const auto& [n, h] : kHandlers) {
    if (name != n) continue;
    // Constructing the turn locks model_ for the handler; a handler may unlock it early, and the
    // lock's destructor releases it if still held.
    turn t(model_);
    return (this->*h)(body, t);
  }
  return fail(404, "no such request: " + path);
}

zem_http_response zem_edit_service::page(const zem_http_request&) const {
  const zem_web_asset* a = zem_web_asset_named("index.html");
  if (a == nullptr) return fail(500, "the page is missing from this build");
  std::string text(a->data);
  // The page keeps the token for its requests and its own files.
  const std::string mark = "__ZEM_TOKEN__";
  // Every occurrence of the mark is replaced, not just the first.
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
    text.replace(at, mark.size(), config_.token);
  zem_http_response r;
  r.content_type = std::string(a->type);
  r.body = std::move(text);
  return r;
}

zem_http_response zem_edit_service::asset(const std::string& name) const {
  // index.html is kept out of /static/ so the page only goes out through page, with its token
  // filled in.
  const zem_web_asset* a = name == "index.html" ? nullptr : zem_web_asset_named(name);
  if (a == nullptr) return fail(404, "no such file");
  zem_http_response r;
  r.content_type = std::string(a->type);
  r.body = std::string(a->data);
  return r;
}

zem_http_response zem_edit_service::info() {
  zem_json j;
  j["version"] = kSkelvoVersion;
  // Only the root's last path component is shown, never its full path.
  j["directory"] = directory_.root().filename().string();
  j["open"] = config_.open_file;
  j["limits"] = {{"max_request", config_.limits.max_request},
                 {"max_file", config_.limits.max_file},
                 {"max_files", config_.limits.max_files},
                 {"auto_layout_states", kDrawAutoLayoutLimit}};
  return json_answer(200, j);
}

zem_http_response zem_edit_service::files() {
  const zem_served_directory::listing l = directory_.list(config_.limits.max_files);
  return json_answer(200, {{"files", l.files}, {"truncated", l.truncated}});
}

