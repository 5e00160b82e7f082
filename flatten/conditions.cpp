/*
 * Turns condition texts into shared, reduced ordered binary decision diagrams so that conditions
 * can be combined, restricted and evaluated, and also rewrites condition texts directly. A set is
 * an index into nodes_, and node_of keeps every (variable, low, high) triple unique and drops
 * nodes whose two branches agree, so two diagrams of the same boolean function share one index.
 * Texts are split into tokens, read by a depth-limited recursive descent and cached by their exact
 * text; conj and neg memoise their results, and "or" is built from them. The writing helpers add
 * parentheses only where a part would not stand alone, and zem_condition_substitute folds known
 * signal values into a text without building any diagram.
 */
#include "flatten/conditions.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace {

// Puts a in the high 32 bits and b in the low ones; going through uint32 first stops a negative b
// from sign-extending over a. conj orders its pair before keying, so (a, b) and (b, a) share one
// cache entry.
std::uint64_t pair_key(int a, int b) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
         static_cast<std::uint32_t>(b);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Digits and '_' count as letters, so "x1", "_a" and even "12" each read as one word.
bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The tokens of a condition: words, "(" and ")"; false when some other
// character stands in it.
bool split_tokens(std::string_view text, std::vector<std::string_view>& tokens) {
  // The tokens are views into text and live only as long as it does. For example, "not(a and b1)"
  // gives not, (, a, and, b1, ). A character such as '&' stops the split with false, leaving the
  // tokens found before it in place.
  std::size_t k = 0;
  while (k < text.size()) {
    const char c = text[k];
    if (is_space(c)) {
      ++k;
    } else if (c == '(' || c == ')') {
      tokens.push_back(text.substr(k, 1));
      ++k;
    } else if (is_letter(c)) {
      std::size_t past = k;
      while (past < text.size() && is_letter(text[past])) ++past;
      tokens.push_back(text.substr(k, past - k));
      k = past;
    } else {
      return false;
    }
  }
  return true;
}

// The five reserved words, which are never taken as variable names.
bool keyword(std::string_view w) {
  return w == "and" || w == "or" || w == "not" || w == "true" || w == "false";
}

// Deeper than this, a condition is taken as unknown rather than read by a
// recursion that could exhaust the stack.
constexpr int kMaxDepth = 1000;

}  // namespace

zem_condition_sets::zem_condition_sets() {
  // Indices 0 and 1 are the two terminals, with variable -1 and branches pointing back at
  // themselves, so every walk stops on reaching them.
  nodes_.push_back({-1, 0, 0});  // none
  nodes_.push_back({-1, 1, 1});  // all
}

zem_condition_sets::set zem_condition_sets::node_of(int var, set low, set high) {
  // Reduction: a test whose two outcomes agree is dropped, which keeps the diagrams canonical.
  if (low == high) return low;
  auto [it, is_new] =
      unique_.try_emplace(node_key{var, low, high}, static_cast<int>(nodes_.size()));
  if (is_new) nodes_.push_back({var, low, high});
  return it->second;
}

int zem_condition_sets::variable(const std::string& name) {
  // Indices follow first appearance, and this order is the variable order of the diagrams. names_
  // is kept parallel to it, so names_[v] is the name of variable v.
  auto [it, is_new] = variables_.try_emplace(name, static_cast<int>(variables_.size()));
  if (is_new) names_.push_back(name);
  return it->second;
}

// values is indexed by variable: 0 fixes it false, 1 fixes it true, and any other value or an
// index past the end leaves it free. For example, restricting "a and b" with a = 1 gives the set
// of "b". The memo is local to the call because shared sub-diagrams would otherwise be rebuilt
// once per path.
zem_condition_sets::set zem_condition_sets::restrict(set a, const std::vector<signed char>& values) {
  std::unordered_map<int, set> memo;
  auto go = [&](auto& self, set x) -> set {
    if (x == none || x == all) return x;
    if (auto it = memo.find(x); it != memo.end()) return it->second;
    const node n = nodes_[static_cast<std::size_t>(x)];
    const std::size_t v = static_cast<std::size_t>(n.var);
    set r;
    if (v < values.size() && values[v] == 0)
      r = self(self, n.low);
    else if (v < values.size() && values[v] == 1)
      r = self(self, n.high);
    else
      r = node_of(n.var, self(self, n.low), self(self, n.high));
    memo.emplace(x, r);
    return r;
  };
  return go(go, a);
}

