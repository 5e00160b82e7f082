/*
 * Checks a loaded hierarchy of automata and gathers its findings into one vector, in the order
 * they are found. check_hierarchy runs an automaton_checker on each loaded automaton. The checker
 * reads every condition once into BDD guards, then runs its phases over that shared state; a
 * parallel automaton gets a shorter list of phases. When the hierarchy does not run itself,
 * local_uses follows each local signal through the automata in its scope, and causality searches,
 * breadth first, the configurations of the reaction machine. File positions are read again from
 * disk only when a finding needs one.
 */
#include "semantics/checks.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "reader/parse.h"
#include "reader/run_files.h"
#include "semantics/condition.h"
#include "semantics/reaction.h"

namespace {

// Joins names with ", " inside braces, e.g. {"a", "b"} gives "{a, b}"; an empty list gives "{}".
std::string braces(const std::vector<std::string>& names) {
  std::string r = "{";
  for (std::size_t i = 0; i < names.size(); ++i) r += (i ? ", " : "") + names[i];
  return r + "}";
}

// Whether an automaton of a hierarchy can ever terminate, read from its
// structure: a transition that can be taken from a state it can reach enters
// a final state, or a run state it can reach hands a termination up; a
// parallel automaton terminates when each region can be done and one can
// become done. Conditions are read alone (two that never hold together are
// not seen), so "can" may be too generous, never too strict.
class termination_analysis {
 public:
  // memo_ holds one entry per automaton: -1 not yet asked, 0 cannot terminate or still being
  // computed, 1 can terminate.
  explicit termination_analysis(const zem_hierarchy& h) : h_(h), memo_(h.automata.size(), -1) {}

  bool terminates(int a) {
    // An index out of range, or an automaton that did not load, never terminates.
    if (a < 0 || a >= static_cast<int>(memo_.size()) || !h_.automata[a].doc) return false;
    if (memo_[a] >= 0) return memo_[a] == 1;
    memo_[a] = 0;  // a run of itself (refused elsewhere) terminates nothing
    memo_[a] = compute(a) ? 1 : 0;
    return memo_[a] == 1;
  }

 private:
  // A parallel automaton needs every plain region to be final and every run region's automaton to
  // terminate, and at least one run region; all-final plain regions alone give false. A sequential
  // one is searched breadth first from the state its single initial transition enters.
  bool compute(int a) {
    const zem_loaded_automaton& la = h_.automata[a];
    zem_tpen_fichier& doc = *la.doc;
    const int n = doc.nbr_etats();
    // Maps a state to the automaton index it runs, or -1 when it runs none or lies past the runs
    // table.
    auto runs = [&](int s) { return s >= 0 && s < static_cast<int>(la.runs.size()) ? la.runs[s] : -1; };
    if (doc.is_parallel()) {
      bool one_can_become = false;
      for (int s = 0; s < n; ++s) {
        if (runs(s) < 0) {
          if (!doc.etats()[s].est_final()) return false;
          continue;
        }
        if (!terminates(runs(s))) return false;
        one_can_become = true;
      }
      return one_can_become;
    }
    std::vector<std::vector<int>> leaving(n);
    int initial = -1;
    for (int k = 0; k < doc.nbr_transitions(); ++k) {
      const zem_tpen_transition& t = doc.transitions()[k];
      const int s = t.mon_ident_etat_amont();
      // -2 marks a second initial transition; the check below refuses both -1 (none) and -2.
      if (s == -1) initial = initial == -1 ? t.mon_ident_etat_aval() : -2;
      if (s >= 0 && s < n) leaving[s].push_back(k);
    }
    if (initial < 0 || initial >= n) return false;
    // A fresh signal space for this automaton alone, used only to test whether each guard can
    // hold.
    signal_space signals;
    std::vector<char> seen(n, 0);
    std::deque<int> todo{initial};
    seen[initial] = 1;
    bool terminates_here = false;
    while (!todo.empty()) {
      const int s = todo.front();
      todo.pop_front();
      const bool run = runs(s) >= 0;
      // A run state whose own automaton can terminate.
      const bool inner = run && terminates(runs(s));
      bool has_termination = false;
      for (int k : leaving[s]) {
        const zem_tpen_transition& t = doc.transitions()[k];
        const zem_transition_kind kind = t.mon_type_trans();
        const int d = t.mon_ident_etat_aval();
        if (d < 0 || d >= n) continue;
        bool takeable;
        // A normal termination is taken only if the automaton that is run can terminate; its
        // condition is not read.
        if (run && kind == zem_transition_kind::normal_termination) {
          has_termination = true;
          takeable = inner;
        } else if (run && kind != zem_transition_kind::strong_abort &&
                   kind != zem_transition_kind::weak_abort) {
          // Transitions other than aborts and normal terminations never leave a run state.
          takeable = false;
        } else {
          // A plain state's transition, or an abort from a run state, can be taken when its
          // condition reads and its guard is not constantly false; an unreadable condition takes
          // nowhere here.
          condition c = read_condition(t.receptivite_ref());
          takeable = c.readable && signals.guard(c) != bddfalse;
        }
        if (!takeable) continue;
        // Entering a final state counts even when that state was already seen.
        if (doc.etats()[d].est_final()) terminates_here = true;
        if (!seen[d]) {
          seen[d] = 1;
          todo.push_back(d);
        }
      }
      if (inner && !has_termination) terminates_here = true;  // handed up
    }
    return terminates_here;
  }

