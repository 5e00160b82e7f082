/*
 * Computes the reactions of a hierarchical automaton symbolically. The constructor flattens each
 * loaded document into states, transitions, interned action texts and BDD guards. A configuration
 * is a chain of integers, interned to a dense id: a state index per sequential level and a done
 * flag per parallel region, each followed by the chain of what it runs. react() walks that chain
 * through react_level and react_parallel, collecting partial reactions that each carry a guard
 * over the signals, outputs, emitted locals and a next chain; resolve() keeps only those coherent
 * with the locals they read, and the outcomes are cached per configuration. enter() interns the
 * starting configuration; the describing functions turn an id back into names.
 */
#include "semantics/reaction.h"

#include <algorithm>


// Ids are dense and given in order of first appearance: the first text gets 0, and a repeated text
// gets its earlier id.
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
    // An automaton without a document keeps only its file name: it has no states or transitions
    // and is not parallel.
    if (!loaded.doc) continue;
    zem_tpen_fichier& doc = *loaded.doc;
    doc.normalise_actions();
    a.parallel = doc.is_parallel();
    parallel_ = parallel_ || a.parallel;
    for (const zem_declaration_variables& local : doc.table_locals()) a.locals.push_back(local.nom());
    has_locals_ = has_locals_ || !a.locals.empty();
    const int nb_actions = doc.nbr_actions();
    // Splits action ids into interned texts and ids outside the table; the latter become a fault
    // only when the action is performed.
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
      // The automaton this state runs, or -1 when it runs none or the hierarchy lists no run for
      // it.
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
      // A source of -1 marks an initial transition. Any other source outside the states is left
      // out of every leaving list, so such a transition is never taken.
      if (t.source == -1) {
        a.initial.push_back(k);
      } else if (t.source >= 0 && t.source < nb_states) {
        a.states[t.source].leaving.push_back(k);
      }
    }
  }
}

// Builds the prefix of fault texts: the file, the source state (or the initial transition) and the
// transition's index.
std::string machine::where(int a, const transition& t) const {
  const automaton& au = automata_[a];
  std::string from = t.source >= 0 && t.source < static_cast<int>(au.states.size())
                         ? "state " + au.states[t.source].name
                         : "the initial transition";
  return au.file + ", " + from + ", transition " + std::to_string(t.index);
}

// Decides once per text id whether the action is exactly an emission of one signal name, caching
// -1 otherwise: "emit  A " yields A, while "emit A B", "emitA" and " emit A" yield null.
const std::string* machine::emitted_name(int text) {
  auto [it, added] = emits_.emplace(text, -1);
  if (added) {
    // "emit", spaces, a name, and nothing else but spaces.
    const std::string& t = ctx_.texts.text(text);
    std::size_t i = 0;
    if (t.compare(0, 4, "emit") == 0 && t.size() > 4 && t[4] == ' ') {
      i = 4;
      while (i < t.size() && t[i] == ' ') ++i;
      std::size_t j = i;
      while (j < t.size() && t[j] != ' ') ++j;
      std::size_t k = j;
      while (k < t.size() && t[k] == ' ') ++k;
      const std::string name = t.substr(i, j - i);
      // k reaching the end means nothing but spaces follows the name.
      if (k == t.size() && is_signal_name(name)) {
        it->second = static_cast<int>(emit_names_.size());
        emit_names_.push_back(name);
      }
    }
  }
  return it->second < 0 ? nullptr : &emit_names_[it->second];
}

void machine::perform(const std::vector<int>& actions, const std::vector<int>& bad,
                      const std::string& where, const scope& sc, partial& p) {
  // Only the first fault is kept, so a later bad action does not overwrite an earlier fault's
  // text.
  if (!bad.empty() && p.fault.empty())
    p.fault = where + ": action " + std::to_string(bad.front()) + " is outside the action table";
  if (sc.empty()) {
    p.outputs.insert(p.outputs.end(), actions.begin(), actions.end());
    return;
  }
  // An emission of a name declared local in scope goes to the local's instance instead of the
  // outputs. While the instances are unseen, as when the automaton is just being entered, that
  // emission is dropped. Anything else is an output, including an emit of a name no scope
  // declares.
  for (int text : actions) {
    const std::string* name = emitted_name(text);
    const scope_entry* local = nullptr;
    // Entries are appended outer first, so keeping the last match selects the inner declaration.
    if (name)
      for (const scope_entry& e : sc)
        if (*e.name == *name) local = &e;  // the innermost declaration
    if (!local) {
      p.outputs.push_back(text);
    } else if (local->instance != kUnseen) {
      p.emitted.push_back(local->instance);
    }
  }
}