// Walks the nodes depth first with an explicit stack, visiting each shared node once, and returns
// the distinct variables tested, sorted.
std::vector<int> zem_condition_sets::support(set a) const {
  std::vector<int> r;
  std::unordered_set<int> seen;
  std::vector<set> stack{a};
  while (!stack.empty()) {
    const set x = stack.back();
    stack.pop_back();
    if (x == none || x == all || !seen.insert(x).second) continue;
    const node n = nodes_[static_cast<std::size_t>(x)];
    r.push_back(n.var);
    stack.push_back(n.low);
    stack.push_back(n.high);
  }
  std::sort(r.begin(), r.end());
  r.erase(std::unique(r.begin(), r.end()), r.end());
  return r;
}

bool zem_condition_sets::holds(set a, const std::vector<signed char>& values) const {
  // A variable is taken as true only where values holds 1 for it; a missing one counts as false.
  while (a != none && a != all) {
    const node n = nodes_[static_cast<std::size_t>(a)];
    const std::size_t v = static_cast<std::size_t>(n.var);
    a = v < values.size() && values[v] == 1 ? n.high : n.low;
  }
  return a == all;
}

// Because the diagram is reduced, any branch other than none leads to all, so the path found ends
// on all. Both none and all give an empty list, so none has to be tested first. Variables left out
// of the result may take either value.
std::vector<std::pair<int, bool>> zem_condition_sets::witness(set a) const {
  std::vector<std::pair<int, bool>> r;
  while (a != none && a != all) {
    const node n = nodes_[static_cast<std::size_t>(a)];
    // The low branch first: an instant with fewer signals present.
    if (n.low != none) {
      r.emplace_back(n.var, false);
      a = n.low;
    } else {
      r.emplace_back(n.var, true);
      a = n.high;
    }
  }
  return r;
}

zem_condition_sets::set zem_condition_sets::conj(set a, set b) {
  // The terminal cases come first; after the swap, a is the smaller index, which makes the cache
  // key order-free.
  if (a == none || b == none) return none;
  if (a == all) return b;
  if (b == all || a == b) return a;
  if (a > b) std::swap(a, b);
  const std::uint64_t key = pair_key(a, b);
  if (auto it = cache_conj_.find(key); it != cache_conj_.end()) return it->second;
  const node node_a = nodes_[static_cast<std::size_t>(a)];
  const node node_b = nodes_[static_cast<std::size_t>(b)];
  set r;
  // The smaller variable index goes nearer the root, and a side that does not test it is passed
  // down unchanged to both branches.
  if (node_a.var == node_b.var)
    r = node_of(node_a.var, conj(node_a.low, node_b.low), conj(node_a.high, node_b.high));
  else if (node_a.var < node_b.var)
    r = node_of(node_a.var, conj(node_a.low, b), conj(node_a.high, b));
  else
    r = node_of(node_b.var, conj(a, node_b.low), conj(a, node_b.high));
  cache_conj_.emplace(key, r);
  return r;
}

zem_condition_sets::set zem_condition_sets::neg(set a) {
  // The negation swaps the two terminals at the leaves and keeps every test, so the cache is keyed
  // by the node alone.
  if (a == none) return all;
  if (a == all) return none;
  if (auto it = cache_neg_.find(a); it != cache_neg_.end()) return it->second;
  const node n = nodes_[static_cast<std::size_t>(a)];
  const set r = node_of(n.var, neg(n.low), neg(n.high));
  cache_neg_.emplace(a, r);
  return r;
}

zem_condition_sets::set zem_condition_sets::of(std::string_view text) {
  const std::string key(text);
  // The cache is keyed by the exact text, so "a and b" and "a  and  b" are each read once, yet
  // both give the same set.
  if (auto it = texts_.find(key); it != texts_.end()) return it->second;
  const set r = read(text);
  texts_.emplace(key, r);
  return r;
}

