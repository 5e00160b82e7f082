// The reaction of a hierarchy of automata to one instant, computed for every
// instant at once: for a configuration, the list of its possible outcomes,
// each with the BDD of the instants in which it can happen.
#pragma once

#include <bdd.h>

#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>
#include <string>
#include <unordered_map>
#include <vector>

#include "reader/zem_hierarchy.h"
#include "semantics/condition.h"

// Action texts shared by the two sides of a comparison, each given a number,
// so that outputs compare as sorted lists of numbers.
class text_table {
 public:
  int id(const std::string& text);
  const std::string& text(int id) const { return texts_[id]; }

 private:
  std::vector<std::string> texts_;
  std::unordered_map<std::string, int> index_;
};

// What the conditions and outputs of one or two machines are expressed in.
struct semantic_context {
  signal_space signals;
  text_table texts;
};

// The outputs of an instant: a multiset of action texts, as sorted numbers.
using output_multiset = std::vector<int>;

class machine {
 public:
  // One possible outcome of a reaction: it can happen in the instants of
  // `guard`, performs `outputs` and leads to configuration `next`. An outcome
  // with a `fault` cannot be performed (an unreadable condition, a transition
  // to no state, an action outside its table, an automaton that cannot be
  // entered): `fault` says which.
  struct outcome {
    bdd guard;
    output_multiset outputs;
    int next = -1;
    std::string fault;
    // The fault is a causality error: no coherent reaction to the local
    // signals, or several (explain() says why for one instant).
    bool causality = false;
    // The local signals present (emitted), by name, sorted.
    std::vector<std::string> locals;
  };

  // The start: the top automaton entered.
  struct start {
    bool enterable = true;  // false: the top automaton cannot be entered
    output_multiset outputs;
    int configuration = -1;
    std::string fault;  // why it cannot be entered, or what cannot be performed
  };

  // Every condition of `h` is read and its names become signals of `ctx`.
  machine(const zem_hierarchy& h, semantic_context& ctx);

  start enter();
  // The outcomes of `configuration`, in table order of the transitions that
  // make them; outcomes with the same outputs and configuration are merged.
  const std::vector<outcome>& react(int configuration);

  // A configuration as a person reads it. `chain` is the state names from
  // this level down to the bottom, or to the parallel automaton whose
  // regions follow (for an automaton without parallel files, `regions` is
  // empty at every level).
  struct shape {
    struct region;
    std::vector<std::string> chain;
    std::vector<region> regions;
  };
  struct shape::region {
    shape below;  // the region's own name first
    bool done = false;
  };
  shape describe(int configuration) const;
  // "Body > [WA > w | WB > d (done)]": the chain joined by " > ", regions
  // between brackets.
  std::string configuration_text(int configuration) const;
  static std::string text_of(const shape& s);

  // The chain of state names down the hierarchy (for a hierarchy with
  // parallel files, every active state in order, regions included).
  std::vector<std::string> names(int configuration) const;
  // Every active state as (automaton, state) indices, from the top down and
  // region after region: the automaton's index in the hierarchy, the
  // state's in its file.
  std::vector<std::pair<int, int>> places(int configuration) const;
  // Whether the hierarchy holds a parallel automaton that can be entered.
  bool parallel() const { return parallel_; }
  // Whether some automaton declares local signals.
  bool has_locals() const { return has_locals_; }
  // Why the reaction of `configuration` to the instant `instant` (a
  // valuation of the signals) is a causality error: for each valuation of
  // the local signals read, what the reaction emits of them.
  // (The reactions of that instant are made again, every combination of the
  // regions' reactions, to say what each valuation emits.)
  std::string explain(int configuration, const bdd& instant);
  // The local signals that the reaction of `configuration` reads, as
  // "S" or "S (lib/p.zem)" when two have the same name.
  std::vector<std::string> locals_read(int configuration) const;
  // The name of a local signal's instance variable ("S", or "S of FILE"
  // when `qualified`).
  std::string local_name(int instance, bool qualified) const;
  std::size_t configurations() const { return chains_.size(); }
  // Whether a parallel automaton with local signals of its own decides them
  // as its regions react (the default): a combination of the regions'
  // reactions that the locals already decided make incoherent is dropped at
  // once. Off, every combination is made and coherence alone decides, as a
  // reference for the tests; the outcomes are the same either way.
  void set_constructive(bool on) { constructive_ = on; }
  // A configuration given as its chain of state numbers from the top down
  // (each in its own automaton's table), numbered as the ones it reaches; the
  // chain of a configuration.
  int configuration(const std::vector<int>& chain) { return intern(chain); }
  const std::vector<int>& chain(int configuration) const { return chains_[configuration]; }

  // An outcome's outputs as texts, in the order of their bytes: one order
  // whatever the tables the automata were stored with.
  std::vector<std::string> texts(const output_multiset& outputs) const;

