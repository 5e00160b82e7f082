#include "gen/model.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "flatten/flatten.h"
#include "reader/zem_hierarchy.h"
#include "semantics/checks.h"
#include "semantics/equivalence.h"
#include "semantics/reaction.h"

namespace {

std::string braces(const std::vector<std::string>& names) {
  std::string r = "{";
  for (std::size_t i = 0; i < names.size(); ++i) r += (i ? ", " : "") + names[i];
  return r + "}";
}

// A condition text shortened for a comment.
std::string short_text(const std::string& text) {
  constexpr std::size_t kMost = 80;
  if (text.size() <= kMost) return text;
  return text.substr(0, kMost) + "...";
}

// The faults zem check finds that the code could not reproduce: the
// simulator stops on them, the code would have to guess.
bool refuses(const check_finding& f) {
  return f.kind == "unreadable condition" || f.kind == "dangling transition" ||
         f.kind == "unknown action" || f.kind == "initial transition";
}

// Passes the messages of a load on, and keeps the lines zem sim prints for
// them (the reader's, located; neither progress nor its closing line).
class load_recorder : public zem_diagnostic_sink {
 public:
  load_recorder(zem_diagnostic_sink& next, std::vector<std::string>& lines)
      : next_(next), lines_(lines) {}
  void report(const zem_diagnostic& d) override {
    next_.report(d);
    if (d.severity != zem_severity::progress && d.code != zem_diagnostic_code::load_failed)
      lines_.push_back(d.located_text());
  }

 private:
  zem_diagnostic_sink& next_;
  std::vector<std::string>& lines_;
};

class model_reader {
 public:
  model_reader(const std::string& file, const std::string& directory, zem_diagnostic_sink& sink,
               gen_model& m)
      : file_(file), directory_(directory), sink_(sink), m_(m) {}

  gen_model_status run() {
    // Loaded first, before anything else is read in this process, so that
    // states without a name get the default names zem sim gives them.
    load_recorder recorder(sink_, m_.load_messages);
    h_ = load_hierarchy(file_, &recorder, directory_);
    if (!h_.top_loaded()) {
      sink_.error("cannot load " + file_);
      return gen_model_status::not_loaded;
    }
    if (h_.recursive()) {
      for (const zem_recursive_run& r : h_.recursions)
        sink_.error(file_ + ": recursive run: " + r.chain);
      return gen_model_status::cannot;
    }
    m_.file = file_;
    m_.module = h_.automata[0].doc->mon_nom_module();
    for (const std::string& w : h_.warnings) {
      m_.load_messages.push_back("zem sim: warning: " + w);
      sink_.warning(w);
    }
    bool refused = false;
    for (const check_finding& f : check_hierarchy(h_)) {
      if (!refuses(f)) continue;
      // As zem check words it.
      sink_.error(f.file + (f.line > 0 ? ":" + std::to_string(f.line) + ":" + std::to_string(f.column) : "") +
                  ": " + f.message);
      refused = true;
    }
    if (refused) return gen_model_status::refused;

    m_.files = 0;
    bool hierarchy = false;
    for (const zem_loaded_automaton& a : h_.automata) {
      m_.files += a.doc != nullptr;
      for (int r : a.runs) hierarchy = hierarchy || r >= 0;
      // A parallel automaton (model kind 1), even one whose regions are all
      // plain states, is no flat automaton: its transitions are never taken
      // and its regions all active; the complete flattening makes it one.
      hierarchy = hierarchy || (a.doc != nullptr && a.doc->is_parallel());
      // Nor is one that declares local signals: the complete flattening
      // resolves them (or refuses a causality error), so that what the code
      // reads are inputs and what it performs outputs.
      hierarchy = hierarchy || (a.doc != nullptr && a.doc->nbr_locals() > 0);
    }
    if (hierarchy) {
      if (!flatten()) return gen_model_status::cannot;
    } else {
      flat_ = h_.automata[0].doc.get();
    }
    return build() ? gen_model_status::done : gen_model_status::cannot;
  }