  const zem_hierarchy& h_;
  std::vector<int> memo_;
};

// Checks one automaton of the hierarchy and appends findings to a vector it shares with the other
// checkers. The constructor builds, indexed by transition, the read conditions and their guards,
// and groups transitions by source state; every phase reads these.
class automaton_checker {
 public:
  automaton_checker(const zem_hierarchy& h, int index, std::vector<check_finding>& out, zem_progress* progress)
      : h_(h), index_(index), a_(h.automata[index]), doc_(*a_.doc), out_(out), progress_(progress) {
    n_ = doc_.nbr_etats();
    parallel_ = doc_.is_parallel();
    // Done before any phase reads action identifiers.
    doc_.normalise_actions();
    const int nt = doc_.nbr_transitions();
    conditions_.resize(nt);
    guards_.resize(nt, bddfalse);
    leaving_.resize(n_);
    const std::string reading = "reading the conditions of " + a_.file;
    for (int k = 0; k < nt; ++k) {
      // Progress every 1024 transitions: at k = 0, 1024, 2048 and so on.
      if (k % 1024 == 0) zem_progress_update(progress_, reading, static_cast<std::uint64_t>(k), static_cast<std::uint64_t>(nt));
      const zem_tpen_transition& t = doc_.transitions()[k];
      conditions_[k] = read_condition(t.receptivite_ref());
      guards_[k] = signals_.guard(conditions_[k]);
      const int s = t.mon_ident_etat_amont();
      // Initial transitions (source -1) and transitions from nonexistent states are in no leaving_
      // list.
      if (s >= 0 && s < n_) leaving_[s].push_back(k);
    }
  }

  // The phase order matters: initial_and_dangling sets initial_, which reachability reads.
  void run() {
    if (parallel_) {
      // Its states are regions, all active together: no initial state, no
      // reachability, no choice between its transitions, which are never
      // taken.
      parallel_transitions();
      unreadable_and_actions();
      runs();
      regions_never_done();
      return;
    }
    const std::string checking = "checking " + a_.file;
    const std::pair<void (automaton_checker::*)(), const char*> phases[] = {
        {&automaton_checker::initial_and_dangling, "initial transitions"},
        {&automaton_checker::unreadable_and_actions, "conditions and actions"},
        {&automaton_checker::runs, "run states"},
        {&automaton_checker::non_determinism, "choices"},
        {&automaton_checker::reachability, "reachable states"},
        {&automaton_checker::final_states, "final states"},
        {&automaton_checker::undeclared_signals, "declarations"},
        {&automaton_checker::duplicate_state_names, "state names"},
    };
    std::uint64_t done = 0;
    for (const auto& [phase, words] : phases) {
      // done counts the phases started, out of the 8 in the table.
      zem_progress_update(progress_, checking + ": " + words, done++, std::size(phases));
      (this->*phase)();
    }
  }

 private:
  // Precondition: s is a valid state index.
  std::string name(int s) const { return doc_.etats()[s].un_nom(); }

  // Every transition of a parallel automaton gets a finding; an initial one is named by its index
  // alone.
  void parallel_transitions() {
    for (int k = 0; k < doc_.nbr_transitions(); ++k) {
      const int s = doc_.transitions()[k].mon_ident_etat_amont();
      add("transition of a parallel automaton", s, {k},
          (s == -1 ? std::string("the initial transition (") + std::to_string(k) + ")"
                   : where(k)) +
              ": the automaton is parallel, its transitions are never taken");
    }
  }