// Extends the scope with automaton a's locals. When reacting from chain position at, each local
// gets one hidden BDD variable keyed by (a, at, local index). The variable is created on first use
// and shared by every configuration that places a at that position, and instance_of_ maps it back
// for naming. Entering gives kUnseen instead and allocates nothing.
machine::scope machine::inside(int a, std::size_t at, bool entered, const scope& sc) {
  const automaton& au = automata_[a];
  // With no locals the outer scope comes back unchanged, so react_parallel's slice of the last
  // locals.size() entries is then empty.
  if (au.locals.empty()) return sc;
  scope r = sc;
  for (std::size_t i = 0; i < au.locals.size(); ++i) {
    int instance = kUnseen;
    if (!entered) {
      auto [it, added] = instances_.emplace(std::make_tuple(a, at, i), 0);
      if (added) {
        it->second = ctx_.signals.hidden_variable();
        instance_of_.emplace(it->second, std::make_pair(a, i));
      }
      instance = it->second;
    }
    r.push_back({&au.locals[i], instance});
  }
  return r;
}

// Rewrites a guard so that names declared local read their instance variables instead of the
// global signal variables. Constant guards and empty scopes need no rewrite.
bdd machine::scoped(const bdd& guard, const scope& sc) {
  if (sc.empty() || guard == bddtrue || guard == bddfalse) return guard;
  // Which name variables become which instance variables, inner names last
  // so that they win.
  std::vector<std::pair<int, int>> map;
  for (const scope_entry& e : sc) {
    if (e.instance == kUnseen) continue;
    const int index = ctx_.signals.find(*e.name);
    if (index < 0) continue;  // no condition reads that name
    const int from = ctx_.signals.bdd_variable(index);
    bool replaced = false;
    // A name declared again further in overrides the outer mapping, so the map keeps one pair per
    // source variable.
    for (auto& m : map)
      if (m.first == from) m.second = e.instance, replaced = true;
    if (!replaced) map.emplace_back(from, e.instance);
  }
  if (map.empty()) return guard;
  // A bddPair is built once per distinct map and freed by its deleter when the cache entry goes.
  std::shared_ptr<bddPair>& pair = pairs_[map];
  if (!pair) {
    pair.reset(bdd_newpair(), [](bddPair* q) { bdd_freepair(q); });
    for (const auto& [from, to] : map) bdd_setpair(pair.get(), from, to);
  }
  return bdd_replace(guard, pair.get());
}

// Performs the entry actions, records the state index, then enters the automaton the state runs,
// whose chain follows directly.
void machine::enter_state(int a, int s, const scope& sc, partial& p) {
  const state& st = automata_[a].states[s];
  perform(st.entry, st.bad_entry, automata_[a].file + ", state " + st.name, sc, p);
  p.chain.push_back(s);
  if (st.runs >= 0) enter_automaton(st.runs, sc, p);
}

// A region is recorded by a done flag instead of a state index, and its sub-chain follows.
void machine::enter_region(int a, int r, const scope& sc, partial& p) {
  const state& st = automata_[a].states[r];
  perform(st.entry, st.bad_entry, automata_[a].file + ", state " + st.name, sc, p);
  // A plain final region has nothing to wait for: it is done from the start.
  p.chain.push_back(st.runs < 0 && st.final ? 1 : 0);
  if (st.runs >= 0) enter_automaton(st.runs, sc, p);
}

// Entering never sets terminated. A fault is recorded in p and stops the entry, which leaves the
// chain short.
void machine::enter_automaton(int a, const scope& outer, partial& p) {
  const automaton& au = automata_[a];
  // Its locals are new: what entering emits into them nobody reads now.
  const scope sc = inside(a, 0, true, outer);
  if (au.parallel) {
    // Every region is entered; the transitions of a parallel automaton, its
    // initial one included, are never taken.
    for (std::size_t r = 0; r < au.states.size(); ++r) enter_region(a, static_cast<int>(r), sc, p);
    return;
  }
  // A sequential automaton needs exactly one initial transition; none or several is a fault.
  if (au.initial.size() != 1) {
    if (p.fault.empty())
      p.fault = au.file + " cannot be entered: " +
                (au.initial.empty() ? std::string("it has no initial transition")
                                    : "it has " + std::to_string(au.initial.size()) +
                                          " initial transitions");
    return;
  }
  const transition& t = au.transitions[au.initial.front()];
  perform(t.actions, t.bad_actions, where(a, t), sc, p);
  if (t.target < 0 || t.target >= static_cast<int>(au.states.size())) {
    if (p.fault.empty())
      p.fault = au.file + " cannot be entered: its initial transition goes to state " +
                std::to_string(t.target) + ", which does not exist";
    return;
  }
  enter_state(a, t.target, sc, p);
}

// The transition's actions run before the target's entry actions. The partial terminates exactly
// when the target is a final state.
void machine::take(int a, const transition& t, const scope& sc, partial& p) {
  perform(t.actions, t.bad_actions, where(a, t), sc, p);
  const automaton& au = automata_[a];
  if (t.target < 0 || t.target >= static_cast<int>(au.states.size())) {
    if (p.fault.empty())
      p.fault = where(a, t) + " cannot be taken: it goes to state " + std::to_string(t.target) +
                ", which does not exist";
    return;
  }
  enter_state(a, t.target, sc, p);
  p.terminated = au.states[t.target].final;
}