 private:
  bool flatten() {
    zem_flatten_options o;
    o.mode = zem_flatten_mode::complete;
    o.directory = directory_;
    o.provenance = true;
    // The flattener's own messages speak of its trace and of the default
    // flattening; what matters here is whether it is done.
    zem_diagnostic_list messages;
    zem_flatten_result r = zem_flatten_file(file_, o, messages);
    if (r.status != zem_flatten_status::done) {
      sink_.error(file_ + ": cannot be flattened: " + r.error.message);
      return false;
    }
    flattened_ = std::move(r.document);
    flat_ = flattened_.get();
    provenance_ = std::move(r.provenance);
    m_.flattened = true;
    if (!map_expansions()) return false;
    sink_.note(file_ + " is a hierarchy of " + std::to_string(m_.files) +
               " files: flattened completely into " + std::to_string(flat_->nbr_etats()) +
               " states and " + std::to_string(flat_->nbr_transitions()) + " transitions");
    return true;
  }

  // The automaton of the hierarchy each expansion copied.
  bool map_expansions() {
    const auto& ex = provenance_.expansions;
    std::map<int, std::size_t> by_id;
    for (std::size_t i = 0; i < ex.size(); ++i) by_id[ex[i].id] = i;
    automaton_of_.assign(ex.size(), -1);
    automaton_of_[0] = 0;
    for (std::size_t i = 1; i < ex.size(); ++i) {
      auto p = by_id.find(ex[i].run_state.expansion);
      if (p == by_id.end() || p->second >= i) return lost("expansion " + std::to_string(ex[i].id));
      const int a = automaton_of_[p->second];
      const int s = ex[i].run_state.index;
      if (a < 0 || s < 0 || s >= static_cast<int>(h_.automata[a].runs.size()) ||
          h_.automata[a].runs[s] < 0)
        return lost("expansion " + std::to_string(ex[i].id));
      automaton_of_[i] = h_.automata[a].runs[s];
    }
    expansion_index_ = std::move(by_id);
    return true;
  }

  bool lost(const std::string& what) {
    sink_.error(file_ + ": the flattening's record of where its " + what +
                " came from does not match the hierarchy");
    return false;
  }

  // The configuration of the hierarchy that state `s` of the flat automaton
  // stands for, as its chain of state numbers.
  bool chain_of(int s, std::vector<int>& chain) {
    chain.clear();
    if (!m_.flattened) {
      chain.push_back(s);
      return true;
    }
    if (s < 0 || s >= static_cast<int>(provenance_.states.size())) return false;
    const zem_state_origin& o = provenance_.states[static_cast<std::size_t>(s)];
    for (int e : provenance_.chain(o.from.expansion)) {
      auto it = expansion_index_.find(e);
      if (it == expansion_index_.end()) return false;
      chain.push_back(provenance_.expansions[it->second].run_state.index);
    }
    chain.push_back(o.from.index);
    // Down the hierarchy, each but the last runs the next automaton.
    int a = 0;
    for (std::size_t i = 0; i < chain.size(); ++i) {
      if (a < 0 || !h_.automata[a].doc || chain[i] < 0 ||
          chain[i] >= h_.automata[a].doc->nbr_etats())
        return false;
      a = i + 1 < chain.size() ? h_.automata[a].runs[chain[i]] : a;
    }
    return true;
  }

  // Whether flat state `s` is a combination of the regions of a parallel
  // automaton (its record names the regions, not one state).
  bool product_state(int s) const {
    return m_.flattened && s >= 0 && s < static_cast<int>(provenance_.states.size()) &&
           provenance_.states[static_cast<std::size_t>(s)].from.index < 0;
  }

  std::string file_of(int expansion) const {
    auto it = expansion_index_.find(expansion);
    if (it == expansion_index_.end() || it->second == 0) return file_;
    return provenance_.expansions[it->second].file;
  }

  std::string ref(const zem_element_ref& r, const char* what) const {
    return file_of(r.expansion) + " " + what + " " + std::to_string(r.index);
  }

  std::string state_origin(int s) const {
    if (!m_.flattened) return file_ + " state " + std::to_string(s);
    if (product_state(s))
      return "the regions of " + file_of(provenance_.states[static_cast<std::size_t>(s)].from.expansion);
    return ref(provenance_.states[static_cast<std::size_t>(s)].from, "state");
  }

