// Fuzz target: any bytes, as an automaton file that zem gen makes C and
// Verilog of.
//
// Besides "no crash, no sanitizer report": a model is either refused with a
// message or gives every file; and whatever bytes its names hold, the
// generated texts hold printable ASCII and line ends only, and every
// comment of the C code that opens is closed on its own line.

#include <cstddef>
#include <cstdint>
#include <string>

#include "gen/gen.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void check_text(const zem_gen_file& f) {
  for (unsigned char c : f.text)
    if (c != '\n' && (c < 0x20 || c > 0x7e))
      zem_fuzz::echec(f.name + ": a byte outside printable ASCII: " + std::to_string(c));
  if (f.name.size() < 2 || f.name.compare(f.name.size() - 2, 2, ".v") == 0) return;
  // C: outside string literals and character constants, "/*" opens a
  // comment that "*/" closes before the end of its line or of a block.
  bool in_comment = false, in_string = false, in_char = false;
  for (std::size_t i = 0; i < f.text.size(); ++i) {
    const char c = f.text[i];
    const char next = i + 1 < f.text.size() ? f.text[i + 1] : 0;
    if (in_comment) {
      if (c == '*' && next == '/') {
        in_comment = false;
        ++i;
      }
    } else if (in_string || in_char) {
      if (c == '\\') {
        ++i;
      } else if ((in_string && c == '"') || (in_char && c == '\'')) {
        in_string = in_char = false;
      } else if (c == '\n') {
        zem_fuzz::echec(f.name + ": a literal runs past the end of its line");
      }
    } else if (c == '/' && next == '*') {
      in_comment = true;
      ++i;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '\'') {
      in_char = true;
    }
  }
  if (in_comment || in_string || in_char) zem_fuzz::echec(f.name + ": it ends inside a comment or a literal");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto entree = zem_fuzz::dossier_travail() / "in.zem";
  zem_fuzz::ecrit_fichier(entree, data, size);
  for (const zem_gen_language language : {zem_gen_language::c, zem_gen_language::verilog}) {
    zem_diagnostic_list messages;
    zem_gen_options o;
    o.language = language;
    o.harness = true;
    o.prefix = "m";
    o.directory = zem_fuzz::dossier_travail().string();
    const zem_gen_result r = zem_generate("in.zem", o, messages);
    if (r.status != zem_gen_status::done) {
      if (messages.items.empty()) zem_fuzz::echec("refused without a message");
      continue;
    }
    if (r.files.size() != (language == zem_gen_language::c ? 3u : 2u))
      zem_fuzz::echec("done without every file");
    for (const zem_gen_file& f : r.files) check_text(f);
  }
  return 0;
}
