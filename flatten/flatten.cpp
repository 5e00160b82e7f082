/*
 * Flattens a loaded document in place by running the context's phases in a fixed order, with a
 * standard or complete strategy chosen by the mode. Any halt thrown along the way becomes the
 * returned status, the caller's error diagnostic and a cleared provenance. zem_flatten_file parses
 * the file, then calls zem_flatten and keeps the document only on success. The provenance helpers
 * follow expansion parent links to name configurations, and write the whole record as a JSON map.
 */
#include "flatten/flatten.h"

#include "flatten/expansion.h"
#include "reader/parse.h"
#include "util/Stringpp.h"
#include "util/json.h"
#include "util/zem_writer.h"

zem_flatten_status zem_flatten(zem_tpen_fichier& doc, const std::string& file,
                               const zem_flatten_options& options, zem_diagnostic_sink& sink,
                               zem_provenance* provenance, zem_diagnostic* error) {
  zem_writer no_trace;
  // Without a caller's writer, the trace goes to a local writer that lives only for this call.
  zem_writer& trace = options.trace != nullptr ? *options.trace : no_trace;
  // Provenance is recorded only when the option is on and the caller passed somewhere to put it.
  zem_provenance* tracked = options.provenance ? provenance : nullptr;
  // A causality error names the configuration of the hierarchy, which only
  // the provenance knows: without one, the top file is kept to be flattened
  // again with it in that case.
  std::unique_ptr<zem_tpen_fichier> before;
  // The copy must be taken before any phase runs, because the phases change `doc` in place.
  if (options.mode == zem_flatten_mode::complete && tracked == nullptr) before = doc.copie();
  try {
    zem_flattening::context x(doc, trace, sink, options, file, tracked);
    if (tracked != nullptr) tracked->complete = options.mode == zem_flatten_mode::complete;
    std::unique_ptr<zem_flattening::strategy> s = options.mode == zem_flatten_mode::complete
                                                      ? zem_flattening::complete_strategy()
                                                      : zem_flattening::standard_strategy();
    // The phases share the context and run in this order, each on the document as the previous one
    // left it.
    x.product_at_top();
    x.visit_loop(*s);
    x.removal_phase();
    zem_diagnostic causality_error;
    // A false result means some reachable state has a causality error; `causality_error` then
    // holds its message.
    if (!x.resolve_locals(causality_error)) {
      // The copy is flattened again with provenance on, loads neither announced nor traced, no
      // trace and a quiet sink. Its message can then name the configuration instead of a bare
      // state. Since `tracked` is set in that call, `before` stays empty there and it cannot
      // recurse further.
      if (before) {
        zem_flatten_options again = options;
        again.provenance = true;
        again.announce_loads = false;
        again.trace_loads = false;
        again.trace = nullptr;
        zem_null_sink quiet;
        zem_provenance p;
        zem_diagnostic e;
        // Only a causality result from the second run replaces the first message; any other result
        // keeps it.
        if (zem_flatten(*before, file, again, quiet, &p, &e) ==
            zem_flatten_status::causality)
          causality_error = e;
      }
      // The error is reported once to the caller's sink, then thrown so it leaves through the same
      // path as every other halt.
      sink.report(causality_error);
      throw zem_flattening::halt{zem_flatten_status::causality, std::move(causality_error)};
    }
    if (options.basic) doc.set_model_kind(zem_model_kind::basic);
  } catch (const zem_flattening::halt& a) {
    if (error != nullptr) *error = a.diagnostic;
    // The provenance is emptied so a failed run leaves no partial record behind.
    if (provenance != nullptr) *provenance = zem_provenance{};
    return a.status;
  }
  return zem_flatten_status::done;
}

std::string zem_flatten_name(const std::string& file, const zem_flatten_options& options) {
  // With `rename` empty, "net.zem" gives "net_expand"; otherwise `rename` is used as it is.
  return options.rename.empty() ? supress_filename_extension(file) + "_expand" : options.rename;
}

zem_flatten_result zem_flatten_file(const std::string& file, const zem_flatten_options& options,
                                    zem_diagnostic_sink& sink) {
  zem_flatten_result r;
  r.name = zem_flatten_name(file, options);
  zem_parse_result loaded =
      parse(file, zem_parse_options{options.announce_loads, options.trace_loads, options.directory},
            sink);
  if (!loaded.document) {
    // A read failure keeps its own status; every other parse failure becomes not_loaded.
    r.status = loaded.status == zem_parse_status::read_failed ? zem_flatten_status::read_failed
                                                              : zem_flatten_status::not_loaded;
    r.error = loaded.stop;
    return r;
  }
  r.status = zem_flatten(*loaded.document, file, options, sink,
                         options.provenance ? &r.provenance : nullptr, &r.error);
  // The document is handed over only on done; otherwise it is released with `loaded`.
  if (r.status == zem_flatten_status::done) r.document = std::move(loaded.document);
  return r;
}