  // A region whose automaton can never terminate is never done, and the
  // parallel automaton never terminates: a finding where a state that runs
  // it waits for that termination.
  void regions_never_done() {
    // Reports only when some loaded automaton has a normal termination leaving a state that runs
    // this one; the search stops at the first.
    bool waited = false;
    for (std::size_t i = 0; i < h_.automata.size() && !waited; ++i) {
      const zem_loaded_automaton& a = h_.automata[i];
      if (!a.doc) continue;
      for (int k = 0; k < a.doc->nbr_transitions() && !waited; ++k) {
        const zem_tpen_transition& t = a.doc->transitions()[k];
        const int s = t.mon_ident_etat_amont();
        waited = t.mon_type_trans() == zem_transition_kind::normal_termination && s >= 0 &&
                 s < static_cast<int>(a.runs.size()) && a.runs[s] == index_;
      }
    }
    if (!waited) return;
    // Built per call, so its memo is not shared between checkers.
    termination_analysis can(h_);
    for (int s = 0; s < n_; ++s) {
      std::string why;
      // A final plain region can be done; a run region can be done when its automaton can
      // terminate. Every other region gets a finding.
      if (!runs_automaton(s)) {
        if (doc_.etats()[s].est_final()) continue;
        why = "it is a plain region that is not final";
      } else if (!can.terminates(a_.runs[s])) {
        why = "the automaton it runs (" + h_.automata[a_.runs[s]].file + ") never terminates";
      } else {
        continue;
      }
      add("region never done", s, {},
          "region " + name(s) + " can never be done (" + why +
              "): the parallel automaton never terminates, and the normal termination that waits "
              "for it is never taken");
    }
  }
  bool is_state(int s) const { return s >= 0 && s < n_; }
  // True when state s has an entry in the runs table that names an automaton.
  bool runs_automaton(int s) const {
    return s < static_cast<int>(a_.runs.size()) && a_.runs[s] >= 0;
  }

  // state -1, or any index that is not a state, leaves f.state empty. line and column keep their
  // defaults; callers fill them on out_.back() right after.
  void add(std::string kind, int state, std::vector<int> transitions, std::string message,
           std::vector<std::string> witness = {}) {
    check_finding f;
    f.file = a_.file;
    f.kind = std::move(kind);
    if (is_state(state)) f.state = name(state);
    f.transitions = std::move(transitions);
    f.witness = std::move(witness);
    f.message = std::move(message);
    out_.push_back(std::move(f));
  }

  // Counts initial transitions and reports each transition end that is not a state, so a
  // transition with both ends bad gives two findings. initial_ is set only when there is exactly
  // one initial transition.
  void initial_and_dangling() {
    std::vector<int> initial;
    for (int k = 0; k < doc_.nbr_transitions(); ++k) {
      const zem_tpen_transition& t = doc_.transitions()[k];
      const int s = t.mon_ident_etat_amont();
      const int d = t.mon_ident_etat_aval();
      if (s == -1) initial.push_back(k);
      if (s != -1 && !is_state(s))
        add("dangling transition", -1, {k},
            "transition " + std::to_string(k) + " leaves state " + std::to_string(s) +
                ", which does not exist");
      // The destination is checked for initial transitions too.
      if (!is_state(d))
        add("dangling transition", -1, {k},
            "transition " + std::to_string(k) + " goes to state " + std::to_string(d) +
                ", which does not exist");
    }
    if (initial.empty()) {
      add("initial transition", -1, {}, "no initial transition: the automaton cannot be entered");
    } else if (initial.size() > 1) {
      std::string list;
      for (std::size_t i = 0; i < initial.size(); ++i)
        list += (i ? ", " : "") + std::to_string(initial[i]);
      add("initial transition", -1, initial,
          std::to_string(initial.size()) + " initial transitions (" + list +
              "): the automaton cannot be entered");
    } else {
      // This may still be no state if that transition dangles; reachability checks it.
      initial_ = doc_.transitions()[initial.front()].mon_ident_etat_aval();
    }
  }

  // Gives "state X, transition k", or just "transition k" when the source is not a state.
  std::string where(int k) const {
    const int s = doc_.transitions()[k].mon_ident_etat_amont();
    return (is_state(s) ? "state " + name(s) + ", " : std::string()) + "transition " +
           std::to_string(k);
  }

  void unreadable_and_actions() {
    const int nb_actions = doc_.nbr_actions();
    for (int k = 0; k < doc_.nbr_transitions(); ++k) {
      const zem_tpen_transition& t = doc_.transitions()[k];
      if (!conditions_[k].readable) {
        add("unreadable condition", t.mon_ident_etat_amont(), {k},
            where(k) + ": " + conditions_[k].problem(t.receptivite_ref()));
        // Where its first bad token lies in the file, read again for it.
        if (condition_positions().size() == static_cast<std::size_t>(doc_.nbr_transitions())) {
          const zem_text_position p =
              zem_advance_position(positions_[k], t.receptivite_ref(),
                                   conditions_[k].bad_position - 1);
          // Places the finding just added.
          out_.back().line = p.line;
          out_.back().column = p.column;
        }
      }
      // Action identifiers must index the action table, on transitions and, below, on states.
      for (int act : t.actions_ref())
        if (act < 0 || act >= nb_actions)
          add("unknown action", t.mon_ident_etat_amont(), {k},
              where(k) + ": action " + std::to_string(act) + " is outside the action table");
    }
    for (int s = 0; s < n_; ++s)
      for (int act : doc_.etats()[s].actions_ref())
        if (act < 0 || act >= nb_actions)
          add("unknown action", s, {},
              "state " + name(s) + ": action " + std::to_string(act) +
                  " is outside the action table");
  }

