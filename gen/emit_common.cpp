// What the writers of C and Verilog share: conditions as expressions, the
// words of the opening comment.
#include <utility>

#include "gen/emit.h"
#include "gen/names.h"

namespace {

using op = condition_node::op;

// What an expression is written inside: decides the parentheses.
enum class context { top, disjunction, conjunction, negation };

// For every node, its value when it does not depend on the signals:
// -1 when it does, else 0 or 1. Operands come before the nodes that use
// them, so one pass does it.
std::vector<signed char> constants(const condition& c) {
  std::vector<signed char> v(c.nodes.size(), -1);
  for (std::size_t k = 0; k < c.nodes.size(); ++k) {
    const condition_node& n = c.nodes[k];
    const signed char l = n.left >= 0 ? v[static_cast<std::size_t>(n.left)] : -1;
    const signed char r = n.right >= 0 ? v[static_cast<std::size_t>(n.right)] : -1;
    switch (n.kind) {
      case op::constant: v[k] = n.value ? 1 : 0; break;
      case op::name: break;
      case op::negation: v[k] = l < 0 ? -1 : static_cast<signed char>(1 - l); break;
      case op::conjunction:
        v[k] = (l == 0 || r == 0) ? 0 : (l == 1 && r == 1) ? 1 : -1;
        break;
      case op::disjunction:
        v[k] = (l == 1 || r == 1) ? 1 : (l == 0 && r == 0) ? 0 : -1;
        break;
    }
  }
  return v;
}

class writer {
 public:
  writer(const condition& c, const std::function<std::string(const std::string&)>& name,
         std::string& out)
      : c_(c), name_(name), out_(out), value_(constants(c)) {}

  // The root's value: -1 when it depends on the signals.
  int value() const { return c_.root < 0 ? 1 : value_[static_cast<std::size_t>(c_.root)]; }

  void write(context where) {
    if (value() >= 0) {
      out_ += value() ? "1" : "0";
      return;
    }
    struct item {
      int node;  // -1: `text`
      context where;
      const char* text;
    };
    std::vector<item> todo{{c_.root, where, nullptr}};
    std::vector<int> operands, pending;
    while (!todo.empty()) {
      const item it = todo.back();
      todo.pop_back();
      if (it.node < 0) {
        out_ += it.text;
        continue;
      }
      int k = it.node;
      const condition_node* n = &c_.nodes[static_cast<std::size_t>(k)];
      if (n->kind == op::negation) {
        // A chain of negations: its parity.
        bool negated = false;
        while (n->kind == op::negation) {
          negated = !negated;
          k = n->left;
          n = &c_.nodes[static_cast<std::size_t>(k)];
        }
        if (negated) {
          // Under another negation (one reached through a chain of a single
          // operand whose others are constant), in parentheses: Verilog
          // takes no "!!".
          if (it.where == context::negation) {
            out_ += "(!";
            todo.push_back({-1, context::top, ")"});
          } else {
            out_ += '!';
          }
          todo.push_back({k, context::negation, nullptr});
        } else {
          todo.push_back({k, it.where, nullptr});
        }
        continue;
      }
      if (n->kind == op::name) {
        out_ += name_(n->name);
        continue;
      }
      // A chain of one operator: its operands that depend on the signals,
      // left to right (the others are neutral, or the chain would be
      // constant).
      const op kind = n->kind;
      operands.clear();
      pending.assign({k});
      while (!pending.empty()) {
        const int p = pending.back();
        pending.pop_back();
        if (value_[static_cast<std::size_t>(p)] >= 0) continue;
        const condition_node& q = c_.nodes[static_cast<std::size_t>(p)];
        if (q.kind == kind) {
          pending.push_back(q.right);
          pending.push_back(q.left);
        } else {
          operands.push_back(p);
        }
      }
      if (operands.size() == 1) {
        todo.push_back({operands[0], it.where, nullptr});
        continue;
      }
      const bool conj = kind == op::conjunction;
      const bool parens = it.where == context::negation ||
                          (conj ? it.where == context::disjunction : it.where == context::conjunction);
      const context inner = conj ? context::conjunction : context::disjunction;
      if (parens) {
        out_ += '(';
        todo.push_back({-1, context::top, ")"});
      }
      for (std::size_t i = operands.size(); i-- > 0;) {
        todo.push_back({operands[i], inner, nullptr});
        if (i > 0) todo.push_back({-1, context::top, conj ? " && " : " || "});
      }
    }
  }

 private:
  const condition& c_;
  const std::function<std::string(const std::string&)>& name_;
  std::string& out_;
  std::vector<signed char> value_;
};

}  // namespace

std::string gen_expression(const condition& c,
                           const std::function<std::string(const std::string&)>& name) {
  std::string out;
  writer(c, name, out).write(context::top);
  return out;
}

std::string gen_expression_any(const std::vector<const condition*>& any,
                               const std::function<std::string(const std::string&)>& name) {
  std::vector<const condition*> open;
  for (const condition* c : any) {
    std::string ignored;
    const int v = writer(*c, name, ignored).value();
    if (v == 1) return "1";
    if (v < 0) open.push_back(c);
  }
  if (open.empty()) return "0";
  if (open.size() == 1) return gen_expression(*open[0], name);
  std::string out;
  for (std::size_t i = 0; i < open.size(); ++i) {
    if (i) out += " || ";
    writer(*open[i], name, out).write(context::disjunction);
  }
  return out;
}

std::string gen_made_by(const gen_model& m, const gen_emit_options& o) {
  const auto n = [](std::size_t k, const char* what) {
    return std::to_string(k) + " " + what + (k == 1 ? "" : "s");
  };
  std::string r = "Made by " + o.tool + " (skelvo " + o.version + ") from " + gen_comment(m.file) + ", ";
  r += m.flattened ? "a hierarchy of " + n(m.files, "file") + " flattened completely"
                   : std::string("a flat automaton taken as it is");
  r += ": " + n(m.states.size(), "state") + ", " + n(m.transitions.size(), "transition") + ", " +
       n(m.signals.size(), "signal") + ", " + n(m.actions.size(), "action text") + ". ";
  r += "A comment beside each state and transition says where it came from in the model. "
       "Make it again from the model rather than edit it.";
  return r;
}
