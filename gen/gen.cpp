/*
 * Turns a model file into C or Verilog source texts. It picks and checks a prefix, reads the model
 * through gen_read_model, copies the model's counts into the result and lists its
 * non-deterministic states, then passes the model to the chosen emitter. Each failure returns
 * early with a status and no files.
 */
#include "gen/gen.h"

#include "gen/emit.h"
#include "gen/model.h"
#include "gen/names.h"
#include "skelvo_version.h"

namespace {

// Joins names as "{a, b}"; an empty list gives "{}".
std::string braces(const std::vector<std::string>& names) {
  std::string r = "{";
  for (std::size_t i = 0; i < names.size(); ++i) r += (i ? ", " : "") + names[i];
  return r + "}";
}

}  // namespace

zem_gen_result zem_generate(const std::string& file, const zem_gen_options& options,
                            zem_diagnostic_sink& sink) {
  zem_gen_result r;
  // A prefix derived from the file name is checked too.
  r.prefix = options.prefix.empty() ? gen_default_prefix(file) : options.prefix;
  if (!gen_valid_prefix(r.prefix)) {
    sink.error("'" + r.prefix +
               "' cannot be a prefix: it must be a letter, then letters, digits and "
               "underscores (40 at most), and no keyword or library name of C or Verilog");
    r.status = zem_gen_status::bad_prefix;
    return r;
  }
  gen_model m;
  switch (gen_read_model(file, options.directory, sink, m)) {
    case gen_model_status::done: break;
    case gen_model_status::not_loaded: r.status = zem_gen_status::not_loaded; return r;
    case gen_model_status::refused: r.status = zem_gen_status::refused; return r;
    case gen_model_status::cannot: r.status = zem_gen_status::cannot; return r;
  }
  // Counts are filled only after a successful read, so earlier failures leave them zero.
  r.states = m.states.size();
  r.transitions = m.transitions.size();
  r.signals = m.signals.size();
  r.actions = m.actions.size();

  for (const gen_state& st : m.states) {
    if (!st.nondeterministic) continue;
    ++r.nondeterministic_states;
    r.nondeterministic.push_back("non-deterministic state " + st.configuration + " (" +
                                 st.origin + "): two outcomes can happen in one instant, e.g. " +
                                 braces(st.witness));
  }
  // Under strict, the state lines are still returned, but no files.
  if (options.strict && r.nondeterministic_states > 0) {
    r.status = zem_gen_status::nondeterministic;
    return r;
  }

  gen_emit_options o;
  o.prefix = r.prefix;
  o.harness = options.harness;
  // With automatic style, 2000 states gives the switch and 2001 gives tables.
  o.table = options.style == zem_gen_style::table ||
            (options.style == zem_gen_style::automatic && m.states.size() > kGenTableAbove);
  o.version = kSkelvoVersion;
  if (options.language == zem_gen_language::c) {
    o.tool = "zem gen c";
    r.files = gen_emit_c(m, o);
  } else {
    o.tool = "zem gen verilog";
    r.files = gen_emit_verilog(m, o);
  }
  return r;
}
