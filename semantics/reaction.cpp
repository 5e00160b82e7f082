#include "semantics/reaction.h"

#include <algorithm>


int text_table::id(const std::string& text) {
  if (auto it = index_.find(text); it != index_.end()) return it->second;
  const int id = static_cast<int>(texts_.size());
  texts_.push_back(text);
  index_.emplace(text, id);
  return id;
}

machine::machine(const zem_hierarchy& h, semantic_context& ctx) : ctx_(ctx) {
  automata_.resize(h.automata.size());
  for (std::size_t i = 0; i < h.automata.size(); ++i) {
    const zem_loaded_automaton& loaded = h.automata[i];
    automaton& a = automata_[i];
    a.file = loaded.file;
    if (!loaded.doc) continue;
    zem_tpen_fichier& doc = *loaded.doc;
    doc.normalise_actions();
    a.parallel = doc.modele() == 1;
    parallel_ = parallel_ || a.parallel;
    const int nb_actions = doc.nbr_actions();
    auto texts_of = [&](const liste_ident& ids, std::vector<int>& good, std::vector<int>& bad) {
      for (int id : ids) {
        if (id >= 0 && id < nb_actions) {
          good.push_back(ctx_.texts.id(doc.table_actions()[id]));
        } else {
          bad.push_back(id);
        }
      }
    };
    const int nb_states = doc.nbr_etats();
    a.states.resize(nb_states);
    for (int s = 0; s < nb_states; ++s) {
      const zem_tpen_etat& e = doc.etats()[s];
      state& st = a.states[s];
      st.name = e.un_nom();
      st.final = e.est_final();
      st.runs = s < static_cast<int>(loaded.runs.size()) ? loaded.runs[s] : -1;
      texts_of(e.actions_ref(), st.entry, st.bad_entry);
    }
    const int nb_transitions = doc.nbr_transitions();
    a.transitions.resize(nb_transitions);
    for (int k = 0; k < nb_transitions; ++k) {
      const zem_tpen_transition& d = doc.transitions()[k];
      transition& t = a.transitions[k];
      t.index = k;
      t.source = d.mon_ident_etat_amont();
      t.target = d.mon_ident_etat_aval();
      t.kind = d.mon_type_trans();
      t.text = d.receptivite_ref();
      t.cond = read_condition(t.text);
      t.guard = ctx_.signals.guard(t.cond);
      texts_of(d.actions_ref(), t.actions, t.bad_actions);
      if (t.source == -1) {
        a.initial.push_back(k);
      } else if (t.source >= 0 && t.source < nb_states) {
        a.states[t.source].leaving.push_back(k);
      }
    }
  }
}

std::string machine::where(int a, const transition& t) const {
  const automaton& au = automata_[a];
  std::string from = t.source >= 0 && t.source < static_cast<int>(au.states.size())
                         ? "state " + au.states[t.source].name
                         : "the initial transition";
  return au.file + ", " + from + ", transition " + std::to_string(t.index);
}

void machine::perform(const std::vector<int>& actions, const std::vector<int>& bad,
                      const std::string& where, partial& p) {
  if (!bad.empty() && p.fault.empty())
    p.fault = where + ": action " + std::to_string(bad.front()) + " is outside the action table";
  p.outputs.insert(p.outputs.end(), actions.begin(), actions.end());
}

void machine::enter_state(int a, int s, partial& p) {
  const state& st = automata_[a].states[s];
  perform(st.entry, st.bad_entry, automata_[a].file + ", state " + st.name, p);
  p.chain.push_back(s);
  if (st.runs >= 0) enter_automaton(st.runs, p);
}

void machine::enter_region(int a, int r, partial& p) {
  const state& st = automata_[a].states[r];
  perform(st.entry, st.bad_entry, automata_[a].file + ", state " + st.name, p);
  // A plain final region has nothing to wait for: it is done from the start.
  p.chain.push_back(st.runs < 0 && st.final ? 1 : 0);
  if (st.runs >= 0) enter_automaton(st.runs, p);
}

