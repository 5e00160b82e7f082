#include "semantics/condition.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <unordered_set>

namespace {

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr std::string_view kKeywords[] = {"and", "or", "not", "true", "false"};

// Deeper nesting than this is refused rather than risking the stack.
constexpr int kMaxDepth = 500;

class condition_reader {
 public:
  condition_reader(std::string_view text, condition& c) : text_(text), c_(c) { next(); }

  void read() {
    if (tok_.empty() && at_end_) {
      c_.root = constant(true);
      return;
    }
    c_.root = expr(0);
    if (c_.readable && !at_end_) fail();
  }

 private:
  // The next token: "(" , ")", a word, the end, or a bad byte run.
  void next() {
    bad_ = false;
    word_ = false;
    while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
    start_ = pos_;
    if (pos_ >= text_.size()) {
      at_end_ = true;
      tok_.clear();
      return;
    }
    const char c = text_[pos_];
    if (c == '(' || c == ')') {
      tok_ = std::string(1, c);
      ++pos_;
      word_ = false;
      return;
    }
    if (is_word_byte(c)) {
      std::size_t e = pos_;
      while (e < text_.size() && is_word_byte(text_[e])) ++e;
      tok_ = std::string(text_.substr(pos_, e - pos_));
      pos_ = e;
      word_ = true;
      return;
    }
    // Anything else cannot be read: the token is the run up to a blank.
    std::size_t e = pos_;
    while (e < text_.size() && !is_blank(text_[e]) && text_[e] != '(' && text_[e] != ')') ++e;
    tok_ = std::string(text_.substr(pos_, e - pos_));
    pos_ = e;
    word_ = false;
    bad_ = true;
  }

  void fail() {
    if (!c_.readable) return;
    c_.readable = false;
    c_.bad_position = start_ + 1;
    c_.bad_token = at_end_ ? "end of text" : tok_;
  }

  bool is(std::string_view t) const { return !at_end_ && !bad_ && tok_ == t; }

  int add(condition_node n) {
    c_.nodes.push_back(std::move(n));
    return static_cast<int>(c_.nodes.size()) - 1;
  }
  int constant(bool v) {
    condition_node n;
    n.value = v;
    return add(std::move(n));
  }
  int binary(condition_node::op k, int l, int r) {
    condition_node n;
    n.kind = k;
    n.left = l;
    n.right = r;
    return add(std::move(n));
  }

  int expr(int depth) {
    int l = term(depth);
    while (c_.readable && is("or")) {
      next();
      l = binary(condition_node::op::disjunction, l, term(depth));
    }
    return l;
  }
  int term(int depth) {
    int l = factor(depth);
    while (c_.readable && is("and")) {
      next();
      l = binary(condition_node::op::conjunction, l, factor(depth));
    }
    return l;
  }
  int factor(int depth) {
    if (!c_.readable) return -1;
    if (depth > kMaxDepth) {
      fail();
      return -1;
    }
    if (is("not")) {
      next();
      condition_node n;
      n.kind = condition_node::op::negation;
      n.left = factor(depth + 1);
      return add(std::move(n));
    }
    if (is("(")) {
      next();
      if (is(")")) {
        next();
        return constant(true);
      }
      const int e = expr(depth + 1);
      if (!c_.readable) return -1;
      if (!is(")")) {
        fail();
        return -1;
      }
      next();
      return e;
    }
    if (is("true") || is("false")) {
      const bool v = tok_ == "true";
      next();
      return constant(v);
    }
    if (!at_end_ && !bad_ && word_ && is_signal_name(tok_)) {
      condition_node n;
      n.kind = condition_node::op::name;
      n.name = tok_;
      next();
      return add(std::move(n));
    }
    fail();
    return -1;
  }