// Returns the index just past automaton a's sub-chain that starts at `at`, clamped to the chain's
// end. For a parallel automaton of two plain regions starting at 3, the flags at 3 and 4 give 5; a
// sequential state that runs an automaton adds that automaton's extent.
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

// Each region reacts on its own, then the reactions are multiplied: guards are conjoined, and
// outputs, emissions and chains are concatenated in region order.
void machine::react_parallel(int a, const std::vector<int>& chain, std::size_t at,
                             const scope& outer, std::vector<partial>& out) {
  const automaton& au = automata_[a];
  const scope sc = inside(a, at, false, outer);
  // Each region's reactions, in region order; a region's faults go out as
  // they are, before every combination.
  const std::size_t n = au.states.size();
  std::vector<std::vector<partial>> mine(n);
  std::vector<char> done(n, 0);
  std::vector<partial> faults;
  std::size_t pos = at;
  for (std::size_t r = 0; r < n; ++r) {
    const state& region = au.states[r];
    // pos may pass the end of a short chain, so begin, below and end are clamped and the copies
    // below stay in range.
    const std::size_t begin = std::min(pos, chain.size());
    done[r] = pos < chain.size() && chain[pos] != 0;
    const std::size_t below = std::min(pos + 1, chain.size());
    const std::size_t end = region.runs >= 0 ? extent(region.runs, chain, below) : below;
    pos = end;
    if (done[r] || region.runs < 0 || below >= chain.size()) {
      // A done region no longer reacts; a plain one never does.
      partial p;
      // Its one reaction has a true guard and copies its flag and sub-chain, so it changes nothing
      // in the product.
      p.guard = bddtrue;
      p.chain.assign(chain.begin() + static_cast<std::ptrdiff_t>(begin),
                     chain.begin() + static_cast<std::ptrdiff_t>(end));
      p.terminated = done[r];  // here: done after the instant
      mine[r].push_back(std::move(p));
      continue;
    }
    std::vector<partial> inner;
    react_level(region.runs, chain, below, sc, inner);
    for (partial& in : inner) {
      if (!in.fault.empty()) {
        faults.push_back(std::move(in));
        continue;
      }
      partial p;
      p.guard = in.guard;
      p.outputs = std::move(in.outputs);
      p.emitted = std::move(in.emitted);
      // The flag becomes 1 when the inner automaton terminates, so on later instants the region no
      // longer reacts.
      p.chain.push_back(in.terminated ? 1 : 0);
      p.chain.insert(p.chain.end(), in.chain.begin(), in.chain.end());
      p.terminated = in.terminated;
      mine[r].push_back(std::move(p));
    }
  }
  // Faults leave without being multiplied, with the guard their region gave them.
  for (partial& f : faults) out.push_back(std::move(f));

  // The instances of this automaton's own locals: every emitter of one is
  // among its regions, so that it is decided once they have all chosen.
  std::vector<int> own;
  // The own instances are the last locals.size() scope entries, as inside() appends them. With
  // constructive_ off, as in explain or react's second pass, the plain product is made instead.
  if (constructive_)
    for (std::size_t i = sc.size() - au.locals.size(); i < sc.size(); ++i)
      if (sc[i].instance != kUnseen) own.push_back(sc[i].instance);
  if (!own.empty()) return combine_deciding(own, mine, done, out);

  // Every combination of the regions' reactions, region after region.
  struct combination {
    partial p;
    bool all_done = true;
    bool became_done = false;
  };
  std::vector<combination> acc(1);
  acc.front().p.guard = bddtrue;
  for (std::size_t r = 0; r < n; ++r) {
    std::vector<combination> next;
    for (const combination& c : acc) {
      for (const partial& m : mine[r]) {
        const bdd g = c.p.guard & m.guard;
        if (g == bddfalse) continue;
        // constraint_ is true except in explain, which prunes the combinations to one instant.
        if (constraint_ != bddtrue && (g & constraint_) == bddfalse) continue;
        combination k = c;
        k.p.guard = g;
        k.p.outputs.insert(k.p.outputs.end(), m.outputs.begin(), m.outputs.end());
        k.p.emitted.insert(k.p.emitted.end(), m.emitted.begin(), m.emitted.end());
        k.p.chain.insert(k.p.chain.end(), m.chain.begin(), m.chain.end());
        k.all_done = k.all_done && m.terminated;
        // A region already done at the start does not count as becoming done, so a parallel
        // automaton whose regions were all done before does not terminate again.
        k.became_done = k.became_done || (m.terminated && !done[r]);
        next.push_back(std::move(k));
      }
    }
    acc = std::move(next);
  }
  for (combination& c : acc) {
    // It terminates when every region is done and one became done now.
    c.p.terminated = c.all_done && c.became_done;
    out.push_back(std::move(c.p));
  }
}