  std::string transition_origin(int k) const {
    const zem_tpen_transition& t = flat_->transitions()[k];
    const std::string cond = "\"" + short_text(t.receptivite_ref()) + "\"";
    if (!m_.flattened) return file_ + " transition " + std::to_string(k) + ", " + cond;
    if (k >= static_cast<int>(provenance_.transitions.size())) return cond;
    const zem_transition_origin& o = provenance_.transitions[static_cast<std::size_t>(k)];
    std::string r;
    switch (o.how) {
      case zem_transition_how::file: r = ref(o.from, "transition"); break;
      case zem_transition_how::strong_abort:
        r = "strong abort " + ref(o.by, "transition") + " copied here";
        break;
      case zem_transition_how::termination_handdown:
        r = "normal termination " + ref(o.by, "transition") + " handed down";
        break;
      case zem_transition_how::weak_abort:
        r = "weak abort " + ref(o.by, "transition") + " after " + ref(o.from, "transition");
        break;
      case zem_transition_how::weak_abort_idle:
        r = "weak abort " + ref(o.by, "transition") + " where nothing inside moves";
        break;
    }
    for (const zem_change& c : o.changes)
      if (c.kind == zem_change_kind::termination)
        r += ", bent by normal termination " + ref(c.by, "transition");
    return r + ", " + cond;
  }

  // What performing the actions `ids` of the flat automaton and entering
  // state `target` outputs, as text numbers of the context, ascending.
  std::vector<int> outputs(const liste_ident& ids, int target) {
    std::vector<int> r;
    for (int a : ids) r.push_back(text_id_[static_cast<std::size_t>(a)]);
    if (target >= 0)
      for (int a : flat_->etats()[target].actions_ref()) r.push_back(text_id_[static_cast<std::size_t>(a)]);
    std::sort(r.begin(), r.end());
    return r;
  }

  std::vector<int> action_numbers(const std::vector<int>& text_ids) const {
    std::vector<int> r;
    for (int id : text_ids) r.push_back(action_of_text_.at(id));
    std::sort(r.begin(), r.end());
    return r;
  }