  std::string_view text_;
  condition& c_;
  std::size_t pos_ = 0;
  std::size_t start_ = 0;
  std::string tok_;
  bool at_end_ = false;
  bool word_ = false;
  bool bad_ = false;
};

void quiet_gc(int, bddGbcStat*) {}

// BuDDy calls this and goes on, giving back a meaningless result: the
// failure is kept, and check_bdd_library() turns it into an exception of our
// own, outside BuDDy's frames.
thread_local int g_bdd_failure = 0;
void bdd_failure(int code) {
  if (g_bdd_failure == 0) g_bdd_failure = code;
}

// BuDDy's node table, set up once per process.
void ensure_bdd_library() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  bdd_init(1 << 18, 1 << 15);
  bdd_setmaxnodenum(kMaxBddNodes);
  bdd_gbc_hook(quiet_gc);
  bdd_error_hook(bdd_failure);
  bdd_setmaxincrease(1 << 22);
  bdd_setcacheratio(16);
  bdd_autoreorder(BDD_REORDER_NONE);
}

// The BuDDy variables that no living space holds. A space takes, for each new
// name, the lowest free variable above the ones it already has (so that its
// variables keep the order in which its names came), or a new one.
struct variable_pool {
  std::set<int> free;

  int take(int above) {
    auto it = free.upper_bound(above);
    if (it != free.end()) {
      const int v = *it;
      free.erase(it);
      return v;
    }
    // BuDDy clears its caches whenever variables are added: add many at once.
    const int v = bdd_varnum();
    const int more = std::max(64, v / 2);
    bdd_extvarnum(more);
    for (int extra = v + 1; extra < v + more; ++extra) free.insert(free.end(), extra);
    return v;
  }
};

variable_pool& pool() {
  static variable_pool p;
  return p;
}

}  // namespace

void check_bdd_library() {
  if (g_bdd_failure == 0) return;
  const int code = g_bdd_failure;
  g_bdd_failure = 0;
  throw bdd_library_error(std::string("the BDD library failed: ") + bdd_errstring(code));
}

bool is_signal_name(std::string_view word) {
  if (word.empty()) return false;
  for (char c : word)
    if (!is_word_byte(c)) return false;
  for (std::string_view k : kKeywords)
    if (word == k) return false;
  return true;
}

condition read_condition(std::string_view text) {
  condition c;
  condition_reader(text, c).read();
  if (!c.readable) {
    c.nodes.clear();
    c.root = -1;
  }
  return c;
}

std::vector<std::string> condition::names() const {
  std::vector<std::string> r;
  std::unordered_set<std::string_view> seen;
  for (const condition_node& n : nodes)
    if (n.kind == condition_node::op::name && seen.insert(n.name).second) r.push_back(n.name);
  return r;
}

std::string condition::problem(std::string_view text) const {
  // A text of a hundred thousand tokens is not repeated whole in a message.
  constexpr std::size_t kShown = 200;
  const std::string shown =
      text.size() <= kShown ? std::string(text) : std::string(text.substr(0, kShown)) + "...";
  if (!refusal.empty()) return "condition \"" + shown + "\": " + refusal;
  std::string token = bad_token == "end of text" ? bad_token : "'" + bad_token + "'";
  if (token.size() > kShown) token = token.substr(0, kShown) + "...'";
  return "unreadable condition \"" + shown + "\": " + token + " at position " +
         std::to_string(bad_position);
}

signal_space::~signal_space() {
  for (int v : vars_) pool().free.insert(v);
  for (int v : hidden_) pool().free.insert(v);
}

int signal_space::hidden_variable() {
  ensure_bdd_library();
  const int last = std::max(vars_.empty() ? -1 : vars_.back(), hidden_.empty() ? -1 : hidden_.back());
  const int var = pool().take(last);
  check_bdd_library();
  hidden_.push_back(var);
  return var;
}

int signal_space::variable(const std::string& name) {
  if (auto it = index_.find(name); it != index_.end()) return it->second;
  ensure_bdd_library();
  const int var = pool().take(vars_.empty() ? -1 : vars_.back());
  check_bdd_library();
  const int i = static_cast<int>(names_.size());
  names_.push_back(name);
  vars_.push_back(var);
  index_.emplace(name, i);
  by_var_.emplace(var, i);
  return i;
}

int signal_space::find(const std::string& name) const {
  auto it = index_.find(name);
  return it == index_.end() ? -1 : it->second;
}

