// Running an automaton instant by instant.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "reader/zem_hierarchy.h"
#include "semantics/reaction.h"
#include "util/json.h"

// One active state of a configuration: the automaton (its index in the
// hierarchy's automata) and the state (its index in that automaton's file).
struct sim_place {
  int automaton = 0;
  int state = -1;
};

// One possible outcome of an instant: the outputs (action texts, in the order
// of their bytes) and the active configuration, state names from the top
// down, and the same states as places in the hierarchy (a picture lights
// them up).
struct sim_choice {
  std::vector<std::string> outputs;
  std::vector<std::string> configuration;
  std::vector<sim_place> places;
  std::string text;       // the configuration as a person reads it
  machine::shape shape;   // the same, with the regions of parallel automata
  std::vector<std::string> locals;  // the local signals present, sorted
};

// A configuration in JSON: the list of state names from the top down; where
// a state runs a parallel automaton, the list ends with
// {"regions": [{"configuration": [...], "done": false}, ...]}, each region's
// list starting with its own name.
zem_json sim_configuration_json(const machine::shape& shape);

// What happened at the start (number 0) or at one instant.
struct sim_step {
  std::size_t number = 0;
  std::vector<std::string> signals;
  // One choice when the instant is deterministic, every possible one when it
  // is not (unless the first was taken), none on a fault.
  std::vector<sim_choice> choices;
  bool chose_first = false;  // several were possible; the first was taken
  std::string fault;         // what could not be performed
};

// A step in JSON as zem sim --json writes it, one object a line: the
// instant and its signals, then the fault, or the outcome (its outputs, its
// local signals when `locals`, its configuration) and, when several outcomes
// were possible, every one of them under "choices" (the outcome itself is
// there only when the first was taken).
zem_json sim_step_json(const sim_step& s, bool locals);
// The same step as the editor's page reads it: every outcome under "choices"
// (the one of a deterministic instant too, none on a fault), each with the
// fields of the command's outcomes, its local signals always, the
// configuration as a person reads it and its places; then whether the first
// was taken.
zem_json sim_step_page_json(const sim_step& s);

class simulator {
 public:
  explicit simulator(const zem_hierarchy& h);

  sim_step start();
  // The reaction to an instant where exactly `signals` are present. When
  // several outcomes are possible, `take_first` goes on with the first (in
  // the transitions' table order); otherwise the simulation stops there.
  sim_step step(const std::vector<std::string>& signals, bool take_first);
  // After a fault or an undecided choice, nothing more can be simulated.
  bool stopped() const { return stopped_; }
  // After an instant stopped on several outcomes: goes on with outcome k of
  // its choices. False when there is no such outcome to take.
  bool choose(std::size_t k);
  // Back to before the start, on the same automata: what was computed of
  // their reactions is kept, so a run replayed from the start costs little.
  sim_step restart();

  // The signals the hierarchy knows, sorted: the names its conditions read
  // and the inputs its files declare. Any other name present in an instant
  // changes nothing.
  const std::vector<std::string>& signals() const { return known_; }
  bool knows(const std::string& name) const;
  // Whether an automaton of the hierarchy declares local signals (their
  // presence is then part of each step).
  bool has_locals() const { return machine_.has_locals(); }

 private:
  sim_choice choice(const output_multiset& outputs, int configuration,
                    std::vector<std::string> locals = {}) const;

  semantic_context ctx_;
  machine machine_;
  std::vector<std::string> known_;
  int configuration_ = -1;
  std::size_t instant_ = 0;
  bool stopped_ = false;
  // The configurations an undecided instant could lead to, in choice order.
  std::vector<int> pending_;
};