  // States that carry a run identifier but run no loaded automaton. A record in h_.recursions
  // makes it a recursive run (the last matching record is the one shown); any other case is an
  // unusable run.
  void runs() {
    for (int s = 0; s < n_; ++s) {
      const int k = doc_.etats()[s].mon_ident_run();
      if (k == -1 || runs_automaton(s)) continue;
      const std::string file = zem_run_file(doc_, k);
      const zem_recursive_run* recursion = nullptr;
      for (const zem_recursive_run& r : h_.recursions)
        if (r.automaton == index_ && r.state == s) recursion = &r;
      if (recursion != nullptr) {
        add("recursive run", s, {},
            "state " + name(s) + " runs " + file +
                ", which contains it: the hierarchy runs itself (" + recursion->chain + ")");
        continue;
      }
      // An empty file name means the identifier resolves to no run at all.
      const std::string why = file.empty()
                                  ? "runs identifier " + std::to_string(k) + ", which names no run"
                                  : "runs " + file + ", which does not load";
      add("unusable run", s, {}, "state " + name(s) + " " + why + ": taken as a plain state");
    }
  }

  // Two transitions that can be enabled at once: any two leaving a plain
  // state; two strong aborts, or two weak aborts, leaving a run state (a
  // strong abort preempts the rest, suspensions choose nothing, the first
  // normal termination is taken).
  void non_determinism() {
    for (int s = 0; s < n_; ++s) {
      std::vector<std::vector<int>> groups;
      if (!runs_automaton(s)) {
        groups.push_back(leaving_[s]);
      } else {
        groups.resize(2);
        for (int k : leaving_[s]) {
          const zem_transition_kind kind = doc_.transitions()[k].mon_type_trans();
          if (kind == zem_transition_kind::strong_abort) groups[0].push_back(k);
          if (kind == zem_transition_kind::weak_abort) groups[1].push_back(k);
        }
      }
      for (const std::vector<int>& g : groups) {
        for (std::size_t i = 0; i < g.size(); ++i) {
          for (std::size_t j = i + 1; j < g.size(); ++j) {
            // The two guards hold together exactly when their conjunction is not false; the
            // witness is one valuation taken from it.
            const bdd both = guards_[g[i]] & guards_[g[j]];
            if (both == bddfalse) continue;
            const std::vector<std::string> w = signals_.witness(both);
            add("non-deterministic", s, {g[i], g[j]},
                "state " + name(s) + ": transitions " + std::to_string(g[i]) + " and " +
                    std::to_string(g[j]) + " can be enabled in the same instant, e.g. " +
                    braces(w),
                w);
          }
        }
      }
    }
  }

  // Reachable from the initial state by transitions that can be taken: a
  // condition that never holds takes nowhere; from a run state only strong
  // and weak aborts and normal terminations lead on.
  void reachability() {
    // Without a single valid initial state nothing is searched and no state is reported
    // unreachable.
    if (!is_state(initial_)) return;
    std::vector<char> seen(n_, 0);
    std::deque<int> todo{initial_};
    seen[initial_] = 1;
    while (!todo.empty()) {
      const int s = todo.front();
      todo.pop_front();
      for (int k : leaving_[s]) {
        const zem_tpen_transition& t = doc_.transitions()[k];
        const zem_transition_kind kind = t.mon_type_trans();
        const int d = t.mon_ident_etat_aval();
        if (!is_state(d) || seen[d]) continue;
        if (runs_automaton(s) && kind != zem_transition_kind::strong_abort && kind != zem_transition_kind::weak_abort && kind != zem_transition_kind::normal_termination) continue;
        // A normal termination from a run state is followed whatever its condition says.
        const bool read = !(runs_automaton(s) && kind == zem_transition_kind::normal_termination);
        // Only a readable condition whose guard never holds blocks the way; an unreadable one is
        // followed, so it never makes a state unreachable.
        if (read && conditions_[k].readable && guards_[k] == bddfalse) continue;
        seen[d] = 1;
        todo.push_back(d);
      }
    }
    for (int s = 0; s < n_; ++s)
      if (!seen[s])
        add("unreachable state", s, {}, "state " + name(s) + " cannot be reached from the initial state");
  }