bool signal_space::fits(const condition& c) const {
  std::size_t added = 0;
  std::unordered_set<std::string_view> seen;
  for (const condition_node& n : c.nodes)
    if (n.kind == condition_node::op::name && !index_.count(n.name) && seen.insert(n.name).second)
      ++added;
  return names_.size() + added <= kMaxSignals;
}

bdd signal_space::guard(condition& c) {
  if (!c.readable) return bddfalse;
  if (!fits(c)) {
    c.readable = false;
    c.refusal = "more than " + std::to_string(kMaxSignals) +
                " signals in all: the conditions cannot be told apart";
    return bddfalse;
  }
  return of(c);
}

bdd signal_space::of(const condition& c) {
  ensure_bdd_library();
  // Operands come first: one pass, whatever the depth of the tree (a chain of
  // a hundred thousand "and" is as deep as it is long). A chain of one
  // operator is combined two by two, a balanced tree of operations: from left
  // to right, every step would copy the whole BDD built so far.
  const std::size_t n = c.nodes.size();
  std::vector<char> in_chain(n, 0);  // the left operand of the same operator
  for (std::size_t k = 0; k < n; ++k) {
    const condition_node& x = c.nodes[k];
    if ((x.kind == condition_node::op::conjunction || x.kind == condition_node::op::disjunction) &&
        c.nodes[x.left].kind == x.kind)
      in_chain[x.left] = 1;
  }
  std::vector<bdd> value(n);
  std::vector<bdd> operands;
  for (std::size_t k = 0; k < n && static_cast<int>(k) <= c.root; ++k) {
    const condition_node& x = c.nodes[k];
    switch (x.kind) {
      case condition_node::op::constant: value[k] = x.value ? bddtrue : bddfalse; break;
      case condition_node::op::name: value[k] = bdd_ithvar(vars_[variable(x.name)]); break;
      case condition_node::op::negation:
        value[k] = !value[x.left];
        value[x.left] = bdd();
        break;
      case condition_node::op::conjunction:
      case condition_node::op::disjunction: {
        if (in_chain[k]) break;  // its operands go to the end of its chain
        operands.clear();
        int link = static_cast<int>(k);
        while (true) {
          const condition_node& y = c.nodes[link];
          operands.push_back(value[y.right]);
          value[y.right] = bdd();
          if (!in_chain[y.left]) {
            operands.push_back(value[y.left]);
            value[y.left] = bdd();
            break;
          }
          link = y.left;
        }
        const bool conjunction = x.kind == condition_node::op::conjunction;
        for (std::size_t width = 1; width < operands.size(); width *= 2)
          for (std::size_t i = 0; i + width < operands.size(); i += 2 * width) {
            operands[i] = conjunction ? operands[i] & operands[i + width]
                                      : operands[i] | operands[i + width];
            operands[i + width] = bdd();
          }
        value[k] = operands.front();
        break;
      }
    }
  }
  check_bdd_library();
  return c.root >= 0 ? value[c.root] : bddtrue;
}

bdd signal_space::valuation(const std::vector<std::string>& present) const {
  ensure_bdd_library();
  std::vector<char> on(names_.size(), 0);
  for (const std::string& p : present)
    if (int i = find(p); i >= 0) on[i] = 1;
  // From the last variable up: each step adds one node above the others
  // (the space's variables are in increasing order).
  bdd v = bddtrue;
  for (std::size_t i = names_.size(); i-- > 0;)
    v = (on[i] ? bdd_ithvar(vars_[i]) : bdd_nithvar(vars_[i])) & v;
  check_bdd_library();
  return v;
}

std::vector<std::string> signal_space::witness(const bdd& f) const {
  std::vector<char> on(names_.size(), 0);
  bdd cube = bdd_satone(f);
  while (cube != bddtrue && cube != bddfalse) {
    const int var = bdd_var(cube);
    const bdd hi = bdd_high(cube);
    auto it = by_var_.find(var);
    if (hi != bddfalse) {
      if (it != by_var_.end()) on[it->second] = 1;
      cube = hi;
    } else {
      cube = bdd_low(cube);
    }
  }
  std::vector<std::string> r;
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (on[i]) r.push_back(names_[i]);
  return r;
}
