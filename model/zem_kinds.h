// The kinds of states and transitions.
//
// A file stores a kind as a number. The reader turns it into one of these
// types and the writer back into its number; everything between the two
// speaks of kinds by name. A number outside the known ones is kept as it is
// (the types hold any int), so that such a file is written back unchanged.
#pragma once

#include <string>

// How a transition leaving a run state acts on the automaton that state runs.
// Leaving a plain state, every transition is an ordinary one whatever its kind.
enum class zem_transition_kind : int {
  weak_abort = 0,          // taken after the inner automaton has reacted
  strong_abort = 1,        // taken instead of the inner reaction (the default kind)
  suspension = 2,          // freezes the inner automaton for the instant
  normal_termination = 3,  // taken when the inner automaton terminates
};

enum class zem_state_kind : int {
  normal = 1,
  final_state = 2,  // entering it by a transition terminates its automaton
};

// The number a kind is stored as, and the kind a stored number stands for.
constexpr int zem_kind_code(zem_transition_kind k) { return static_cast<int>(k); }
constexpr int zem_kind_code(zem_state_kind k) { return static_cast<int>(k); }
constexpr zem_transition_kind zem_transition_kind_of(int code) {
  return static_cast<zem_transition_kind>(code);
}
constexpr zem_state_kind zem_state_kind_of(int code) { return static_cast<zem_state_kind>(code); }

// One of the four kinds the format defines (a file may hold any number).
constexpr bool zem_known_kind(zem_transition_kind k) {
  return zem_kind_code(k) >= 0 && zem_kind_code(k) <= 3;
}

// The model an automaton file is written in, named by its header.
enum class zem_model_kind : int {
  basic = 0,
  parallel_automata = 1,  // its states are regions that run together
  marvo = 2,
  synccharts = 3,
};

constexpr int zem_kind_code(zem_model_kind k) { return static_cast<int>(k); }
constexpr zem_model_kind zem_model_kind_of(int code) { return static_cast<zem_model_kind>(code); }

// Marvo automata and SyncCharts alone store each transition's kind: the
// transitions of a file of any other model, known or not, read back as kind 0
// (a weak abort).
constexpr bool zem_stores_transition_kinds(zem_model_kind m) {
  return m == zem_model_kind::marvo || m == zem_model_kind::synccharts;
}

// The drawings of the models that store transition kinds size a run state
// after the name of the module it runs; the others draw every state at size 1.
constexpr bool zem_sizes_run_states(zem_model_kind m) { return zem_stores_transition_kinds(m); }

// A parallel automaton: its states are regions that run together.
constexpr bool zem_is_parallel(zem_model_kind m) { return m == zem_model_kind::parallel_automata; }

// One of the four models the format names (a file may hold any number).
constexpr bool zem_known_kind(zem_model_kind m) {
  return zem_kind_code(m) >= 0 && zem_kind_code(m) <= 3;
}

// A normal or a final state (a file may hold any number).
constexpr bool zem_known_kind(zem_state_kind k) {
  return k == zem_state_kind::normal || k == zem_state_kind::final_state;
}

// "weak abort", "strong abort", "suspension", "normal termination", or
// "kind N" for a number the format does not define.
std::string zem_kind_name(zem_transition_kind k);
// "normal state", "final state", or "state of kind N".
std::string zem_kind_name(zem_state_kind k);
