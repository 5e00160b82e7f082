// Regions that talk through many local signals: the locals a reaction's
// known part decides are decided as the regions' reactions are combined,
// and the outcomes are those of every combination tried (the reference,
// machine::set_constructive(false)): rings of 64 regions, a machine
// controller, causality errors, random hierarchies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <random>

#include "semantics/checks.h"
#include "semantics/reaction.h"
#include "semantics/simulation.h"
#include "tests/semantics/zem_fixture.h"

namespace fx = zem_fixture;

namespace {

using fx::files;

// main: `run` runs lib/cell.zem (leaves it on estop for `halted`, back on
// reset); cell is parallel, its regions run `regions` and it declares
// `locals`.
files cell(const std::vector<fx::automaton>& regions, const std::vector<std::string>& locals) {
  fx::automaton c{"cell", {}, {}, {}, {}, "par_automata", locals};
  files fs;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    c.runs.push_back(regions[i].module);
    c.states.push_back({"p_" + regions[i].module, false, static_cast<int>(i)});
    fs.push_back({"lib/" + regions[i].module + ".zem", regions[i]});
  }
  fx::automaton main{"main", {"cell"}, {}, {{"run", false, 0}, {"halted"}},
                     {{-1, 0}, {0, 1, 1, "estop"}, {1, 0, 1, "reset"}}};
  fs.insert(fs.begin(), {{"main.zem", main}, {"lib/cell.zem", c}});
  return fs;
}

// A region that toggles between a and b on `cond`, performing `action`.
fx::automaton toggle(const std::string& module, const std::string& cond, const std::string& action) {
  return {module, {}, {action}, {{"a"}, {"b"}}, {{-1, 0}, {0, 1, 1, cond, {0}}, {1, 0, 1, cond, {0}}}};
}

// Region i toggles on L(i-1) (region 0 on the input I) and emits L(i); the
// last one outputs O instead. Listed last first when `reversed`.
files ring(int n, bool reversed) {
  std::vector<fx::automaton> regions;
  std::vector<std::string> locals;
  for (int i = 0; i < n; ++i) {
    const std::string l = "L" + std::to_string(i);
    regions.push_back(toggle("r" + std::to_string(i), i ? "L" + std::to_string(i - 1) : "I",
                             i + 1 < n ? "emit " + l : "O"));
    if (i + 1 < n) locals.push_back(l);
  }
  if (reversed) std::reverse(regions.begin(), regions.end());
  return cell(regions, locals);
}

// What both machines, deciding the locals as they go and trying every
// combination, make of every configuration reachable: the same outcomes in
// the same order (guard, outputs, locals, fault, next configuration) and
// the same explanation of each causality error. Returns the number of
// configurations compared.
std::size_t compare_machines(const files& fs, const std::string& name) {
  const auto dir = fx::fresh_dir(name);
  for (const auto& [file, a] : fs) fx::write(dir, file, a);
  fx::in_dir here(dir);
  zem_hierarchy h = load_hierarchy(fs[0].first);
  semantic_context ctx;
  machine fast(h, ctx), every(h, ctx);
  every.set_constructive(false);
  const machine::start s1 = fast.enter(), s2 = every.enter();
  EXPECT_EQ(s1.fault, s2.fault);
  if (s1.configuration < 0 || s2.configuration < 0) return 0;
  std::map<int, int> twin{{s1.configuration, s2.configuration}};
  std::deque<int> todo{s1.configuration};
  while (!todo.empty() && twin.size() < 200) {
    const int c = todo.front();
    todo.pop_front();
    const int d = twin[c];
    SCOPED_TRACE(fast.configuration_text(c));
    EXPECT_EQ(fast.chain(c), every.chain(d));
    const std::vector<machine::outcome> a = fast.react(c);
    const std::vector<machine::outcome> b = every.react(d);
    EXPECT_EQ(fast.locals_read(c), every.locals_read(d));
    if (a.size() != b.size()) {
      ADD_FAILURE() << a.size() << " outcomes against " << b.size();
      continue;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_TRUE(a[i].guard == b[i].guard) << "outcome " << i;
      EXPECT_EQ(a[i].outputs, b[i].outputs);
      EXPECT_EQ(a[i].locals, b[i].locals);
      EXPECT_EQ(a[i].fault, b[i].fault);
      EXPECT_EQ(a[i].causality, b[i].causality);
      if (a[i].causality) {
        const bdd instant = ctx.signals.valuation(ctx.signals.witness(a[i].guard));
        EXPECT_EQ(fast.explain(c, instant), every.explain(d, instant));
      }
      if (!a[i].fault.empty()) continue;
      EXPECT_EQ(fast.chain(a[i].next), every.chain(b[i].next));
      if (twin.emplace(a[i].next, b[i].next).second) todo.push_back(a[i].next);
    }
  }
  return twin.size();
}

}  // namespace

