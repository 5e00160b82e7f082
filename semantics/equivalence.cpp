#include "semantics/equivalence.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <unordered_map>

#include "semantics/reaction.h"

namespace {

std::string seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", s);
  return buf;
}

// A set of configurations of one side, given a number once.
class set_table {
 public:
  int id(std::vector<int> set) {
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    auto [it, added] = index_.emplace(set, static_cast<int>(sets_.size()));
    if (added) sets_.push_back(std::move(set));
    return it->second;
  }
  const std::vector<int>& set(int id) const { return sets_[id]; }

 private:
  std::vector<std::vector<int>> sets_;
  std::map<std::vector<int>, int> index_;
};

// What a causality error shows in place of outputs: no text has number -1.
const output_multiset& causality_error() {
  static const output_multiset e{-1};
  return e;
}

const output_multiset& observed(const machine::outcome& o) {
  return o.causality ? causality_error() : o.outputs;
}

struct pair_record {
  int left = 0;
  int right = 0;
  int parent = -1;
  std::size_t depth = 0;
  std::vector<std::string> signals;  // the instant that led here
  output_multiset outputs;           // what both sides performed in it
};

// One cell of the instants of a pair: the outcomes possible in all of it.
struct cell {
  bdd instants;
  std::vector<int> guards;  // indices of the distinct guards that hold in it
};

class explorer {
 public:
  explorer(const zem_hierarchy& l, const zem_hierarchy& r, const equiv_limits& limits)
      : begin_(std::chrono::steady_clock::now()), left_(l, ctx_), right_(r, ctx_), limits_(limits) {}

  equiv_result run() {
    result_.signals = ctx_.signals.names().size();
    machine::start ls = left_.enter();
    machine::start rs = right_.enter();
    if (!ls.enterable || !rs.enterable) {
      if (ls.enterable != rs.enterable) {
        result_.outcome = equiv_result::verdict::different;
        result_.reason = (ls.enterable ? "the right side " : "the left side ") +
                         std::string("cannot be entered: ") + (ls.enterable ? rs.fault : ls.fault);
        equiv_instant start;
        if (ls.enterable) start.left.push_back(left_.texts(ls.outputs));
        if (rs.enterable) start.right.push_back(right_.texts(rs.outputs));
        result_.counterexample.push_back(std::move(start));
      } else {
        result_.reason = "neither side can be entered";
      }
      return finish();
    }
    if (!ls.fault.empty() || !rs.fault.empty()) {
      result_.outcome = equiv_result::verdict::undecided;
      result_.reason = "at the start: " + (ls.fault.empty() ? rs.fault : ls.fault);
      return finish();
    }
    if (ls.outputs != rs.outputs) {
      result_.outcome = equiv_result::verdict::different;
      result_.reason = "the start outputs differ";
      equiv_instant start;
      start.left.push_back(left_.texts(ls.outputs));
      start.right.push_back(right_.texts(rs.outputs));
      result_.counterexample.push_back(std::move(start));
      return finish();
    }
    if (!reach(left_, ls.configuration, left_nodes_) ||
        !reach(right_, rs.configuration, right_nodes_))
      return finish();
    if (!refine()) return finish();
    const int lc = class_[ls.configuration];
    const int rc = class_[left_nodes_ + rs.configuration];
    if (lc == rc) return finish();  // bisimilar, hence equivalent
    pair_record first;
    first.left = left_sets_.id({lc});
    first.right = right_sets_.id({rc});
    first.outputs = ls.outputs;
    add(std::move(first));
    while (!queue_.empty()) {
      const int p = queue_.front();
      queue_.pop_front();
      zem_progress_update(limits_.progress, "exploring pairs of configuration sets", pairs_.size() - queue_.size(),
                          pairs_.size());
      if (!explore(p)) return finish();
    }
    return finish();
  }

 private:
  bool add(pair_record r) {
    const std::uint64_t key =
        (static_cast<std::uint64_t>(r.left) << 32) | static_cast<std::uint32_t>(r.right);
    if (seen_.count(key)) return false;
    seen_.emplace(key, static_cast<int>(pairs_.size()));
    queue_.push_back(static_cast<int>(pairs_.size()));
    pairs_.push_back(std::move(r));
    return true;
  }