// Forms the regions' product for a parallel automaton that owns locals. Each local is decided as
// soon as every region that may emit it has chosen, so combinations whose guard cannot hold with
// what they emit are pruned early.
void machine::combine_deciding(const std::vector<int>& own,
                               const std::vector<std::vector<partial>>& mine,
                               const std::vector<char>& done, std::vector<partial>& out) {
  const std::size_t n = mine.size();
  auto own_index = [&](int var) {
    const auto it = std::find(own.begin(), own.end(), var);
    return it == own.end() ? -1 : static_cast<int>(it - own.begin());
  };
  // For each reaction of each region, the own locals its guard reads; for
  // each region, those it may emit and those it may read.
  std::vector<std::vector<std::vector<int>>> reads_of(n);
  std::vector<std::vector<char>> emits(n, std::vector<char>(own.size(), 0));
  std::vector<std::vector<char>> reads(n, std::vector<char>(own.size(), 0));
  for (std::size_t r = 0; r < n; ++r) {
    for (const partial& m : mine[r]) {
      for (int v : m.emitted)
        if (const int i = own_index(v); i >= 0) emits[r][i] = 1;
      std::vector<int> mr;
      for (int v : support_locals(m.guard)) {
        if (const int i = own_index(v); i >= 0) {
          mr.push_back(i);
          reads[r][i] = 1;
        }
      }
      reads_of[r].push_back(std::move(mr));
    }
  }
  // Emitters before readers where the dependencies allow: each time, the
  // first region whose own locals read are emitted only by regions already
  // placed (or by itself); in a cycle, the first region left.
  std::vector<std::size_t> order;
  std::vector<char> placed(n, 0);
  while (order.size() < n) {
    std::size_t pick = n;
    for (std::size_t r = 0; r < n && pick == n; ++r) {
      if (placed[r]) continue;
      bool ready = true;
      for (std::size_t i = 0; i < own.size() && ready; ++i) {
        if (!reads[r][i]) continue;
        for (std::size_t s = 0; s < n && ready; ++s)
          if (s != r && !placed[s] && emits[s][i]) ready = false;
      }
      if (ready) pick = r;
    }
    // No region is ready: a cycle of emitters and readers is broken by taking the first region
    // left.
    for (std::size_t r = 0; r < n && pick == n; ++r)
      if (!placed[r]) pick = r;
    placed[pick] = 1;
    order.push_back(pick);
  }
  // The step after which each own local is decided: that of its last
  // emitter in this order (-1: nothing emits it, it is absent).
  std::vector<int> decided_at(own.size(), -1);
  // With order (R2, R0, R1) and a local emitted by R2 and R1, the local is decided at step 2. A
  // local no region emits stays at -1, so every reader sees it absent.
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t i = 0; i < own.size(); ++i)
      if (emits[order[k]][i]) decided_at[i] = static_cast<int>(k);

  // A combination keeps its guard as the combinations make it (the
  // coherence below reads it), and beside it that guard with the decided
  // locals given the values it emits: where that is false, no instant makes
  // the combination coherent, and it is dropped.
  struct combination {
    bdd guard;
    bdd decided;
    std::vector<int> choice;  // by region, the index of its reaction
    std::vector<char> on;     // by own local, whether it is emitted
  };
  std::vector<combination> acc(1);
  acc.front().guard = bddtrue;
  acc.front().decided = bddtrue;
  acc.front().choice.assign(n, -1);
  acc.front().on.assign(own.size(), 0);
  bool dropped = false;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t r = order[k];
    std::vector<combination> next;
    for (const combination& c : acc) {
      for (std::size_t j = 0; j < mine[r].size(); ++j) {
        const partial& m = mine[r][j];
        // guard keeps the locals free so that resolve can check coherence later; decided is the
        // same with every known local substituted.
        const bdd g = c.guard & m.guard;
        if (g == bddfalse) continue;
        combination x = c;
        x.guard = g;
        x.choice[r] = static_cast<int>(j);
        for (int v : m.emitted)
          if (const int i = own_index(v); i >= 0) x.on[i] = 1;
        // The locals decided now, and those decided before that this
        // reaction reads.
        bdd cube = bddtrue;
        for (std::size_t i = 0; i < own.size(); ++i)
          if (decided_at[i] == static_cast<int>(k))
            cube &= x.on[i] ? bdd_ithvar(own[i]) : bdd_nithvar(own[i]);
        for (int i : reads_of[r][j])
          if (decided_at[i] < static_cast<int>(k))
            cube &= x.on[i] ? bdd_ithvar(own[i]) : bdd_nithvar(own[i]);
        // bdd_restrict substitutes the known values; a false result means no instant can make this
        // combination coherent.
        x.decided = bdd_restrict(c.decided & m.guard, cube);
        if (x.decided == bddfalse) {
          dropped = true;
          continue;
        }
        next.push_back(std::move(x));
      }
    }
    acc = std::move(next);
  }
  if (dropped) {
    // What the regions read may be read by a dropped combination alone.
    for (std::size_t r = 0; r < n; ++r)
      for (const partial& m : mine[r])
        for (int v : support_locals(m.guard)) read_extra_.insert(v);
  }
  // combinations_ multiplies, over every parallel level reached in one react, the size of the full
  // product, capped at 1e18. react compares it with kRemakeLimit before remaking every
  // combination.
  for (std::size_t r = 0; r < n; ++r)
    combinations_ = std::min(combinations_ * static_cast<double>(mine[r].size()), 1e18);
  // In the order of the combinations region after region.
  std::sort(acc.begin(), acc.end(),
            [](const combination& x, const combination& y) { return x.choice < y.choice; });
  // choice compares by region index, so the sorted combinations come in the plain product's order
  // whatever order they were built in. Each partial is assembled in region order, which keeps its
  // chain in the layout extent() reads.
  for (combination& c : acc) {
    partial p;
    p.guard = c.guard;
    bool all_done = true, became_done = false;
    for (std::size_t r = 0; r < n; ++r) {
      const partial& m = mine[r][static_cast<std::size_t>(c.choice[r])];
      p.outputs.insert(p.outputs.end(), m.outputs.begin(), m.outputs.end());
      p.emitted.insert(p.emitted.end(), m.emitted.begin(), m.emitted.end());
      p.chain.insert(p.chain.end(), m.chain.begin(), m.chain.end());
      all_done = all_done && m.terminated;
      became_done = became_done || (m.terminated && !done[r]);
    }
    // It terminates when every region is done and one became done now.
    p.terminated = all_done && became_done;
    out.push_back(std::move(p));
  }
}