  // A state counts as entered when any transition from a real state, or an initial one, goes to
  // it; conditions are not read here.
  void final_states() {
    std::vector<char> entered(n_, 0);
    for (int k = 0; k < doc_.nbr_transitions(); ++k) {
      const int d = doc_.transitions()[k].mon_ident_etat_aval();
      const int s = doc_.transitions()[k].mon_ident_etat_amont();
      if (is_state(d) && (s == -1 || is_state(s))) entered[d] = 1;
    }
    for (int s = 0; s < n_; ++s)
      if (doc_.etats()[s].est_final() && !entered[s])
        add("final state never entered", s, {}, "final state " + name(s) + " is entered by no transition");
  }

  // Names the conditions read that the automaton does not declare, at the
  // first place each condition reads them.
  void undeclared_signals() {
    // Every name read, judged once.
    std::vector<std::string> read;
    // seen keeps each name once, in the order of first reading.
    std::unordered_set<std::string> seen;
    for (int k = 0; k < doc_.nbr_transitions(); ++k)
      if (conditions_[k].readable)
        for (const std::string& n : conditions_[k].names())
          if (seen.insert(n).second) read.push_back(n);
    std::unordered_map<std::string, undeclared_name> undeclared;
    // The locals of the automata that run this one are in scope here too.
    declared_signals declared = declared_signals_of(doc_);
    // An automaton that declares nothing it reads leaves its interface
    // unwritten (what is in scope above does not write it).
    if (declared.inputs.empty() && declared.sensors.empty() && declared.locals.empty()) return;
    // Climbs from this automaton to every automaton that runs it, directly or not, adding their
    // locals; above keeps each one from being visited twice.
    std::vector<char> above(h_.automata.size(), 0);
    std::vector<int> todo{index_};
    while (!todo.empty()) {
      const int b = todo.back();
      todo.pop_back();
      for (std::size_t i = 0; i < h_.automata.size(); ++i) {
        const zem_loaded_automaton& up = h_.automata[i];
        if (above[i] || !up.doc ||
            std::find(up.runs.begin(), up.runs.end(), b) == up.runs.end())
          continue;
        above[i] = 1;
        todo.push_back(static_cast<int>(i));
        for (const zem_declaration_variables& v : up.doc->table_locals())
          declared.locals.push_back(v.nom());
      }
    }
    // Keyed by name, so the search per transition below is a lookup.
    for (undeclared_name& u : undeclared_names(read, declared))
      undeclared.emplace(u.name, std::move(u));
    if (undeclared.empty()) return;
    for (int k = 0; k < doc_.nbr_transitions(); ++k) {
      if (!conditions_[k].readable) continue;
      const zem_tpen_transition& t = doc_.transitions()[k];
      // One finding for each undeclared name in each readable condition that reads it.
      for (const std::string& n : conditions_[k].names()) {
        const auto found = undeclared.find(n);
        if (found == undeclared.end()) continue;
        const undeclared_name& u = found->second;
        add("undeclared signal", t.mon_ident_etat_amont(), {k}, where(k) + ": " + u.message());
        const std::string& text = t.receptivite_ref();
        // The first whole-word occurrence; when there is none, the finding keeps no position.
        const std::size_t at = word_offset(text, u.name);
        if (condition_positions().size() == static_cast<std::size_t>(doc_.nbr_transitions()) &&
            at != std::string::npos) {
          const zem_text_position p = zem_advance_position(condition_positions()[k], text, at);
          out_.back().line = p.line;
          out_.back().column = p.column;
        }
      }
    }
  }

  // States that share a name: one finding a name, at the second state's name.
  void duplicate_state_names() {
    // order records a name when its second state appears, so findings follow the order of second
    // occurrences. Example: states 2, 5 and 7 named A give "states 2, 5 and 7", placed at state 5.
    std::map<std::string, std::vector<int>> by_name;
    std::vector<std::string> order;
    for (int s = 0; s < n_; ++s) {
      const std::string& n = doc_.etats()[s].un_nom();
      if (n.empty()) continue;  // the tools name it by its number
      auto& list = by_name[n];
      if (list.size() == 1) order.push_back(n);
      list.push_back(s);
    }
    std::vector<zem_text_position> places;
    bool read = false;
    for (const std::string& n : order) {
      const std::vector<int>& list = by_name[n];
      std::string which;
      for (std::size_t i = 0; i < list.size(); ++i)
        which += (i == 0 ? "" : i + 1 == list.size() ? " and " : ", ") + std::to_string(list[i]);
      add("duplicate state name", list[1], {},
          "state " + n + ": " + std::to_string(list.size()) +
              " states have this name (states " + which + ")");
      if (!read) {
        // Name positions are read from the file at most once, and only when some name is shared.
        places = zem_state_name_positions(file_path());
        read = true;
      }
      if (places.size() == static_cast<std::size_t>(n_)) {
        out_.back().line = places[list[1]].line;
        out_.back().column = places[list[1]].column;
      }
    }
  }

