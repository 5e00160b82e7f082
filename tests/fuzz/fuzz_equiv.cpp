// Fuzz target: `zem equiv` of a fuzzed hierarchy against its own complete
// flattening, with small limits.
//
// The input holds the files (see split_files): top.zem and run files under
// any plain relative name. The hierarchy is flattened in-process in complete
// mode (as skelvo -full); when that is done, the result is written beside it
// and zem equiv --json compares the two, with a limit of 2000 pairs and 2
// seconds. It must end with status 0, 1 or 2 and one valid JSON object, and
// when the hierarchy is sound (zem check finds no unreadable condition, no
// transition to or from no state, no action outside its table, no automaton
// that cannot be entered, no run that cannot be used), its flattening must
// not be found different: the complete flattening keeps every behaviour.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "flatten/flatten.h"
#include "reader/zem_hierarchy.h"
#include "semantics/checks.h"
#include "tests/fuzz/fuzz_support.h"
#include "zem/commands.h"

namespace fs = std::filesystem;

namespace {

// Whether the hierarchy is one whose meaning is whole: what zem check
// reports of it is at most a matter of style (non-determinism, unreachable
// states, final states never entered).
bool sound(const std::string& top) {
  const zem_hierarchy h = load_hierarchy(top);
  if (!h.top_loaded() || h.recursive() || !h.warnings.empty()) return false;
  for (const zem_loaded_automaton& a : h.automata)
    if (!a.doc) return false;
  static const std::set<std::string> kStyle = {"non-deterministic", "unreachable state",
                                               "final state never entered"};
  for (const check_finding& f : check_hierarchy(h))
    if (!kStyle.count(f.kind)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<zem_fuzz::input_file> files = zem_fuzz::split_files(data, size, "top.zem");
  const fs::path dir = zem_fuzz::dossier_travail() / "equiv";
  zem_fuzz::write_files(dir, files);
  const zem_fuzz::dans_dossier in(dir);

  zem_diagnostic_list messages;
  zem_flatten_options options;
  options.mode = zem_flatten_mode::complete;
  options.provenance = false;
  const zem_flatten_result flat = zem_flatten_file("top.zem", options, messages);
  if (flat.status != zem_flatten_status::done) return 0;
  if (!flat.document) zem_fuzz::echec("a flattening that is done gives no document");
  // A name the file format cannot write readably (a run file's name with a
  // colon in it): the flat file would not load, which the load target covers.
  if (!zem_fuzz::exprimable(*flat.document)) return 0;
  if (!flat.document->put_zem("flat.zem", "flat"))
    zem_fuzz::echec("a flattening that is done gives no file");

  const zem_fuzz::command_run r = zem_fuzz::run_command(
      zem_equiv_main,
      {"--json", "--max-pairs", "2000", "--max-seconds", "2", "top.zem", "flat.zem"});
  if (r.status < 0 || r.status > 2)
    zem_fuzz::echec("zem equiv ended with status " + std::to_string(r.status));
  const std::vector<nlohmann::json> lines = zem_fuzz::json_lines(r.out, "zem equiv --json");
  if (r.status != 2 || r.err.empty()) {
    // A verdict, or a limit reached: one JSON object. (Status 2 with a
    // message: a file that could not be loaded, which says why.)
    if (lines.size() != 1) zem_fuzz::echec("zem equiv --json printed other than one line");
  }
  if (lines.size() == 1 && lines[0].value("verdict", "") == "different" && sound("top.zem"))
    zem_fuzz::echec("a sound hierarchy differs from its complete flattening:\n" + r.out);
  return 0;
}
