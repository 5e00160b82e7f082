// What the page asks of a hierarchy: conditions read as the simulator reads
// them, simulation, checks, flattening, equivalence, and the picture of a
// document as zem draw lays it out.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>

#include "layout/layout.h"
#include "layout/regions.h"
#include "flatten/flatten.h"
#include "model/zem_write.h"
#include "reader/parse.h"
#include "reader/run_files.h"
#include "semantics/checks.h"
#include "semantics/condition.h"
#include "semantics/equivalence.h"
#include "server/document_json.h"
#include "server/edit_internal.h"

namespace fs = std::filesystem;
using namespace zem_edit_detail;

namespace {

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
    r.refusal = fail(422, p.relative + " does not load", {{"diagnostics", zem_diagnostics_json(r.messages)}});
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
  steps.push_back(sim_step_page_json(start));
  bool stopped = !start.fault.empty();
  std::string why;
  if (stopped) why = start.fault;
  for (std::size_t i = 0; i < instants.size() && !stopped; ++i) {
    const sim_step s = sim->step(instants[i], first);
    zem_json j = sim_step_page_json(s);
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
  j["diagnostics"] = zem_diagnostics_json(o.messages);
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
                           {"diagnostics", zem_diagnostics_json(r.messages)}});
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
                {{"diagnostics", zem_diagnostics_json(o.messages)}});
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