// From loosest to tightest the grammar is "or", then "and", then "not", then a word, true, false
// or a group; "()" reads as all. The depth p grows only through "not" and parentheses, and passing
// kMaxDepth marks the text unreadable.
zem_condition_sets::set zem_condition_sets::read(std::string_view text) {
  std::vector<std::string_view> tokens;
  bool readable = split_tokens(text, tokens);
  std::size_t k = 0;
  // The recursive descent; `readable` falls at the first fault.
  auto expr = [&](auto& self_expr, int depth) -> set {
    auto factor = [&](auto& self_factor, int p) -> set {
      if (p > kMaxDepth || k >= tokens.size()) {
        readable = false;
        return none;
      }
      const std::string_view j = tokens[k++];
      if (j == "not") return neg(self_factor(self_factor, p + 1));
      if (j == "(") {
        if (k < tokens.size() && tokens[k] == ")") {
          ++k;
          return all;
        }
        const set r = self_expr(self_expr, p + 1);
        if (k >= tokens.size() || tokens[k] != ")") {
          readable = false;
          return none;
        }
        ++k;
        return r;
      }
      if (j == "true") return all;
      if (j == "false") return none;
      if (j == ")" || keyword(j)) {
        readable = false;
        return none;
      }
      const int v = variable(std::string(j));
      return node_of(v, none, all);
    };
    auto term = [&]() -> set {
      set r = factor(factor, depth);
      while (readable && k < tokens.size() && tokens[k] == "and") {
        ++k;
        r = conj(r, factor(factor, depth));
      }
      return r;
    };
    set r = term();
    while (readable && k < tokens.size() && tokens[k] == "or") {
      ++k;
      // A or B is built as not (not A and not B), since only conj and neg exist.
      r = neg(conj(neg(r), neg(term())));
    }
    return r;
  };
  set r = all;
  // A text with no tokens is all, the condition that always holds.
  if (readable && !tokens.empty()) r = expr(expr, 0);
  if (readable && k != tokens.size()) readable = false;
  if (readable) return r;
  // Unknown: a variable no name can take.
  return node_of(variable("\n" + std::to_string(opaque_++)), none, all);
}

// ---------------------------------------------------------------------------
// Writing

namespace {
std::string_view without_spaces(std::string_view t) {
  while (!t.empty() && is_space(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_space(t.back())) t.remove_suffix(1);
  return t;
}
}  // namespace

// True for a single word or for one group that spans the whole text. "((a or b))" qualifies, but
// "(a) and (b)" does not, because its first parenthesis closes at index 2. Keywords also pass as
// words here.
bool zem_condition_atomic(std::string_view text) {
  text = without_spaces(text);
  if (text.empty()) return false;
  bool word = true;
  for (char c : text) word = word && is_letter(c);
  if (word) return true;
  if (text.front() != '(' || text.back() != ')') return false;
  // One group: the first parenthesis closes at the end.
  int depth = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '(') ++depth;
    if (text[k] == ')' && --depth == 0) return k + 1 == text.size();
  }
  return false;
}

// True when the text has no "or" outside parentheses and its parentheses balance. "a and (b or c)"
// qualifies and "a or b" does not. A text that cannot be split returns false, so it gets
// parenthesised.
bool zem_condition_conjunct(std::string_view text) {
  std::vector<std::string_view> tokens;
  if (!split_tokens(text, tokens)) return false;
  int depth = 0;
  for (std::string_view j : tokens) {
    if (j == "(") ++depth;
    if (j == ")") --depth;
    if (depth < 0) return false;
    if (depth == 0 && j == "or") return false;
  }
  return depth == 0;
}

std::string zem_condition_not(std::string_view text) {
  text = without_spaces(text);
  // "a" gives "not a"; "a and b" and the keyword "true" are wrapped, giving "not (a and b)" and
  // "not (true)".
  if (zem_condition_atomic(text) && !keyword(text)) return "not " + std::string(text);
  return "not (" + std::string(text) + ")";
}

// Blank parts are skipped, so an all-blank list gives an empty text. {"a or b", "c"} gives "(a or
// b) and c".
std::string zem_condition_and(const std::vector<std::string>& parts) {
  std::string r;
  for (const std::string& p : parts) {
    const std::string_view t = without_spaces(p);
    if (t.empty()) continue;
    if (!r.empty()) r += " and ";
    if (zem_condition_conjunct(t))
      r += t;
    else
      r += "(" + std::string(t) + ")";
  }
  return r;
}