// The token passes through all 64 regions in one instant, whatever the
// order they are listed in, and O is output; without I nothing moves.
TEST(Constructive, RingOf64PassesTheTokenInOneInstant) {
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "listed last first" : "listed in order");
    const files fs = ring(64, reversed);
    std::vector<std::string> present;
    for (int i = 0; i < 63; ++i) present.push_back("L" + std::to_string(i));
    std::sort(present.begin(), present.end());  // as names
    std::string locals;
    for (const std::string& l : present) locals += " " + l;
    auto config = [&](const std::string& state) {
      std::string r = "run > [";
      for (int k = 0; k < 64; ++k) {
        const int i = reversed ? 63 - k : k;
        r += (k ? " | p_r" : "p_r") + std::to_string(i) + " > " + state;
      }
      return r + "]";
    };
    EXPECT_EQ(fx::run("ring64", fs, {{"I"}, {}, {"I"}, {"estop"}, {"reset", "I"}}, true),
              (std::vector<std::string>{
                  "| | " + config("a"),
                  "O |" + locals + " | " + config("b"),
                  "| | " + config("b"),
                  "O |" + locals + " | " + config("a"),
                  "| | halted",
                  "| | " + config("a"),
              }));
  }
}

// Small rings, tried both ways over every configuration reached: the same
// outcomes as every combination gives.
TEST(Constructive, RingsAsEveryCombinationGives) {
  for (int n : {2, 3, 8})
    for (bool reversed : {false, true})
      EXPECT_EQ(compare_machines(ring(n, reversed), "ring_both"), 3u) << n;
}

// The machine controller of the benchmark (bench/gen_locals.py, 20 locals):
// every configuration reached gives what every combination gives, and a
// part goes through clamp, press and ejector.
TEST(Constructive, ControllerAsEveryCombinationGives) {
  const auto dir = fx::fresh_dir("controller");
  const std::string cmd = "python3 '" SKELVO_SOURCE_DIR "/bench/gen_locals.py' controller '" +
                          dir.string() + "' >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  fx::in_dir here(dir);
  zem_hierarchy h = load_hierarchy("main.zem");
  semantic_context ctx;
  machine fast(h, ctx), every(h, ctx);
  every.set_constructive(false);
  const machine::start s1 = fast.enter(), s2 = every.enter();
  ASSERT_GE(s1.configuration, 0);
  std::map<int, int> twin{{s1.configuration, s2.configuration}};
  std::deque<int> todo{s1.configuration};
  while (!todo.empty()) {
    const int c = todo.front();
    todo.pop_front();
    const std::vector<machine::outcome> a = fast.react(c);
    const std::vector<machine::outcome> b = every.react(twin[c]);
    ASSERT_EQ(a.size(), b.size()) << fast.configuration_text(c);
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_TRUE(a[i].guard == b[i].guard);
      EXPECT_EQ(a[i].outputs, b[i].outputs);
      EXPECT_EQ(a[i].locals, b[i].locals);
      EXPECT_EQ(a[i].fault, b[i].fault);
      if (!a[i].fault.empty()) continue;
      ASSERT_EQ(fast.chain(a[i].next), every.chain(b[i].next));
      if (twin.emplace(a[i].next, b[i].next).second) todo.push_back(a[i].next);
    }
  }
  EXPECT_GT(twin.size(), 10u);
  // No causality error anywhere, and every local read and emitted.
  EXPECT_TRUE(check_hierarchy(load_hierarchy("main.zem")).empty());

  simulator sim(h);
  sim.start();
  std::vector<std::string> outputs;
  for (const std::vector<std::string>& i :
       std::vector<std::vector<std::string>>{{"auto", "part"}, {"auto", "part"}, {"auto", "part"},
                                             {"auto"}, {"jam"}, {"ack"}}) {
    const sim_step s = sim.step(i, false);
    ASSERT_EQ(s.choices.size(), 1u) << s.fault;
    std::string line;
    for (const std::string& o : s.choices[0].outputs) line += (line.empty() ? "" : " ") + o;
    outputs.push_back(line);
  }
  EXPECT_EQ(outputs, (std::vector<std::string>{"clamp_close", "press_down", "eject press_up",
                                               "clamp_open retract", "lamp_on", "lamp_off"}));
}

