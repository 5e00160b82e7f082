// Fuzz target: `zem check` on a fuzzed hierarchy.
//
// The input holds the files (see split_files): top.zem and run files under
// any plain relative name. zem check runs with --json and without, in a
// scratch directory, and must:
// - end with status 0 (nothing to report), 1 (findings) or 2 (the top file
//   does not load, with a message on standard error);
// - print, with --json, one valid JSON object whatever bytes the model holds;
// - count the same findings and automata in both forms, and end the same.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/fuzz/fuzz_support.h"
#include "zem/commands.h"

namespace fs = std::filesystem;

namespace {

// The last line of the text form: "nothing to report in N automata" or
// "F findings in N automata" (singulars aside).
std::string summary(std::size_t findings, std::size_t automata) {
  const std::string checked =
      std::to_string(automata) + (automata == 1 ? " automaton" : " automata");
  if (findings == 0) return "nothing to report in " + checked;
  return std::to_string(findings) + (findings == 1 ? " finding in " : " findings in ") + checked;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<zem_fuzz::input_file> files = zem_fuzz::split_files(data, size, "top.zem");
  const fs::path dir = zem_fuzz::dossier_travail() / "check";
  zem_fuzz::write_files(dir, files);
  const zem_fuzz::dans_dossier in(dir);
  const zem_fuzz::command_run json = zem_fuzz::run_command(zem_check_main, {"--json", "top.zem"});
  const zem_fuzz::command_run text = zem_fuzz::run_command(zem_check_main, {"top.zem"});

  if (json.status < 0 || json.status > 2)
    zem_fuzz::echec("zem check --json ended with status " + std::to_string(json.status));
  if (text.status != json.status ||
      zem_fuzz::without_drawn_names(text.err) != zem_fuzz::without_drawn_names(json.err))
    zem_fuzz::echec("zem check ends otherwise with --json: status " +
                    std::to_string(text.status) + " and " + std::to_string(json.status) +
                    "\n" + text.err + "---\n" + json.err);
  if (json.status == 2) {
    if (json.err.empty() || !json.out.empty())
      zem_fuzz::echec("zem check: status 2 without a message, or with an output");
    return 0;
  }
  const std::vector<nlohmann::json> lines = zem_fuzz::json_lines(json.out, "zem check --json");
  if (lines.size() != 1) zem_fuzz::echec("zem check --json printed other than one line:\n" + json.out);
  const nlohmann::json& j = lines.front();
  if (!j.contains("findings") || !j["findings"].is_array() || !j.contains("automata"))
    zem_fuzz::echec("zem check --json: no findings or automata:\n" + json.out);
  const std::size_t findings = j["findings"].size();
  const std::size_t automata = j["automata"].get<std::size_t>();
  if ((findings == 0) != (json.status == 0))
    zem_fuzz::echec("zem check: status " + std::to_string(json.status) + " with " +
                    std::to_string(findings) + " findings");
  const std::string last = summary(findings, automata) + "\n";
  if (text.out.size() < last.size() ||
      text.out.compare(text.out.size() - last.size(), last.size(), last) != 0)
    zem_fuzz::echec("zem check's text does not end with \"" + last + "\":\n" + text.out);
  return 0;
}
