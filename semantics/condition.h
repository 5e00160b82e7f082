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

// A condition as read. An unreadable one keeps where reading stopped. The
// nodes come after their operands, the root last: a condition of any length
// is evaluated in one pass over them, without recursion.
struct condition {
  bool readable = true;
  std::size_t bad_position = 0;  // 1-based byte position of the first bad token
  std::string bad_token;         // that token, or "end of text"
  // Set when a readable text cannot be used all the same (it brings more
  // signals than can be told apart); the condition is then unreadable.
  std::string refusal;
  std::vector<condition_node> nodes;
  int root = -1;

  // The signal names it reads, in order of first appearance.
  std::vector<std::string> names() const;
  // "unreadable condition "TEXT": 'X' at position N" (a long text cut short),
  // or "condition "TEXT": <refusal>".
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
// A space holds at most kMaxSignals signals: BuDDy's operations recurse once
// per variable of a BDD, so that more would risk the stack; the conditions
// that would bring more are refused (see guard()). BuDDy's node table is
// bounded too (kMaxBddNodes): a condition whose BDD would not fit is a
// bdd_library_error rather than every byte of memory taken.
//
// BuDDy keeps one node table per process; it is set up on first use, quietly
// (no garbage-collection messages). Several spaces may live side by side: each
// takes variables no other living space holds, and gives them back when it
// ends, so that a process making one space after another (a fuzzer, a server)
// does not grow BuDDy's variable table without end. A BDD made in a space
// must not outlive it.
inline constexpr std::size_t kMaxSignals = 10000;
inline constexpr int kMaxBddNodes = 1 << 25;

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

  // The condition's BDD (its names are added). Precondition: readable, and
  // fits(c).
  bdd of(const condition& c);
  // Whether the condition's names leave the space within kMaxSignals.
  bool fits(const condition& c) const;
  // The condition's BDD when it is readable and fits; otherwise bddfalse, and
  // a readable condition that does not fit is made unreadable (its refusal
  // says why).
  bdd guard(condition& c);
  // The single valuation where exactly `present` (those of them that are
  // signals of the space) hold.
  bdd valuation(const std::vector<std::string>& present) const;

  // A BuDDy variable that stands for no name (the local signal of one
  // instance of an automaton, say): no valuation or witness mentions it. It
  // is given back with the space.
  int hidden_variable();
  // The BuDDy variable of signal `index` (as variable() and find() give it).
  int bdd_variable(int index) const { return vars_[index]; }

  static bool satisfiable(const bdd& f) { return f != bddfalse; }
  static bool implies(const bdd& a, const bdd& b) { return (a & !b) == bddfalse; }
  // The signals present in one valuation satisfying f (those left open by
  // the BDD absent), in the space's order. Precondition: satisfiable.
  std::vector<std::string> witness(const bdd& f) const;

 private:
  std::vector<std::string> names_;
  std::vector<int> vars_;  // BuDDy variable of names_[i]
  std::vector<int> hidden_;
  std::unordered_map<std::string, int> index_;
  std::unordered_map<int, int> by_var_;  // BuDDy variable -> index in names_
};
