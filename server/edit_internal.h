// What the parts of the editor's service share: the answers and the
// reading of request bodies, the simulation kept from one request to the
// next, and the encoding of a laid-out scene. Private to server/.
//
//   edit_service.cpp   the door: admission, routing, the page and its files
//   edit_files.cpp     load and save
//   edit_analyses.cpp  conditions, simulation, checks, flattening,
//                      equivalence, the picture of a document
//   edit_layout.cpp    the automatic layout of a document
//   edit_text.cpp      the text form, both ways
//   edit_scene.cpp     a laid-out scene as the page draws it
#pragma once

#include <cmath>
#include <memory>
#include <string>

#include "layout/scene.h"
#include "reader/zem_hierarchy.h"
#include "semantics/simulation.h"
#include "server/edit_service.h"
#include "util/json.h"

struct zem_edit_service::simulation_cache {
  std::string key;
  std::unique_ptr<simulator> sim;
};

namespace zem_edit_detail {

inline zem_http_response json_answer(int status, const zem_json& value) {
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

inline zem_http_response fail(int status, const std::string& message, zem_json extra = zem_json::object()) {
  extra["error"] = message;
  return json_answer(status, extra);
}

inline double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

// A member of a request body; null counts as absent.
inline const zem_json* member(const zem_json& body, const char* key) {
  if (!body.is_object()) return nullptr;
  auto it = body.find(key);
  return it == body.end() || it->is_null() ? nullptr : &*it;
}

inline bool text_member(const zem_json& body, const char* key, std::string& out) {
  const zem_json* v = member(body, key);
  if (v == nullptr || !v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

// A laid-out scene as the page draws it. `h` and `automaton`, when given,
// say which automaton of a hierarchy the scene is of: each region then names
// the automaton it runs there (what a simulation's places speak of).
zem_json scene_json(const draw_scene& s, const zem_hierarchy* h = nullptr, int automaton = -1);

}  // namespace zem_edit_detail
