// Fuzz target: any bytes, read as the text form of an automaton
// (docs/zem-text.md).
//
// Besides "no crash, no sanitizer report": a text that is refused says why;
// the messages of any text can be shown; every automaton a text gives has a
// canonical text that reads back into a document writing the same .zem file
// and giving the same text again; and when the reader warned of nothing, the
// .zem file loads back into that document (as far as the format's own round
// trip keeps it: "-0" and whole numbers beyond an int).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "model/zem_norm.h"
#include "model/zem_write.h"
#include "reader/parse.h"
#include "tests/fuzz/fuzz_support.h"
#include "text/text_reader.h"
#include "text/text_writer.h"

namespace {

std::string zem_de(zem_tpen_fichier& doc) {
  std::ostringstream out;
  doc.put_zem(out, doc.mon_nom_module());
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  text_read_options options;
  options.output_folder = "dir";
  options.output_base = "fuzz";
  text_read_result r = text_read(text, options);
  const std::string messages = text_format_diagnostics("in.zt", text, r.diagnostics);
  if (!r.ok()) {
    if (r.diagnostics.empty()) zem_fuzz::echec("a text was refused without a message");
    return 0;
  }
  bool warned = false;
  for (const text_diagnostic& d : r.diagnostics)
    warned = warned || d.severity == text_severity::warning;

  for (text_automaton& a : r.automata) {
    const std::string canonical = text_write(*a.doc);
    const std::string zem = zem_de(*a.doc);
    text_read_result again = text_read(canonical, options);
    if (!again.ok() || again.automata.size() != 1)
      zem_fuzz::echec("a canonical text does not read back:\n" +
                      text_format_diagnostics("canonical.zt", canonical, again.diagnostics) +
                      canonical);
    if (zem_de(*again.automata[0].doc) != zem)
      zem_fuzz::echec("a canonical text writes another .zem file:\n" + canonical);
    if (text_write(*again.automata[0].doc) != canonical)
      zem_fuzz::echec("a canonical text is not the text of what it reads into:\n" + canonical);
    if (warned) continue;

    const auto file = zem_fuzz::dossier_travail() / "from_text.zem";
    zem_fuzz::ecrit_fichier(file, zem);
    const std::unique_ptr<zem_tpen_fichier> loaded = zem_fuzz::charge(file.string()).document;
    if (!loaded)
      zem_fuzz::echec("a .zem file written from a text does not load:\n" + zem + "from\n" +
                      canonical);
    const std::string back = zem_de(*loaded);
    if (!zem_written_alike(zem, back))
      zem_fuzz::echec("a .zem file written from a text loads into another document:\n" + zem +
                      "---\n" + back);
  }
  return 0;
}