void machine::enter_automaton(int a, partial& p) {
  const automaton& au = automata_[a];
  if (au.parallel) {
    // Every region is entered; the transitions of a parallel automaton, its
    // initial one included, are never taken.
    for (std::size_t r = 0; r < au.states.size(); ++r) enter_region(a, static_cast<int>(r), p);
    return;
  }
  if (au.initial.size() != 1) {
    if (p.fault.empty())
      p.fault = au.file + " cannot be entered: " +
                (au.initial.empty() ? std::string("it has no initial transition")
                                    : "it has " + std::to_string(au.initial.size()) +
                                          " initial transitions");
    return;
  }
  const transition& t = au.transitions[au.initial.front()];
  perform(t.actions, t.bad_actions, where(a, t), p);
  if (t.target < 0 || t.target >= static_cast<int>(au.states.size())) {
    if (p.fault.empty())
      p.fault = au.file + " cannot be entered: its initial transition goes to state " +
                std::to_string(t.target) + ", which does not exist";
    return;
  }
  enter_state(a, t.target, p);
}

void machine::take(int a, const transition& t, partial& p) {
  perform(t.actions, t.bad_actions, where(a, t), p);
  const automaton& au = automata_[a];
  if (t.target < 0 || t.target >= static_cast<int>(au.states.size())) {
    if (p.fault.empty())
      p.fault = where(a, t) + " cannot be taken: it goes to state " + std::to_string(t.target) +
                ", which does not exist";
    return;
  }
  enter_state(a, t.target, p);
  p.terminated = au.states[t.target].final;
}

std::size_t machine::extent(int a, const std::vector<int>& chain, std::size_t at) const {
  const automaton& au = automata_[a];
  if (au.parallel) {
    for (const state& region : au.states) {
      if (at >= chain.size()) return chain.size();
      ++at;  // the done flag
      if (region.runs >= 0) at = extent(region.runs, chain, at);
    }
    return at;
  }
  if (at >= chain.size()) return chain.size();
  const int q = chain[at];
  ++at;
  if (q >= 0 && q < static_cast<int>(au.states.size()) && au.states[q].runs >= 0)
    at = extent(au.states[q].runs, chain, at);
  return at;
}

void machine::react_parallel(int a, const std::vector<int>& chain, std::size_t at,
                             std::vector<partial>& out) {
  const automaton& au = automata_[a];
  // The combinations of the regions' reactions so far.
  struct combination {
    partial p;
    bool all_done = true;
    bool became_done = false;
  };
  std::vector<combination> acc(1);
  acc.front().p.guard = bddtrue;
  std::vector<partial> faults;
  std::size_t pos = at;
  for (const state& region : au.states) {
    const std::size_t begin = std::min(pos, chain.size());
    const bool done = pos < chain.size() && chain[pos] != 0;
    const std::size_t below = std::min(pos + 1, chain.size());
    const std::size_t end = region.runs >= 0 ? extent(region.runs, chain, below) : below;
    pos = end;
    std::vector<partial> mine;
    if (done || region.runs < 0 || below >= chain.size()) {
      // A done region no longer reacts; a plain one never does.
      partial p;
      p.guard = bddtrue;
      p.chain.assign(chain.begin() + static_cast<std::ptrdiff_t>(begin),
                     chain.begin() + static_cast<std::ptrdiff_t>(end));
      p.terminated = done;  // here: done after the instant
      mine.push_back(std::move(p));
    } else {
      std::vector<partial> inner;
      react_level(region.runs, chain, below, inner);
      for (partial& in : inner) {
        if (!in.fault.empty()) {
          faults.push_back(std::move(in));
          continue;
        }
        partial p;
        p.guard = in.guard;
        p.outputs = std::move(in.outputs);
        p.chain.push_back(in.terminated ? 1 : 0);
        p.chain.insert(p.chain.end(), in.chain.begin(), in.chain.end());
        p.terminated = in.terminated;
        mine.push_back(std::move(p));
      }
    }
    std::vector<combination> next;
    for (const combination& c : acc) {
      for (const partial& m : mine) {
        const bdd g = c.p.guard & m.guard;
        if (g == bddfalse) continue;
        combination n = c;
        n.p.guard = g;
        n.p.outputs.insert(n.p.outputs.end(), m.outputs.begin(), m.outputs.end());
        n.p.chain.insert(n.p.chain.end(), m.chain.begin(), m.chain.end());
        n.all_done = n.all_done && m.terminated;
        n.became_done = n.became_done || (m.terminated && !done);
        next.push_back(std::move(n));
      }
    }
    acc = std::move(next);
  }
  for (partial& f : faults) out.push_back(std::move(f));
  for (combination& c : acc) {
    // It terminates when every region is done and one became done now.
    c.p.terminated = c.all_done && c.became_done;
    out.push_back(std::move(c.p));
  }
}