// bdd_support gives a conjunction of positive variables, so following the high branch visits each
// once, in the BDD's variable order.
std::vector<int> machine::support_locals(const bdd& guard) const {
  std::vector<int> r;
  bdd support = bdd_support(guard);
  while (support != bddtrue && support != bddfalse) {
    const int var = bdd_var(support);
    if (instance_of_.count(var)) r.push_back(var);
    support = bdd_high(support);
  }
  return r;
}

// Appends to out one partial per way the instant can go for automaton a, whose part of the chain
// starts at level. Transitions are not prioritised, so instants where two guards hold give two
// partials.
void machine::react_level(int a, const std::vector<int>& chain, std::size_t level,
                          const scope& outer, std::vector<partial>& out) {
  const automaton& au = automata_[a];
  if (au.parallel) return react_parallel(a, chain, level, outer, out);
  const scope sc = inside(a, level, false, outer);
  const int q = chain[level];
  const state& st = au.states[q];
  // An unreadable condition makes this state's whole reaction one fault with a true guard, and
  // nothing else is produced for it.
  auto unreadable = [&](const transition& t) {
    partial p;
    p.guard = bddtrue;
    p.fault = where(a, t) + ": " + t.cond.problem(t.text);
    out.push_back(std::move(p));
  };
  // Staying is added only when some instant allows it.
  auto stay = [&](bdd guard, partial p) {
    if (guard == bddfalse) return;
    p.guard = guard;
    out.push_back(std::move(p));
  };

  // A run state with nothing below it in the chain is treated as plain too.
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
      const bdd g = scoped(t.guard, sc);
      // none collects the instants on which no transition fires; those are the instants where the
      // state stays.
      none &= !g;
      partial p;
      p.guard = g;
      take(a, t, sc, p);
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
  // Only the first normal termination transition is used, and its condition is never consulted: it
  // is taken whenever the inner automaton terminates on an instant no weak abort covers.
  const transition* termination = nullptr;
  for (int k : st.leaving) {
    const transition& t = au.transitions[k];
    if (t.kind == zem_transition_kind::normal_termination) {
      if (!termination) termination = &t;
      continue;
    }
    // Any other kind leaving a run state is ignored here.
    if (t.kind != zem_transition_kind::strong_abort && t.kind != zem_transition_kind::suspension && t.kind != zem_transition_kind::weak_abort) continue;
    if (!t.cond.readable) return unreadable(t);
    (t.kind == zem_transition_kind::strong_abort ? strong : t.kind == zem_transition_kind::suspension ? suspend : weak) |= scoped(t.guard, sc);
  }
  for (int k : st.leaving) {
    const transition& t = au.transitions[k];
    // Strong aborts fire even under suspension, and the inner automaton neither reacts nor outputs
    // on their instants.
    if (t.kind != zem_transition_kind::strong_abort || t.guard == bddfalse) continue;
    partial p;
    p.guard = scoped(t.guard, sc);
    take(a, t, sc, p);
    out.push_back(std::move(p));
  }
  const bdd reacting = (!strong) & (!suspend);
  // Where suspension holds and no strong abort fires, this state's whole sub-chain stays unchanged
  // and nothing is emitted.
  partial frozen;
  frozen.chain.assign(chain.begin() + static_cast<std::ptrdiff_t>(level),
                      chain.begin() + static_cast<std::ptrdiff_t>(extent(a, chain, level)));
  stay((!strong) & suspend, std::move(frozen));
  if (reacting == bddfalse) return;

  std::vector<partial> inner;
  react_level(st.runs, chain, level + 1, sc, inner);
  for (partial& in : inner) {
    // base is where the inner partial applies and this state neither aborts strongly nor suspends.
    const bdd base = reacting & in.guard;
    if (base == bddfalse) continue;
    if (!in.fault.empty()) {
      in.guard = base;
      out.push_back(std::move(in));
      continue;
    }
    // A weak abort lets the inner automaton react first: its outputs and emissions are kept and
    // the transition's actions follow, but the target's chain replaces the inner one.
    for (int k : st.leaving) {
      const transition& t = au.transitions[k];
      if (t.kind != zem_transition_kind::weak_abort) continue;
      const bdd g = base & scoped(t.guard, sc);
      if (g == bddfalse) continue;
      partial p;
      p.guard = g;
      p.outputs = in.outputs;
      p.emitted = in.emitted;
      take(a, t, sc, p);
      out.push_back(std::move(p));
    }
    // Without a weak abort, an inner termination takes the termination transition. Otherwise the
    // state stays, with the state followed by the inner chain.
    const bdd rest = base & !weak;
    if (rest == bddfalse) continue;
    partial p;
    p.guard = rest;
    p.outputs = std::move(in.outputs);
    p.emitted = std::move(in.emitted);
    if (in.terminated && termination) {
      take(a, *termination, sc, p);
    } else {
      // Stay, passing a termination up when there is none to take here.
      p.terminated = in.terminated;
      p.chain.push_back(q);
      p.chain.insert(p.chain.end(), in.chain.begin(), in.chain.end());
    }
    out.push_back(std::move(p));
  }
}