  // The byte offset of `word` as a whole word of `text`, or npos.
  static std::size_t word_offset(const std::string& text, const std::string& word) {
    // Word characters are ASCII letters, digits and underscore. Example: in "xab or ab", "ab" at 1
    // follows 'x' and is skipped; at 7 it follows a space and ends the text, so 7 is returned.
    const auto is_word = [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    // Each next search starts one past the last hit, so overlapping occurrences are tried too.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
      const std::size_t end = at + word.size();
      if ((at == 0 || !is_word(text[at - 1])) && (end == text.size() || !is_word(text[end])))
        return at;
    }
    return std::string::npos;
  }

  // The path when one is known, otherwise the file name.
  std::string file_path() const { return a_.path.empty() ? a_.file : a_.path; }

  // Read once per checker; an empty or short result is cached too, and callers then skip
  // positions.
  const std::vector<zem_text_position>& condition_positions() {
    if (!positions_read_) {
      positions_ = zem_condition_positions(file_path());
      positions_read_ = true;
    }
    return positions_;
  }

  const zem_hierarchy& h_;
  int index_;
  // Filled by condition_positions, one entry per transition when the file reads well.
  std::vector<zem_text_position> positions_;
  bool positions_read_ = false;
  const zem_loaded_automaton& a_;
  zem_tpen_fichier& doc_;
  std::vector<check_finding>& out_;
  zem_progress* progress_;
  int n_ = 0;
  bool parallel_ = false;
  // -1 until initial_and_dangling finds exactly one initial transition.
  int initial_ = -1;
  signal_space signals_;
  std::vector<condition> conditions_;
  std::vector<bdd> guards_;
  std::vector<std::vector<int>> leaving_;
};

}  // namespace