  // The limits are looked at often enough that no step between two looks
  // takes long: a run stops within a few milliseconds of its time limit, and
  // never holds more pairs than its pair limit.
  bool out_of_time() const { return elapsed() > limits_.max_seconds; }
  bool time_limit(std::size_t depth, const char* while_doing = "") {
    return undecided(depth, "the time limit of " + seconds(limits_.max_seconds) +
                                " s was reached" + while_doing);
  }

  bool undecided(std::size_t depth, std::string reason) {
    result_.outcome = equiv_result::verdict::undecided;
    result_.reason = std::move(reason);
    result_.instants_covered = depth;
    return false;
  }

  // Explores one pair; false when the exploration ends here.
  bool explore(int p) {
    const std::size_t depth = pairs_[p].depth;
    if (out_of_time()) return time_limit(depth);

    std::vector<const machine::outcome*> lo, ro;
    std::vector<int> lnext, rnext;  // the class each outcome leads to
    for (int k : left_sets_.set(pairs_[p].left))
      for (const machine::outcome& o : left_.react(left_of_[k])) {
        lo.push_back(&o);
        lnext.push_back(o.fault.empty() ? class_[o.next] : -1);
      }
    for (int k : right_sets_.set(pairs_[p].right))
      for (const machine::outcome& o : right_.react(right_of_[k])) {
        ro.push_back(&o);
        rnext.push_back(o.fault.empty() ? class_[left_nodes_ + o.next] : -1);
      }
    // A causality error is an outcome of its own, which a causality error of
    // the other side matches; any other fault leaves the question open.
    for (const auto* side : {&lo, &ro})
      for (const machine::outcome* o : *side)
        if (!o->fault.empty() && !o->causality)
          return undecided(depth, std::string(side == &lo ? "left" : "right") + " side, after " +
                                      std::to_string(depth) + " instants: " + o->fault);

    // The distinct guards, and which outcomes each stands for.
    std::vector<bdd> guards;
    std::unordered_map<int, int> guard_index;
    std::vector<int> lg(lo.size()), rg(ro.size());
    auto guard_of = [&](const bdd& g) {
      auto [it, added] = guard_index.emplace(g.id(), static_cast<int>(guards.size()));
      if (added) guards.push_back(g);
      return it->second;
    };
    for (std::size_t i = 0; i < lo.size(); ++i) lg[i] = guard_of(lo[i]->guard);
    for (std::size_t i = 0; i < ro.size(); ++i) rg[i] = guard_of(ro[i]->guard);

    std::vector<cell> cells{cell{bddtrue, {}}};
    for (std::size_t g = 0; g < guards.size(); ++g) {
      std::vector<cell> next;
      next.reserve(cells.size() * 2);
      for (cell& c : cells) {
        if ((++explored_ & 255) == 0 && out_of_time()) return time_limit(depth);
        const bdd in = c.instants & guards[g];
        const bdd out = c.instants & !guards[g];
        if (in != bddfalse) {
          cell k{in, c.guards};
          k.guards.push_back(static_cast<int>(g));
          next.push_back(std::move(k));
        }
        if (out != bddfalse) next.push_back(cell{out, std::move(c.guards)});
      }
      cells = std::move(next);
      if (cells.size() > limits_.max_cells)
        return undecided(depth, "the instants after " + std::to_string(depth) +
                                    " instants split into more than " +
                                    std::to_string(limits_.max_cells) + " cases");
    }

    for (const cell& c : cells) {
      if ((++explored_ & 255) == 0 && out_of_time()) return time_limit(depth);
      std::vector<char> holds(guards.size(), 0);
      for (int g : c.guards) holds[g] = 1;
      std::map<output_multiset, std::vector<int>> lm, rm;
      for (std::size_t i = 0; i < lo.size(); ++i)
        if (holds[lg[i]]) lm[observed(*lo[i])].push_back(lnext[i]);
      for (std::size_t i = 0; i < ro.size(); ++i)
        if (holds[rg[i]]) rm[observed(*ro[i])].push_back(rnext[i]);
      bool same = lm.size() == rm.size();
      for (auto li = lm.begin(), ri = rm.begin(); same && li != lm.end(); ++li, ++ri)
        same = li->first == ri->first;
      if (!same) {
        different(p, c.instants, lm, rm);
        return false;
      }
      std::vector<std::string> signals;
      bool witnessed = false;
      for (auto& [outputs, lnext] : lm) {
        if (outputs == causality_error()) continue;  // nothing comes after it
        pair_record r;
        r.left = left_sets_.id(lnext);
        r.right = right_sets_.id(rm[outputs]);
        // The same classes on both sides: bisimilar, nothing to find there.
        if (left_sets_.set(r.left) == right_sets_.set(r.right)) continue;
        const std::uint64_t key =
            (static_cast<std::uint64_t>(r.left) << 32) | static_cast<std::uint32_t>(r.right);
        if (seen_.count(key)) continue;
        if (!witnessed) {
          signals = ctx_.signals.witness(c.instants);
          witnessed = true;
        }
        if (pairs_.size() >= limits_.max_pairs)
          return undecided(depth, "the limit of " + std::to_string(limits_.max_pairs) +
                                      " pairs was reached");
        r.parent = p;
        r.depth = depth + 1;
        r.signals = signals;
        r.outputs = outputs;
        add(std::move(r));
      }
    }
    return true;
  }

