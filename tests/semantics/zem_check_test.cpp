// zem check: every kind of finding, in text and JSON.
#include <gtest/gtest.h>

#include "semantics/checks.h"
#include "tests/semantics/zem_fixture.h"
#include "tests/support/zem_run.h"

namespace fx = zem_fixture;

TEST(ZemCheck, EveryKindOfFinding) {
  const auto dir = fx::fresh_dir("check");
  // p: two ordinary transitions that overlap. r runs sub: two strong aborts
  // that overlap (reported), a suspension overlapping them (not a choice),
  // two weak aborts that exclude each other (not reported).
  fx::automaton top{"top",
                    {"sub", "gone"},
                    {"act"},
                    {{"p"}, {"r", false, 0}, {"u"}, {"f", true}, {"g", false, 1}, {"h", false, 5}},
                    {{-1, 0},
                     {0, 1, 1, "a"},
                     {0, 4, 1, "a or b", {0}},
                     {1, 0, 1, "x"},
                     {1, 0, 1, "x and y"},
                     {1, 1, 2, "x"},
                     {1, 0, 0, "w and not v"},
                     {1, 4, 0, "v"},
                     {4, 5, 1, "c +"},
                     {4, 9, 1, "d"},
                     {5, 0, 1, "(a) and not ()", {7}}}};
  fx::automaton sub{"sub", {}, {}, {{"s0"}, {"s1"}}, {{-1, 0}, {-1, 1}, {0, 1, 1, "a"}}};
  fx::write(dir, "top.zem", top);
  fx::write(dir, "lib/sub.zem", sub);
  fx::run_result r = fx::run_zem(dir, "check top.zem");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out,
            "top.zem: transition 9 goes to state 9, which does not exist\n"
            "top.zem:41:38: state g, transition 8: unreadable condition \"c +\": '+' at position 3\n"
            "top.zem: state h, transition 10: action 7 is outside the action table\n"
            "top.zem: state g runs lib/gone.zem, which does not load: taken as a plain state\n"
            "top.zem: state h runs identifier 5, which names no run: taken as a plain state\n"
            "top.zem: state p: transitions 1 and 2 can be enabled in the same instant, e.g. {a}\n"
            "top.zem: state r: transitions 3 and 4 can be enabled in the same instant, e.g. "
            "{x, y}\n"
            "top.zem: state u cannot be reached from the initial state\n"
            "top.zem: state f cannot be reached from the initial state\n"
            "top.zem: final state f is entered by no transition\n"
            "lib/sub.zem: 2 initial transitions (0, 1): the automaton cannot be entered\n"
            "11 findings in 2 automata\n");

  r = fx::run_zem(dir, "check --json top.zem");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("{\"automata\":2,\"findings\":[{\"file\":\"top.zem\",\"kind\":"
                        "\"dangling transition\",\"state\":\"\",\"transitions\":[9],"
                        "\"witness\":[],\"message\":\"transition 9 goes to state 9, which does "
                        "not exist\"},",
                        0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("{\"file\":\"top.zem\",\"kind\":\"non-deterministic\",\"state\":\"r\","
                       "\"transitions\":[3,4],\"witness\":[\"x\",\"y\"],"),
            std::string::npos)
      << r.out;

  // The bundled example has nothing to report.
  const auto ex = fx::fresh_dir("check_example");
  fx::copy_example(ex);
  r = fx::run_zem(ex, "check line.zem");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "nothing to report in 2 automata\n");
  r = fx::run_zem(ex, "check --json line.zem");
  EXPECT_EQ(r.out, "{\"automata\":2,\"findings\":[]}\n");
  r = fx::run_zem(ex, "check nothing.zem");
  EXPECT_EQ(r.status, 2);
  std::filesystem::remove_all(dir);
  std::filesystem::remove_all(ex);
}

namespace {

// The fixture's text with inputs and outputs declared.
std::string with_interface(const fx::automaton& a, const std::string& inputs,
                           const std::string& outputs) {
  std::string s = fx::text(a);
  s.replace(s.find("Input:\n;"), 8, "Input:\n" + inputs + "\n;");
  s.replace(s.find("Output:\n;"), 9, "Output:\n" + outputs + "\n;");
  return s;
}

}  // namespace

