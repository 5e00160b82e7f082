// The reaction of a hierarchy of automata to one instant, computed for every
// instant at once: for a configuration, the list of its possible outcomes,
// each with the BDD of the instants in which it can happen.
#pragma once

#include <bdd.h>

#include <map>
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
  std::size_t configurations() const { return chains_.size(); }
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
  struct automaton {
    std::string file;
    bool parallel = false;  // model kind 1: every state is a region
    std::vector<state> states;
    std::vector<transition> transitions;
    std::vector<int> initial;  // transitions from -1
  };
  // A reaction below one level of the chain.
  struct partial {
    bdd guard;
    output_multiset outputs;
    std::vector<int> chain;  // from this level down
    bool terminated = false;
    std::string fault;
  };

  // A configuration is stored as one vector of numbers read from the top
  // down: for an automaton, its active state, then what that state runs;
  // for a parallel automaton, region after region, its done flag, then what
  // the region runs. `at` is where the automaton `a` starts in it.
  void react_level(int a, const std::vector<int>& chain, std::size_t at,
                   std::vector<partial>& out);
  void react_parallel(int a, const std::vector<int>& chain, std::size_t at,
                      std::vector<partial>& out);
  // Where the part of `chain` that automaton `a` starts at `at` ends.
  std::size_t extent(int a, const std::vector<int>& chain, std::size_t at) const;
  void describe(int a, const std::vector<int>& chain, std::size_t& at, shape& out) const;
  void visit(int a, const std::vector<int>& chain, std::size_t& at,
             std::vector<std::pair<int, int>>& out) const;
  void enter_region(int a, int r, partial& p);
  // Performs a transition taken from state of `a` (its actions, then its
  // target entered) into p.
  void take(int a, const transition& t, partial& p);
  void enter_state(int a, int s, partial& p);
  void enter_automaton(int a, partial& p);
  void perform(const std::vector<int>& actions, const std::vector<int>& bad,
               const std::string& where, partial& p);
  std::string where(int a, const transition& t) const;
  int intern(const std::vector<int>& chain);

  semantic_context& ctx_;
  std::vector<automaton> automata_;
  bool parallel_ = false;
  std::vector<std::vector<int>> chains_;
  std::map<std::vector<int>, int> chain_index_;
  std::vector<std::vector<outcome>> reactions_;
  std::vector<char> reacted_;
};