  void different(int p, const bdd& instants,
                 const std::map<output_multiset, std::vector<int>>& lm,
                 const std::map<output_multiset, std::vector<int>>& rm) {
    result_.outcome = equiv_result::verdict::different;
    std::vector<int> path;
    for (int q = p; q >= 0; q = pairs_[q].parent) path.push_back(q);
    std::reverse(path.begin(), path.end());
    for (int q : path) {
      equiv_instant i;
      i.number = pairs_[q].depth;
      i.signals = pairs_[q].signals;
      i.left.push_back(left_.texts(pairs_[q].outputs));
      i.right.push_back(right_.texts(pairs_[q].outputs));
      result_.counterexample.push_back(std::move(i));
    }
    equiv_instant last;
    last.number = pairs_[p].depth + 1;
    last.signals = ctx_.signals.witness(instants);
    for (const auto& [o, n] : lm) last.left.push_back(left_.texts(o));
    for (const auto& [o, n] : rm) last.right.push_back(right_.texts(o));
    // The alternatives in the order of their texts too.
    std::sort(last.left.begin(), last.left.end());
    std::sort(last.right.begin(), last.right.end());
    std::size_t only_left = 0, only_right = 0;
    for (const auto& [o, n] : lm) only_left += rm.count(o) == 0;
    for (const auto& [o, n] : rm) only_right += lm.count(o) == 0;
    result_.reason = "at instant " + std::to_string(last.number) + " " +
                     (only_left && only_right ? "the two sides perform different outputs"
                      : only_left             ? "the left side can perform outputs the right cannot"
                                              : "the right side can perform outputs the left cannot");
    result_.counterexample.push_back(std::move(last));
  }

  // Every configuration of `m` reachable from `start`, numbered densely by
  // the machine; false when a limit stops it.
  bool reach(machine& m, int start, std::size_t& count) {
    std::vector<int> todo{start};
    std::vector<char> seen(1, 0);
    auto mark = [&](int c) {
      if (static_cast<std::size_t>(c) >= seen.size()) seen.resize(c + 1, 0);
      if (seen[c]) return false;
      seen[c] = 1;
      return true;
    };
    mark(start);
    while (!todo.empty()) {
      const int c = todo.back();
      todo.pop_back();
      for (const machine::outcome& o : m.react(c))
        if (o.fault.empty() && mark(o.next)) todo.push_back(o.next);
      zem_progress_update(limits_.progress, "listing the configurations", m.configurations());
      if (m.configurations() > limits_.max_pairs)
        return undecided(0, "the limit of " + std::to_string(limits_.max_pairs) +
                                " configurations on one side was reached");
      if (out_of_time()) return time_limit(0, " while listing the configurations");
    }
    count = m.configurations();
    return true;
  }

