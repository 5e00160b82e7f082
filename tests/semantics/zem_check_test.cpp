// zem check: every kind of finding, in text and JSON.
#include <gtest/gtest.h>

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
