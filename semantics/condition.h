// Transition conditions: the condition text read as a Boolean expression over
// signal names, and its BDD.
//
//   expr   := term { "or" term }
//   term   := factor { "and" factor }
//   factor := "not" factor | "(" [ expr ] ")" | NAME | "true" | "false"
//
// A NAME is a word of letters, digits and '_' other than the lower-case
// keywords; it holds when that signal is present. An empty text and "()" are
// true. Space, tab, carriage return and line feed separate tokens.
#pragma once

#include <bdd.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct condition_node {
  enum class op { constant, name, negation, conjunction, disjunction };
  op kind = op::constant;
  bool value = true;  // constant
  std::string name;   // name
  int left = -1;      // negation, conjunction, disjunction
  int right = -1;     // conjunction, disjunction
};

// A condition as read. An unreadable one keeps where reading stopped.
struct condition {
  bool readable = true;
  std::size_t bad_position = 0;  // 1-based byte position of the first bad token
  std::string bad_token;         // that token, or "end of text"
  std::vector<condition_node> nodes;
  int root = -1;

  // The signal names it reads, in order of first appearance.
  std::vector<std::string> names() const;
  // "unreadable condition "TEXT": bad token 'X' at position N".
  std::string problem(std::string_view text) const;
};

condition read_condition(std::string_view text);

// The BDD library reported a failure (it ran out of memory, mostly): nothing
// computed since can be trusted. The semantics functions throw it; a tool
// reports it as a job it could not do.
struct bdd_library_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Throws bdd_library_error when the BDD library failed since the last call.
void check_bdd_library();

// True when `word` is a signal name (a word that is not a keyword).
bool is_signal_name(std::string_view word);

// The signals a set of conditions ranges over, each a BDD variable.
//
// BuDDy keeps one node table per process; it is set up on first use, quietly
// (no garbage-collection messages), and every space takes fresh variables
// from it, so that several spaces may live side by side.
class signal_space {
 public:
  // The variable of `name`, added when new.
  int variable(const std::string& name);
  // -1 when `name` is not one of the signals.
  int find(const std::string& name) const;
  const std::vector<std::string>& names() const { return names_; }

  // The condition's BDD (its names are added). Precondition: readable.
  bdd of(const condition& c);
  // The single valuation where exactly `present` (those of them that are
  // signals of the space) hold.
  bdd valuation(const std::vector<std::string>& present) const;

  static bool satisfiable(const bdd& f) { return f != bddfalse; }
  static bool implies(const bdd& a, const bdd& b) { return (a & !b) == bddfalse; }
  // The signals present in one valuation satisfying f (those left open by
  // the BDD absent), in the space's order. Precondition: satisfiable.
  std::vector<std::string> witness(const bdd& f) const;

 private:
  bdd build(const condition& c, int node);

  std::vector<std::string> names_;
  std::vector<int> vars_;  // BuDDy variable of names_[i]
  std::unordered_map<std::string, int> index_;
  std::unordered_map<int, int> by_var_;  // BuDDy variable -> index in names_
};