  // The coarsest bisimulation over the configurations of both sides: two
  // configurations stay together while, for every output and every class,
  // the instants that lead there with that output are the same BDD.
  bool refine() {
    const std::size_t n = left_nodes_ + right_nodes_;
    std::map<output_multiset, int> output_ids;
    struct edge {
      int output;
      int next;  // node, or -1 for a fault
      bdd guard;
    };
    std::vector<std::vector<edge>> edges(n);
    int faults = 0;
    for (std::size_t v = 0; v < n; ++v) {
      if ((v & 255) == 0 && out_of_time())
        return time_limit(0, " while comparing the configurations");
      const bool left = v < left_nodes_;
      machine& m = left ? left_ : right_;
      const int c = static_cast<int>(left ? v : v - left_nodes_);
      for (const machine::outcome& o : m.react(c)) {
        edge e;
        e.guard = o.guard;
        if (o.causality) {
          e.output = output_ids.emplace(causality_error(), static_cast<int>(output_ids.size())).first->second;
          e.next = -1;
        } else if (!o.fault.empty()) {
          e.output = -1 - faults++;  // a fault matches nothing
          e.next = -1;
        } else {
          e.output = output_ids.emplace(o.outputs, static_cast<int>(output_ids.size())).first->second;
          e.next = static_cast<int>(left ? o.next : left_nodes_ + o.next);
        }
        edges[v].push_back(std::move(e));
      }
    }
    // Blocks are split until each is stable: all its configurations lead,
    // for every output, to the same blocks under the same instants. Only the
    // configurations with a successor that moved to another block since
    // their own block was last stable are looked at again; when all of a
    // block is looked at, its largest group keeps its number. A chain of n
    // configurations takes n splits of one configuration each: a round over
    // every configuration for each of them grew as n squared.
    std::vector<std::vector<int>> preds(n);
    for (std::size_t v = 0; v < n; ++v)
      for (const edge& e : edges[v])
        if (e.next >= 0) preds[static_cast<std::size_t>(e.next)].push_back(static_cast<int>(v));
    using signature = std::vector<std::pair<std::pair<int, int>, int>>;
    std::vector<int> block(n, 0);
    std::vector<int> at(n);  // a configuration's place in its block's members
    std::vector<std::vector<int>> members(1);
    std::vector<std::vector<int>> pending(1);
    std::vector<char> is_pending(n, 1), queued(1, 1);
    std::deque<int> dirty{0};
    members[0].reserve(n);
    pending[0].reserve(n);
    for (std::size_t v = 0; v < n; ++v) {
      at[v] = static_cast<int>(v);
      members[0].push_back(static_cast<int>(v));
      pending[0].push_back(static_cast<int>(v));
    }
    std::size_t looked = 0;
    auto signature_of = [&](int v) {
      std::map<std::pair<int, int>, bdd> by_target;
      for (const edge& e : edges[static_cast<std::size_t>(v)]) {
        const std::pair<int, int> key{e.output, e.next < 0 ? -1 : block[static_cast<std::size_t>(e.next)]};
        auto [it, added] = by_target.emplace(key, e.guard);
        if (!added) it->second |= e.guard;
      }
      signature sig;
      sig.reserve(by_target.size());
      for (const auto& [key, g] : by_target) sig.push_back({key, g.id()});
      return sig;
    };
    while (!dirty.empty()) {
      const int b = dirty.front();
      dirty.pop_front();
      queued[static_cast<std::size_t>(b)] = 0;
      std::vector<int> changed = std::move(pending[static_cast<std::size_t>(b)]);
      pending[static_cast<std::size_t>(b)].clear();
      const std::vector<int>& all = members[static_cast<std::size_t>(b)];
      // Whether every configuration of the block is looked at; if not, the
      // signature of one that is not is what the block stands for.
      const bool whole = changed.size() == all.size();
      signature stays;
      if (!whole && all.size() >= 2) {
        for (int v : all)
          if (!is_pending[static_cast<std::size_t>(v)]) {
            stays = signature_of(v);
            break;
          }
      }
      for (int v : changed) is_pending[static_cast<std::size_t>(v)] = 0;
      if (all.size() < 2) continue;
      std::map<signature, std::vector<int>> groups;
      for (int v : changed) {
        if ((++looked & 1023) == 0 && out_of_time())
          return time_limit(0, " while comparing the configurations");
        groups[signature_of(v)].push_back(v);
      }
      // The group that keeps the block's number: the configurations alike to
      // those not looked at, or, all looked at, the largest.
      const std::vector<int>* kept = nullptr;
      if (!whole) {
        auto it = groups.find(stays);
        if (it != groups.end()) kept = &it->second;
      } else {
        for (const auto& [sig, g] : groups)
          if (kept == nullptr || g.size() > kept->size()) kept = &g;
      }
      if (groups.size() == 1 && kept != nullptr) continue;  // stable
      std::vector<int> moved;
      for (const auto& [sig, g] : groups) {
        if (&g == kept) continue;
        const int nb = static_cast<int>(members.size());
        members.emplace_back();
        pending.emplace_back();
        queued.push_back(0);
        for (int v : g) {
          // Out of its block in place of the last one, into the new one.
          std::vector<int>& from = members[static_cast<std::size_t>(b)];
          const int last = from.back();
          from[static_cast<std::size_t>(at[static_cast<std::size_t>(v)])] = last;
          at[static_cast<std::size_t>(last)] = at[static_cast<std::size_t>(v)];
          from.pop_back();
          block[static_cast<std::size_t>(v)] = nb;
          at[static_cast<std::size_t>(v)] = static_cast<int>(members.back().size());
          members.back().push_back(v);
        }
        moved.insert(moved.end(), g.begin(), g.end());
      }
      for (int v : moved)
        for (int u : preds[static_cast<std::size_t>(v)]) {
          if (is_pending[static_cast<std::size_t>(u)]) continue;
          is_pending[static_cast<std::size_t>(u)] = 1;
          const int ub = block[static_cast<std::size_t>(u)];
          pending[static_cast<std::size_t>(ub)].push_back(u);
          if (!queued[static_cast<std::size_t>(ub)]) {
            queued[static_cast<std::size_t>(ub)] = 1;
            dirty.push_back(ub);
          }
        }
    }
    // Classes numbered in the order of their first configuration.
    std::vector<int> number(members.size(), -1);
    std::size_t classes = 0;
    class_.assign(n, 0);
    for (std::size_t v = 0; v < n; ++v) {
      int& c = number[static_cast<std::size_t>(block[v])];
      if (c < 0) c = static_cast<int>(classes++);
      class_[v] = c;
    }
    left_of_.assign(classes, -1);
    right_of_.assign(classes, -1);
    for (std::size_t v = n; v-- > 0;) {
      if (v < left_nodes_) {
        left_of_[class_[v]] = static_cast<int>(v);
      } else {
        right_of_[class_[v]] = static_cast<int>(v - left_nodes_);
      }
    }
    result_.classes = classes;
    return true;
  }

