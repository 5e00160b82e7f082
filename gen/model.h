// The automaton that code is generated from: the flat automaton, each of its
// states with the outcomes it can have in an instant, in the order the
// simulator lists them, and where every element came from.
//
// A flat file is taken as it is; a hierarchy is flattened completely first.
// From the start, each state the flat automaton reaches is paired with the
// configuration of the hierarchy that the simulator is in whenever the flat
// automaton is there: their outcomes must be the same, each in the same
// instants, each leading to a pair of the same kind. So the code reacts as
// `zem sim` does on the file the user gave, names the configuration it is in
// as `zem sim` does, and takes the outcome `zem sim --first` takes. Where no
// such pairing exists the model is refused, with the verdict of the
// equivalence check between the hierarchy and its flattening.
#pragma once

#include <string>
#include <vector>

#include "semantics/condition.h"
#include "util/diagnostics.h"

struct gen_transition {
  int index = 0;  // in the flat automaton's table
  int source = -1;
  int target = -1;
  std::string text;    // the condition as written
  condition cond;      // read
  std::string origin;  // where it came from, on one line
};

// One way a state may react: taking any of `transitions` (whose conditions
// are or-ed) performs `outputs` and enters `target`.
struct gen_outcome {
  std::vector<int> transitions;  // in table order
  std::vector<int> outputs;      // numbers of gen_model::actions, ascending, repeated
  int target = -1;
};

struct gen_state {
  std::string name;           // in the flat automaton
  // The configuration of the hierarchy the state stands for: the one the
  // hierarchy is in whenever the flat automaton is in this state (found by
  // pairing their outcomes from the start), as the simulator's machine
  // numbers it and as zem sim prints it ("Working > Fill"). A state never
  // reached keeps the configuration it was copied from.
  int configuration_id = -1;
  std::string configuration;
  bool reached = true;
  std::string origin;         // where it came from, on one line
  // In the order zem sim lists them; when none is enabled the state stays,
  // performing nothing.
  std::vector<gen_outcome> outcomes;
  // Two outcomes can be enabled in one instant (`witness` is one).
  bool nondeterministic = false;
  std::vector<std::string> witness;
};

struct gen_model {
  std::string file;         // the model file, as given
  std::string module;       // its module name
  std::size_t files = 1;    // files of the hierarchy that loaded
  bool flattened = false;   // a hierarchy, flattened completely
  std::vector<std::string> signals;  // the names the conditions read, in byte order
  std::vector<std::string> actions;  // the distinct action texts, in byte order
  std::vector<gen_state> states;
  std::vector<gen_transition> transitions;  // the flat automaton's table
  int initial = 0;                  // the state entered at the start
  std::vector<int> start_outputs;   // numbers of actions, ascending, repeated
  std::string start_origin;
  // What loading the model says, as zem sim prints it on standard error:
  // the reader's messages about run files that do not load, then a line
  // "zem sim: warning: ..." for each run that cannot be used.
  std::vector<std::string> load_messages;
  // For each action, the most times it is performed in one instant.
  std::vector<unsigned> most;
};

enum class gen_model_status {
  done,
  not_loaded,  // the file does not load
  refused,     // a fault the generated code could not reproduce (zem check's words)
  cannot,      // the hierarchy runs itself, or cannot be flattened faithfully
};

// Reads `file` (run files relative to `directory`, empty: the current one)
// into `model`. Every message goes to `sink`: the reader's, the warnings of
// the load, the faults that refuse the model (one each, "FILE: message" as
// zem check words it), a note when the hierarchy was flattened.
gen_model_status gen_read_model(const std::string& file, const std::string& directory,
                                zem_diagnostic_sink& sink, gen_model& model);
