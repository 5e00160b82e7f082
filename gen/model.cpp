#include "gen/model.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "flatten/flatten.h"
#include "reader/zem_hierarchy.h"
#include "semantics/checks.h"
#include "semantics/reaction.h"

namespace {

std::string joined(const std::vector<std::string>& names, const char* between) {
  std::string r;
  for (std::size_t i = 0; i < names.size(); ++i) r += (i ? between : "") + names[i];
  return r;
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

// What an outcome is: the outputs (text numbers of the semantic context,
// ascending) and the configuration entered (its chain of state numbers).
using outcome_key = std::pair<std::vector<int>, std::vector<int>>;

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
      if (!chain_of(s, chains[s])) return lost("state " + std::to_string(s));
      gen_state& st = m_.states[static_cast<std::size_t>(s)];
      st.name = f.etats()[s].un_nom();
      st.configuration = joined(mach.names(mach.configuration(chains[s])), " > ");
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
    if (start_out != start.outputs || chains[init.target] != mach.chain(start.configuration)) {
      sink_.error(file_ + ": the flattening does not start as the hierarchy does");
      return false;
    }
    m_.start_outputs = action_numbers(start_out);

    for (int s = 0; s < n; ++s)
      if (!outcomes(mach, s, leaving[s], guard, chains)) return false;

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

  // The outcomes of state s, grouped and ordered as the simulator lists
  // those of the configuration it stands for, after checking that they are
  // the same, each in the same instants.
  bool outcomes(machine& mach, int s, const std::vector<int>& leaving,
                const std::vector<bdd>& guard, const std::vector<std::vector<int>>& chains) {
    struct group {
      outcome_key key;
      bdd guard = bddfalse;
      gen_outcome outcome;
      int rank = -1;
    };
    std::vector<group> groups;
    std::map<outcome_key, std::size_t> by_key;
    bdd any = bddfalse;
    for (int k : leaving) {
      if (guard[k] == bddfalse) continue;  // never taken, never listed
      const int target = m_.transitions[k].target;
      outcome_key key{outputs(flat_->transitions()[k].actions_ref(), target), chains[target]};
      auto [it, added] = by_key.emplace(key, groups.size());
      if (added) {
        group g;
        g.key = key;
        g.outcome.outputs = action_numbers(key.first);
        g.outcome.target = target;
        groups.push_back(std::move(g));
      }
      group& g = groups[it->second];
      g.guard |= guard[k];
      g.outcome.transitions.push_back(k);
      any |= guard[k];
    }
    const outcome_key stay{{}, chains[s]};
    const bdd stays = !any;

    gen_state& st = m_.states[static_cast<std::size_t>(s)];
    const std::vector<machine::outcome>& reaction = mach.react(mach.configuration(chains[s]));
    std::vector<char> matched(groups.size(), 0);
    for (std::size_t i = 0; i < reaction.size(); ++i) {
      const machine::outcome& o = reaction[i];
      if (!o.fault.empty()) return differs(st, "it meets a fault: " + o.fault);
      const outcome_key key{o.outputs, mach.chain(o.next)};
      auto it = by_key.find(key);
      bdd flat_guard = it == by_key.end() ? bddfalse : groups[it->second].guard;
      if (key == stay) flat_guard |= stays;
      if (flat_guard != o.guard)
        return differs(st, "the outcome " + describe(mach, o) + " happens in other instants");
      if (it == by_key.end()) continue;  // staying with no transition
      if (matched[it->second]) return differs(st, "two outcomes are one");
      matched[it->second] = 1;
      groups[it->second].rank = static_cast<int>(i);
    }
    for (std::size_t g = 0; g < groups.size(); ++g)
      if (!matched[g])
        return differs(st, "its transition " + std::to_string(groups[g].outcome.transitions[0]) +
                               " is no outcome of the hierarchy");
    if (stays != bddfalse) {
      bool listed = false;
      for (const machine::outcome& o : reaction)
        listed = listed || outcome_key{o.outputs, mach.chain(o.next)} == stay;
      if (!listed) return differs(st, "it stays where the hierarchy does not");
    }
    std::sort(groups.begin(), groups.end(),
              [](const group& a, const group& b) { return a.rank < b.rank; });
    for (std::size_t i = 0; i < groups.size() && !st.nondeterministic; ++i)
      for (std::size_t j = i + 1; j < groups.size(); ++j) {
        const bdd both = groups[i].guard & groups[j].guard;
        if (both == bddfalse) continue;
        st.nondeterministic = true;
        st.witness = ctx_.signals.witness(both);
        break;
      }
    for (group& g : groups) st.outcomes.push_back(std::move(g.outcome));
    return true;
  }

  std::string describe(const machine& mach, const machine::outcome& o) const {
    std::string r = "(";
    const std::vector<std::string> out = mach.texts(o.outputs);
    for (std::size_t i = 0; i < out.size(); ++i) r += (i ? " \"" : "\"") + out[i] + "\"";
    return r + (out.empty() ? "" : " ") + "to " + joined(mach.names(o.next), " > ") + ")";
  }

  bool differs(const gen_state& st, const std::string& why) {
    sink_.error(file_ + ": the complete flattening does not react as the hierarchy in " +
                st.configuration + " (" + st.origin + "): " + why);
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
  std::vector<int> text_id_;            // flat action number -> text number
  std::map<int, int> action_of_text_;   // text number -> gen_model action number
};

}  // namespace

gen_model_status gen_read_model(const std::string& file, const std::string& directory,
                                zem_diagnostic_sink& sink, gen_model& model) {
  model = gen_model{};
  return model_reader(file, directory, sink, model).run();
}