  double elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin_).count();
  }

  equiv_result finish() {
    result_.pairs = pairs_.size();
    result_.seconds = elapsed();
    result_.left_configurations = left_.configurations();
    result_.right_configurations = right_.configurations();
    return std::move(result_);
  }

  // First, so that the time taken to read the conditions counts too.
  std::chrono::steady_clock::time_point begin_;
  semantic_context ctx_;
  machine left_;
  machine right_;
  equiv_limits limits_;
  set_table left_sets_, right_sets_;
  std::vector<pair_record> pairs_;
  std::unordered_map<std::uint64_t, int> seen_;
  std::deque<int> queue_;
  std::size_t explored_ = 0;
  std::size_t left_nodes_ = 0;
  std::size_t right_nodes_ = 0;
  std::vector<int> class_;     // node (left configurations, then right ones) -> class
  std::vector<int> left_of_;   // class -> a left configuration in it, or -1
  std::vector<int> right_of_;  // class -> a right configuration in it, or -1
  equiv_result result_;
};

}  // namespace

equiv_result decide_equivalence(const zem_hierarchy& left, const zem_hierarchy& right,
                                const equiv_limits& limits) {
  equiv_result r = explorer(left, right, limits).run();
  check_bdd_library();
  return r;
}

const char* equiv_verdict_name(equiv_result::verdict v) {
  switch (v) {
    case equiv_result::verdict::equivalent: return "equivalent";
    case equiv_result::verdict::different: return "different";
    case equiv_result::verdict::undecided: return "undecided";
  }
  return "";
}

zem_json equiv_result_json(const equiv_result& r, const std::string& left, const std::string& right) {
  zem_json j;
  j["verdict"] = equiv_verdict_name(r.outcome);
  j["left"] = left;
  j["right"] = right;
  j["pairs"] = r.pairs;
  j["signals"] = r.signals;
  j["classes"] = r.classes;
  j["left_configurations"] = r.left_configurations;
  j["right_configurations"] = r.right_configurations;
  // As the text says it: to the millisecond (the number the text shows).
  char ms[32];
  std::snprintf(ms, sizeof ms, "%.3f", r.seconds);
  j["seconds"] = std::strtod(ms, nullptr);
  j["reason"] = r.reason;
  if (r.outcome == equiv_result::verdict::undecided) j["instants_covered"] = r.instants_covered;
  if (r.outcome == equiv_result::verdict::different) {
    zem_json counterexample = zem_json::array();
    for (const equiv_instant& i : r.counterexample)
      counterexample.push_back({{"instant", i.number}, {"signals", i.signals}, {"left", i.left}, {"right", i.right}});
    j["counterexample"] = std::move(counterexample);
  }
  return j;
}