// A name that a condition reads and nothing declares is a finding at the
// place the condition reads it, with the declared name it is likely a typo
// of; an output read counts as undeclared, with its own words; two states of
// one name are a finding at the second one's name. A file that declares no
// input at all is not held to its (absent) interface.
TEST(ZemCheck, UndeclaredSignalsAndDuplicateStateNames) {
  const auto dir = fx::fresh_dir("check_undeclared");
  fx::automaton top{"light",
                    {"sub"},
                    {},
                    {{"Off"}, {"Operating"}, {"Operating"}, {"Blink", false, 0}, {"Operating"}},
                    {{-1, 0},
                     {0, 1, 1, "start"},
                     {1, 2, 1, "fualt and not start"},
                     {2, 3, 1, "(Start or lamp) and zzz and fualt"},
                     {3, 4, 1, "fault"},
                     {4, 0, 1, "fault"}}};
  fx::automaton sub{"sub", {}, {}, {{"a"}, {"b"}}, {{-1, 0}, {0, 1, 1, "anything"}}};
  std::ofstream(dir / "light.zem", std::ios::binary)
      << with_interface(top, "start: bool,\nfault: bool", "lamp: bool");
  fx::write(dir, "lib/sub.zem", sub);
  fx::run_result r = fx::run_zem(dir, "check light.zem");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out,
            "light.zem:36:36: state Operating, transition 2: fualt: no input declares it; did "
            "you mean fault?\n"
            "light.zem:37:37: state Operating, transition 3: Start: no input declares it; did "
            "you mean start?\n"
            "light.zem:37:46: state Operating, transition 3: lamp: declared as an output, not as "
            "an input: a condition reads it from the environment\n"
            "light.zem:37:56: state Operating, transition 3: zzz: no input declares it\n"
            "light.zem:37:64: state Operating, transition 3: fualt: no input declares it; did "
            "you mean fault?\n"
            "light.zem:29:6: state Operating: 3 states have this name (states 1, 2 and 4)\n"
            "6 findings in 2 automata\n");
  r = fx::run_zem(dir, "check --json light.zem");
  EXPECT_NE(r.out.find("{\"file\":\"light.zem\",\"kind\":\"undeclared signal\",\"state\":"
                       "\"Operating\",\"transitions\":[2],\"witness\":[],\"message\":\"state "
                       "Operating, transition 2: fualt: no input declares it; did you mean "
                       "fault?\",\"line\":36,\"column\":36}"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"kind\":\"duplicate state name\",\"state\":\"Operating\""),
            std::string::npos)
      << r.out;
  std::filesystem::remove_all(dir);
}

TEST(ZemCheck, ClosestName) {
  struct example {
    std::string name;
    std::vector<std::string> candidates;
    std::string closest;
  };
  const std::vector<example> examples = {
      {"fualt", {"start", "fault"}, "fault"},     // two letters swapped
      {"falt", {"fault"}, "fault"},               // one dropped
      {"faultt", {"fault"}, "fault"},             // one added
      {"fsult", {"fault"}, "fault"},              // one changed
      {"FAULT", {"fault"}, "fault"},              // case only, however many letters
      {"fautl", {"fault", "faults"}, "fault"},    // the closest first
      {"go", {"to", "do"}, "to"},                 // a tie: the first
      {"ab", {"cd"}, ""},                         // short names: one letter only
      {"abc", {"xbz"}, ""},
      {"timer", {"tmr"}, "tmr"},                  // two dropped from a longer name
      {"timer", {"clock"}, ""},
      {"start", {"start"}, ""},                   // itself is no suggestion
      {"x", {}, ""},
      {std::string(101, 'a'), {std::string(100, 'a')}, ""},  // too long to compare
  };
  for (const example& e : examples)
    EXPECT_EQ(closest_name(e.name, e.candidates), e.closest) << e.name;

  declared_signals d;
  d.inputs = {"start"};
  d.sensors = {"temp"};
  d.locals = {"tick"};
  d.outputs = {"lamp", "start"};
  const std::vector<undeclared_name> u =
      undeclared_names({"start", "temp", "tick", "lamp", "tmep", "lamp", "other"}, d);
  ASSERT_EQ(u.size(), 3u);
  EXPECT_EQ(u[0].message(), "lamp: declared as an output, not as an input: a condition reads it "
                            "from the environment");
  EXPECT_EQ(u[1].message(), "tmep: no input declares it; did you mean temp?");
  EXPECT_EQ(u[2].message(), "other: no input declares it");
  // Nothing declared that a condition may read: nothing is undeclared.
  EXPECT_TRUE(undeclared_names({"a", "b"}, declared_signals{{}, {}, {}, {"a"}}).empty());
}