  bool build() {
    zem_tpen_fichier& f = *flat_;
    f.normalise_actions();
    machine mach(h_, ctx_);
    mach_ = &mach;
    const machine::start start = mach.enter();
    if (!start.enterable || !start.fault.empty()) {
      sink_.error(file_ + ": " + (start.fault.empty() ? "cannot be entered" : start.fault));
      return false;
    }

    // Action texts, distinct, in byte order.
    const int nb_actions = f.nbr_actions();
    std::set<std::string> texts(f.table_actions().begin(), f.table_actions().end());
    m_.actions.assign(texts.begin(), texts.end());
    for (std::size_t k = 0; k < m_.actions.size(); ++k)
      action_of_text_[ctx_.texts.id(m_.actions[k])] = static_cast<int>(k);
    text_id_.resize(static_cast<std::size_t>(nb_actions));
    for (int a = 0; a < nb_actions; ++a) text_id_[static_cast<std::size_t>(a)] = ctx_.texts.id(f.table_actions()[a]);

    const int n = f.nbr_etats();
    std::vector<std::vector<int>> chains(static_cast<std::size_t>(n));
    m_.states.resize(static_cast<std::size_t>(n));
    for (int s = 0; s < n; ++s) {
      // A state of a product of parallel regions stands for no single chain:
      // the pairing from the start below names it.
      if (!chain_of(s, chains[s])) {
        if (!product_state(s)) return lost("state " + std::to_string(s));
        chains[s].clear();
      }
      gen_state& st = m_.states[static_cast<std::size_t>(s)];
      st.name = f.etats()[s].un_nom();
      st.origin = state_origin(s);
    }

    // Transitions, their guards, and the signals they read.
    std::set<std::string> signals;
    std::vector<bdd> guard(static_cast<std::size_t>(f.nbr_transitions()));
    std::vector<std::vector<int>> leaving(static_cast<std::size_t>(n));
    int initial_transition = -1;
    m_.transitions.resize(static_cast<std::size_t>(f.nbr_transitions()));
    for (int k = 0; k < f.nbr_transitions(); ++k) {
      const zem_tpen_transition& t = f.transitions()[k];
      gen_transition& g = m_.transitions[static_cast<std::size_t>(k)];
      g.index = k;
      g.source = t.mon_ident_etat_amont();
      g.target = t.mon_ident_etat_aval();
      g.text = t.receptivite_ref();
      g.cond = read_condition(g.text);
      g.origin = transition_origin(k);
      if (!g.cond.readable || g.target < 0 || g.target >= n || (g.source < -1 || g.source >= n)) {
        sink_.error(file_ + ": the flattening made transition " + std::to_string(k) +
                    " unusable: " + (g.cond.readable ? "no such state" : g.cond.problem(g.text)));
        return false;
      }
      for (int a : t.actions_ref())
        if (a < 0 || a >= nb_actions) {
          sink_.error(file_ + ": the flattening made transition " + std::to_string(k) +
                      " perform an action outside the table");
          return false;
        }
      for (const std::string& name : g.cond.names()) signals.insert(name);
      guard[k] = ctx_.signals.of(g.cond);
      if (g.source == -1) {
        initial_transition = k;
      } else {
        leaving[g.source].push_back(k);
      }
    }
    m_.signals.assign(signals.begin(), signals.end());
    for (int s = 0; s < n; ++s)
      for (int a : f.etats()[s].actions_ref())
        if (a < 0 || a >= nb_actions) {
          sink_.error(file_ + ": the flattening made state " + std::to_string(s) +
                      " perform an action outside the table");
          return false;
        }

    // The start.
    if (initial_transition < 0) return lost("initial transition");
    const gen_transition& init = m_.transitions[initial_transition];
    m_.initial = init.target;
    m_.start_origin = init.origin;
    const std::vector<int> start_out = outputs(f.transitions()[initial_transition].actions_ref(), init.target);
    if (start_out != start.outputs) return not_equivalent("does not start as the hierarchy does");
    m_.start_outputs = action_numbers(start_out);

    std::vector<std::vector<group>> groups(static_cast<std::size_t>(n));
    for (int s = 0; s < n; ++s) groups[s] = groups_of(s, leaving[s], guard);
    // Each state the flat automaton reaches stands for the configuration the
    // hierarchy is in whenever it is there: found from the start, pairing the
    // outcomes of each state with those of its configuration.
    std::vector<int> config(static_cast<std::size_t>(n), -1);
    config[m_.initial] = start.configuration;
    std::vector<int> todo{m_.initial};
    std::vector<char> paired(static_cast<std::size_t>(n), 0);
    for (std::size_t next = 0; next < todo.size(); ++next) {
      const int s = todo[next];
      if (!pair(mach, s, groups[s], chains, config, todo)) return false;
      paired[s] = 1;
    }
    // The states it never reaches keep the configuration they were copied
    // from, and their transitions in table order.
    for (int s = 0; s < n; ++s) {
      if (paired[s] || chains[s].empty()) continue;
      config[s] = mach.configuration(chains[s]);
      std::sort(groups[s].begin(), groups[s].end(),
                [](const group& a, const group& b) { return a.first < b.first; });
    }
    for (int s = 0; s < n; ++s) {
      gen_state& st = m_.states[static_cast<std::size_t>(s)];
      st.configuration_id = config[s];
      st.configuration = config[s] >= 0 ? mach.configuration_text(config[s]) : "(never reached)";
      st.reached = paired[s] != 0;
      finish_outcomes(st, groups[s]);
    }

    // The most times each action is performed in one instant.
    m_.most.assign(m_.actions.size(), 0);
    auto count = [&](const std::vector<int>& out) {
      for (std::size_t i = 0; i < out.size();) {
        std::size_t j = i;
        while (j < out.size() && out[j] == out[i]) ++j;
        unsigned& most = m_.most[static_cast<std::size_t>(out[i])];
        most = std::max(most, static_cast<unsigned>(j - i));
        i = j;
      }
    };
    count(m_.start_outputs);
    for (const gen_state& st : m_.states)
      for (const gen_outcome& o : st.outcomes) count(o.outputs);
    check_bdd_library();
    return true;
  }

  // The ways state s may react, one for each pair of outputs and target
  // (their guards or-ed); staying where no transition is enabled is the
  // way with no output to s itself.
  struct group {
    std::vector<int> outputs;  // text numbers, ascending
    int target = -1;
    bdd guard = bddfalse;
    std::vector<int> transitions;
    int first = 0;   // its first transition, or a number after every one: staying
    int rank = -1;   // the outcome of the configuration it stands for
  };

