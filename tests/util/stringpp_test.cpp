/*
 * Checks the string helpers of util/Stringpp.h against fixed expectations: writing unsigned
 * numbers, the real reader Stod, cutting a string at an index, replacing a character, splitting at
 * the last separator and dropping a file name's extension. Stod and the extension remover are
 * table-driven: each case is one parameter of a value-parameterized suite, and a PrintTo overload
 * gives gtest a readable name for a failing row. The tests share no state; each builds its inputs
 * inline.
 */
#include "util/Stringpp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace {

TEST(Unslong2S, WritesDecimalDigits) {
  EXPECT_EQ(unslong2S(0), "0");
  EXPECT_EQ(unslong2S(7), "7");
  EXPECT_EQ(unslong2S(10), "10");
  EXPECT_EQ(unslong2S(1002003), "1002003");
  // 4294967295 is the largest value a 32-bit unsigned holds, so its ten digits must come out
  // whole.
  EXPECT_EQ(unslong2S(4294967295u), "4294967295");
}

// One row of the Stod table: the text read, the character taken as decimal separator, and the
// exact double expected.
struct StodCase {
  std::string text;
  char separator;
  double expected;
};

// gtest finds this overload through argument-dependent lookup and uses it to name a failing
// parameter instead of dumping its bytes.
void PrintTo(const StodCase& c, std::ostream* os) {
  *os << '"' << c.text << "\" separator '" << c.separator << "'";
}

class StodTable : public ::testing::TestWithParam<StodCase> {};

TEST_P(StodTable, Reads) {
  const StodCase& c = GetParam();
  const double got = Stod(c.text, c.separator);
  EXPECT_EQ(got, c.expected) << "text: \"" << c.text << "\"";
  // EXPECT_EQ counts -0.0 and 0.0 as equal, so the sign bit is compared separately; that is what
  // tells "-0" and "- 5" apart from a plain zero.
  EXPECT_EQ(std::signbit(got), std::signbit(c.expected)) << "text: \"" << c.text << "\"";
}

// Worked case: in "1.2.3" the digits 1, 2 and 3 are all read, and only the 3 follows the last
// separator, giving 12.3; in "- 5" the space stops reading after the sign, so no digit is read and
// the result is -0.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, StodTable,
    ::testing::Values(
        StodCase{"12.5", '.', 12.5}, StodCase{"-0.25", '.', -0.25}, StodCase{"7.", '.', 7.0},
        StodCase{".5", '.', 0.5}, StodCase{"120", '.', 120.0}, StodCase{"45.3", '.', 45.3},
        StodCase{"007.50", '.', 7.5},
        // Only the digits after the last separator are decimals.
        StodCase{"1.2.3", '.', 12.3},
        // No digits at all.
        StodCase{"", '.', 0.0}, StodCase{"   ", '.', 0.0}, StodCase{"abc", '.', 0.0},
        StodCase{".", '.', 0.0},
        // Only spaces are skipped; no "+" sign.
        StodCase{"  -3", '.', -3.0}, StodCase{"\t5", '.', 0.0}, StodCase{"+5", '.', 0.0},
        StodCase{"- 5", '.', -0.0},
        // Reading stops at the first other character.
        StodCase{"1e5", '.', 1.0}, StodCase{"12 34", '.', 12.0}, StodCase{"3.5abc", '.', 3.5},
        // Negative zero.
        StodCase{"-", '.', -0.0}, StodCase{"-0", '.', -0.0}, StodCase{"-0.000", '.', -0.0},
        // Another separator; the dot then ends the number.
        StodCase{"1,5", ',', 1.5}, StodCase{"1.5", ',', 1.0},
        // More than nine decimals.
        StodCase{"1.0000000001", '.', 1.0000000001},
        StodCase{"0.000000000000000000000000001", '.', 1e-27}));

TEST(Stod, HundredsOfDigitsOverflowTheAccumulator) {
  // Beyond the range of the doubles that accumulate the digits, the digits
  // are read as one decimal number: the value written, or the largest double,
  // never infinity or not-a-number (a file holding those does not load).
  const std::string ones(400, '1');
  // The 400 ones go beyond the range of a double, so the result is clamped to the largest finite
  // one, not infinity.
  EXPECT_EQ(Stod(ones, '.'), std::numeric_limits<double>::max());
  EXPECT_EQ(Stod("-" + ones, '.'), -std::numeric_limits<double>::max());
  EXPECT_EQ(Stod(ones + ".5", '.'), std::numeric_limits<double>::max());
  // "1." followed by 400 ones is 1.111..., that is 1 + 1/9; the long fraction must not overflow.
  EXPECT_DOUBLE_EQ(Stod("1." + ones, '.'), 1.0 + 1.0 / 9.0);
  const double tiny = Stod("0." + std::string(400, '0') + "1", '.');
  EXPECT_EQ(tiny, 0.0);
  // The negative tiny value underflows to zero but keeps its minus sign, giving -0.0.
  EXPECT_TRUE(std::signbit(Stod("-0." + std::string(400, '0') + "1", '.')));
  // The 400 leading zeros add nothing to the value and must not cause an overflow.
  EXPECT_EQ(Stod(std::string(400, '0') + "25", '.'), 25.0);
}