// ---------------------------------------------------------------------------
// Substitution

namespace {

// A condition being rewritten: a constant, or a text and how tightly it
// binds (0 a name or a group, 1 "not ...", 2 an "and", 3 an "or").
struct piece {
  // -1 means the piece is a text; 0 or 1 mean it folded to false or true.
  int constant_value = -1;
  std::string text;
  int level = 0;
};

piece constant_value(bool v) { return {v ? 1 : 0, {}, 0}; }

std::string operand(const piece& m, int up_to) {
  // up_to is the loosest level the place accepts (1 under "not", 2 in an "and", 3 in an "or"), so
  // an "or" piece inside an "and" gets parentheses.
  return m.level > up_to ? "(" + m.text + ")" : m.text;
}

}  // namespace

// value returns -1 for an unknown word and 0 or 1 otherwise. When the text cannot be split, has no
// known word or does not parse, it comes back unchanged with constant -1. A text that folds to
// true comes back empty with constant 1, and one that folds to false comes back as "false" with
// constant 0.
std::string zem_condition_substitute(std::string_view text,
                                     const std::function<int(std::string_view)>& value,
                                     int& constant) {
  constant = -1;
  std::vector<std::string_view> tokens;
  if (!split_tokens(text, tokens)) return std::string(text);
  bool touched = false;
  for (std::string_view j : tokens)
    if (j != "(" && j != ")" && !keyword(j) && value(j) != -1) touched = true;
  if (!touched) return std::string(text);
  std::size_t k = 0;
  bool readable = true;
  auto expr = [&](auto& self_expr, int depth) -> piece {
    auto factor = [&](auto& self_factor, int p) -> piece {
      if (p > kMaxDepth || k >= tokens.size()) {
        readable = false;
        return {};
      }
      const std::string_view j = tokens[k++];
      if (j == "not") {
        piece m = self_factor(self_factor, p + 1);
        if (m.constant_value != -1) return constant_value(m.constant_value == 0);
        return {-1, "not " + operand(m, 1), 1};
      }
      if (j == "(") {
        if (k < tokens.size() && tokens[k] == ")") {
          ++k;
          return constant_value(true);
        }
        piece m = self_expr(self_expr, p + 1);
        if (k >= tokens.size() || tokens[k] != ")") {
          readable = false;
          return {};
        }
        ++k;
        // A group around a name or another group loses its parentheses, so "((a))" becomes "a".
        if (m.constant_value != -1 || m.level == 0) return m;
        return {-1, "(" + m.text + ")", 0};
      }
      if (j == "true") return constant_value(true);
      if (j == "false") return constant_value(false);
      if (j == ")" || keyword(j)) {
        readable = false;
        return {};
      }
      const int v = value(j);
      if (v != -1) return constant_value(v != 0);
      return {-1, std::string(j), 0};
    };
    auto term = [&]() -> piece {
      piece r = factor(factor, depth);
      while (readable && k < tokens.size() && tokens[k] == "and") {
        ++k;
        piece m = factor(factor, depth);
        // false absorbs the conjunction and true is dropped from it: with b known true, "a and b"
        // gives "a".
        if (r.constant_value == 0 || m.constant_value == 0) {
          r = constant_value(false);
        } else if (r.constant_value == 1) {
          r = m;
        } else if (m.constant_value != 1) {
          r = {-1, operand(r, 2) + " and " + operand(m, 2), 2};
        }
      }
      return r;
    };
    piece r = term();
    while (readable && k < tokens.size() && tokens[k] == "or") {
      ++k;
      piece m = term();
      // The dual of the "and" folding: with b known false, "a or b" gives "a", and with b known
      // true the whole text folds to true.
      if (r.constant_value == 1 || m.constant_value == 1) {
        r = constant_value(true);
      } else if (r.constant_value == 0) {
        r = m;
      } else if (m.constant_value != 0) {
        r = {-1, operand(r, 3) + " or " + operand(m, 3), 3};
      }
    }
    return r;
  };
  piece r = expr(expr, 0);
  if (!readable || k != tokens.size()) return std::string(text);
  constant = r.constant_value;
  if (r.constant_value == 1) return {};
  if (r.constant_value == 0) return "false";
  return r.text;
}
