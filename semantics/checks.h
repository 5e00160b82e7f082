// Structural and behavioural faults of an automaton and of every automaton it
// runs: non-determinism, unreadable conditions, unreachable states, dangling
// transitions, runs that cannot be used, initial transitions, final states
// that nothing enters, actions outside their table.
#pragma once

#include <string>
#include <vector>

#include "reader/zem_hierarchy.h"

struct check_finding {
  std::string file;
  // "non-deterministic", "unreadable condition", "unreachable state",
  // "dangling transition", "unusable run", "initial transition",
  // "final state never entered", "unknown action"; for a parallel automaton,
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
  // token); 0 otherwise.
  int line = 0;
  int column = 0;
};

// The findings, automaton by automaton in loading order (the top first).
std::vector<check_finding> check_hierarchy(const zem_hierarchy& h);