  std::vector<group> groups_of(int s, const std::vector<int>& leaving, const std::vector<bdd>& guard) {
    std::vector<group> r;
    std::map<std::pair<std::vector<int>, int>, std::size_t> by_key;
    bdd any = bddfalse;
    for (int k : leaving) {
      if (guard[k] == bddfalse) continue;  // never taken, never listed
      const int target = m_.transitions[k].target;
      std::pair<std::vector<int>, int> key{outputs(flat_->transitions()[k].actions_ref(), target), target};
      auto [it, added] = by_key.emplace(key, r.size());
      if (added) {
        group g;
        g.outputs = key.first;
        g.target = target;
        g.first = k;
        r.push_back(std::move(g));
      }
      group& g = r[it->second];
      g.guard |= guard[k];
      g.transitions.push_back(k);
      any |= guard[k];
    }
    if (any != bddtrue) {
      auto [it, added] = by_key.emplace(std::pair<std::vector<int>, int>{{}, s}, r.size());
      if (added) {
        group g;
        g.target = s;
        g.first = static_cast<int>(m_.transitions.size());
        r.push_back(std::move(g));
      }
      r[it->second].guard |= !any;
    }
    return r;
  }

  // Pairs each way state s may react with an outcome of its configuration:
  // the same outputs, in instants where the hierarchy has that outcome, to a
  // state that stands for the configuration the outcome leads to. Every
  // outcome must be covered, each in exactly its instants. The targets met
  // for the first time are given their configuration and queued.
  bool pair(machine& mach, int s, std::vector<group>& groups,
            const std::vector<std::vector<int>>& chains, std::vector<int>& config,
            std::vector<int>& todo) {
    const std::vector<machine::outcome>& all = mach.react(config[s]);
    for (const machine::outcome& o : all)
      if (!o.fault.empty()) return not_equivalent(s, config[s], "it meets a fault: " + o.fault);
    // Outcomes with the same outputs and the same next configuration are
    // one way of reacting for the code, whatever else tells them apart (the
    // local signals each emits, the regions' moves that lead there): taken
    // together, at the place of the first.
    std::vector<machine::outcome> reaction;
    std::vector<int> first_of;
    for (std::size_t i = 0; i < all.size(); ++i) {
      std::size_t j = 0;
      while (j < reaction.size() && !(reaction[j].outputs == all[i].outputs && reaction[j].next == all[i].next)) ++j;
      if (j == reaction.size()) {
        reaction.push_back(all[i]);
        first_of.push_back(static_cast<int>(i));
      } else {
        reaction[j].guard |= all[i].guard;
      }
    }
    std::vector<bdd> covered(reaction.size(), bddfalse);
    for (group& g : groups) {
      // Among the outcomes it may stand for: for a state not met yet, the
      // configuration it was copied from first; then one with exactly its
      // instants; then one whose instants are not all paired yet. (A state
      // of a product of regions is copied from no single configuration:
      // where several outcomes have the same outputs, say two regions'
      // choices that perform the same action, only the instants tell them
      // apart.)
      int chosen = -1;
      int best = -1;
      for (std::size_t i = 0; i < reaction.size(); ++i) {
        const machine::outcome& o = reaction[i];
        if (o.outputs != g.outputs || (g.guard & !o.guard) != bddfalse) continue;
        const int known = config[g.target];
        if (known >= 0 && known != o.next) continue;
        const int score = (known < 0 && mach.chain(o.next) == chains[g.target] ? 4 : 0) +
                          (o.guard == g.guard ? 2 : 0) +
                          ((g.guard & o.guard & !covered[i]) != bddfalse ? 1 : 0);
        if (score > best) {
          best = score;
          chosen = static_cast<int>(i);
        }
      }
      if (chosen < 0) return unpaired(mach, s, config[s], g);
      g.rank = first_of[static_cast<std::size_t>(chosen)];
      covered[chosen] |= g.guard;
      if (config[g.target] < 0) {
        config[g.target] = reaction[chosen].next;
        todo.push_back(g.target);
      }
    }
    for (std::size_t i = 0; i < reaction.size(); ++i)
      if (covered[i] != reaction[i].guard)
        return not_equivalent(s, config[s], "the outcome " + describe(mach, reaction[i]) +
                                                " happens in other instants");
    std::stable_sort(groups.begin(), groups.end(),
                     [](const group& a, const group& b) { return a.rank < b.rank; });
    return true;
  }

  bool unpaired(const machine& mach, int s, int c, const group& g) {
    return not_equivalent(s, c, g.transitions.empty()
                                    ? "it stays where the hierarchy does not"
                                    : "its transition " + std::to_string(g.transitions[0]) +
                                          " " + describe_flat(mach, g) + " is no outcome of the hierarchy");
  }