// Causality errors that deciding locals early must not hide: a cycle
// through two regions (no reaction; not determined), an error only under
// some inputs, a local that nobody emits and the environment names. Each
// as the simulator reports it, and as every combination explains it.
TEST(Constructive, CausalityErrorsStayFound) {
  const std::string start = "| | run > [p_f > a | p_g > a]";
  struct error_case {
    const char* what;
    fx::automaton f, g;
    std::vector<std::vector<std::string>> instants;
    std::vector<std::string> expected;
  };
  const std::vector<error_case> cases = {
      {"S and T each wait for the other: both present or both absent",
       toggle("f", "T", "emit S"), toggle("g", "S", "emit T"), {{}},
       {start,
        "!causality error in run > [p_f > a | p_g > a]: the reaction is not determined by its "
        "signals (local signals read: S, T): with S and T present the reaction emits S and T; with "
        "S present and T absent the reaction emits T; with T present and S absent the reaction "
        "emits S; with S and T absent the reaction emits none of them"}},
      {"S when T is absent, T when S is present: none",
       toggle("f", "not T", "emit S"), toggle("g", "S", "emit T"), {{}},
       {start,
        "!causality error in run > [p_f > a | p_g > a]: no reaction (local signals read: S, T): "
        "with S and T present the reaction emits T; with S present and T absent the reaction "
        "emits S and T; with T present and S absent the reaction emits none of them; with S and "
        "T absent the reaction emits S"}},
      {"only with x: S when x and S absent",
       toggle("f", "x and not S", "emit S"), toggle("g", "S", "seen"), {{}, {"x"}},
       {start, start,
        "!causality error in run > [p_f > a | p_g > a]: no reaction (local signals read: S): with "
        "S present the reaction does not emit S; with S absent it does"}},
      {"S emitted by nobody: the environment cannot give it",
       toggle("f", "S", "seen"), toggle("g", "x", "emit T"), {{"S"}, {"S", "x"}},
       {start, start, "| T | run > [p_f > a | p_g > b]"}},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.what);
    const files fs = cell({c.f, c.g}, {"S", "T"});
    EXPECT_EQ(fx::run("causality", fs, c.instants, true), c.expected);
    compare_machines(fs, "causality_both");
  }
}

// Random parallel automata whose regions (and regions of regions) read and
// emit locals, declared at several levels, under strong aborts: deciding
// the locals as the regions go gives what every combination gives, errors
// and their explanations included.
TEST(Constructive, RandomHierarchiesAsEveryCombinationGives) {
  // ZEM_CONSTRUCTIVE_SEEDS=N runs N seeds instead (a longer run by hand).
  const char* more = std::getenv("ZEM_CONSTRUCTIVE_SEEDS");
  const unsigned seeds = more ? static_cast<unsigned>(std::atoi(more)) : 60;
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const std::vector<std::string> names = {"S", "T", "U", "V", "a", "b"};
    auto condition = [&]() {
      std::string c = names[pick(6)];
      if (pick(3) == 0) c = "not " + c;
      if (pick(2)) c += (pick(2) ? " and " : " or ") + names[pick(6)];
      return c;
    };
    int counter = 0;
    // A plain automaton of 2 or 3 states, each leaving on one or two
    // conditions, emitting a local or an output.
    auto plain = [&]() {
      fx::automaton a{"q" + std::to_string(counter++), {}, {}, {}, {{-1, 0}}};
      const int states = 2 + pick(2);
      for (int s = 0; s < states; ++s) a.states.push_back({"s" + std::to_string(s), pick(5) == 0});
      for (int s = 0; s < states; ++s) {
        for (int k = 1 + pick(2); k > 0; --k) {
          const std::string act = pick(3) ? "emit " + names[pick(4)] : "o" + std::to_string(pick(3));
          auto it = std::find(a.actions.begin(), a.actions.end(), act);
          const int id = static_cast<int>(it - a.actions.begin());
          if (it == a.actions.end()) a.actions.push_back(act);
          a.transitions.push_back({s, pick(states), 1, condition(), {id}});
        }
      }
      return a;
    };
    files fs;
    // A parallel automaton of 2 to 4 regions, some running a nested
    // parallel automaton with locals of its own.
    std::function<fx::automaton(int)> parallel = [&](int depth) {
      fx::automaton p{"p" + std::to_string(counter++), {}, {}, {}, {}, "par_automata", {}};
      for (const char* l : {"S", "T", "U", "V"})
        if (pick(3)) p.locals.push_back(l);
      const int regions = 2 + pick(3);
      for (int r = 0; r < regions; ++r) {
        fx::automaton below = depth < 1 && pick(4) == 0 ? parallel(depth + 1) : plain();
        if (pick(4) == 0) {
          // A region that runs `below` in a run state with a strong abort.
          fx::automaton wrap{"w" + std::to_string(counter++), {below.module}, {},
                             {{"in", false, 0}, {"out"}}, {{-1, 0}, {0, 1, 1, condition()}}};
          fs.push_back({"lib/" + below.module + ".zem", below});
          below = wrap;
        }
        p.runs.push_back(below.module);
        p.states.push_back({"r" + std::to_string(r), false, r});
        fs.push_back({"lib/" + below.module + ".zem", below});
      }
      return p;
    };
    const fx::automaton top = parallel(0);
    fs.push_back({"lib/" + top.module + ".zem", top});
    fx::automaton main{"main", {top.module}, {}, {{"run", false, 0}}, {{-1, 0}}, "synccharts",
                       pick(2) ? std::vector<std::string>{"U"} : std::vector<std::string>{}};
    fs.insert(fs.begin(), {"main.zem", main});
    EXPECT_GT(compare_machines(fs, "random_both"), 0u);
  }
}
