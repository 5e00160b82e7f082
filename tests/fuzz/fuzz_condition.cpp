// Fuzz target: the condition reader, and what the BDDs answer about it.
//
// The input is one or two condition texts, separated by the first NUL byte
// (one text is compared with itself). For each text:
// - an unreadable one says where: a position inside the text or just after
//   it, and a token;
// - a readable one reads the same once written back with the parentheses
//   its tree needs (no deeper than the text it was read from);
// - with few signals, its BDD agrees with a direct evaluation of the text
//   under every valuation, and so do satisfiability, the implication of the
//   second by the first, and the witness of a satisfiable condition.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "semantics/condition.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Conditions with more signals than this are not checked valuation by
// valuation (2^12 valuations at most).
constexpr std::size_t kMostSignals = 12;

// The text of a condition with the parentheses its tree needs: "not" binds
// tighter than "and", "and" than "or", and both are read from the left. The
// reader refuses deep nesting; a text written with a pair of parentheses per
// operation would be deeper than the one it was read from ("not not a", or a
// long chain of "and", would come back refused). Nodes come after their
// operands, so one pass builds it.
std::string written(const condition& c) {
  enum level { atom, negated, conjunction, disjunction };
  std::vector<std::string> text(c.nodes.size());
  std::vector<level> levels(c.nodes.size(), atom);
  const auto operand = [&](int k, level most) {
    return levels[k] > most ? "(" + text[k] + ")" : text[k];
  };
  for (std::size_t k = 0; k < c.nodes.size(); ++k) {
    const condition_node& n = c.nodes[k];
    if ((n.left >= 0 && static_cast<std::size_t>(n.left) >= k) ||
        (n.right >= 0 && static_cast<std::size_t>(n.right) >= k))
      zem_fuzz::echec("a node comes before its operand");
    switch (n.kind) {
      case condition_node::op::constant: text[k] = n.value ? "true" : "false"; break;
      case condition_node::op::name: text[k] = n.name; break;
      case condition_node::op::negation:
        text[k] = "not " + operand(n.left, negated);
        levels[k] = negated;
        break;
      case condition_node::op::conjunction:
        text[k] = operand(n.left, conjunction) + " and " + operand(n.right, negated);
        levels[k] = conjunction;
        break;
      case condition_node::op::disjunction:
        text[k] = operand(n.left, disjunction) + " or " + operand(n.right, conjunction);
        levels[k] = disjunction;
        break;
    }
  }
  return text[c.root];
}

// The value of the condition when exactly the names of `present` hold.
bool evaluate(const condition& c, const std::unordered_set<std::string>& present) {
  std::vector<char> v(c.nodes.size());
  for (std::size_t k = 0; k < c.nodes.size(); ++k) {
    const condition_node& n = c.nodes[k];
    switch (n.kind) {
      case condition_node::op::constant: v[k] = n.value; break;
      case condition_node::op::name: v[k] = present.count(n.name) != 0; break;
      case condition_node::op::negation: v[k] = !v[n.left]; break;
      case condition_node::op::conjunction: v[k] = v[n.left] && v[n.right]; break;
      case condition_node::op::disjunction: v[k] = v[n.left] || v[n.right]; break;
    }
  }
  return v[c.root];
}

void check_unreadable(const condition& c, std::string_view text) {
  if (c.bad_position < 1 || c.bad_position > text.size() + 1 || c.bad_token.empty())
    zem_fuzz::echec("an unreadable condition without a place: position " +
                    std::to_string(c.bad_position));
  if (c.bad_token != "end of text" &&
      text.substr(c.bad_position - 1, c.bad_token.size()) != c.bad_token)
    zem_fuzz::echec("the bad token '" + c.bad_token + "' is not at position " +
                    std::to_string(c.bad_position));
  if (c.problem(text).find(std::to_string(c.bad_position)) == std::string::npos)
    zem_fuzz::echec("the problem does not give the position");
}

// The names of a readable condition: signal names, each once.
void check_names(const condition& c) {
  std::unordered_set<std::string> seen;
  for (const std::string& n : c.names()) {
    if (!is_signal_name(n)) zem_fuzz::echec("'" + n + "' is read as a signal name");
    if (!seen.insert(n).second) zem_fuzz::echec("'" + n + "' is listed twice");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = all.find('\0');
  const std::string_view first = all.substr(0, nul);
  const std::string_view second = nul == std::string_view::npos ? first : all.substr(nul + 1);

  const condition a = read_condition(first);
  const condition b = read_condition(second);
  if (!a.readable) check_unreadable(a, first);
  if (!b.readable) check_unreadable(b, second);
  if (!a.readable || !b.readable) return 0;
  check_names(a);
  check_names(b);

  signal_space space;
  const bdd fa = space.of(a);
  const bdd fb = space.of(b);
  // Written back and read again, the same function.
  const std::string again = written(a);
  const condition a2 = read_condition(again);
  if (!a2.readable) zem_fuzz::echec("a written condition does not read back: " + again);
  if (space.of(a2) != fa) zem_fuzz::echec("a written condition reads otherwise: " + again);

  const std::vector<std::string>& names = space.names();
  if (space.satisfiable(fa)) {
    const std::vector<std::string> w = space.witness(fa);
    if (!evaluate(a, {w.begin(), w.end()})) zem_fuzz::echec("the witness does not satisfy it");
    if ((fa & space.valuation(w)) == bddfalse) zem_fuzz::echec("the witness is no valuation of it");
  }
  if (names.size() > kMostSignals) return 0;

  bool satisfiable = false;
  bool implies = true;
  for (std::size_t m = 0; m < (std::size_t{1} << names.size()); ++m) {
    std::vector<std::string> present;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (m & (std::size_t{1} << i)) present.push_back(names[i]);
    const std::unordered_set<std::string> set(present.begin(), present.end());
    const bool va = evaluate(a, set);
    const bool vb = evaluate(b, set);
    const bdd point = space.valuation(present);
    if (((fa & point) != bddfalse) != va || ((fb & point) != bddfalse) != vb)
      zem_fuzz::echec("a BDD disagrees with the text at one valuation");
    satisfiable = satisfiable || va;
    implies = implies && (!va || vb);
  }
  if (space.satisfiable(fa) != satisfiable) zem_fuzz::echec("satisfiability is wrong");
  if (space.implies(fa, fb) != implies) zem_fuzz::echec("implication is wrong");
  return 0;
}
