// Conditions as sets of instants, for the product of parallel automata.
//
// The product of regions writes one transition per combination of the
// regions' moves, and a combination whose conditions contradict each other
// (one region moves on `a`, another stays because `a` is absent) is never
// taken: it is left out, and so are the states only it would reach. Telling
// those apart needs the conditions' meaning, kept here as reduced ordered
// binary decision diagrams over the signal names. The flattening library has
// no dependency of its own, so these are a small table of its own rather
// than the BDD library the companion tool links.
//
// The grammar is that of every condition:
//   expr := term { "or" term }, term := factor { "and" factor },
//   factor := "not" factor | "(" [ expr ] ")" | NAME | "true" | "false";
// an empty text and "()" are true. A text that does not read (or nests
// deeper than the reader goes) stands for an unknown condition of its own: a
// fresh variable, so that nothing is decided about it.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class zem_condition_sets {
 public:
  using set = int;  // 0: no instant, 1: every instant
  static constexpr set none = 0;
  static constexpr set all = 1;

  zem_condition_sets();

  // The instants in which the condition text holds (the same text always
  // gives the same set).
  set of(std::string_view text);
  set conj(set a, set b);
  set neg(set a);
  set disj(set a, set b) { return neg(conj(neg(a), neg(b))); }

  // The variable that stands for a signal name (made when first asked for).
  int signal(const std::string& name) { return variable(name); }
  // `a` with every variable v whose values[v] is 0 or 1 replaced by that
  // value (values shorter than the variables leave the others free).
  set restrict(set a, const std::vector<signed char>& values);
  // The variables `a` depends on, in increasing order.
  std::vector<int> support(set a) const;
  // Whether `a` holds where values[v] gives every variable (missing: 0).
  bool holds(set a, const std::vector<signed char>& values) const;
  // One instant of a non-empty `a`: the variables set on one path to every
  // instant, as (variable, value); the others may take any value.
  std::vector<std::pair<int, bool>> witness(set a) const;
  const std::string& name(int variable) const { return names_[static_cast<std::size_t>(variable)]; }

  std::size_t size() const { return nodes_.size(); }

 private:
  struct node {
    int var, low, high;
  };
  set node_of(int var, set low, set high);
  int variable(const std::string& name);
  set read(std::string_view text);

  struct node_key {
    int var, low, high;
    bool operator==(const node_key&) const = default;
  };
  struct node_hash {
    std::size_t operator()(const node_key& c) const {
      std::uint64_t h = static_cast<std::uint32_t>(c.var);
      h = h * 0x9E3779B97F4A7C15ULL + static_cast<std::uint32_t>(c.low);
      h = h * 0x9E3779B97F4A7C15ULL + static_cast<std::uint32_t>(c.high);
      return static_cast<std::size_t>(h ^ (h >> 29));
    }
  };
  std::vector<node> nodes_;
  std::unordered_map<node_key, int, node_hash> unique_;
  std::unordered_map<std::uint64_t, int> cache_conj_;
  std::unordered_map<int, int> cache_neg_;
  std::unordered_map<std::string, int> variables_;
  std::vector<std::string> names_;
  std::unordered_map<std::string, set> texts_;
  int opaque_ = 0;
};

// Condition texts put together readably: parentheses only where the grammar
// needs them.
// `text` is a lone name, a constant, or one group in parentheses.
bool zem_condition_atomic(std::string_view text);
// `text` has no "or" outside parentheses: it can be one operand of "and".
bool zem_condition_conjunct(std::string_view text);
// "not a", "not (a or b)".
std::string zem_condition_not(std::string_view text);
// The conjunction of the parts; empty parts (true) are left out, and an
// empty result is true.
std::string zem_condition_and(const std::vector<std::string>& parts);

// `text` with some names replaced by constants and what they decide
// folded: `value` gives 1 (true), 0 (false) or -1 (the name stays) for
// each name. A text in which no name is replaced comes back as it is; a
// text that does not read comes back as it is. `constant` is set to 1 or 0
// when the whole condition folds to true or false (the text is then empty
// or "false"), -1 otherwise.
std::string zem_condition_substitute(std::string_view text,
                                     const std::function<int(std::string_view)>& value,
                                     int& constant);