TEST(MyBefore, CutsAtN) {
  EXPECT_EQ(my_before("abcdef", 3), "abc");
  EXPECT_EQ(my_before("abcdef", 0), "");
  // A negative cut keeps nothing, and a cut past the end keeps the whole string.
  EXPECT_EQ(my_before("abcdef", -2), "");
  EXPECT_EQ(my_before("abcdef", 6), "abcdef");
  EXPECT_EQ(my_before("abcdef", 100), "abcdef");
  EXPECT_EQ(my_before("", 3), "");
}

TEST(MyAfter, KeepsFromN) {
  EXPECT_EQ(my_after("abcdef", 2), "cdef");
  EXPECT_EQ(my_after("abcdef", 0), "abcdef");
  EXPECT_EQ(my_after("abcdef", 5), "f");
  EXPECT_EQ(my_after("abcdef", 6), "");
  EXPECT_EQ(my_after("abcdef", 100), "");
  // A negative index counts as the start.
  EXPECT_EQ(my_after("abcdef", -3), "abcdef");
}

// Each occurrence is replaced by the whole replacement, which may be empty (the character is
// deleted) or longer than one character.
TEST(SubstituteChar, ReplacesEveryOccurrenceOnce) {
  EXPECT_EQ(substitute_char("\"a b\"", '"', ""), "a b");
  EXPECT_EQ(substitute_char("a.b.c", '.', "::"), "a::b::c");
  // The replacement is not scanned again.
  EXPECT_EQ(substitute_char("xax", 'a', "aa"), "xaax");
  EXPECT_EQ(substitute_char("abc", 'z', "Q"), "abc");
  EXPECT_EQ(substitute_char("", 'a', "b"), "");
}

// The part before the last separator is returned and the part after it is written to the output
// string; the separator itself goes into neither.
TEST(LastRecord, SplitsAtTheLastSeparator) {
  std::string last = "old";
  EXPECT_EQ(last_record("dir/sub/name.zem", '/', last), "dir/sub");
  EXPECT_EQ(last, "name.zem");

  last = "old";
  EXPECT_EQ(last_record("/name", '/', last), "");
  EXPECT_EQ(last, "name");

  last = "old";
  EXPECT_EQ(last_record("dir/", '/', last), "dir");
  EXPECT_EQ(last, "");
}

// Without a separator the whole text is returned and the output is emptied rather than left as it
// was.
TEST(LastRecord, WithoutSeparatorEmptiesTheOutput) {
  std::string last = "something";
  EXPECT_EQ(last_record("name.zem", '/', last), "name.zem");
  EXPECT_EQ(last, "");

  last = "something";
  EXPECT_EQ(last_record("", '/', last), "");
  EXPECT_EQ(last, "");
}

// The same string may be both text and output; both parts must still come out whole.
TEST(LastRecord, SameStringAsTextAndOutput) {
  std::string s = "dir/name";
  EXPECT_EQ(last_record(s, '/', s), "dir");
  EXPECT_EQ(s, "name");

  s = "plain";
  EXPECT_EQ(last_record(s, '/', s), "plain");
  EXPECT_EQ(s, "");
}

struct ExtensionCase {
  std::string name;
  std::string expected;
};

void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class SupressFilenameExtension : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(SupressFilenameExtension, Table) {
  EXPECT_EQ(supress_filename_extension(GetParam().name), GetParam().expected)
      << "name: \"" << GetParam().name << "\"";
}

// A backslash is not taken as a directory separator: in "dir.d\\file" the dot of "dir.d" is the
// last dot, so it and everything after it go. A dot before the last '/' never counts, so
// "dir.d/file" stays whole, and only the last extension of "net.zem.zem" is dropped.
INSTANTIATE_TEST_SUITE_P(
    Names, SupressFilenameExtension,
    ::testing::Values(ExtensionCase{"dir/file.zem", "dir/file"}, ExtensionCase{"file", "file"},
                      ExtensionCase{"a.b.c", "a.b"}, ExtensionCase{"dir.d/file", "dir.d/file"},
                      ExtensionCase{"file.", "file"}, ExtensionCase{".zem", ""},
                      ExtensionCase{"..", "."}, ExtensionCase{"a..b", "a..b"},
                      ExtensionCase{"..\\file", "..\\file"}, ExtensionCase{"dir.d\\file", "dir"},
                      ExtensionCase{"", ""}, ExtensionCase{".", ""},
                      ExtensionCase{"../net.zem", "../net"}, ExtensionCase{"../net", "../net"},
                      ExtensionCase{"./net", "./net"},
                      ExtensionCase{"lib/sub/sub.zem", "lib/sub/sub"},
                      ExtensionCase{"net.zem.zem", "net.zem"}));

}  // namespace