// Names an instance variable by its local, or "?" for any other variable; qualified adds the
// declaring automaton's file.
std::string machine::local_name(int instance, bool qualified) const {
  auto it = instance_of_.find(instance);
  if (it == instance_of_.end()) return "?";
  const auto [a, i] = it->second;
  return automata_[a].locals[i] + (qualified ? " of " + automata_[a].file : std::string());
}

// Restricts each partial to the instants where the locals it reads are present exactly when it
// emits them. Instants with no coherent reaction, or with coherent reactions emitting different
// locals, become causality faults. With one local S, a reaction guarded by S emitting S and one
// guarded by !S emitting nothing are both coherent everywhere, so everything is undetermined. A
// lone reaction guarded by !S emitting S leaves no reaction anywhere.
void machine::resolve(int configuration, std::vector<partial>& partials) {
  // The instances of local signals that the conditions consulted read.
  // (With combinations dropped while they were made, `read_extra_` holds
  // what the regions read, beyond those left: react() made them all again
  // where that was affordable.)
  std::vector<int> read(read_extra_.begin(), read_extra_.end());
  for (const partial& p : partials)
    for (int var : support_locals(p.guard))
      if (std::find(read.begin(), read.end(), var) == read.end()) read.push_back(var);
  // Sorted, so info.read and the names listed in errors follow the variable numbers.
  std::sort(read.begin(), read.end());
  if (read.empty()) return;  // emissions read by nobody: the reaction as it is
  coherence info;
  info.read = read;
  bdd read_set = bddtrue;
  for (int v : read) read_set &= bdd_ithvar(v);
  std::vector<partial> kept;
  // The instants where each set of locals is coherent.
  std::vector<std::pair<std::vector<int>, bdd>> by_set;
  for (partial& p : partials) {
    if (!p.fault.empty()) {
      // A fault keeps every instant on which it could happen, whatever the locals.
      p.guard = bdd_exist(p.guard, read_set);
      kept.push_back(std::move(p));
      continue;
    }
    std::vector<int> emitted;
    bdd present = bddtrue;
    for (int v : read) {
      const bool on = std::find(p.emitted.begin(), p.emitted.end(), v) != p.emitted.end();
      if (on) emitted.push_back(v);
      present &= on ? bdd_ithvar(v) : bdd_nithvar(v);
    }
    // Coherent where the locals it reads present are exactly those it emits.
    const bdd coherent = bdd_restrict(p.guard, present);
    // Restriction substitutes every read local, so the kept guard depends on the signals alone;
    // false means the partial is never coherent.
    if (coherent == bddfalse) continue;
    bool found = false;
    for (auto& [set, where] : by_set)
      if (set == emitted) where |= coherent, found = true;
    if (!found) by_set.emplace_back(emitted, coherent);
    p.guard = coherent;
    kept.push_back(std::move(p));
  }
  bdd covered = bddfalse, undetermined = bddfalse;
  for (std::size_t i = 0; i < by_set.size(); ++i) {
    covered |= by_set[i].second;
    // Two different emitted sets coherent on one instant make it undetermined. Partials with the
    // same set share one entry, so they do not.
    for (std::size_t j = i + 1; j < by_set.size(); ++j)
      undetermined |= by_set[i].second & by_set[j].second;
  }
  const bdd none = !covered;
  partials.clear();
  for (partial& p : kept) {
    // Non-fault partials lose the undetermined instants, which become one causality fault below.
    if (p.fault.empty()) p.guard &= covered & !undetermined;
    if (p.guard != bddfalse) partials.push_back(std::move(p));
  }
  std::string names;
  for (int v : read) names += (names.empty() ? "" : ", ") + local_name(v, false);
  auto error = [&](const bdd& where, const std::string& what) {
    if (where == bddfalse) return;
    partial f;
    f.guard = where;
    f.causality = true;
    f.fault = "causality error in " + configuration_text(configuration) + ": " + what +
              " (local signals read: " + names + ")";
    partials.push_back(std::move(f));
  };
  error(none, "no reaction");
  error(undetermined, "the reaction is not determined by its signals");
  // This is recorded only when some local is read, so locals_read and explain return nothing for
  // other configurations.
  coherence_[configuration] = std::move(info);
}

