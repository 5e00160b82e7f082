// Reading condition texts, and what their BDDs answer.
#include <gtest/gtest.h>

#include "semantics/condition.h"

namespace {

// The truth table of `text` over a and b: four characters for the instants
// {}, {a}, {b}, {a, b}; "-" when the text cannot be read.
std::string truth_table(const std::string& text) {
  const condition c = read_condition(text);
  if (!c.readable) return "-";
  signal_space s;
  s.variable("a");
  s.variable("b");
  const bdd f = s.of(c);
  std::string r;
  for (const auto& present : std::vector<std::vector<std::string>>{{}, {"a"}, {"b"}, {"a", "b"}})
    r += (f & s.valuation(present)) != bddfalse ? '1' : '0';
  return r;
}

}  // namespace

TEST(Condition, ReadsTheGrammar) {
  struct {
    std::string text;
    std::string table;
  } cases[] = {
      {"", "1111"},
      {"  \t\r\n", "1111"},
      {"()", "1111"},
      {"( )", "1111"},
      {"true", "1111"},
      {"false", "0000"},
      {"a", "0101"},
      {"not a", "1010"},
      {"not not a", "0101"},
      {"a and b", "0001"},
      {"a or b", "0111"},
      {"a or b and not a", "0111"},      // "and" binds tighter
      {"(a or b) and not a", "0010"},
      {"(a) and not ()", "0000"},         // the always-true abort's guard
      {"not a and not b", "1000"},
      {"a\nand\tb", "0001"},
      {"((((a))))", "0101"},
  };
  for (const auto& c : cases) EXPECT_EQ(truth_table(c.text), c.table) << '"' << c.text << '"';
}

TEST(Condition, ReportsTheFirstBadToken) {
  struct {
    std::string text;
    std::size_t position;
    std::string token;
  } cases[] = {
      {"a and", 6, "end of text"},
      {"a b", 3, "b"},
      {"a + b", 3, "+"},
      {"above(level, limit)", 6, "("},
      {"(a", 3, "end of text"},
      {"a)", 2, ")"},
      {"AND", 1, "AND"},  // keywords are lower case: AND is a name...
      {"and", 1, "and"},
      {"not", 4, "end of text"},
      {"a & b", 3, "&"},
      {"x = 1", 3, "="},
      {"\xc3\xa9t\xc3\xa9", 1, "\xc3\xa9t\xc3\xa9"},
  };
  for (const auto& c : cases) {
    const condition r = read_condition(c.text);
    if (c.text == "AND") {  // ...so it reads
      EXPECT_TRUE(r.readable);
      continue;
    }
    EXPECT_FALSE(r.readable) << c.text;
    EXPECT_EQ(r.bad_position, c.position) << c.text;
    EXPECT_EQ(r.bad_token, c.token) << c.text;
  }
  EXPECT_EQ(read_condition("a + b").problem("a + b"),
            "unreadable condition \"a + b\": '+' at position 3");
  // Nesting deep enough to exhaust a stack is refused, not followed.
  EXPECT_FALSE(read_condition(std::string(100000, '(')).readable);
  EXPECT_FALSE(read_condition([] {
                 std::string s;
                 for (int i = 0; i < 100000; ++i) s += "not ";
                 return s + "a";
               }()).readable);
}

TEST(Condition, NamesSatisfiabilityImplicationWitness) {
  const condition c = read_condition("go and not (stop or halt) or go_2");
  EXPECT_EQ(c.names(), (std::vector<std::string>{"go", "stop", "halt", "go_2"}));
  signal_space s;
  const bdd f = s.of(c);
  const bdd go = s.of(read_condition("go"));
  const bdd go2 = s.of(read_condition("go_2"));
  EXPECT_TRUE(signal_space::satisfiable(f));
  EXPECT_FALSE(signal_space::satisfiable(s.of(read_condition("stop and not stop"))));
  EXPECT_TRUE(signal_space::implies(go2, f));
  EXPECT_FALSE(signal_space::implies(go, f));
  // A witness is a valuation where the condition holds.
  const bdd g = f & !go2 & s.of(read_condition("halt or not halt"));
  const std::vector<std::string> w = s.witness(g);
  EXPECT_NE((g & s.valuation(w)), bddfalse);
  EXPECT_EQ(w, (std::vector<std::string>{"go"}));
  // Signals of another space are other variables.
  signal_space other;
  other.variable("zz");
  EXPECT_EQ(s.find("zz"), -1);
  EXPECT_EQ(other.witness(other.of(read_condition("zz"))), (std::vector<std::string>{"zz"}));
}

// Long chains are as deep as they are long: read and built without
// recursion, and combined two by two so that building stays fast.
TEST(Condition, LongChainsAndManySignals) {
  std::string conjunction = "a";
  for (int i = 0; i < 100000; ++i) conjunction += " and a";
  std::string disjunction = "s0";
  for (int i = 1; i < 9999; ++i) disjunction += " or s" + std::to_string(i);
  signal_space s;
  condition c = read_condition(conjunction);
  ASSERT_TRUE(c.readable);
  EXPECT_EQ(s.guard(c), s.of(read_condition("a")));
  condition d = read_condition(disjunction);
  const bdd any = s.guard(d);
  EXPECT_TRUE(d.readable);
  EXPECT_EQ(s.names().size(), 10000u);  // a, s0 ... s9998
  EXPECT_TRUE(signal_space::implies(s.of(read_condition("s9998")), any));
  EXPECT_FALSE(signal_space::satisfiable(any & s.valuation({})));
  // The space is full: a condition with a new signal is refused, one of the
  // signals it has is not.
  condition more = read_condition("s0 and extra");
  EXPECT_EQ(s.guard(more), bddfalse);
  EXPECT_FALSE(more.readable);
  EXPECT_EQ(more.problem("s0 and extra"),
            "condition \"s0 and extra\": more than 10000 signals in all: the conditions cannot "
            "be told apart");
  condition known = read_condition("s0 and not s1");
  EXPECT_NE(s.guard(known), bddfalse);
  // A long text is cut short in a message.
  const condition bad = read_condition(disjunction + " +");
  EXPECT_FALSE(bad.readable);
  const std::string problem = bad.problem(disjunction + " +");
  EXPECT_LT(problem.size(), 300u);
  EXPECT_NE(problem.find("...\": '+' at position "), std::string::npos) << problem;
}

// A process that makes one space after another (a fuzzer, a server) does not
// grow BuDDy's table of variables: a space gives its variables back.
TEST(Condition, SpacesGiveTheirVariablesBack) {
  { signal_space warm_up; warm_up.of(read_condition("a and b")); }
  const int before = bdd_varnum();
  for (int round = 0; round < 200; ++round) {
    signal_space s;
    for (int i = 0; i < 50; ++i) s.variable("v" + std::to_string(i));
    // Its variables keep the order in which its names came.
    const bdd f = s.of(read_condition("v0 and not v49"));
    EXPECT_EQ(s.witness(f), (std::vector<std::string>{"v0"}));
  }
  EXPECT_LE(bdd_varnum(), before + 128);  // added in blocks
}