namespace {

// What an automaton reads and emits, gathered once for all the locals whose
// scope it is in: the names its conditions read, what follows "emit" and
// its spaces in the actions it does, and the loaded automata its states run.
struct automaton_uses {
  // Every name read by any condition of the automaton.
  std::unordered_set<std::string> read;
  std::vector<std::string> emitted;  // each text once
  std::vector<std::size_t> runs;     // each automaton once, in the order of its states
};

// Walks one automaton: the names of every condition, the actions of transitions and states with
// each action identifier looked at once, and the loaded automata its states run. Example: action
// "emit  go" adds "go"; an action not starting with "emit " adds nothing.
automaton_uses uses_of(const zem_hierarchy& h, std::size_t b) {
  automaton_uses u;
  zem_tpen_fichier& doc = *h.automata[b].doc;
  doc.normalise_actions();
  std::vector<char> done(static_cast<std::size_t>(doc.nbr_actions()), 0);
  auto act = [&](const liste_ident& ids) {
    for (int id : ids) {
      if (id < 0 || id >= doc.nbr_actions() || done[static_cast<std::size_t>(id)]) continue;
      done[static_cast<std::size_t>(id)] = 1;
      const std::string& text = doc.table_actions()[id];
      // A text shorter than "emit " also fails this comparison.
      if (text.compare(0, 5, "emit ") != 0) continue;
      std::size_t i = 5;
      while (i < text.size() && text[i] == ' ') ++i;
      std::string rest = text.substr(i);
      if (std::find(u.emitted.begin(), u.emitted.end(), rest) == u.emitted.end())
        u.emitted.push_back(std::move(rest));
    }
  };
  for (int k = 0; k < doc.nbr_transitions(); ++k) {
    const zem_tpen_transition& t = doc.transitions()[k];
    for (std::string& n : read_condition(t.receptivite_ref()).names()) u.read.insert(std::move(n));
    act(t.actions_ref());
  }
  std::vector<char> seen(h.automata.size(), 0);
  for (int s = 0; s < doc.nbr_etats(); ++s) {
    act(doc.etats()[s].actions_ref());
    const int r = s < static_cast<int>(h.automata[b].runs.size()) ? h.automata[b].runs[s] : -1;
    // Only loaded automata are kept, so later code can read their documents.
    if (r < 0 || seen[r] || !h.automata[r].doc) continue;
    seen[r] = 1;
    u.runs.push_back(static_cast<std::size_t>(r));
  }
  return u;
}

// Whether one of `emitted` (what follows "emit" and its spaces) is `name`,
// spaces after it allowed.
bool emits(const std::vector<std::string>& emitted, const std::string& name) {
  // Example: "go  " matches "go"; "gone" does not, since a character other than a space follows
  // the name.
  for (const std::string& rest : emitted)
    if (rest.compare(0, name.size(), name) == 0 &&
        rest.find_first_not_of(' ', name.size()) == std::string::npos)
      return true;
  return false;
}

// Locals read by no condition, or emitted by no action, of the automata in
// their scope (the declaring automaton and what it runs, down to where a
// declaration of the same name hides them). A flattened file declares the
// locals of every copy it holds: what each automaton reads and emits is
// gathered once, not once per local.
void local_uses(const zem_hierarchy& h, std::vector<check_finding>& out) {
  // Filled lazily: each automaton is gathered at most once, whatever the number of locals.
  std::vector<std::optional<automaton_uses>> uses(h.automata.size());
  auto uses_in = [&](std::size_t b) -> const automaton_uses& {
    if (!uses[b]) uses[b] = uses_of(h, b);
    return *uses[b];
  };
  // For each local, walks down the run tree from its declaring automaton. An automaton that
  // declares the same name is not entered, so what it reads and emits does not count. Only
  // read-without-emit, or emit-without-read, gives a finding.
  for (std::size_t a = 0; a < h.automata.size(); ++a) {
    if (!h.automata[a].doc) continue;
    for (const zem_declaration_variables& local : h.automata[a].doc->table_locals()) {
      const std::string name = local.nom();
      bool read = false, emitted = false;
      std::vector<char> seen(h.automata.size(), 0);
      std::vector<std::size_t> todo{a};
      seen[a] = 1;
      while (!todo.empty()) {
        const std::size_t b = todo.back();
        todo.pop_back();
        const automaton_uses& u = uses_in(b);
        read = read || u.read.count(name) > 0;
        emitted = emitted || emits(u.emitted, name);
        for (std::size_t r : u.runs) {
          if (seen[r]) continue;
          seen[r] = 1;
          bool hidden = false;
          // r came from uses_of, which keeps only loaded automata, so doc is set.
          for (const zem_declaration_variables& inner : h.automata[r].doc->table_locals())
            hidden = hidden || inner.nom() == name;
          if (!hidden) todo.push_back(r);
        }
      }
      // Local findings carry no state, transitions or position.
      check_finding f;
      f.file = h.automata[a].file;
      if (read && !emitted) {
        f.kind = "local never emitted";
        f.message = "local signal " + name + " is read and never emitted: it is always absent";
      } else if (emitted && !read) {
        f.kind = "local never read";
        f.message = "local signal " + name + " is emitted and never read";
      } else {
        continue;
      }
      out.push_back(std::move(f));
    }
  }
}

std::string braces_of(const std::vector<std::string>& names) {
  std::string r = "{";
  for (std::size_t i = 0; i < names.size(); ++i) r += (i ? ", " : "") + names[i];
  return r + "}";
}

// Causality errors: every configuration the hierarchy reaches, and every
// valuation of the signals in it, decided on the BDDs of the reaction; each
// with the shortest sequence of instants that leads there.
void causality(const zem_hierarchy& h, std::vector<check_finding>& out, zem_progress* progress) {
  // Exploration stops taking configurations once this many are reached.
  constexpr std::size_t kMaxConfigurations = 200000;
  // Without locals there is nothing to resolve: no machine is built.
  bool locals = false;
  // A cheap scan before any machine is built.
  for (const zem_loaded_automaton& a : h.automata) locals = locals || (a.doc && a.doc->nbr_locals() > 0);
  if (!locals) return;
  semantic_context ctx;
  machine m(h, ctx);
  if (!m.has_locals()) return;
  const machine::start st = m.enter();
  // A hierarchy that cannot be entered, or faults on entry, is not searched.
  if (!st.enterable || !st.fault.empty()) return;
  // parent is the configuration reached first before this one (-1 for the start); instant is a
  // witness of the guard that led here.
  struct node {
    int parent = -1;
    std::vector<std::string> instant;
  };
  // Breadth first, so each parent chain is a shortest sequence of instants.
  std::map<int, node> reached{{st.configuration, node{}}};
  std::deque<int> todo{st.configuration};
  while (!todo.empty() && reached.size() < kMaxConfigurations) {
    const int c = todo.front();
    todo.pop_front();
    zem_progress_update(progress, "looking for causality errors: configurations reached", reached.size());
    for (const machine::outcome& o : m.react(c)) {
      // A causality outcome is reported and not followed.
      if (o.causality) {
        const std::vector<std::string> instant = ctx.signals.witness(o.guard);
        std::vector<std::string> path;
        // Example: start to c1 by {a}, c1 to c2 by {b}; an error at c2 reads "at instant 3 … after
        // {a}, {b}".
        for (int p = c; reached[p].parent >= 0; p = reached[p].parent)
          path.push_back(braces_of(reached[p].instant));
        std::reverse(path.begin(), path.end());
        std::string way;
        for (const std::string& step : path) way += (way.empty() ? "" : ", ") + step;
        check_finding f;
        // Causality findings are filed under the first automaton of the hierarchy.
        f.file = h.automata[0].file;
        f.kind = "causality error";
        f.witness = instant;
        const std::string why = m.explain(c, ctx.signals.valuation(instant));
        f.message = o.fault + ", at instant " + std::to_string(path.size() + 1) + " " +
                    braces_of(instant) + (path.empty() ? "" : " after " + way) +
                    (why.empty() ? "" : ": " + why);
        out.push_back(std::move(f));
        continue;
      }
      // Other faulted outcomes are not followed; the first parent found for a configuration is
      // kept.
      if (!o.fault.empty() || reached.count(o.next)) continue;
      reached[o.next] = node{c, ctx.signals.witness(o.guard)};
      todo.push_back(o.next);
    }
  }
}

}  // namespace