std::vector<std::string> machine::locals_read(int configuration) const {
  std::vector<std::string> r;
  auto it = coherence_.find(configuration);
  if (it == coherence_.end()) return r;
  for (int v : it->second.read) r.push_back(local_name(v, false));
  return r;
}

// Explains a causality error at one instant by listing, for every valuation of the locals read,
// what the reactions emit. It remakes the plain product with constructive_ off and constraint_ set
// to the instant, so combinations that combine_deciding drops show too. Afterwards it restores
// both flags and clears read_extra_.
std::string machine::explain(int configuration, const bdd& instant) {
  auto it = coherence_.find(configuration);
  if (it == coherence_.end()) return {};
  const coherence c = it->second;
  const std::size_t n = c.read.size();
  // Nine locals would already mean 512 valuations.
  if (n > 8) return std::to_string(n) + " local signals read: too many to list every valuation";
  // The reactions of this instant before coherence: every combination of the
  // regions' reactions (those that the locals decided dropped included), in
  // their order, with what each emits of the locals read.
  std::vector<std::pair<bdd, std::vector<int>>> reactions;
  {
    std::vector<partial> partials;
    const bool constructive = constructive_;
    constructive_ = false;
    constraint_ = instant;
    react_level(0, chains_[configuration], 0, {}, partials);
    constructive_ = constructive;
    constraint_ = bddtrue;
    read_extra_.clear();
    for (const partial& p : partials) {
      if (!p.fault.empty()) continue;
      std::vector<int> emitted;
      for (int v : c.read)
        if (std::find(p.emitted.begin(), p.emitted.end(), v) != p.emitted.end())
          emitted.push_back(v);
      reactions.emplace_back(p.guard, std::move(emitted));
    }
  }
  auto list = [&](const std::vector<int>& vars) {
    std::string r;
    for (std::size_t i = 0; i < vars.size(); ++i)
      r += (i == 0 ? "" : i + 1 == vars.size() ? " and " : ", ") + local_name(vars[i], false);
    return r;
  };
  std::string r;
  // Valuations run from all present down to all absent, with the first local read as the most
  // significant bit; two locals give both present, first only, second only, then none.
  for (std::size_t mask = (std::size_t{1} << n); mask-- > 0;) {
    std::vector<int> on, off;
    bdd valuation = instant;
    for (std::size_t i = 0; i < n; ++i) {
      const bool present = (mask >> (n - 1 - i)) & 1;
      (present ? on : off).push_back(c.read[i]);
      valuation &= present ? bdd_ithvar(c.read[i]) : bdd_nithvar(c.read[i]);
    }
    std::vector<std::vector<int>> emits;
    // A reaction counts when its guard meets the valuation; equal emitted sets are listed once.
    for (const auto& [guard, emitted] : reactions)
      if ((guard & valuation) != bddfalse &&
          std::find(emits.begin(), emits.end(), emitted) == emits.end())
        emits.push_back(emitted);
    std::string clause = "with ";
    if (!on.empty()) clause += list(on) + " present";
    if (!on.empty() && !off.empty()) clause += " and ";
    if (!off.empty()) clause += list(off) + " absent";
    if (n == 1 && emits.size() == 1) {
      // One local: "with S present the reaction does not emit S; with S
      // absent it does".
      const bool emits_it = !emits[0].empty();
      clause += r.empty() ? std::string(" the reaction ") +
                                (emits_it ? "emits " : "does not emit ") + list(c.read)
                          : std::string(" it ") + (emits_it ? "does" : "does not");
    } else {
      clause += " the reaction ";
      for (std::size_t k = 0; k < emits.size(); ++k)
        clause += (k ? ", or " : "") +
                  (emits[k].empty() ? std::string("emits none of them") : "emits " + list(emits[k]));
      // No reaction meets this valuation.
      if (emits.empty()) clause += "cannot happen";
    }
    r += (r.empty() ? "" : "; ") + clause;
  }
  return r;
}

