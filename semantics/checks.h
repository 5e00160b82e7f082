// Structural and behavioural faults of an automaton and of every automaton it
// runs: non-determinism, unreadable conditions, unreachable states, dangling
// transitions, runs that cannot be used, initial transitions, final states
// that nothing enters, actions outside their table, names that conditions read
// and nothing declares, states that share a name.
#pragma once

#include <string>
#include <vector>

#include "reader/zem_hierarchy.h"
#include "util/json.h"
#include "util/progress.h"

struct check_finding {
  std::string file;
  // "non-deterministic", "unreadable condition", "unreachable state",
  // "dangling transition", "unusable run", "initial transition",
  // "final state never entered", "unknown action", "undeclared signal",
  // "duplicate state name"; for a parallel automaton,
  // "transition of a parallel automaton" (never taken) and "region never
  // done" (a termination that is waited for never happens); for local
  // signals, "local never emitted", "local never read" and "causality
  // error" (no coherent reaction, or several, in a configuration reached).
  std::string kind;
  std::string state;             // the state's name, when it concerns one
  std::vector<int> transitions;  // the transitions concerned, by index
  std::vector<std::string> witness;  // non-deterministic: an instant showing it
  std::string message;               // the finding in a sentence
  // Where in the file, when known (an unreadable condition: its first bad
  // token; an undeclared signal: where the condition reads it; a duplicate
  // state name: the second state's name); 0 otherwise.
  int line = 0;
  int column = 0;
};

// A finding as every tool gives it in JSON (zem check --json, the editor):
// file, kind, state, transitions, witness, message, and line and column
// when known.
zem_json check_finding_json(const check_finding& f);

// The findings, automaton by automaton in loading order (the top first);
// `progress`, when given, is told how far the checks are.
std::vector<check_finding> check_hierarchy(const zem_hierarchy& h, zem_progress* progress = nullptr);

// What an automaton declares that a condition may read (inputs, sensors,
// locals), and its outputs.
struct declared_signals {
  std::vector<std::string> inputs, sensors, locals, outputs;
};

declared_signals declared_signals_of(const zem_tpen_fichier& doc);

// A name a condition reads that no input, sensor or local declares. A
// condition that names an output reads it from the environment (an emission
// is not read back), so an output counts as undeclared too, with its own
// message.
struct undeclared_name {
  std::string name;
  std::string suggestion;  // the declared name it is most likely a typo of, or empty
  bool output = false;     // declared as an output
  // "fualt: no input declares it; did you mean fault?"
  std::string message() const;
};

// The names of `read` (in their order) that `declared` does not declare;
// none when it declares no input, sensor or local at all (an automaton whose
// interface is not written down reads what its conditions name).
std::vector<undeclared_name> undeclared_names(const std::vector<std::string>& read,
                                              const declared_signals& declared);

// The candidate closest to `name` when it is close enough to be a typo of it
// (one or two letters added, dropped, changed or swapped, fewer for short
// names; a difference of case only is always close); the first of the
// closest; empty when none is, and for names of more than 100 bytes.
std::string closest_name(const std::string& name, const std::vector<std::string>& candidates);
