// The shared front door of zem: arguments, loading, writing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "reader/zem_hierarchy.h"
#include "tests/support/zem_run.h"

namespace fs = std::filesystem;

namespace {

using zem_fixture::run_zem;

fs::path fresh_dir(const std::string& name) {
  return zem_fixture::fresh_dir("zem_front_door", name);
}

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// An automaton file with the given run entries and states (a first state
// entered by the initial transition).
std::string automaton(const std::string& module, const std::string& runs,
                      const std::string& states) {
  return "Name: " + module +
         " : synccharts_model:;\nType:\n;\nInput:\na: bool\n;\nSensor:\n;\nOutput:\n;\n"
         "Local:\n;\nVariable:\n;\nRun:\n" + runs +
         "\n;\nFunction:\n;\nConstant:\n;\nAction:\n;\nStar:\n" + states +
         "\n;\nTransition:\nFrom: -1 To: 0 Type: 1 By: : 0 0 0 \"\" / \n;\n";
}

}  // namespace

TEST(ZemFrontDoor, UsageAndHelp) {
  fs::path d = fresh_dir("usage");
  struct {
    std::string args;
    int status;
    bool on_stdout;
    std::string text;
  } cases[] = {
      {"", 1, false, "usage: zem <command>"},
      {"-h", 0, true, "usage: zem <command>"},
      {"--version", 0, true, "zem "},
      {"frobnicate", 1, false, "zem: unknown command 'frobnicate'"},
  };
  for (const auto& c : cases) {
    zem_fixture::run_result r = run_zem(d, c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_NE((c.on_stdout ? r.out : r.err).find(c.text), std::string::npos) << c.args;
    EXPECT_EQ((c.on_stdout ? r.err : r.out), "") << c.args;
  }
  fs::remove_all(d);
}

TEST(ZemHierarchy, LoadsEveryRunFileOnceAndLeavesNoTrace) {
  fs::path d = fresh_dir("hierarchy");
  write(d / "top.zem", automaton("top", "\"lib\": sub: sub,\n\"lib\": gone: gone",
                                 "NS: \"A\" 0 0 : 0 : ,\nNS: \"B\" 0 0 : 0 : ,\n"
                                 "NS: \"C\" 0 0 : 1 : ,\nNS: \"D\" 0 0 : 7 : "));
  // Loading is relative to the current directory, as for the flattener.
  fs::path here = fs::current_path();
  fs::current_path(d);
  write(d / "lib/sub.zem", automaton("sub", "\"lib\": sub: sub", "NS: \"U\" 0 0 : 0 : "));
  zem_hierarchy h = load_hierarchy("top.zem");
  fs::current_path(here);

  ASSERT_TRUE(h.top_loaded());
  ASSERT_EQ(h.automata.size(), 3u);  // top, lib/sub.zem, lib/gone.zem (not loaded)
  EXPECT_EQ(h.automata[1].file, "lib/sub.zem");
  EXPECT_EQ(h.automata[0].runs, (std::vector<int>{1, 1, -1, -1}));
  EXPECT_EQ(h.automata[2].doc, nullptr);
  // sub runs itself: a recursion, named by its chain (found once, when sub
  // is linked); gone does not load; 7 names no run.
  EXPECT_EQ(h.automata[1].runs, (std::vector<int>{-1}));
  ASSERT_EQ(h.recursions.size(), 1u);
  EXPECT_EQ(h.recursions[0].automaton, 1);
  EXPECT_EQ(h.recursions[0].state, 0);
  EXPECT_EQ(h.recursions[0].chain, "lib/sub.zem [U] > lib/sub.zem");
  ASSERT_EQ(h.warnings.size(), 2u);
  EXPECT_NE(h.warnings[0].find("lib/gone.zem, which does not load"), std::string::npos);
  EXPECT_NE(h.warnings[1].find("identifier 7"), std::string::npos);
  EXPECT_FALSE(fs::exists(d / "top.zem.log"));
  EXPECT_FALSE(fs::exists(d / "lib/sub.zem.log"));
  fs::remove_all(d);
}
