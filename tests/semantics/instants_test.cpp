// Reading the instants of zem sim: lines, words, comments.
#include <gtest/gtest.h>

#include <sstream>

#include "semantics/instants.h"

// Each case pairs a line with what read_instant_line must make of it: its kind, its signals in
// first-seen order with repeats dropped, and, when the kind is bad, the rejected word with no
// signals kept.
TEST(Instants, ReadsALine) {
  using what = instant_line::what;
  struct {
    std::string line;
    what kind;
    std::vector<std::string> signals;
    std::string bad;
  } cases[] = {
      {"", what::instant, {}, ""},
      {"a b", what::instant, {"a", "b"}, ""},
      {"a,b,,c\t d\r", what::instant, {"a", "b", "c", "d"}, ""},
      {"a a b a", what::instant, {"a", "b"}, ""},  // each once
      {"a\vb\fc", what::instant, {"a", "b", "c"}, ""},
      {"a # b", what::instant, {"a"}, ""},
      {"  # only a comment", what::comment, {}, ""},
      {"#", what::comment, {}, ""},
      {", # a comma first: an instant with no signal", what::instant, {}, ""},
      {"a foo-bar b", what::bad, {}, "foo-bar"},
      {"and", what::bad, {}, "and"},
      {"\xff\xfe", what::bad, {}, "\xff\xfe"},
      {std::string("a\0b", 3), what::bad, {}, std::string("a\0b", 3)},
  };
  // Each field is checked separately, with the line attached, so that a failing case shows which
  // input it was.
  for (const auto& c : cases) {
    const instant_line r = read_instant_line(c.line);
    EXPECT_EQ(r.kind, c.kind) << c.line;
    EXPECT_EQ(r.signals, c.signals) << c.line;
    EXPECT_EQ(r.bad, c.bad) << c.line;
  }
}

// A line longer than allowed is dropped whole, and the next one is read as
// usual; the last line needs no newline.
TEST(Instants, LinesAreBounded) {
  // With a bound of 10, the 100-character line comes back as too_long with an empty line, reading
  // resumes at "cd", and the blank line is a line of its own.
  std::istringstream in("ab\n" + std::string(100, 'x') + "\ncd\n\nlast");
  std::string line;
  std::vector<std::pair<line_read, std::string>> got;
  // "last" has no trailing newline, yet it still comes back as a line before end is reported.
  while (true) {
    const line_read r = read_bounded_line(in, line, 10);
    if (r == line_read::end) break;
    got.emplace_back(r, line);
  }
  EXPECT_EQ(got, (std::vector<std::pair<line_read, std::string>>{{line_read::line, "ab"},
                                                                   {line_read::too_long, ""},
                                                                   {line_read::line, "cd"},
                                                                   {line_read::line, ""},
                                                                   {line_read::line, "last"}}));
}