// Gives each distinct chain a dense id; reactions_ and reacted_ grow with chains_ so the id
// indexes all three.
int machine::intern(const std::vector<int>& chain) {
  auto [it, added] = chain_index_.emplace(chain, static_cast<int>(chains_.size()));
  if (added) {
    chains_.push_back(chain);
    reactions_.emplace_back();
    reacted_.push_back(0);
  }
  return it->second;
}

// The top automaton, index 0, must be enterable. Otherwise enter_automaton runs on it only to
// obtain its fault text, and no configuration is interned.
machine::start machine::enter() {
  start s;
  if (automata_.empty() || (!automata_[0].parallel && automata_[0].initial.size() != 1) ||
      (!automata_[0].parallel &&
       (automata_[0].transitions[automata_[0].initial.front()].target < 0 ||
        automata_[0].transitions[automata_[0].initial.front()].target >=
            static_cast<int>(automata_[0].states.size())))) {
    partial p;
    if (!automata_.empty()) enter_automaton(0, {}, p);
    s.enterable = false;
    s.fault = p.fault.empty() ? "the automaton cannot be entered" : p.fault;
    return s;
  }
  partial p;
  enter_automaton(0, {}, p);
  // Sorting makes the same multiset compare equal whatever order the actions ran in.
  std::sort(p.outputs.begin(), p.outputs.end());
  s.outputs = std::move(p.outputs);
  s.fault = std::move(p.fault);
  // Only a faultless entry interns its chain.
  if (s.fault.empty()) s.configuration = intern(p.chain);
  return s;
}

// A first pass decides locals inside parallel automata. If it dropped combinations whose reads no
// survivor covers, the full product is made again when combinations_ is at most kRemakeLimit, so
// resolve sees every reading.
const std::vector<machine::outcome>& machine::react(int configuration) {
  if (reacted_[configuration]) return reactions_[configuration];
  std::vector<partial> partials;
  const std::vector<int> chain = chains_[configuration];
  read_extra_.clear();
  combinations_ = 1;
  react_level(0, chain, 0, {}, partials);
  if (!read_extra_.empty()) {
    // The locals read are those the combinations' guards depend on. When a
    // region reads one that no combination left depends on, it may be read
    // by a dropped one alone: all are made again where that is affordable.
    for (const partial& p : partials)
      for (int var : support_locals(p.guard)) read_extra_.erase(var);
    if (!read_extra_.empty() && combinations_ <= kRemakeLimit) {
      partials.clear();
      read_extra_.clear();
      constructive_ = false;
      react_level(0, chain, 0, {}, partials);
      constructive_ = true;
    }
  }
  // Without declared locals every scope is empty and no emission is recorded, so no coherence
  // check is needed.
  if (has_locals_) resolve(configuration, partials);
  check_bdd_library();
  std::vector<outcome> outcomes;
  for (partial& p : partials) {
    if (p.guard == bddfalse) continue;
    outcome o;
    o.guard = p.guard;
    std::sort(p.outputs.begin(), p.outputs.end());
    o.outputs = std::move(p.outputs);
    o.fault = std::move(p.fault);
    o.causality = p.causality;
    // A faulty outcome gets no next configuration.
    if (o.fault.empty()) o.next = intern(p.chain);
    for (int v : p.emitted) o.locals.push_back(local_name(v, false));
    std::sort(o.locals.begin(), o.locals.end());
    o.locals.erase(std::unique(o.locals.begin(), o.locals.end()), o.locals.end());
    // Faultless outcomes with the same next configuration, outputs and locals become one, their
    // guards joined; faults are never merged.
    bool merged = false;
    for (outcome& e : outcomes) {
      if (e.fault.empty() && o.fault.empty() && e.next == o.next && e.outputs == o.outputs &&
          e.locals == o.locals) {
        e.guard |= o.guard;
        merged = true;
        break;
      }
    }
    if (!merged) outcomes.push_back(std::move(o));
  }
  reacted_[configuration] = 1;
  reactions_[configuration] = std::move(outcomes);
  // The returned reference points into reactions_, which intern grows.
  return reactions_[configuration];
}

// A parallel automaton contributes one pair per region, the region being its state index, before
// what that region runs; reading stops at the chain's end.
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

// Mirrors visit but builds a shape; a region's below starts with the region's own name, followed
// by its inner chain.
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

// A chain A, B over regions whose chains are C, D and E, the latter done, gives "A > B > [C > D |
// E (done)]".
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
  // A negative id is shown as a causality error, and the texts are sorted.
  for (int id : outputs) r.push_back(id < 0 ? std::string("(causality error)") : ctx_.texts.text(id));
  std::sort(r.begin(), r.end());
  return r;
}