void machine::react_level(int a, const std::vector<int>& chain, std::size_t level,
                          std::vector<partial>& out) {
  const automaton& au = automata_[a];
  if (au.parallel) return react_parallel(a, chain, level, out);
  const int q = chain[level];
  const state& st = au.states[q];
  auto unreadable = [&](const transition& t) {
    partial p;
    p.guard = bddtrue;
    p.fault = where(a, t) + ": " + t.cond.problem(t.text);
    out.push_back(std::move(p));
  };
  auto stay = [&](bdd guard, partial p) {
    if (guard == bddfalse) return;
    p.guard = guard;
    out.push_back(std::move(p));
  };

  if (st.runs < 0 || level + 1 >= chain.size()) {
    // A plain state: every leaving transition is ordinary.
    bdd none = bddtrue;
    for (int k : st.leaving) {
      const transition& t = au.transitions[k];
      if (!t.cond.readable) return unreadable(t);
    }
    for (int k : st.leaving) {
      const transition& t = au.transitions[k];
      if (t.guard == bddfalse) continue;
      none &= !t.guard;
      partial p;
      p.guard = t.guard;
      take(a, t, p);
      out.push_back(std::move(p));
    }
    partial p;
    p.chain.push_back(q);
    stay(none, std::move(p));
    return;
  }

  // A run state: strong aborts, suspension, the inner reaction, weak aborts,
  // normal termination, hand-down.
  bdd strong = bddfalse, suspend = bddfalse, weak = bddfalse;
  const transition* termination = nullptr;
  for (int k : st.leaving) {
    const transition& t = au.transitions[k];
    if (t.kind == zem_transition_kind::normal_termination) {
      if (!termination) termination = &t;
      continue;
    }
    if (t.kind != zem_transition_kind::strong_abort && t.kind != zem_transition_kind::suspension && t.kind != zem_transition_kind::weak_abort) continue;
    if (!t.cond.readable) return unreadable(t);
    (t.kind == zem_transition_kind::strong_abort ? strong : t.kind == zem_transition_kind::suspension ? suspend : weak) |= t.guard;
  }
  for (int k : st.leaving) {
    const transition& t = au.transitions[k];
    if (t.kind != zem_transition_kind::strong_abort || t.guard == bddfalse) continue;
    partial p;
    p.guard = t.guard;
    take(a, t, p);
    out.push_back(std::move(p));
  }
  const bdd reacting = (!strong) & (!suspend);
  partial frozen;
  frozen.chain.assign(chain.begin() + static_cast<std::ptrdiff_t>(level),
                      chain.begin() + static_cast<std::ptrdiff_t>(extent(a, chain, level)));
  stay((!strong) & suspend, std::move(frozen));
  if (reacting == bddfalse) return;

  std::vector<partial> inner;
  react_level(st.runs, chain, level + 1, inner);
  for (partial& in : inner) {
    const bdd base = reacting & in.guard;
    if (base == bddfalse) continue;
    if (!in.fault.empty()) {
      in.guard = base;
      out.push_back(std::move(in));
      continue;
    }
    for (int k : st.leaving) {
      const transition& t = au.transitions[k];
      if (t.kind != zem_transition_kind::weak_abort) continue;
      const bdd g = base & t.guard;
      if (g == bddfalse) continue;
      partial p;
      p.guard = g;
      p.outputs = in.outputs;
      take(a, t, p);
      out.push_back(std::move(p));
    }
    const bdd rest = base & !weak;
    if (rest == bddfalse) continue;
    partial p;
    p.guard = rest;
    p.outputs = std::move(in.outputs);
    if (in.terminated && termination) {
      take(a, *termination, p);
    } else {
      // Stay, passing a termination up when there is none to take here.
      p.terminated = in.terminated;
      p.chain.push_back(q);
      p.chain.insert(p.chain.end(), in.chain.begin(), in.chain.end());
    }
    out.push_back(std::move(p));
  }
}

int machine::intern(const std::vector<int>& chain) {
  auto [it, added] = chain_index_.emplace(chain, static_cast<int>(chains_.size()));
  if (added) {
    chains_.push_back(chain);
    reactions_.emplace_back();
    reacted_.push_back(0);
  }
  return it->second;
}

machine::start machine::enter() {
  start s;
  if (automata_.empty() || (!automata_[0].parallel && automata_[0].initial.size() != 1) ||
      (!automata_[0].parallel &&
       (automata_[0].transitions[automata_[0].initial.front()].target < 0 ||
        automata_[0].transitions[automata_[0].initial.front()].target >=
            static_cast<int>(automata_[0].states.size())))) {
    partial p;
    if (!automata_.empty()) enter_automaton(0, p);
    s.enterable = false;
    s.fault = p.fault.empty() ? "the automaton cannot be entered" : p.fault;
    return s;
  }
  partial p;
  enter_automaton(0, p);
  std::sort(p.outputs.begin(), p.outputs.end());
  s.outputs = std::move(p.outputs);
  s.fault = std::move(p.fault);
  if (s.fault.empty()) s.configuration = intern(p.chain);
  return s;
}

