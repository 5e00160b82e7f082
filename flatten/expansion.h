// The expansion of run states, shared by both flattenings.
//
// The context visits the states in table order and, for every run state met
// (including those that earlier expansions appended), loads its automaton,
// merges the declarations, appends a copy of its states and transitions, and
// re-wires the transitions that enter it to the initial sub-state. What
// happens to the transitions that leave it is the strategy's: the default
// flattening (standard.cpp) or the complete one (complete.cpp). The states
// that became useless are removed at the end, in one pass.
//
// Internal to the flattening library; flatten/flatten.h is its interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "flatten/flatten.h"
#include "model/zem_norm.h"
#include "util/diagnostics.h"
#include "util/zem_writer.h"

namespace zem_flattening {

// Closes the gaps that a removal left: drops the entries of `table` whose
// place is marked in `removed` (a mask shorter than the table keeps the
// rest), keeping the others in order, as the removal closed the document's.
template <class T>
void close_gaps(std::vector<T>& table, const std::vector<char>& removed) {
  std::size_t j = 0;
  for (std::size_t k = 0; k < table.size(); ++k) {
    if (k < removed.size() && removed[k]) continue;
    if (j != k) table[j] = std::move(table[k]);
    ++j;
  }
  table.resize(j);
}

// A run that cannot go on: the expansion stops with this status.
struct halt {
  zem_flatten_status status;
  zem_diagnostic diagnostic;
};

// Counts of the document at the top of a visit.
struct counts {
  int S0, T0, A0, P0, O0;
};

// Counts after the copy of a sub-automaton, and its initial sub-state.
struct copy_counts {
  int S1 = 0, T1 = 0;
  int initial = -1;
  liste_ident initial_actions;  // of the sub-automaton's initial transition
  // The local signals the sub-automaton declares, by their instance names
  // (complete flattening): new at each entry.
  std::vector<std::string> locals;
};

// Local signals (locals.cpp). Under the complete flattening every local
// signal of every instance gets a name of its own, its instance name, in
// the conditions and emissions of the automata in its scope; once the
// whole hierarchy is flat, the conditions are decided on what each
// transition emits. The action that marks where an instance is entered
// anew: emissions of it that come after, in a transition's actions and in
// its target's entry, go to the new instance, which nobody reads.
std::string zem_local_marker(const std::string& instance);
// The instance an action text emits or marks, or empty.
std::string_view zem_local_emitted(std::string_view text);
std::string_view zem_local_marked(std::string_view text);

class context;

// What a flattening does around the copy of a run state's automaton.
class strategy {
 public:
  virtual ~strategy() = default;
  // The automaton of run state i is copied in; the transitions that enter i
  // are not re-wired yet.
  virtual void enter(context&, int /*i*/, const counts&, const copy_counts&) {}
  // The transitions that leave i, once its entering ones are re-wired.
  virtual void leave(context& x, int i, const counts& c, const copy_counts& cp) = 0;
  // The run file of i does not load: i stays a plain state.
  virtual void without_automaton(context&, int /*i*/) {}
  // Once every run state is expanded: for each transition of the document,
  // whether taking it terminates the top automaton (it enters one of its
  // final states, or a termination is handed up to it). Only the complete
  // flattening knows; the product of parallel regions needs it.
  virtual std::vector<char> terminations(context&) { return {}; }
};

class context {
 public:
  // `file` is the file the document was loaded from: a run of that file
  // (or of a file a state was copied from) is a cycle. With `provenance`,
  // where every element comes from is recorded there as the work goes.
  context(zem_tpen_fichier& doc, zem_writer& trace, zem_diagnostic_sink& sink,
          const zem_flatten_options& options, const std::string& file, zem_provenance* provenance);
  // The flattening of a region's automaton `doc`, loaded from `file`, for
  // the product of a parallel automaton flattened by `parent`: its expansion
  // record is `expansion` (the region's run), and the parallel automaton
  // came in through origin `origin` of `parent`. Expansion numbers, loaded
  // files and the recursion rule are shared with `parent`.
  context(zem_tpen_fichier& doc, context& parent, const std::string& file, int expansion,
          int origin, const std::string& region, zem_provenance* provenance);

