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

// A condition as read. An unreadable one keeps where reading stopped. The
// nodes come after their operands, the root last: a condition of any length
// is evaluated in one pass over them, without recursion.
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

// True when `word` is a signal name (a word that is not a keyword).
bool is_signal_name(std::string_view word);

// The signals a set of conditions ranges over, each a BDD variable.
//
// BuDDy keeps one node table per process; it is set up on first use, quietly
// (no garbage-collection messages). Several spaces may live side by side: each
// takes variables no other living space holds, and gives them back when it
// ends, so that a process making one space after another (a fuzzer, a server)
// does not grow BuDDy's variable table without end. A BDD made in a space
// must not outlive it.
class signal_space {
 public:
  signal_space() = default;
  ~signal_space();
  signal_space(const signal_space&) = delete;
  signal_space& operator=(const signal_space&) = delete;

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
  std::vector<std::string> names_;
  std::vector<int> vars_;  // BuDDy variable of names_[i]
  std::unordered_map<std::string, int> index_;
  std::unordered_map<int, int> by_var_;  // BuDDy variable -> index in names_
};