const std::vector<machine::outcome>& machine::react(int configuration) {
  if (reacted_[configuration]) return reactions_[configuration];
  std::vector<partial> partials;
  const std::vector<int> chain = chains_[configuration];
  react_level(0, chain, 0, partials);
  check_bdd_library();
  std::vector<outcome> outcomes;
  for (partial& p : partials) {
    if (p.guard == bddfalse) continue;
    outcome o;
    o.guard = p.guard;
    std::sort(p.outputs.begin(), p.outputs.end());
    o.outputs = std::move(p.outputs);
    o.fault = std::move(p.fault);
    if (o.fault.empty()) o.next = intern(p.chain);
    bool merged = false;
    for (outcome& e : outcomes) {
      if (e.fault.empty() && o.fault.empty() && e.next == o.next && e.outputs == o.outputs) {
        e.guard |= o.guard;
        merged = true;
        break;
      }
    }
    if (!merged) outcomes.push_back(std::move(o));
  }
  reacted_[configuration] = 1;
  reactions_[configuration] = std::move(outcomes);
  return reactions_[configuration];
}

void machine::visit(int a, const std::vector<int>& chain, std::size_t& at,
                    std::vector<std::pair<int, int>>& out) const {
  const automaton& au = automata_[a];
  if (au.parallel) {
    for (std::size_t r = 0; r < au.states.size() && at < chain.size(); ++r) {
      ++at;  // the done flag
      out.emplace_back(a, static_cast<int>(r));
      if (au.states[r].runs >= 0) visit(au.states[r].runs, chain, at, out);
    }
    return;
  }
  if (at >= chain.size()) return;
  const int s = chain[at++];
  if (s < 0 || s >= static_cast<int>(au.states.size())) return;
  out.emplace_back(a, s);
  if (au.states[s].runs >= 0) visit(au.states[s].runs, chain, at, out);
}

std::vector<std::pair<int, int>> machine::places(int configuration) const {
  std::vector<std::pair<int, int>> r;
  std::size_t at = 0;
  if (!automata_.empty()) visit(0, chains_[configuration], at, r);
  return r;
}

std::vector<std::string> machine::names(int configuration) const {
  std::vector<std::string> r;
  for (const auto& [a, s] : places(configuration)) r.push_back(automata_[a].states[s].name);
  return r;
}

void machine::describe(int a, const std::vector<int>& chain, std::size_t& at, shape& out) const {
  const automaton& au = automata_[a];
  if (au.parallel) {
    for (std::size_t r = 0; r < au.states.size() && at < chain.size(); ++r) {
      shape::region region;
      region.done = chain[at++] != 0;
      region.below.chain.push_back(au.states[r].name);
      if (au.states[r].runs >= 0) describe(au.states[r].runs, chain, at, region.below);
      out.regions.push_back(std::move(region));
    }
    return;
  }
  if (at >= chain.size()) return;
  const int s = chain[at++];
  if (s < 0 || s >= static_cast<int>(au.states.size())) return;
  out.chain.push_back(au.states[s].name);
  if (au.states[s].runs >= 0) describe(au.states[s].runs, chain, at, out);
}

machine::shape machine::describe(int configuration) const {
  shape r;
  std::size_t at = 0;
  if (!automata_.empty()) describe(0, chains_[configuration], at, r);
  return r;
}

std::string machine::text_of(const shape& s) {
  std::string r;
  for (const std::string& name : s.chain) r += (r.empty() ? "" : " > ") + name;
  if (s.regions.empty()) return r;
  r += r.empty() ? "[" : " > [";
  for (std::size_t i = 0; i < s.regions.size(); ++i) {
    r += (i ? " | " : "") + text_of(s.regions[i].below);
    if (s.regions[i].done) r += " (done)";
  }
  return r + "]";
}

std::string machine::configuration_text(int configuration) const {
  return text_of(describe(configuration));
}

std::vector<std::string> machine::texts(const output_multiset& outputs) const {
  std::vector<std::string> r;
  for (int id : outputs) r.push_back(ctx_.texts.text(id));
  std::sort(r.begin(), r.end());
  return r;
}