// line and column appear only when a position was found (line above 0).
zem_json check_finding_json(const check_finding& f) {
  zem_json j{{"file", f.file},          {"kind", f.kind},         {"state", f.state},
             {"transitions", f.transitions}, {"witness", f.witness}, {"message", f.message}};
  if (f.line > 0) {
    j["line"] = f.line;
    j["column"] = f.column;
  }
  return j;
}

declared_signals declared_signals_of(const zem_tpen_fichier& doc) {
  declared_signals d;
  const auto names = [](const liste_variables& list, std::vector<std::string>& out) {
    for (const zem_declaration_variables& v : list) out.push_back(v.nom());
  };
  names(doc.table_inputs(), d.inputs);
  names(doc.table_sensors(), d.sensors);
  names(doc.table_locals(), d.locals);
  names(doc.table_outputs(), d.outputs);
  return d;
}

// Example: an output "go" read by a condition gives "go: declared as an output, not as an input:
// …", followed by "; did you mean …?" when a suggestion exists.
std::string undeclared_name::message() const {
  std::string m = name + ": ";
  m += output ? "declared as an output, not as an input: a condition reads it from the environment"
              : "no input declares it";
  if (!suggestion.empty()) m += "; did you mean " + suggestion + "?";
  return m;
}

// Inputs, sensors and locals may be read; outputs may not. Each unknown name is reported once,
// with a suggestion taken from the readable names and a flag saying whether an output declares it.
std::vector<undeclared_name> undeclared_names(const std::vector<std::string>& read,
                                              const declared_signals& declared) {
  std::vector<std::string> readable = declared.inputs;
  readable.insert(readable.end(), declared.sensors.begin(), declared.sensors.end());
  readable.insert(readable.end(), declared.locals.begin(), declared.locals.end());
  std::vector<undeclared_name> out;
  // An automaton that declares nothing it reads leaves its interface
  // unwritten: what its conditions read is what it reads.
  if (readable.empty()) return out;
  const std::unordered_set<std::string> known(readable.begin(), readable.end());
  const std::unordered_set<std::string> outputs(declared.outputs.begin(), declared.outputs.end());
  std::unordered_set<std::string> done;
  for (const std::string& n : read) {
    if (known.count(n) || !done.insert(n).second) continue;
    out.push_back({n, closest_name(n, readable), outputs.count(n) > 0});
  }
  return out;
}

namespace {

// Only ASCII capitals change.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Letters added, dropped, changed, and two neighbours swapped, each counting
// one (the optimal string alignment distance).
std::size_t typo_distance(const std::string& a, const std::string& b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // The transposition step: two swapped neighbours cost one from two rows back.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[n][m];
}

}  // namespace

// A candidate that differs only in case scores 0. Ties keep the earliest candidate, since only a
// strictly smaller distance replaces it; exact equals are skipped. Names over 100 characters get
// no suggestion, which bounds the table size.
std::string closest_name(const std::string& name, const std::vector<std::string>& candidates) {
  // Names of a few letters are told apart by one; longer ones by two.
  const std::size_t allowed = name.size() <= 4 ? 1 : 2;
  std::string best;
  if (name.size() > 100) return best;
  // Starting one above the limit means only distances up to allowed are kept.
  std::size_t best_distance = allowed + 1;
  for (const std::string& c : candidates) {
    if (c == name) continue;
    // Far longer or shorter names cannot be close: spare the table.
    const std::size_t gap = c.size() > name.size() ? c.size() - name.size() : name.size() - c.size();
    if (gap > allowed) continue;
    const std::size_t d = lower(c) == lower(name) ? 0 : typo_distance(c, name);
    if (d < best_distance) {
      best = c;
      best_distance = d;
    }
  }
  return best;
}

// Every loaded automaton is checked first. Local use and causality are skipped for a hierarchy
// that runs itself, since its run tree would have no end.
std::vector<check_finding> check_hierarchy(const zem_hierarchy& h, zem_progress* progress) {
  std::vector<check_finding> out;
  for (std::size_t i = 0; i < h.automata.size(); ++i)
    if (h.automata[i].doc) automaton_checker(h, static_cast<int>(i), out, progress).run();
  if (!h.recursive()) {
    local_uses(h, out);
    causality(h, out, progress);
  }
  check_bdd_library();
  return out;
}