  // The complete flattening of the document: a parallel top automaton is
  // first made the product of its regions, then every run state is
  // expanded and the useless states removed. Returns which transitions of
  // the result terminate the top automaton (as strategy::terminations).
  std::vector<char> flatten(strategy& s);
  // Once the hierarchy is flat: the local signals decided, their emissions
  // taken out of the actions. False, with `error` set, for a hierarchy with
  // a causality error in a reachable state of the result.
  bool resolve_locals(zem_diagnostic& error);
  bool has_locals() const { return !root_->instances_.empty(); }
  // Appends to `list` (a step's actions) the entry actions `plus` that the
  // same step performs. Its emissions into an instance the step enters anew
  // (one of `fresh`, or one `list` marks already) become that
  // instance's marker, which emits nothing anyone reads; the instances of
  // `fresh` are marked.
  void add_entry_actions(liste_ident& list, const liste_ident& plus,
                         const std::vector<std::string>& fresh);
  // The instance names of the locals declared by the automaton that came
  // in through origin `origin`.
  const std::vector<std::string>& own_locals(int origin) const {
    return origins_[static_cast<std::size_t>(origin)].own;
  }
  // Those of the top automaton.
  const std::vector<std::string>& top_locals() const { return own_locals(top_origin_); }
  // A parallel top automaton becomes the product of its regions (complete
  // flattening only; nothing happens otherwise).
  void product_at_top();

  // Visits the states in table order and expands every run state met.
  // Throws `halt` when a run cannot be expanded.
  void visit_loop(strategy& s);
  // Removes the expanded run states and the absorbed final states, with the
  // two transition listings around the removal.
  // `terminations`, when given, follows the transitions' renumbering.
  void removal_phase(std::vector<char>* terminations = nullptr);

  // --- What the strategies share -------------------------------------------

  zem_tpen_fichier& doc;
  zem_writer& trace;
  zem_diagnostic_sink& sink;

  bool valid_state(int s) const { return s >= 0 && s < doc.nbr_etats(); }
  // A target's name for a message; a missing or out-of-range one is empty.
  std::string target_name(int t) const;

  // Transitions whose source (respectively target) currently is `state`, with
  // an identifier in [from, to), in increasing order.
  std::vector<int> outgoing(int state, int from, int to);
  std::vector<int> incoming(int state, int from, int to);
  // Re-targets transition t (the entering lists of the states are the
  // caller's to edit).
  void retarget(int t, int target);
  // Appends a transition made by the flattening, with where it comes from.
  int add_transition(zem_tpen_transition&& t, zem_transition_origin origin);

  // Schedules state s for the removal phase.
  void schedule_removal(int s) { to_remove_.push_back(s); }

  // Up-to-date action lists.
  liste_ident transition_actions(int t);
  liste_ident state_actions(int s);

  // Provenance, when it is recorded (all of these do nothing otherwise).
  bool tracks_provenance() const { return provenance_ != nullptr; }
  // The element of a file a state, or a transition, stands for.
  zem_element_ref state_ref(int s) const;
  zem_element_ref transition_ref(int t) const;
  const zem_transition_origin& transition_origin_of(int t) const;
  void note_change(int t, zem_change_kind kind, zem_element_ref by);
  void replace_origin(int t, zem_transition_origin origin);

