// Fuzz target: `zem sim` on a fuzzed hierarchy with fuzzed instants.
//
// The input holds the files (see split_files): top.zem, run files under any
// plain relative name, "instants" (the instants read), and "options" (words
// among --first and --strict, added to the command line). zem sim runs twice
// in a scratch directory, once with --json and once without, and must:
// - end with status 0, 1 or 2, with a message on standard error unless 0;
// - print, with --json, one valid JSON object a line, numbered from the
//   start (instant 0) one by one, whatever bytes the model holds;
// - say the same on standard error and end the same in both forms.
// Files are only read; the scratch directory is emptied for every input.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/fuzz/fuzz_support.h"
#include "zem/commands.h"

namespace fs = std::filesystem;


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<zem_fuzz::input_file> files = zem_fuzz::split_files(data, size, "top.zem");
  std::vector<std::string> args{"--inputs", "instants", "top.zem"};
  bool has_instants = false;
  for (const zem_fuzz::input_file& f : files) {
    has_instants = has_instants || f.name == "instants";
    if (f.name != "options") continue;
    std::istringstream words(f.bytes);
    std::string w;
    while (words >> w)
      if (w == "--first" || w == "--strict") args.insert(args.begin(), w);
  }
  if (!has_instants) args.erase(args.begin(), args.begin() + 2);  // no instant at all

  const fs::path dir = zem_fuzz::dossier_travail() / "sim";
  zem_fuzz::write_files(dir, files);
  const zem_fuzz::dans_dossier in(dir);
  // Without --inputs, standard input is read: give it nothing.
  std::vector<std::string> json_args = args;
  json_args.insert(json_args.begin(), "--json");
  if (!has_instants) {
    json_args.insert(json_args.begin(), {"--inputs", "/dev/null"});
    args.insert(args.begin(), {"--inputs", "/dev/null"});
  }
  const zem_fuzz::command_run json = zem_fuzz::run_command(zem_sim_main, json_args);
  const zem_fuzz::command_run text = zem_fuzz::run_command(zem_sim_main, args);

  if (json.status < 0 || json.status > 2)
    zem_fuzz::echec("zem sim --json ended with status " + std::to_string(json.status));
  if (json.status != 0 && json.err.empty())
    zem_fuzz::echec("zem sim --json ended with status " + std::to_string(json.status) +
                    " and no message");
  if (text.status != json.status)
    zem_fuzz::echec("zem sim ended with status " + std::to_string(text.status) +
                    " and with --json " + std::to_string(json.status));
  // A state without a name is named by 16 letters drawn from a sequence
  // that goes on from one load to the next in a process: the second run's
  // names are others.
  if (zem_fuzz::without_drawn_names(text.err) != zem_fuzz::without_drawn_names(json.err))
    zem_fuzz::echec("zem sim says other things with --json:\n" + text.err + "---\n" + json.err);

  std::size_t expected = 0;
  for (const nlohmann::json& j : zem_fuzz::json_lines(json.out, "zem sim --json")) {
    if (!j.contains("instant") || j["instant"] != expected)
      zem_fuzz::echec("zem sim --json: line " + std::to_string(expected + 1) +
                      " is not instant " + std::to_string(expected) + ": " + j.dump());
    ++expected;
  }
  if (json.status == 0 && expected == 0)
    zem_fuzz::echec("zem sim --json ended with status 0 without the start");
  return 0;
}