// ---------------------------------------------------------------------------
// Provenance

std::vector<int> zem_provenance::chain(int expansion) const {
  std::vector<int> r;
  // The loop walks parent links up to expansion 0, which is the top and is never included, or to
  // an id out of range. Each id is inserted at the front, so the result runs from outermost to
  // innermost. For example, 3 with parent 1 with parent 0 gives [1, 3].
  for (int e = expansion; e > 0 && e < static_cast<int>(expansions.size());
       e = expansions[static_cast<std::size_t>(e)].parent)
    r.insert(r.begin(), e);
  return r;
}

std::vector<std::string> zem_provenance::configuration(int state) const {
  std::vector<std::string> r;
  // A state outside the table has no configuration and gives an empty list.
  if (state < 0 || state >= static_cast<int>(states.size())) return r;
  const zem_state_origin& o = states[static_cast<std::size_t>(state)];
  // Run state names come outermost first, followed by the state's own name.
  for (int e : chain(o.from.expansion))
    r.push_back(expansions[static_cast<std::size_t>(e)].run_state_name);
  r.push_back(o.name);
  return r;
}

const char* zem_how_name(zem_transition_how how) {
  switch (how) {
    case zem_transition_how::file:
      return "file";
    case zem_transition_how::strong_abort:
      return "strong abort";
    case zem_transition_how::termination_handdown:
      return "termination handed down";
    case zem_transition_how::weak_abort:
      return "weak abort after a step";
    case zem_transition_how::weak_abort_idle:
      return "weak abort without a step";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

const char* zem_change_name(zem_change_kind kind) {
  switch (kind) {
    case zem_change_kind::entry:
      return "entry";
    case zem_change_kind::termination:
      return "termination";
    case zem_change_kind::strong_guard:
      return "strong guard";
    case zem_change_kind::level:
      return "level";
  }
  return "?";
}

namespace {
// An element reference is written as the pair [expansion, index].
zem_json ref_json(const zem_element_ref& r) { return zem_json::array({r.expansion, r.index}); }

zem_json regions_json(const std::vector<zem_region_origin>& regions) {
  zem_json r = zem_json::array();
  for (const zem_region_origin& o : regions) {
    zem_json x;
    x["region"] = ref_json(o.region);
    x["from"] = ref_json(o.from);
    x["name"] = o.name;
    x["done"] = o.done;
    // Nested regions are written recursively; the key is left out when there are none.
    if (!o.regions.empty()) x["regions"] = regions_json(o.regions);
    r.push_back(std::move(x));
  }
  return r;
}
}  // namespace

std::string zem_provenance_json(const zem_provenance& p) {
  zem_json j;
  j["format"] = "skelvo flattening map";
  j["version"] = 1;
  j["top"] = p.top_file;
  j["mode"] = p.complete ? "complete" : "default";
  zem_json expansions = zem_json::array();
  for (const zem_expansion_record& e : p.expansions) {
    zem_json x;
    x["id"] = e.id;
    x["file"] = e.file;
    x["module"] = e.module;
    // Expansion 0 is the top file, so it gets no parent, run state or number keys.
    if (e.id != 0) {
      x["parent"] = e.parent;
      x["run_state"] = ref_json(e.run_state);
      x["run_state_name"] = e.run_state_name;
      x["number"] = e.number;
    }
    expansions.push_back(std::move(x));
  }
  j["expansions"] = std::move(expansions);
  zem_json states = zem_json::array();
  for (const zem_state_origin& s : p.states) {
    zem_json x;
    x["from"] = ref_json(s.from);
    x["name"] = s.name;
    if (!s.regions.empty()) x["regions"] = regions_json(s.regions);
    states.push_back(std::move(x));
  }
  j["states"] = std::move(states);
  zem_json transitions = zem_json::array();
  for (const zem_transition_origin& t : p.transitions) {
    zem_json x;
    x["how"] = zem_how_name(t.how);
    // A negative index marks an absent reference, and its key is left out.
    if (t.from.index >= 0) x["from"] = ref_json(t.from);
    if (t.by.index >= 0) x["by"] = ref_json(t.by);
    if (t.state.index >= 0) x["state"] = ref_json(t.state);
    if (!t.parts.empty()) {
      zem_json parts = zem_json::array();
      for (const zem_element_ref& p : t.parts) parts.push_back(ref_json(p));
      x["parts"] = std::move(parts);
    }
    if (!t.changes.empty()) {
      zem_json changes = zem_json::array();
      for (const zem_change& c : t.changes)
        changes.push_back(zem_json::array({zem_change_name(c.kind), ref_json(c.by)}));
      x["changes"] = std::move(changes);
    }
    transitions.push_back(std::move(x));
  }
  j["transitions"] = std::move(transitions);
  return zem_json_text(j);
}