 private:
  void expand_state(int i, strategy& s, const counts& c);
  // The recursion rule: `file` (canonical) is run from a state named
  // `state` of the automaton that came in through origin `origin`; stops
  // the run when that file is one of those the state lies in.
  void check_cycle(int origin, const std::string& state, const std::string& file,
                   const std::string& run_file, const std::string& state_name);
  // parallel.cpp: `par`, a parallel automaton loaded from `file` through
  // origin `origin` and expansion `expansion`, becomes the product of its
  // regions, in place; the origins of its new states and transitions wait
  // in product_states_ and product_transitions_ for the copy.
  void product(zem_tpen_fichier& par, const std::string& file, int expansion, int origin);
  void merge_declarations(const zem_tpen_fichier& sub);
  // Complete flattening: the scope of origin `origin` (its parent's, then
  // the locals `d` declares, instance `number`), and `d`'s conditions and
  // emissions rewritten to the instance names in scope.
  void rename_locals(zem_tpen_fichier& d, int origin, std::uint32_t number);
  // `number` is the expansion's number (its copied states' names and map
  // entries).
  copy_counts copy_states_and_transitions(int i, int K, zem_tpen_fichier& sub, int new_origin,
                                          const counts& c, std::uint32_t number);
  void rewire_entries(int i, int K, const counts& c, const copy_counts& cp);
  void complete_declarations(const counts& c);
  [[noreturn]] void stop(zem_flatten_status status, zem_diagnostic_code code,
                         const std::string& message, std::string detail = {});

  // `file` is the canonical path of the run file (empty when it has none).
  // Whether `file` is one of the files of origin `origin` and those above.
  bool is_cycle(int origin, const std::string& file) const;
  // What is known of a run file, by its name as the runs table gives it.
  struct run_file_info {
    std::string canonical;       // canonical path, empty when it has none
    bool trace_written = false;  // its load trace is written
    int loads = 0;               // loads that went without a notice
    std::unique_ptr<zem_tpen_fichier> load;  // the document as loaded, once loaded twice
  };
  run_file_info& info_of(const std::string& run_file);
  // The run file's document, loaded or copied from an earlier load; null
  // when it does not load.
  std::unique_ptr<zem_tpen_fichier> load(const std::string& run_file, run_file_info& f);

  void prepare_index();
  void index_transition(int t);

  const zem_flatten_options& options_;
  // The flattening that started this one (itself, at the top): expansion
  // numbers and the files loaded are its.
  context* root_;
  int top_expansion_ = 0;  // the expansion record of the top automaton
  int top_origin_ = 0;     // the origin of the top automaton's states
  std::uint32_t counter_ = 0;
  std::vector<int> to_remove_;
  std::unordered_set<std::string> input_names_;  // inputs are merged once per name
  std::unordered_map<std::string, run_file_info> files_;
  std::vector<std::string> instances_;  // every local instance named (the root's)

  // Where each state came from: an entry of `origins_` (file, parent).
  struct origin {
    std::string file;  // canonical path, empty when unknown
    int parent;
    std::string name;   // the file as named
    std::string state;  // the run state whose expansion loaded it, by its name in its file
    std::size_t prefix = 0;  // length of the prefix its copied states' names got
    // Complete flattening: the local signals in scope, (name, instance
    // name), later ones hiding earlier ones; those its automaton declares.
    std::vector<std::pair<std::string, std::string>> scope;
    std::vector<std::string> own;
  };
  // The name state s has in the file it was copied from.
  std::string original_name(int s) const;
  std::vector<origin> origins_;
  zem_table<int> state_origin_;

  // Transitions by the state they leave or enter, for identifiers that were
  // states when the transition was indexed; the others wait in the orphan
  // lists. Entries may be stale: readers check the transition's field.
  using state_index = zem_table<std::vector<int>>;
  state_index by_source_;
  state_index by_target_;
  bool index_ready_ = false;
  std::vector<int> orphans_by_source_;
  std::vector<int> orphans_by_target_;

  zem_provenance* provenance_;
  std::vector<zem_expansion_record>* expansions_ = nullptr;  // the top's, when recorded
  // Origins of the elements of a product, for its copy (parallel.cpp).
  std::vector<zem_state_origin> product_states_;
  std::vector<zem_transition_origin> product_transitions_;
};

// The default flattening: strong aborts and normal terminations leaving a
// run state are carried over; weak aborts and suspensions are reported and
// dropped.
std::unique_ptr<strategy> standard_strategy();
// The complete flattening: every kind, entry actions and terminations with
// their actions through nested run states.
std::unique_ptr<strategy> complete_strategy();

}  // namespace zem_flattening