 private:
  struct transition {
    int index = 0;
    int source = -1;
    int target = -1;
    zem_transition_kind kind = zem_transition_kind::strong_abort;
    std::string text;
    condition cond;
    bdd guard;
    std::vector<int> actions;  // text numbers; -1: outside the table
    std::vector<int> bad_actions;
  };
  struct state {
    std::string name;
    bool final = false;
    int runs = -1;
    std::vector<int> entry;  // text numbers; -1: outside the table
    std::vector<int> bad_entry;
    std::vector<int> leaving;  // transition numbers, in table order
  };
  // Where the local signals of the automata around a reaction lead: for each
  // local name in scope, the variable of its instance (kUnseen: the new set
  // of an automaton entered in this instant, which nobody reads now). Later
  // entries hide earlier ones.
  static constexpr int kUnseen = -2;
  struct scope_entry {
    const std::string* name;
    int instance;
  };
  using scope = std::vector<scope_entry>;
  struct automaton {
    std::string file;
    bool parallel = false;  // model kind 1: every state is a region
    std::vector<state> states;
    std::vector<transition> transitions;
    std::vector<int> initial;  // transitions from -1
    std::vector<std::string> locals;  // its Local: section
  };
  // A reaction below one level of the chain.
  struct partial {
    bdd guard;
    output_multiset outputs;
    std::vector<int> chain;  // from this level down
    bool terminated = false;
    std::string fault;
    std::vector<int> emitted;  // instance variables of the local signals emitted
    bool causality = false;
  };
  // What coherence read in one configuration, kept to say why a causality
  // error is one.
  struct coherence {
    std::vector<int> read;  // instance variables read, in order
  };

  // A configuration is stored as one vector of numbers read from the top
  // down: for an automaton, its active state, then what that state runs;
  // for a parallel automaton, region after region, its done flag, then what
  // the region runs. `at` is where the automaton `a` starts in it.
  void react_level(int a, const std::vector<int>& chain, std::size_t at, const scope& sc,
                   std::vector<partial>& out);
  void react_parallel(int a, const std::vector<int>& chain, std::size_t at, const scope& sc,
                      std::vector<partial>& out);
  // The combinations of the regions' reactions `mine` of a parallel
  // automaton whose own locals are `own`, region after region (emitters
  // first), each own local decided once every region that may emit it has
  // chosen; given in the order of the plain combinations.
  void combine_deciding(const std::vector<int>& own, const std::vector<std::vector<partial>>& mine,
                        const std::vector<char>& done, std::vector<partial>& out);
  // The instance variables of local signals that `guard` depends on.
  std::vector<int> support_locals(const bdd& guard) const;
  // The scope inside automaton `a`, active at `at` (its locals this
  // instance's) or entered now (`entered`: its locals new and unseen).
  scope inside(int a, std::size_t at, bool entered, const scope& sc);
  // A guard with the local names in scope read as their instances.
  bdd scoped(const bdd& guard, const scope& sc);
  // The local signal an action text emits ("emit S"), or null.
  const std::string* emitted_name(int text);
  // Coherence over the local signals read: the partials kept, and causality
  // errors as faults.
  void resolve(int configuration, std::vector<partial>& partials);
  // Where the part of `chain` that automaton `a` starts at `at` ends.
  std::size_t extent(int a, const std::vector<int>& chain, std::size_t at) const;
  void describe(int a, const std::vector<int>& chain, std::size_t& at, shape& out) const;
  void visit(int a, const std::vector<int>& chain, std::size_t& at,
             std::vector<std::pair<int, int>>& out) const;
  void enter_region(int a, int r, const scope& sc, partial& p);
  // Performs a transition taken from state of `a` (its actions, then its
  // target entered) into p.
  void take(int a, const transition& t, const scope& sc, partial& p);
  void enter_state(int a, int s, const scope& sc, partial& p);
  void enter_automaton(int a, const scope& sc, partial& p);
  void perform(const std::vector<int>& actions, const std::vector<int>& bad,
               const std::string& where, const scope& sc, partial& p);
  std::string where(int a, const transition& t) const;
  int intern(const std::vector<int>& chain);

  semantic_context& ctx_;
  std::vector<automaton> automata_;
  bool parallel_ = false;
  bool has_locals_ = false;
  bool constructive_ = true;
  // Combinations outside it are not made (to list the reactions of one
  // instant).
  bdd constraint_ = bddtrue;
  // Locals read by the regions of parallel automata whose combinations were
  // dropped while the reaction of a configuration was made, and how many
  // combinations making them all would take.
  std::set<int> read_extra_;
  double combinations_ = 1;
  static constexpr double kRemakeLimit = 65536;
  // Instance variables by (automaton, where it starts, local), and what each
  // stands for.
  std::map<std::tuple<int, std::size_t, std::size_t>, int> instances_;
  std::unordered_map<int, std::pair<int, std::size_t>> instance_of_;  // variable -> (automaton, local)
  std::map<std::vector<std::pair<int, int>>, std::shared_ptr<bddPair>> pairs_;
  std::unordered_map<int, int> emits_;  // text -> index in emit_names_, or -1
  std::vector<std::string> emit_names_;
  std::map<int, coherence> coherence_;
  std::vector<std::vector<int>> chains_;
  std::map<std::vector<int>, int> chain_index_;
  std::vector<std::vector<outcome>> reactions_;
  std::vector<char> reacted_;
};
