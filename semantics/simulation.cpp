/*
 * Runs a machine built from the hierarchy one instant at a time and records each instant as a
 * step, which the two JSON writers turn into the command's line or the page's object. start enters
 * the machine, and each step then keeps the reactions of the current configuration whose guard
 * meets the instant's valuation. A step stops on any fault, goes on with the only outcome or the
 * first, or stops and keeps every next configuration in pending_ so that choose can resume.
 * restart resets the counters and flags before calling start again.
 */
#include "semantics/simulation.h"

#include <algorithm>

// ctx_ is declared before machine_, so it is constructed first and is ready when the machine fills
// it with the names its conditions read.
simulator::simulator(const zem_hierarchy& h) : machine_(h, ctx_) {
  // The machine has read every condition: their names are the space's.
  known_ = ctx_.signals.names();
  for (const zem_loaded_automaton& a : h.automata)
    if (a.doc)
      for (const zem_declaration_variables& input : a.doc->table_inputs())
        known_.push_back(input.nom());
  // Sorting and removing duplicates keeps known_ ready for knows' binary search, and lists a name
  // only once when a condition reads an input that a file also declares.
  std::sort(known_.begin(), known_.end());
  known_.erase(std::unique(known_.begin(), known_.end()), known_.end());
}

bool simulator::knows(const std::string& name) const {
  return std::binary_search(known_.begin(), known_.end(), name);
}

// Each region's configuration is built by the same function, so nesting goes as deep as the shape
// does. For example, chain ["Top", "Run"] with two regions gives ["Top", "Run", {"regions": [a,
// b]}].
zem_json sim_configuration_json(const machine::shape& shape) {
  zem_json r = shape.chain;
  if (shape.regions.empty()) return r;
  zem_json regions = zem_json::array();
  for (const machine::shape::region& region : shape.regions)
    regions.push_back({{"configuration", sim_configuration_json(region.below)}, {"done", region.done}});
  r.push_back({{"regions", std::move(regions)}});
  return r;
}

namespace {

// One outcome: what the command writes of it, and what the page reads
// besides (`page`).
zem_json choice_json(const sim_choice& c, bool locals, bool page) {
  zem_json j{{"outputs", c.outputs}};
  if (locals) j["locals"] = c.locals;
  j["configuration"] = sim_configuration_json(c.shape);
  if (!page) return j;
  j["text"] = c.text;
  zem_json places = zem_json::array();
  for (const sim_place& p : c.places) places.push_back(zem_json::array({p.automaton, p.state}));
  j["places"] = std::move(places);
  return j;
}

}  // namespace

zem_json sim_step_json(const sim_step& s, bool locals) {
  zem_json j;
  j["instant"] = s.number;
  j["signals"] = s.signals;
  if (!s.fault.empty()) {
    j["fault"] = s.fault;
    return j;
  }
  // When a single outcome was possible, or the first was taken, its fields are copied to the top
  // level. When the instant stopped undecided, no outputs or configuration appear there.
  // chose_first is only set when there are several choices, so choices[0] exists.
  if (s.choices.size() == 1 || s.chose_first) {
    const zem_json taken = choice_json(s.choices[0], locals, false);
    for (const auto& [key, value] : taken.items()) j[key] = value;
  }
  // The list holds the taken outcome too, at index 0, so that choose(k) and this index agree.
  if (s.choices.size() > 1) {
    zem_json choices = zem_json::array();
    for (const sim_choice& c : s.choices) choices.push_back(choice_json(c, locals, false));
    j["choices"] = std::move(choices);
  }
  return j;
}

// Unlike sim_step_json, every outcome is listed, even a lone one, with locals and the page fields
// always added; the list stays empty on a fault.
zem_json sim_step_page_json(const sim_step& s) {
  zem_json j{{"instant", s.number}, {"signals", s.signals}};
  if (!s.fault.empty()) j["fault"] = s.fault;
  zem_json choices = zem_json::array();
  for (const sim_choice& c : s.choices) choices.push_back(choice_json(c, true, true));
  j["choices"] = std::move(choices);
  j["chose_first"] = s.chose_first;
  return j;
}

// The fields are filled in sim_choice's member order; places starts empty and is filled from the
// machine's places for the same configuration.
sim_choice simulator::choice(const output_multiset& outputs, int configuration,
                             std::vector<std::string> locals) const {
  sim_choice c{machine_.texts(outputs), machine_.names(configuration), {},
               machine_.configuration_text(configuration), machine_.describe(configuration),
               std::move(locals)};
  for (const auto& [a, s] : machine_.places(configuration)) c.places.push_back({a, s});
  return c;
}

// A fault also sets stopped_ but leaves pending_ empty, so choose returns false then. The instant
// counter is left as it is, so the next step is numbered after the undecided one.
bool simulator::choose(std::size_t k) {
  if (!stopped_ || k >= pending_.size()) return false;
  configuration_ = pending_[k];
  pending_.clear();
  stopped_ = false;
  return true;
}

sim_step simulator::restart() {
  // These are the values the members start with, so the run behaves like one on a newly made
  // simulator.
  configuration_ = -1;
  instant_ = 0;
  stopped_ = false;
  pending_.clear();
  return start();
}

sim_step simulator::start() {
  sim_step s;
  machine::start st = machine_.enter();
  // A step that cannot enter the machine carries only the fault, is numbered 0, and stops the
  // simulator.
  if (!st.enterable || !st.fault.empty()) {
    s.fault = st.fault;
    stopped_ = true;
    return s;
  }
  configuration_ = st.configuration;
  s.choices.push_back(choice(st.outputs, configuration_));
  return s;
}

sim_step simulator::step(const std::vector<std::string>& signals, bool take_first) {
  sim_step s;
  // The counter advances even when stopped, so a stopped simulator still returns numbered steps
  // holding just their signals.
  s.number = ++instant_;
  s.signals = signals;
  if (stopped_) return s;
  pending_.clear();
  // The instant is a valuation of exactly these signals, and an outcome is possible when its guard
  // shares at least one valuation with it.
  const bdd instant = ctx_.signals.valuation(signals);
  std::vector<const machine::outcome*> possible;
  for (const machine::outcome& o : machine_.react(configuration_))
    if ((o.guard & instant) != bddfalse) possible.push_back(&o);
  // A fault in any possible outcome ends the instant before any choice is recorded; the first
  // faulty one, in react's order, gives the message.
  for (const machine::outcome* o : possible) {
    if (!o->fault.empty()) {
      s.fault = o->fault;
      if (o->causality) {
        // Only causality faults get the machine's explanation, and only when it is not empty.
        const std::string why = machine_.explain(configuration_, instant);
        if (!why.empty()) s.fault += ": " + why;
      }
      stopped_ = true;
      return s;
    }
  }
  for (const machine::outcome* o : possible)
    s.choices.push_back(choice(o->outputs, o->next, o->locals));
  // One outcome is taken with chose_first false, and several with take_first have the first taken
  // with chose_first true. No outcome at all stops with pending_ empty, so choose cannot resume.
  // Several without take_first stop with pending_ in choice order.
  if (possible.size() == 1 || (take_first && !possible.empty())) {
    s.chose_first = possible.size() > 1;
    configuration_ = possible.front()->next;
  } else {
    stopped_ = true;
    for (const machine::outcome* o : possible) pending_.push_back(o->next);
  }
  return s;
}
