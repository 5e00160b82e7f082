#include "server/edit_service.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>

#include "flatten/flatten.h"
#include "layout/document.h"
#include "layout/geometry.h"
#include "layout/layout.h"
#include "layout/regions.h"
#include "layout/scene.h"
#include "reader/parse.h"
#include "reader/run_files.h"
#include "reader/zem_hierarchy.h"
#include "semantics/checks.h"
#include "semantics/condition.h"
#include "semantics/equivalence.h"
#include "semantics/simulation.h"
#include "server/document_json.h"
#include "server/web_assets.h"
#include "skelvo_version.h"
#include "text/text_layout.h"
#include "text/text_reader.h"
#include "text/text_writer.h"
#include "io/file_write.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Answers

// What every answer carries: nothing from elsewhere may run or be framed.
void secure(zem_http_response& r) {
  r.headers.emplace_back("Content-Security-Policy",
                         "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                         "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.headers.emplace_back("X-Frame-Options", "DENY");
  r.headers.emplace_back("Referrer-Policy", "no-referrer");
  r.headers.emplace_back("Cache-Control", "no-store");
  r.headers.emplace_back("Cross-Origin-Resource-Policy", "same-origin");
  r.headers.emplace_back("Cross-Origin-Opener-Policy", "same-origin");
}

zem_http_response json_answer(int status, const zem_json& value) {
  zem_http_response r;
  r.status = status;
  // With a charset: cpp-httplib then leaves the answer uncompressed, which
  // on the loopback is only time lost (its Brotli takes seconds on a big
  // document).
  r.content_type = "application/json; charset=utf-8";
  r.body = zem_json_text(value);
  r.body += '\n';
  return r;
}

zem_http_response fail(int status, const std::string& message, zem_json extra = zem_json::object()) {
  extra["error"] = message;
  return json_answer(status, extra);
}

zem_http_response forbidden() {
  zem_http_response r;
  r.status = 403;
  return r;
}

// ---------------------------------------------------------------------------
// Headers

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The values of a header, whatever the case of its name.
std::vector<std::string> header_values(const zem_http_request& r, std::string_view name) {
  std::vector<std::string> v;
  for (const auto& [k, value] : r.headers)
    if (lower(k) == name) v.push_back(value);
  return v;
}

std::vector<std::string> query_values(const zem_http_request& r, std::string_view name) {
  std::vector<std::string> v;
  for (const auto& [k, value] : r.query)
    if (k == name) v.push_back(value);
  return v;
}

// Compares without stopping at the first difference.
bool same_secret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char d = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

bool is_api(const std::string& path) { return path.rfind("/api/", 0) == 0; }

// ---------------------------------------------------------------------------
// Diagnostics

const char* severity_name(zem_severity s) {
  switch (s) {
    case zem_severity::progress: return "progress";
    case zem_severity::note: return "note";
    case zem_severity::warning: return "warning";
    case zem_severity::error: return "error";
  }
  return "error";
}

zem_json diagnostics_json(const zem_diagnostic_list& list) {
  zem_json r = zem_json::array();
  for (const zem_diagnostic& d : list.items) {
    if (d.severity == zem_severity::progress) continue;
    zem_json j{{"severity", severity_name(d.severity)}, {"message", d.message}};
    if (!d.file.empty()) j["file"] = d.file;
    if (d.line > 0) {
      j["line"] = d.line;
      j["column"] = d.column;
    }
    if (!d.detail.empty()) j["detail"] = d.detail;
    r.push_back(std::move(j));
  }
  return r;
}

// The time in nanoseconds is a text: a script's numbers (the page's) hold
// integers exactly up to 2^53 only.
zem_json stamp_json(const zem_file_stamp& s) {
  return {{"size", s.size}, {"mtime_ns", std::to_string(s.mtime_ns)}, {"hash", s.hash}};
}

bool read_stamp(const zem_json& v, zem_file_stamp& s) {
  if (!v.is_object() || !v.contains("size") || !v.contains("mtime_ns") || !v.contains("hash"))
    return false;
  if (!v["size"].is_number_unsigned() || !v["mtime_ns"].is_string() || !v["hash"].is_string())
    return false;
  s.size = v["size"].get<std::uint64_t>();
  const std::string& t = v["mtime_ns"].get_ref<const std::string&>();
  if (t.empty() || t.size() > 19 || t.find_first_not_of("0123456789") != std::string::npos) return false;
  s.mtime_ns = std::stoll(t);
  s.hash = v["hash"].get<std::string>();
  return true;
}

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

// ---------------------------------------------------------------------------
// Request bodies

const zem_json* member(const zem_json& body, const char* key) {
  if (!body.is_object()) return nullptr;
  auto it = body.find(key);
  return it == body.end() || it->is_null() ? nullptr : &*it;
}

bool text_member(const zem_json& body, const char* key, std::string& out) {
  const zem_json* v = member(body, key);
  if (v == nullptr || !v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

// A place in the hierarchy of an automaton file being served: the file
// relative to the served directory, the folder its run files are read
// from, and its own name there.
struct top_place {
  std::string relative;  // "models/line.zem"
  fs::path folder;       // root/models
  std::string name;      // "line.zem"
  std::string folder_relative;  // "models" ("" at the root)
};

top_place place_of(const zem_served_directory& dir, const std::string& relative) {
  top_place t;
  t.relative = relative;
  const fs::path rel(relative);
  t.folder_relative = rel.parent_path().string();
  t.folder = dir.root() / rel.parent_path();
  t.name = rel.filename().string();
  return t;
}

// A file of the hierarchy named relative to the top's folder, relative to
// the served directory instead.
std::string served_name(const top_place& t, const std::string& file) {
  if (!file.empty() && file[0] == '/') return file;
  return (fs::path(t.folder_relative) / file).lexically_normal().string();
}

}  // namespace

// ---------------------------------------------------------------------------
// Token

std::string zem_edit_new_token() {
  unsigned char bytes[16] = {};
  bool filled = false;
  if (std::FILE* f = std::fopen("/dev/urandom", "rb")) {
    filled = std::fread(bytes, 1, sizeof bytes, f) == sizeof bytes;
    std::fclose(f);
  }
  if (!filled) {
    std::random_device source;
    for (std::size_t i = 0; i < sizeof bytes; i += 4) {
      const unsigned v = source();
      for (std::size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<unsigned char>(v >> (8 * k));
    }
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token.push_back(kDigits[b >> 4]);
    token.push_back(kDigits[b & 15]);
  }
  return token;
}

// ---------------------------------------------------------------------------
// The service

struct zem_edit_service::simulation_cache {
  std::string key;
  std::unique_ptr<simulator> sim;
};

zem_edit_service::zem_edit_service(zem_edit_config config, zem_served_directory directory)
    : config_(std::move(config)),
      directory_(std::move(directory)),
      simulation_(std::make_unique<simulation_cache>()) {}

zem_edit_service::~zem_edit_service() = default;

std::unique_ptr<zem_edit_service> zem_edit_service::create(zem_edit_config config, std::string* error) {
  auto dir = zem_served_directory::open(config.root, error);
  if (!dir) return nullptr;
  return std::unique_ptr<zem_edit_service>(new zem_edit_service(std::move(config), std::move(*dir)));
}

bool zem_edit_service::admit(const zem_http_request& request, zem_http_response& refusal) const {
  refusal = forbidden();
  secure(refusal);
  const std::string port = std::to_string(config_.port);
  // Host: this server by its address or by the name of the loopback, and
  // nothing else (another name resolving here is how a site in the browser
  // would reach it).
  const std::vector<std::string> hosts = header_values(request, "host");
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
  const std::vector<std::string> sites = header_values(request, "sec-fetch-site");
  for (const std::string& s : sites)
    if (s == "cross-site") return false;
  // The token: in a header for the API, in the header or the query for the
  // page and its files (the address the tool prints carries it).
  const std::vector<std::string> in_header = header_values(request, "x-zem-token");
  const std::vector<std::string> in_query = query_values(request, "token");
  if (in_header.size() + in_query.size() != 1) return false;
  if (is_api(request.path) && in_header.size() != 1) return false;
  const std::string& given = in_header.empty() ? in_query[0] : in_header[0];
  return same_secret(given, config_.token);
}

zem_http_response zem_edit_service::handle(const zem_http_request& request) {
  zem_http_response r;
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
  secure(r);
  return r;
}

zem_http_response zem_edit_service::route(const zem_http_request& request) {
  const std::string& path = request.path;
  if (request.method == "GET" || request.method == "HEAD") {
    if (path == "/" || path == "/index.html") return page(request);
    if (path.rfind("/static/", 0) == 0) return asset(path.substr(8));
    if (path == "/api/info") return info();
    if (path == "/api/files") return files();
    if (is_api(path)) return fail(405, "use POST for " + path);
    return fail(404, "nothing here");
  }
  if (request.method != "POST") return fail(405, "only GET and POST are served");
  if (!is_api(path)) return fail(405, "nothing to POST to here");
  const std::vector<std::string> types = header_values(request, "content-type");
  if (types.size() != 1 || lower(types[0]).rfind("application/json", 0) != 0)
    return fail(415, "the body must be JSON (Content-Type: application/json)");
  if (request.body.size() > config_.limits.max_request) return fail(413, "request too large");
  zem_json body;
  std::string error;
  if (!zem_parse_json(request.body, body, error)) return fail(400, error);
  if (!body.is_object()) return fail(400, "the body must be a JSON object");
  const std::string name = path.substr(5);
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
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
    text.replace(at, mark.size(), config_.token);
  zem_http_response r;
  r.content_type = std::string(a->type);
  r.body = std::move(text);
  return r;
}

zem_http_response zem_edit_service::asset(const std::string& name) const {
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

// ---------------------------------------------------------------------------
// Load and save

zem_http_response zem_edit_service::load(const zem_json& body, turn& /*t*/) {
  std::string path;
  if (!text_member(body, "path", path)) return fail(400, "\"path\" is needed");
  const zem_served_directory::place p = directory_.for_reading(path);
  if (!p.ok()) return fail(p.status, p.error);
  std::string bytes;
  const auto stamp = zem_read_stamped(p.real, &bytes, config_.limits.max_file);
  if (!stamp) return fail(413, p.relative + ": cannot be read, or larger than the editor opens");

  zem_json j;
  j["path"] = p.relative;
  j["stamp"] = stamp_json(*stamp);
  zem_diagnostic_list messages;
  zem_norm_reinitialise_noms();
  zem_parse_result loaded = parse(p.relative, zem_parse_options::quiet(directory_.root().string()), messages);
  j["diagnostics"] = diagnostics_json(messages);
  if (!loaded.document) {
    // Shown as it is, with where the reader stopped.
    j["document"] = nullptr;
    j["read_only"] = true;
    j["reason"] = "the file does not load";
    j["text"] = bytes.size() <= (std::size_t{4} << 20) ? bytes : bytes.substr(0, std::size_t{4} << 20);
    return json_answer(200, j);
  }
  j["document"] = zem_document_to_json(*loaded.document);
  const bool writable = ::access(p.real.c_str(), W_OK) == 0 &&
                        ::access(p.real.parent_path().c_str(), W_OK | X_OK) == 0;
  j["read_only"] = !writable;
  if (!writable) j["reason"] = "the file or its folder is not writable";
  return json_answer(200, j);
}

namespace {

// The text of `doc` must read back as itself, or saving it would lose
// something: a name the format cannot hold, a quote in a quoted text. The
// two changes the format itself makes are let through: a negative zero reads
// back as 0, and a whole number beyond the integers is clipped to them.
std::string forms_alike(std::string text) {
  std::string r;
  r.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool start = i == 0 || text[i - 1] == ' ' || text[i - 1] == ',';
    const bool end = i + 2 >= text.size() || text[i + 2] == ' ' || text[i + 2] == ',' || text[i + 2] == '\n';
    if (text[i] == '-' && i + 1 < text.size() && text[i + 1] == '0' && start && end) continue;
    r.push_back(text[i]);
  }
  return r;
}

bool whole_beyond_int(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    const bool decimal = (start > 0 && text[start - 1] == '.') || (i < text.size() && text[i] == '.');
    const std::string digits = text.substr(start, i - start);
    if (!decimal && (digits.size() > 10 || (digits.size() == 10 && digits > "2147483647"))) return true;
  }
  return false;
}

// Empty when `text` reads back as itself; otherwise what goes wrong.
std::string reads_back(const std::string& text) {
  std::string problem;
  zem_diagnostic_list messages;
  zem_parse_result back = zem_parse_text("<document>", text, messages);
  if (!back.document) {
    problem = "the text would not read back: " + back.stop.message +
              (back.stop.line > 0 ? " (line " + std::to_string(back.stop.line) + ")" : "");
  } else {
    const std::string again = zem_document_text(*back.document);
    if (forms_alike(again) != forms_alike(text) && !whole_beyond_int(text)) {
      std::size_t line = 1, i = 0;
      while (i < text.size() && i < again.size() && text[i] == again[i]) line += text[i++] == '\n';
      problem = "the text would read back changed, from line " + std::to_string(line);
    }
  }
  return problem;
}

}  // namespace

zem_http_response zem_edit_service::save(const zem_json& body, turn& /*t*/) {
  std::string path;
  if (!text_member(body, "path", path)) return fail(400, "\"path\" is needed");
  const zem_json* document = member(body, "document");
  if (document == nullptr) return fail(400, "\"document\" is needed");
  zem_file_stamp expected;
  const zem_json* stamp = member(body, "stamp");
  if (stamp != nullptr && !read_stamp(*stamp, expected))
    return fail(400, "\"stamp\" must be {\"size\", \"mtime_ns\", \"hash\"} as load gave it");
  const zem_json* overwrite_v = member(body, "overwrite");
  if (overwrite_v != nullptr && !overwrite_v->is_boolean()) return fail(400, "\"overwrite\" is true or false");
  const bool overwrite = overwrite_v != nullptr && overwrite_v->get<bool>();

  zem_served_directory::place p = directory_.for_writing(path);
  if (p.status == 404) {
    // A new file in a new folder: the folder is made, inside.
    std::string error;
    if (!directory_.make_folders(path, &error)) return fail(403, error);
    p = directory_.for_writing(path);
  }
  if (!p.ok()) return fail(p.status, p.error);
  zem_norm_reinitialise_noms();
  zem_document_from_json_result built = zem_document_from_json(*document);
  if (!built.document) return fail(400, built.error);
  const std::string text = zem_document_text(*built.document);
  if (const std::string problem = reads_back(text); !problem.empty())
    return fail(422, "not saved: " + problem, {{"path", p.relative}});

  // Never over a file changed since it was read, unless asked.
  if (!overwrite) {
    std::optional<zem_file_stamp> disk;
    if (p.exists) disk = zem_read_stamped(p.real, nullptr, UINT64_MAX);
    zem_json facts{{"path", p.relative}};
    if (disk) facts["disk"] = stamp_json(*disk);
    if (stamp != nullptr) facts["yours"] = stamp_json(expected);
    if (stamp == nullptr && p.exists) {
      facts["conflict"] = "exists";
      return fail(409, p.relative + " exists already", facts);
    }
    if (stamp != nullptr && !p.exists) {
      facts["conflict"] = "removed";
      return fail(409, p.relative + " was removed since it was opened", facts);
    }
    if (stamp != nullptr && (!disk || !(*disk == expected))) {
      facts["conflict"] = "changed";
      return fail(409, p.relative + " was changed on disk since it was opened", facts);
    }
  }
  if (!zem_write_file(p.real.string(), text))
    return fail(500, "cannot write " + p.relative + ": the old file is left as it was",
                {{"path", p.relative}});
  const auto now = zem_read_stamped(p.real, nullptr, UINT64_MAX);
  zem_json j{{"path", p.relative}, {"bytes", text.size()}};
  if (now) j["stamp"] = stamp_json(*now);
  return json_answer(200, j);
}

// ---------------------------------------------------------------------------
// Conditions

zem_http_response zem_edit_service::condition(const zem_json& body) {
  std::string text;
  if (!text_member(body, "text", text)) return fail(400, "\"text\" is needed");
  // What the automaton declares, to tell the names it reads and nothing
  // declares (as zem check does).
  std::optional<declared_signals> declared;
  if (const zem_json* d = member(body, "declared")) {
    if (!d->is_object()) return fail(400, "\"declared\" must be an object");
    declared.emplace();
    const std::pair<const char*, std::vector<std::string>*> lists[] = {
        {"inputs", &declared->inputs},
        {"sensors", &declared->sensors},
        {"locals", &declared->locals},
        {"outputs", &declared->outputs}};
    for (const auto& [key, out] : lists) {
      const zem_json* list = member(*d, key);
      if (list == nullptr) continue;
      if (!list->is_array()) return fail(400, std::string("\"declared.") + key + "\" must be a list of texts");
      for (const zem_json& n : *list) {
        if (!n.is_string()) return fail(400, std::string("\"declared.") + key + "\" must be a list of texts");
        out->push_back(n.get<std::string>());
      }
    }
  }
  const struct condition c = read_condition(text);
  zem_json j{{"readable", c.readable}};
  if (c.readable) {
    j["names"] = c.names();
    if (declared) {
      zem_json list = zem_json::array();
      for (const undeclared_name& u : undeclared_names(c.names(), *declared)) {
        zem_json one{{"name", u.name}, {"output", u.output}, {"message", u.message()}};
        if (!u.suggestion.empty()) one["suggestion"] = u.suggestion;
        list.push_back(std::move(one));
      }
      j["undeclared"] = std::move(list);
    }
  } else {
    j["position"] = c.bad_position;
    j["token"] = c.bad_token;
    j["message"] = c.problem(text);
  }
  return json_answer(200, j);
}

// ---------------------------------------------------------------------------
// The hierarchy of a request: the file as saved, or the document as edited

namespace {

struct request_hierarchy {
  top_place top;
  zem_hierarchy h;
  zem_diagnostic_list messages;
  std::optional<zem_http_response> refusal;
};

}  // namespace

static request_hierarchy hierarchy_of(const zem_served_directory& dir, const zem_json& body,
                                      bool refuse_recursion) {
  request_hierarchy r;
  std::string path;
  if (!text_member(body, "path", path)) {
    r.refusal = fail(400, "\"path\" is needed");
    return r;
  }
  const zem_json* document = member(body, "document");
  const zem_served_directory::place p = document ? dir.for_writing(path) : dir.for_reading(path);
  if (!p.ok()) {
    r.refusal = fail(p.status, p.error);
    return r;
  }
  r.top = place_of(dir, p.relative);
  zem_norm_reinitialise_noms();
  if (document != nullptr) {
    zem_document_from_json_result built = zem_document_from_json(*document);
    if (!built.document) {
      r.refusal = fail(400, built.error);
      return r;
    }
    r.h = load_hierarchy(r.top.name, std::move(built.document), &r.messages, r.top.folder.string());
  } else {
    r.h = load_hierarchy(r.top.name, &r.messages, r.top.folder.string());
  }
  if (!r.h.top_loaded()) {
    r.refusal = fail(422, p.relative + " does not load", {{"diagnostics", diagnostics_json(r.messages)}});
    return r;
  }
  // Run files are read from the served directory only.
  std::vector<std::string> outside;
  for (std::size_t i = 1; i < r.h.automata.size(); ++i) {
    const std::string real = zem_file_identity(zem_parse_path(r.h.automata[i].file, r.top.folder.string()));
    if (!real.empty() && !dir.inside(fs::path(real))) outside.push_back(r.h.automata[i].file);
  }
  if (!outside.empty()) {
    r.refusal = fail(403, outside[0] + " lies outside the served directory: start zem edit in a folder "
                                       "that holds every file of the hierarchy",
                     {{"outside", outside}});
    return r;
  }
  if (refuse_recursion && r.h.recursive()) {
    r.refusal = fail(422, "recursive run: " + r.h.recursions[0].chain);
    return r;
  }
  return r;
}

static zem_json automata_json(const request_hierarchy& r) {
  zem_json list = zem_json::array();
  for (const zem_loaded_automaton& a : r.h.automata) {
    zem_json j{{"file", a.file}, {"path", served_name(r.top, a.file)}, {"loaded", a.doc != nullptr}};
    if (a.doc) j["module"] = a.doc->mon_nom_module();
    list.push_back(std::move(j));
  }
  return list;
}

// ---------------------------------------------------------------------------
// Simulation

namespace {

zem_json step_json(const sim_step& s) {
  zem_json j{{"instant", s.number}, {"signals", s.signals}};
  if (!s.fault.empty()) j["fault"] = s.fault;
  zem_json choices = zem_json::array();
  for (const sim_choice& c : s.choices) {
    zem_json places = zem_json::array();
    for (const sim_place& p : c.places) places.push_back(zem_json::array({p.automaton, p.state}));
    choices.push_back({{"outputs", c.outputs},
                       {"locals", c.locals},
                       {"configuration", sim_configuration_json(c.shape)},
                       {"text", c.text},
                       {"places", places}});
  }
  j["choices"] = std::move(choices);
  j["chose_first"] = s.chose_first;
  return j;
}

}  // namespace

zem_http_response zem_edit_service::simulate(const zem_json& body, turn& /*t*/) {
  std::vector<std::vector<std::string>> instants;
  if (const zem_json* list = member(body, "instants")) {
    if (!list->is_array()) return fail(400, "\"instants\" is a list of lists of signal names");
    if (list->size() > config_.limits.max_instants)
      return fail(413, "at most " + std::to_string(config_.limits.max_instants) + " instants");
    for (const zem_json& instant : *list) {
      if (!instant.is_array()) return fail(400, "\"instants\" is a list of lists of signal names");
      std::vector<std::string> signals;
      for (const zem_json& s : instant) {
        if (!s.is_string() || !is_signal_name(s.get<std::string>()))
          return fail(400, "not a signal name: " + (s.is_string() ? s.get<std::string>() : s.dump()));
        const std::string name = s.get<std::string>();
        if (std::find(signals.begin(), signals.end(), name) == signals.end()) signals.push_back(name);
      }
      instants.push_back(std::move(signals));
    }
  }
  std::vector<long long> choices;
  if (const zem_json* list = member(body, "choices")) {
    if (!list->is_array()) return fail(400, "\"choices\" is a list of numbers or nulls");
    for (const zem_json& c : *list) {
      if (c.is_null()) choices.push_back(-1);
      else if (c.is_number_unsigned()) choices.push_back(static_cast<long long>(std::min<std::uint64_t>(c.get<std::uint64_t>(), 1u << 30)));
      else return fail(400, "\"choices\" is a list of numbers or nulls");
    }
  }
  const zem_json* first_v = member(body, "first");
  const bool first = first_v != nullptr && first_v->is_boolean() && first_v->get<bool>();

  request_hierarchy r = hierarchy_of(directory_, body, true);
  if (r.refusal) return *r.refusal;

  // The same automata simulate on the same machine: what it computed of
  // their reactions is kept, and no fresh signals are taken from the BDD
  // library for every request of a simulation going on.
  std::string key = r.top.relative;
  for (zem_loaded_automaton& a : r.h.automata) {
    key += '\n' + a.file + '\n';
    key += a.doc ? zem_fnv1a_hex(zem_document_text(*a.doc)) : "-";
  }
  simulator* sim = nullptr;
  sim_step start;
  if (simulation_->sim && simulation_->key == key) {
    sim = simulation_->sim.get();
    start = sim->restart();
  } else {
    simulation_->sim.reset();
    simulation_->key.clear();
    simulation_->sim = std::make_unique<simulator>(r.h);
    simulation_->key = key;
    sim = simulation_->sim.get();
    start = sim->start();
  }
  check_bdd_library();

  zem_json steps = zem_json::array();
  steps.push_back(step_json(start));
  bool stopped = !start.fault.empty();
  std::string why;
  if (stopped) why = start.fault;
  for (std::size_t i = 0; i < instants.size() && !stopped; ++i) {
    const sim_step s = sim->step(instants[i], first);
    zem_json j = step_json(s);
    if (!s.fault.empty()) {
      stopped = true;
      why = "instant " + std::to_string(s.number) + ": " + s.fault;
    } else if (sim->stopped()) {
      const long long k = i < choices.size() ? choices[i] : -1;
      if (k >= 0 && sim->choose(static_cast<std::size_t>(k))) {
        j["chosen"] = k;
      } else {
        stopped = true;
        why = "instant " + std::to_string(s.number) + " is non-deterministic: choose one of its " +
              std::to_string(s.choices.size()) + " outcomes";
      }
    }
    steps.push_back(std::move(j));
  }
  check_bdd_library();

  zem_json j;
  j["path"] = r.top.relative;
  j["automata"] = automata_json(r);
  j["signals"] = sim->signals();
  zem_json inputs = zem_json::array();
  for (const zem_declaration_variables& v : r.h.automata[0].doc->table_inputs()) inputs.push_back(v.nom());
  j["inputs"] = std::move(inputs);
  j["steps"] = std::move(steps);
  j["has_locals"] = sim->has_locals();
  // The local signals the hierarchy declares: no instant gives them, each
  // reaction decides them.
  std::vector<std::string> locals;
  for (const zem_loaded_automaton& a : r.h.automata)
    if (a.doc)
      for (const zem_declaration_variables& v : a.doc->table_locals()) locals.push_back(v.nom());
  std::sort(locals.begin(), locals.end());
  locals.erase(std::unique(locals.begin(), locals.end()), locals.end());
  j["locals"] = std::move(locals);
  j["stopped"] = stopped;
  if (stopped) j["reason"] = why;
  j["warnings"] = r.h.warnings;
  return json_answer(200, j);
}

// ---------------------------------------------------------------------------
// Check

zem_http_response zem_edit_service::check(const zem_json& body, turn& /*t*/) {
  request_hierarchy r = hierarchy_of(directory_, body, false);
  if (r.refusal) return *r.refusal;
  const std::vector<check_finding> findings = check_hierarchy(r.h);
  check_bdd_library();
  zem_json list = zem_json::array();
  for (const check_finding& f : findings) {
    // As zem check --json gives it, with the file as the page names it.
    zem_json j = check_finding_json(f);
    j["path"] = served_name(r.top, f.file);
    // The state by its index too, when its name is found in its file.
    for (const zem_loaded_automaton& a : r.h.automata) {
      if (a.file != f.file || !a.doc || f.state.empty()) continue;
      for (int s = 0; s < a.doc->nbr_etats(); ++s) {
        if (a.doc->etats()[s].un_nom() == f.state) {
          j["state_index"] = s;
          break;
        }
      }
      break;
    }
    list.push_back(std::move(j));
  }
  std::size_t automata = 0;
  for (const zem_loaded_automaton& a : r.h.automata) automata += a.doc != nullptr;
  return json_answer(200, {{"path", r.top.relative},
                           {"automata", automata},
                           {"files", automata_json(r)},
                           {"findings", std::move(list)}});
}

// ---------------------------------------------------------------------------
// Flattening

namespace {

struct flat_outcome {
  std::optional<zem_http_response> refusal;
  request_hierarchy hierarchy;
  zem_flatten_result result;
  zem_diagnostic_list messages;
};

bool read_mode(const zem_json& body, zem_flatten_mode& mode) {
  const zem_json* m = member(body, "mode");
  if (m == nullptr) {
    mode = zem_flatten_mode::standard;
    return true;
  }
  if (!m->is_string()) return false;
  if (*m == "standard") mode = zem_flatten_mode::standard;
  else if (*m == "complete") mode = zem_flatten_mode::complete;
  else return false;
  return true;
}

// Flattens as skelvo does: the top file read (or built) first, its run files
// as the expansion reaches them, every default name drawn in that order.
flat_outcome flatten_request(const zem_served_directory& dir, const zem_json& body) {
  flat_outcome o;
  zem_flatten_mode mode;
  if (!read_mode(body, mode)) {
    o.refusal = fail(400, "\"mode\" is \"standard\" or \"complete\"");
    return o;
  }
  // The hierarchy first: it says whether every file lies inside.
  o.hierarchy = hierarchy_of(dir, body, false);
  if (o.hierarchy.refusal) {
    o.refusal = o.hierarchy.refusal;
    return o;
  }
  const top_place& top = o.hierarchy.top;
  zem_flatten_options options;
  options.mode = mode;
  options.directory = top.folder.string();
  options.provenance = true;
  zem_norm_reinitialise_noms();
  const zem_json* document = member(body, "document");
  if (document != nullptr) {
    zem_document_from_json_result built = zem_document_from_json(*document);
    if (!built.document) {
      o.refusal = fail(400, built.error);
      return o;
    }
    zem_flatten_result& r = o.result;
    r.name = zem_flatten_name(top.name, options);
    r.document = std::move(built.document);
    r.status = zem_flatten(*r.document, top.name, options, o.messages, &r.provenance, &r.error);
    if (r.status != zem_flatten_status::done) r.document.reset();
  } else {
    o.result = zem_flatten_file(top.name, options, o.messages);
  }
  return o;
}

// A laid-out scene as the page draws it. `h` and `automaton`, when given,
// say which automaton of a hierarchy the scene is of: each region then names
// the automaton it runs there (what a simulation's places speak of).
zem_json scene_json(const draw_scene& s, const zem_hierarchy* h = nullptr, int automaton = -1) {
  zem_json states = zem_json::array();
  for (const draw_state& st : s.states) {
    zem_json j{{"name", st.name},
               {"label", st.label},
               {"x", finite_or_zero(st.centre.x)},
               {"y", finite_or_zero(st.centre.y)},
               {"r", finite_or_zero(st.radius)},
               {"run", st.is_run},
               {"runs", st.runs},
               {"final", st.final},
               {"actions", st.actions},
               {"cluster", st.cluster}};
    if (const std::string entry = draw_entry_text(st); !entry.empty()) {
      const draw_point at = draw_entry_position(st);
      j["entry"] = entry;
      j["entry_x"] = finite_or_zero(at.x);
      j["entry_y"] = finite_or_zero(at.y);
    }
    if (!st.regions.empty()) j["regions"] = st.regions;
    states.push_back(std::move(j));
  }
  zem_json transitions = zem_json::array();
  for (const draw_transition& t : s.transitions) {
    zem_json path = zem_json::array();
    for (const draw_point& p : t.path) {
      path.push_back(finite_or_zero(p.x));
      path.push_back(finite_or_zero(p.y));
    }
    transitions.push_back({{"from", t.source},
                           {"to", t.target},
                           {"kind", zem_kind_code(t.kind)},
                           {"initial", t.initial},
                           {"dangling", t.dangling()},
                           {"across", t.across},
                           {"path", std::move(path)},
                           {"curved", t.curved},
                           {"label_x", finite_or_zero(t.label.x)},
                           {"label_y", finite_or_zero(t.label.y)},
                           {"condition", t.condition},
                           {"actions", t.actions},
                           {"priority", t.priority}});
  }
  zem_json clusters = zem_json::array();
  for (const draw_cluster& c : s.clusters)
    clusters.push_back({{"module", c.module},
                        {"expansion", c.expansion},
                        {"parent", c.parent},
                        {"depth", c.depth},
                        {"placed", c.placed},
                        {"x0", finite_or_zero(c.low.x)},
                        {"y0", finite_or_zero(c.low.y)},
                        {"x1", finite_or_zero(c.high.x)},
                        {"y1", finite_or_zero(c.high.y)}});
  zem_json j{{"layout", s.layout_used},
             {"states", std::move(states)},
             {"transitions", std::move(transitions)},
             {"clusters", std::move(clusters)}};
  if (s.regions.empty()) return j;
  // A parallel automaton: its regions, each framing the picture of the
  // automaton it runs, and the dashed lines between them.
  const zem_loaded_automaton* a =
      h != nullptr && automaton >= 0 && static_cast<std::size_t>(automaton) < h->automata.size()
          ? &h->automata[static_cast<std::size_t>(automaton)]
          : nullptr;
  zem_json regions = zem_json::array();
  for (const draw_region& r : s.regions) {
    int child = -1;
    if (a != nullptr && r.state >= 0 && static_cast<std::size_t>(r.state) < a->runs.size())
      child = a->runs[static_cast<std::size_t>(r.state)];
    zem_json lines = zem_json::array();
    const std::vector<std::string> titles = draw_region_title_lines(r);
    for (std::size_t k = 0; k < titles.size(); ++k) {
      const draw_point at = draw_region_title_position(r, k);
      lines.push_back({{"text", titles[k]}, {"x", finite_or_zero(at.x)}, {"y", finite_or_zero(at.y)}});
    }
    regions.push_back({{"state", r.state},
                       {"name", r.name},
                       {"runs", r.runs},
                       {"actions", r.actions},
                       {"final", r.final},
                       {"automaton", r.scene ? child : -1},
                       {"x0", finite_or_zero(r.low.x)},
                       {"y0", finite_or_zero(r.low.y)},
                       {"x1", finite_or_zero(r.high.x)},
                       {"y1", finite_or_zero(r.high.y)},
                       {"lines", std::move(lines)},
                       {"scene", r.scene ? scene_json(*r.scene, h, child) : zem_json()}});
  }
  j["regions"] = std::move(regions);
  j["stacked"] = s.regions_stacked;
  return j;
}

// Where each element of the result came from, as places [file, index] in
// the files of the hierarchy (relative to the served directory), from the
// top down: the run states above it, then the element itself.
zem_json provenance_places(const zem_provenance& p, const top_place& top) {
  auto file_of = [&](int expansion) {
    if (expansion <= 0 || expansion >= static_cast<int>(p.expansions.size())) return top.relative;
    return served_name(top, p.expansions[static_cast<std::size_t>(expansion)].file);
  };
  auto above = [&](int expansion) {
    zem_json list = zem_json::array();
    for (int e : p.chain(expansion)) {
      const zem_expansion_record& x = p.expansions[static_cast<std::size_t>(e)];
      list.push_back(zem_json::array({file_of(x.run_state.expansion), x.run_state.index}));
    }
    return list;
  };
  zem_json states = zem_json::array();
  for (const zem_state_origin& s : p.states) {
    zem_json list = above(s.from.expansion);
    list.push_back(zem_json::array({file_of(s.from.expansion), s.from.index}));
    states.push_back(std::move(list));
  }
  zem_json transitions = zem_json::array();
  for (const zem_transition_origin& t : p.transitions) {
    zem_json j = zem_json::object();
    if (t.from.index >= 0) j["from"] = zem_json::array({file_of(t.from.expansion), t.from.index});
    if (t.by.index >= 0) j["by"] = zem_json::array({file_of(t.by.expansion), t.by.index});
    if (t.state.index >= 0) j["state"] = zem_json::array({file_of(t.state.expansion), t.state.index});
    transitions.push_back(std::move(j));
  }
  return {{"states", std::move(states)}, {"transitions", std::move(transitions)}};
}

const char* status_name(zem_flatten_status s) {
  switch (s) {
    case zem_flatten_status::done: return "done";
    case zem_flatten_status::not_loaded: return "not loaded";
    case zem_flatten_status::cannot_expand: return "cannot expand";
    case zem_flatten_status::read_failed: return "read failed";
    case zem_flatten_status::causality: return "causality error";
  }
  return "?";
}

}  // namespace

zem_http_response zem_edit_service::flatten(const zem_json& body, turn& t) {
  flat_outcome o = flatten_request(directory_, body);
  if (o.refusal) return *o.refusal;
  zem_flatten_result& r = o.result;
  zem_json j;
  j["path"] = o.hierarchy.top.relative;
  j["status"] = status_name(r.status);
  j["diagnostics"] = diagnostics_json(o.messages);
  if (r.status != zem_flatten_status::done) {
    j["error"] = r.error.message;
    return json_answer(422, j);
  }
  j["name"] = r.name;
  j["result_path"] = served_name(o.hierarchy.top, r.name + ".zem");
  std::ostringstream text;
  r.document->put_zem(text, r.name);
  j["text"] = text.str();
  // The picture of the result as zem draw makes it: each expansion framed,
  // laid out automatically when it is small enough.
  // The positions a flattened file keeps are those of the files its states
  // were copied from, labels included: Graphviz lays it out when it is small
  // enough, and the copies are spread apart when it is not.
  draw_scene scene = draw_build_scene(*r.document, r.name + ".zem", &r.provenance);
  // What follows uses nothing the other requests share.
  t.unlock();
  std::string layout_error;
  const bool small = static_cast<int>(scene.states.size()) <= config_.limits.flat_auto_states &&
                     static_cast<int>(scene.transitions.size()) <= config_.limits.flat_auto_transitions;
  if (small && draw_layout_auto(scene, &layout_error, config_.limits.flat_layout_seconds)) {
  } else if (!scene.clusters.empty() && draw_states_overlap(scene)) {
    draw_layout_spread(scene);
  } else {
    draw_layout_positions(scene);
  }
  j["scene"] = scene_json(scene);
  if (!layout_error.empty()) j["layout_note"] = layout_error;
  zem_json map;
  std::string error;
  if (zem_parse_json(zem_provenance_json(r.provenance), map, error)) j["provenance"] = std::move(map);
  j["places"] = provenance_places(r.provenance, o.hierarchy.top);
  j["document"] = zem_document_to_json(*r.document);
  // Saved from the page, it is written under its name, as skelvo writes it.
  j["document"]["module"] = r.name;
  return json_answer(200, j);
}

// ---------------------------------------------------------------------------
// The picture of a document as zem draw lays it out

zem_http_response zem_edit_service::picture(const zem_json& body, turn& /*t*/) {
  // The files its regions run are read as saved; a recursive run is drawn
  // as zem draw draws it (the region says it runs itself).
  request_hierarchy r = hierarchy_of(directory_, body, false);
  if (r.refusal) return *r.refusal;
  const zem_tpen_fichier& doc = *r.h.automata[0].doc;
  draw_scene scene = draw_build_scene(doc, r.top.name);
  draw_layout_request request;
  request.auto_seconds = config_.limits.layout_seconds;
  std::vector<std::string> notes;
  draw_add_regions(scene, r.h, 0, request, notes);
  // The regions' pictures are laid out above; the file's own states keep
  // their places (the page draws and moves them itself).
  request.given = true;
  request.kind = draw_layout_kind::positions;
  for (std::string& note : draw_lay_out(scene, request)) notes.push_back(std::move(note));
  return json_answer(200, {{"path", r.top.relative},
                           {"model", doc.modele()},
                           {"automata", automata_json(r)},
                           {"scene", scene_json(scene, &r.h, 0)},
                           {"notes", notes},
                           {"diagnostics", diagnostics_json(r.messages)}});
}

// ---------------------------------------------------------------------------
// Equivalence of the hierarchy and its flattening

zem_http_response zem_edit_service::equiv(const zem_json& body, turn& /*t*/) {
  double seconds = config_.limits.equiv_seconds;
  if (const zem_json* s = member(body, "max_seconds")) {
    if (!s->is_number() || !(s->get<double>() > 0))
      return fail(400, "\"max_seconds\" is a positive number");
    seconds = std::min(s->get<double>(), config_.limits.equiv_max_seconds);
  }
  flat_outcome o = flatten_request(directory_, body);
  if (o.refusal) return *o.refusal;
  if (o.result.status != zem_flatten_status::done)
    return fail(422, "the flattening failed: " + o.result.error.message,
                {{"diagnostics", diagnostics_json(o.messages)}});
  request_hierarchy& left = o.hierarchy;
  if (left.h.recursive()) return fail(422, "recursive run: " + left.h.recursions[0].chain);
  const std::string flat_name = o.result.name + ".zem";
  zem_diagnostic_list messages;
  zem_hierarchy right =
      load_hierarchy(flat_name, std::move(o.result.document), &messages, left.top.folder.string());
  equiv_limits limits;
  limits.max_seconds = seconds;
  const equiv_result e = decide_equivalence(left.h, right, limits);
  check_bdd_library();
  // As zem equiv --json gives it, with the document's path and the result's name.
  zem_json j = equiv_result_json(e, left.top.relative, flat_name);
  j["path"] = left.top.relative;
  j["result"] = flat_name;
  return json_answer(200, j);
}

// ---------------------------------------------------------------------------
// Automatic layout of a document

zem_http_response zem_edit_service::layout(const zem_json& body, turn& t) {
  const zem_json* document = member(body, "document");
  if (document == nullptr) return fail(400, "\"document\" is needed");
  zem_norm_reinitialise_noms();
  zem_document_from_json_result built = zem_document_from_json(*document);
  if (!built.document) return fail(400, built.error);
  layout_options options;
  options.title = "layout";
  options.request = {true, draw_layout_kind::automatic, config_.limits.layout_seconds};
  options.automatic_only = true;
  // Graphviz works on the scene alone, in a process of its own: the other
  // requests need not wait for it.
  options.scene_built = [&t] { t.unlock(); };
  const layout_result laid = layout_document(*built.document, options);
  if (!laid.laid_out) return fail(422, laid.error);
  // States where the layout put them; a transition keeps one bend point where
  // its curve leaves the straight line between its ends (two transitions
  // between the same states, one each way, would otherwise lie on each other).
  zem_json states = zem_json::array();
  for (const draw_state& s : laid.scene.states)
    states.push_back({{"x", std::round(finite_or_zero(s.centre.x))}, {"y", std::round(finite_or_zero(s.centre.y))}});
  zem_json transitions = zem_json::array();
  for (const draw_transition& t : laid.scene.transitions) {
    zem_json points = zem_json::array();
    if (const std::optional<draw_point> bend = layout_bend_point(t)) {
      points.push_back(std::round(finite_or_zero(bend->x)));
      points.push_back(std::round(finite_or_zero(bend->y)));
    }
    transitions.push_back({{"points", std::move(points)},
                           {"label_x", std::round(finite_or_zero(t.label.x))},
                           {"label_y", std::round(finite_or_zero(t.label.y))}});
  }
  return json_answer(200, {{"states", std::move(states)}, {"transitions", std::move(transitions)}});
}

// ---------------------------------------------------------------------------
// The text form

zem_http_response zem_edit_service::text(const zem_json& body, turn& /*t*/) {
  const zem_json* document = member(body, "document");
  if (document == nullptr) return fail(400, "\"document\" is needed");
  zem_norm_reinitialise_noms();
  zem_document_from_json_result built = zem_document_from_json(*document);
  if (!built.document) return fail(400, built.error);
  return json_answer(200, {{"text", text_write(*built.document)}});
}

zem_http_response zem_edit_service::from_text(const zem_json& body, turn& t) {
  std::string source;
  if (!text_member(body, "text", source)) return fail(400, "\"text\" is needed");
  zem_norm_reinitialise_noms();
  text_read_result read = text_read(source);
  zem_json diagnostics = zem_json::array();
  for (const text_diagnostic& d : read.diagnostics)
    diagnostics.push_back({{"severity", std::string(text_severity_name(d.severity))},
                           {"line", d.where.line},
                           {"column", d.where.column},
                           {"length", d.where.length},
                           {"message", d.message}});
  if (!read.ok() || read.automata.empty())
    return fail(422, "the text has errors", {{"diagnostics", diagnostics}});
  if (read.automata.size() > 1)
    return fail(422, "the text holds inline automata: zem convert writes them as files of their own",
                {{"diagnostics", diagnostics}});
  text_automaton& a = read.automata.front();
  // Graphviz places what the text gives no place: the model's turn is not needed.
  t.unlock();
  const text_layout_report report = text_lay_out(*a.doc, a.given, config_.limits.layout_seconds);
  zem_json j{{"document", zem_document_to_json(*a.doc)}, {"diagnostics", diagnostics},
             {"laid_out", report.laid_out}};
  if (!report.fallback.empty()) j["layout_note"] = report.fallback;
  return json_answer(200, j);
}
