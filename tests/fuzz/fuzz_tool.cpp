// Fuzz target: the whole tool on a small file set. The input bytes are the
// main automaton top.zem; lib/sub.zem is a fixed sub-automaton that the main
// file may run (it runs a file that does not exist in its turn). The tool
// runs with the argument "top" in a scratch directory emptied before every
// input, and must end with a known status: 0 with an output file that loads
// back, or 1 or 2 with a message on standard error.
//
// The files a run reads and writes are named by the input. An input whose
// runs name a file outside the scratch directory (an absolute path, a ".."
// component) is not run, so that the target writes nowhere else whoever runs
// it; scripts/fuzz.sh also runs it as an unprivileged user.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "skelvo/command_line.h"
#include "skelvo/run_flow.h"
#include "model/zem_norm.h"
#include "reader/parse.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSub = R"(Name: sub : synccharts_model:;

Type:
bool
;

Input:
a: bool,
s_in: bool
;

Sensor:
;

Output:
o: bool,
so: 
;

Local:
l: bool
;

Variable:
;

Run:
"lib": leaf: leaf: 
Input:
;
Sensor:
;
Output:
;
;

Function:
;

Constant:
;

Action:
"act0",
"sub_act"
;

Star:
NS: "Start" 10 10 : -1 : 1 ,
NS: "Mid" 20 10 : 0 : 0 ,
FS: "End" 30 10 : -1 : ,
NS: "" 40 10 : -1 : 0 1
;

Transition:
From: -1 To: 0 Type: 1 By: : 5 5 0 "" / ,
From: 0 To: 1 Type: 1 By: 12,12 : 15 15 1 "x" / 1,
From: 1 To: 2 Type: 3 By: : 25 25 0 "" / ,
From: 0 To: 3 Type: 0 By: : 35 35 2 "y" / 0,
From: 3 To: 2 Type: 1 By: : 45 45 0 "z" / 0 1
;
)";

// A run file name that stays inside the working directory.
bool reste_dedans(const std::string& chemin) {
  if (chemin.empty() || chemin.front() == '/') return false;
  for (const fs::path& partie : fs::path(chemin))
    if (partie == "..") return false;
  return true;
}

bool runs_restent_dedans(const zem_tpen_fichier& doc) {
  for (const zem_declaration_progs& run : doc.table_progs_externes())
    if (!reste_dedans(run.chemin() + "/" + run.nom_fichier() + ".zem")) return false;
  return true;
}

void prepare_dossier(const fs::path& dir, const std::uint8_t* data, std::size_t size) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir / "lib", ec);
  if (ec) zem_fuzz::echec("cannot create " + (dir / "lib").string());
  zem_fuzz::ecrit_fichier(dir / "lib" / "sub.zem", kSub);
  zem_fuzz::ecrit_fichier(dir / "top.zem", data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path dir = zem_fuzz::dossier_travail() / "run";
  prepare_dossier(dir, data, size);
  const zem_fuzz::dans_dossier dedans(dir);
  zem_fuzz::flux_captures captures;

  zem_parse_result charge = zem_fuzz::charge("top.zem");
  if (charge.status == zem_parse_status::read_failed) return 0;  // the load target covers this
  std::unique_ptr<zem_tpen_fichier> doc = std::move(charge.document);
  if (doc && !runs_restent_dedans(*doc)) return 0;
  // The sub-automaton's runs stay inside; every other file a run can name
  // comes from the main file.

  skelvo_options options;
  const int lu = read_skelvo_options({"top"}, options);
  if (lu != -1) zem_fuzz::echec("the options of the run are refused");

  const int status = run_skelvo(options);
  if (status != 0 && status != 1 && status != 2)
    zem_fuzz::echec("unexpected exit status " + std::to_string(status));
  if (status != 0) {
    if (captures.erreurs().empty())
      zem_fuzz::echec("exit status " + std::to_string(status) + " without a message");
    return 0;
  }

  // A success has its output, and that output loads.
  std::error_code ec;
  if (!fs::is_regular_file("top_expand.zem", ec))
    zem_fuzz::echec("exit status 0 without an output file");
  if (!fs::is_regular_file("top.log", ec))
    zem_fuzz::echec("exit status 0 without an expansion trace");
  if (!doc) zem_fuzz::echec("exit status 0 for an input that does not load");
  if (zem_fuzz::exprimable(*doc) && !zem_fuzz::charge("top_expand.zem").document)
    zem_fuzz::echec("the output file does not load back");
  return 0;
}
