// Reals written with hundreds of digits: the value a user wrote, or the
// largest double when it is beyond range, never infinity or not-a-number
// (which the writer would put into a file that then does not load).
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "util/Stringpp.h"

namespace {

std::string repete(char c, std::size_t n) { return std::string(n, c); }

TEST(StodLongDigits, LongFractionKeepsItsValue) {
  EXPECT_DOUBLE_EQ(Stod("0." + repete('3', 400), '.'), 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(Stod("1." + repete('0', 400), '.'), 1.0);
  EXPECT_DOUBLE_EQ(Stod("-2." + repete('5', 350), '.'), -2.0 - 5.0 / 9.0);
}

TEST(StodLongDigits, LongIntegralPartWithinRange) {
  EXPECT_DOUBLE_EQ(Stod("1" + repete('0', 300) + ".25", '.'), 1e300);
  // Leading zeros do not count as digits of the value.
  EXPECT_DOUBLE_EQ(Stod(repete('0', 500) + "12.5", '.'), 12.5);
}

TEST(StodLongDigits, BeyondRangeIsTheLargestDouble) {
  const double max = std::numeric_limits<double>::max();
  EXPECT_EQ(Stod("1" + repete('0', 400) + ".5", '.'), max);
  EXPECT_EQ(Stod("-" + repete('9', 400) + ".", '.'), -max);
}

TEST(StodLongDigits, BelowRangeIsZero) {
  EXPECT_EQ(Stod("0." + repete('0', 400) + "1", '.'), 0.0);
  EXPECT_EQ(Stod("0." + repete('0', 400) + repete('7', 400), '.'), 0.0);
}

TEST(StodLongDigits, NeverInfiniteNorNan) {
  for (const std::string& text :
       {repete('9', 1000), "0." + repete('9', 1000), repete('9', 500) + "." + repete('9', 500),
        "-" + repete('1', 320) + "." + repete('1', 320)}) {
    EXPECT_TRUE(std::isfinite(Stod(text, '.'))) << text.substr(0, 20) << "...";
  }
}

}  // namespace
