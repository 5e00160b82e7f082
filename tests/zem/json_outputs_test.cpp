// Every --json line of every command, and skelvo's map, parses as JSON
// whatever bytes the model holds: control bytes, bytes that are not UTF-8,
// backslashes, names of many kilobytes, and a recursive run.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/semantics/zem_fixture.h"
#include "util/json.h"

namespace fs = std::filesystem;
using namespace zem_fixture;

namespace {

// Texts a quoted field of the format can hold: anything but a quote.
const std::string kControl = std::string("ctl\x01\x02\x1f\x7f", 8);
const std::string kNotUtf8 = "bad\xff\xfe\xc3(\xe2\x82";
const std::string kBackslash = "back\\slash\\\\ and \\u0000";
const std::string kHuge(20000, 'N');

// A hierarchy whose names and texts hold all of them; one condition cannot
// be read (its bytes are in the finding's message) and two transitions of a
// plain state compete (a witness is listed).
void write_hostile(const fs::path& dir) {
  automaton sub{"sub", {}, {kNotUtf8 + " inner", kBackslash}, {}, {}};
  sub.states = {state(kControl + "u0"), state(kNotUtf8 + "u1", true, -1, {1})};
  sub.transitions = {transition(-1, 0), transition(0, 1, 1, "a", {0})};
  write(dir, "lib/sub.zem", sub);

  automaton top{"top", {"sub"}, {kControl + " act", kNotUtf8, kHuge, kBackslash}, {}, {}};
  top.states = {state(kNotUtf8 + "s0", false, -1, {0}), state(kBackslash + "s1", false, 0),
                state(kHuge), state("s3")};
  top.transitions = {transition(-1, 0, 1, "", {1}),
                     transition(0, 1, 1, "go", {2, 3}),
                     transition(0, 2, 1, "go or a", {0}),
                     transition(1, 0, 3, "", {1}),
                     transition(1, 3, 0, "stop", {2}),
                     transition(2, 3, 1, "x and " + kNotUtf8, {})};
  write(dir, "top.zem", top);
}

// Every line of `out` parses, and there is at least one.
void expect_json_lines(const std::string& what, const std::string& out) {
  std::istringstream lines(out);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    ++n;
    zem_json value;
    EXPECT_NO_THROW(value = zem_json::parse(line)) << what << ": " << line.substr(0, 300);
    EXPECT_TRUE(value.is_object()) << what;
  }
  EXPECT_GT(n, 0) << what << " printed nothing";
}

}  // namespace

TEST(JsonOutputs, ParseWhateverBytesTheModelHolds) {
  const fs::path dir = fresh_dir("json_outputs");
  write_hostile(dir);
  std::ofstream(dir / "instants.txt") << "go\na\nstop\ngo a\n\nx\n";

  // skelvo -full -map writes the flat result and its map.
  const int raw = std::system(("cd '" + dir.string() + "' && '" SKELVO_BINARY
                               "' top -full -map >/dev/null 2>&1")
                                  .c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  ASSERT_EQ(WEXITSTATUS(raw), 0);
  const std::string map = slurp(dir / "top_expand.map.json");
  expect_json_lines("skelvo -map", map);
  // Replaced, not dropped: the states keep a name with U+FFFD in it.
  EXPECT_NE(map.find("\xef\xbf\xbd"), std::string::npos);

  struct cas {
    const char* args;
    const char* input;
  };
  const cas cases[] = {
      {"sim --json --first top.zem", "instants.txt"},
      {"sim --json --first top_expand.zem", "instants.txt"},
      {"sim --json top.zem", "instants.txt"},  // stops at the choice: the choices listed
      {"check --json top.zem", ""},
      {"check --json top_expand.zem", ""},
      {"equiv --json top.zem top_expand.zem", ""},
      {"equiv --json --max-pairs 1 top.zem top_expand.zem", ""},
  };
  for (const cas& c : cases) {
    const run_result r = run_zem(dir, c.args, c.input);
    EXPECT_NE(r.status, -1) << c.args;
    expect_json_lines(c.args, r.out);
  }

  // A hierarchy that runs itself: check reports it, in JSON too.
  automaton self{"loop", {"loop"}, {}, {}, {}};
  self.states = {state("again", false, 0)};
  self.transitions = {transition(-1, 0)};
  write(dir, "lib/loop.zem", self);
  automaton top{"outer", {"loop"}, {}, {}, {}};
  top.states = {state(kNotUtf8, false, 0)};
  top.transitions = {transition(-1, 0)};
  write(dir, "outer.zem", top);
  const run_result check = run_zem(dir, "check --json outer.zem");
  EXPECT_EQ(check.status, 1) << check.err;
  expect_json_lines("check --json outer.zem", check.out);
  EXPECT_NE(check.out.find("recursive run"), std::string::npos) << check.out;
  const run_result sim = run_zem(dir, "sim --json outer.zem");
  EXPECT_EQ(sim.status, 2);
  EXPECT_NE(sim.err.find("recursive run: lib/loop.zem [again] > lib/loop.zem"), std::string::npos)
      << sim.err;
  fs::remove_all(dir);
}
