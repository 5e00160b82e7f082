// Fuzz target: the command lines of zem's subcommands.
//
// The input is a command line, one word a line (or between NUL bytes): the
// subcommand's name, then its arguments, run in a scratch directory holding
// the bundled example (line.zem running lib/cycle.zem, press.zem), a flat
// file and a file of instants. Whatever the words, the command must end with
// status 0, 1 or 2, and say something on standard error unless 0 or a
// finding on standard output. Standard input is empty.
//
// A word that could name a file outside the scratch directory (an absolute
// path, a ".." part) is dropped, so that the target writes nowhere else
// whoever runs it; scripts/fuzz.sh also runs it as an unprivileged user.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "zem/commands.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCycle = R"(Name: cycle : synccharts_model:;
Type:
;
Input:
full: bool, hot: bool
;
Sensor:
;
Output:
;
Local:
;
Variable:
;
Run:
;
Function:
;
Constant:
;
Action:
"emit heater"
;
Star:
NS: "Fill" 10 10 : -1 : ,
NS: "Heat" 100 10 : -1 : 0,
FS: "Done" 200 10 : -1 :
;
Transition:
From: -1 To: 0 Type: 1 By: : 5 5 0 "" / ,
From: 0 To: 1 Type: 1 By: : 50 5 0 "full" / 0,
From: 1 To: 2 Type: 1 By: : 150 5 0 "hot" /
;
)";

constexpr std::string_view kLine = R"(Name: line : synccharts_model:;
Type:
;
Input:
start: bool, stop: bool
;
Sensor:
;
Output:
;
Local:
;
Variable:
;
Run:
"lib": cycle: cycle
;
Function:
;
Constant:
;
Action:
"emit motor",
"emit lamp"
;
Star:
NS: "Idle" 10 10 : -1 : ,
NS: "Working" 100 10 : 0 : 1,
NS: "Stopped" 200 10 : -1 :
;
Transition:
From: -1 To: 0 Type: 1 By: : 5 5 0 "" / ,
From: 0 To: 1 Type: 1 By: : 50 5 0 "start" / 0,
From: 1 To: 0 Type: 3 By: : 50 50 0 "" / ,
From: 1 To: 2 Type: 0 By: : 150 5 0 "stop" / 0,
From: 1 To: 1 Type: 2 By: : 150 50 0 "pause" /
;
)";

// A word that names nothing outside the scratch directory.
bool stays_inside(const std::string& w) {
  return !w.empty() && w.front() != '/' && w.find("=/") == std::string::npos &&
         w.find("..") == std::string::npos && w.find('\0') == std::string::npos;
}

int (*command_named(const std::string& name))(const std::vector<std::string>&) {
  if (name == "draw") return zem_draw_main;
  if (name == "sim") return zem_sim_main;
  if (name == "equiv") return zem_equiv_main;
  if (name == "check") return zem_check_main;
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (char& c : text)
    if (c == '\0') c = '\n';
  std::vector<std::string> words;
  std::istringstream lines(text);
  std::string w;
  while (std::getline(lines, w))
    if (stays_inside(w)) words.push_back(w);
  if (words.empty() || words.size() > 64) return 0;
  const auto command = command_named(words.front());
  if (!command) return 0;
  words.erase(words.begin());

  const fs::path dir = zem_fuzz::dossier_travail() / "args";
  zem_fuzz::write_files(dir, {{"line.zem", std::string(kLine)},
                              {"lib/cycle.zem", std::string(kCycle)},
                              {"flat.zem", std::string(kCycle)},
                              {"in.txt", "start\nfull tikc\n# a comment\n\nhot\nstop\n"}});
  const zem_fuzz::dans_dossier in(dir);
  // Standard input is empty, whatever the fuzzer's is.
  std::istringstream nothing;
  std::streambuf* old_in = std::cin.rdbuf(nothing.rdbuf());
  const zem_fuzz::command_run r = zem_fuzz::run_command(command, words);
  std::cin.rdbuf(old_in);
  std::cin.clear();
  if (r.status < 0 || r.status > 2)
    zem_fuzz::echec("zem ended with status " + std::to_string(r.status));
  if (r.status == 2 && r.err.empty() && r.out.find("undecided") == std::string::npos)
    zem_fuzz::echec("zem ended with status 2 and no message");
  return 0;
}