  std::string describe_flat(const machine& mach, const group& g) const {
    std::string r = "(";
    const std::vector<std::string> out = mach.texts(g.outputs);
    for (std::size_t i = 0; i < out.size(); ++i) r += (i ? " \"" : "\"") + out[i] + "\"";
    return r + (out.empty() ? "" : " ") + "to state " + std::to_string(g.target) + ")";
  }

  // The outcomes the code takes, in the order of the configuration's (or,
  // for a state never reached, of the table), and whether two can happen in
  // one instant.
  void finish_outcomes(gen_state& st, std::vector<group>& groups) {
    std::vector<group*> taken;
    for (group& g : groups)
      if (!g.transitions.empty()) taken.push_back(&g);
    for (std::size_t i = 0; i < taken.size() && !st.nondeterministic; ++i)
      for (std::size_t j = i + 1; j < taken.size(); ++j) {
        const bdd both = taken[i]->guard & taken[j]->guard;
        if (both == bddfalse) continue;
        st.nondeterministic = true;
        st.witness = ctx_.signals.witness(both);
        break;
      }
    for (group* g : taken) {
      gen_outcome o;
      o.transitions = std::move(g->transitions);
      o.outputs = action_numbers(g->outputs);
      o.target = g->target;
      st.outcomes.push_back(std::move(o));
    }
  }

  std::string describe(const machine& mach, const machine::outcome& o) const {
    std::string r = "(";
    const std::vector<std::string> out = mach.texts(o.outputs);
    for (std::size_t i = 0; i < out.size(); ++i) r += (i ? " \"" : "\"") + out[i] + "\"";
    return r + (out.empty() ? "" : " ") + "to " + mach.configuration_text(o.next) + ")";
  }

  // The flat automaton does not behave as the hierarchy where the pairing
  // stopped: either it is not equivalent (said with the first instants that
  // show it), or no configuration can name each of its states.
  bool not_equivalent(int s, int c, const std::string& why) {
    return refuse("the complete flattening does not react as the hierarchy in " +
                  mach_->configuration_text(c) + " (" + state_origin(s) + "): " + why);
  }
  bool not_equivalent(const std::string& why) { return refuse("the complete flattening " + why); }

  // Refuses the model, with the verdict of the equivalence check between
  // the hierarchy and its flattening: the shortest instants that show a
  // difference, or that they are equivalent and still no configuration of
  // the hierarchy stands for each state of the flattening.
  bool refuse(const std::string& why) {
    std::string verdict;
    zem_hierarchy flat = load_hierarchy(file_, flat_->copie(), nullptr, directory_);
    const equiv_result r = decide_equivalence(h_, flat);
    switch (r.outcome) {
      case equiv_result::verdict::different: {
        verdict = "; they are not equivalent: " + r.reason;
        std::string instants;
        for (const equiv_instant& i : r.counterexample) {
          if (i.number == 0) continue;
          instants += (instants.empty() ? "" : ", ") + braces(i.signals);
        }
        if (!instants.empty()) verdict += ", after the instants " + instants;
        break;
      }
      case equiv_result::verdict::equivalent:
        verdict = "; they are equivalent, but no configuration of the hierarchy stands for each "
                  "state of the flattening, so the code could not say where it is";
        break;
      case equiv_result::verdict::undecided:
        verdict = "; whether they are equivalent is undecided: " + r.reason;
        break;
    }
    sink_.error(file_ + ": " + why + verdict);
    return false;
  }
  const std::string& file_;
  const std::string& directory_;
  zem_diagnostic_sink& sink_;
  gen_model& m_;
  zem_hierarchy h_;
  std::unique_ptr<zem_tpen_fichier> flattened_;
  zem_tpen_fichier* flat_ = nullptr;
  zem_provenance provenance_;
  std::vector<int> automaton_of_;
  std::map<int, std::size_t> expansion_index_;  // expansion id -> its record
  semantic_context ctx_;
  const machine* mach_ = nullptr;
  std::vector<int> text_id_;            // flat action number -> text number
  std::map<int, int> action_of_text_;   // text number -> gen_model action number
};

}  // namespace

gen_model_status gen_read_model(const std::string& file, const std::string& directory,
                                zem_diagnostic_sink& sink, gen_model& model) {
  model = gen_model{};
  return model_reader(file, directory, sink, model).run();
}
