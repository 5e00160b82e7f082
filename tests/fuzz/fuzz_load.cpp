// Fuzz target: any bytes, loaded as an automaton file.
//
// Besides "no crash, no sanitizer report", a loaded document must survive a
// round trip: written, read back and written again it gives the same text.
// The only texts allowed not to read back are those the file format cannot
// express (a name that is a keyword when a colon follows it). And every
// loaded document goes through its text form (docs/zem-text.md) exactly: its
// canonical text reads back into a document that writes the same file and
// gives the same text again.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "model/zem_norm.h"
#include "reader/parse.h"
#include "tests/fuzz/fuzz_support.h"
#include "text/text_reader.h"
#include "text/text_writer.h"

namespace {

std::string texte_de(zem_tpen_fichier& doc) {
  std::ostringstream out;
  doc.put_zem(out, doc.mon_nom_module());
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zem_fuzz::installe_hook_sortie();
  const auto entree = zem_fuzz::dossier_travail() / "in.zem";
  const auto relu = zem_fuzz::dossier_travail() / "round_trip.zem";
  zem_fuzz::ecrit_fichier(entree, data, size);

  zem_fuzz::flux_captures captures;
  std::unique_ptr<zem_tpen_fichier> doc;
  try {
    doc = parse(entree.string());
  } catch (const zem_fuzz::fin_processus& fin) {
    // Only a fatal scanner error ends a load, and it says so.
    if (fin.status != 2 || captures.erreurs().empty())
      zem_fuzz::echec("a load ended the process with status " + std::to_string(fin.status));
    return 0;
  }
  if (!doc) {
    if (captures.erreurs().empty()) zem_fuzz::echec("a load failed without a message");
    return 0;
  }

  const std::string premier = texte_de(*doc);
  {
    const std::string texte = text_write(*doc);
    text_read_result lu = text_read(texte);
    if (!lu.ok() || lu.automata.size() != 1)
      zem_fuzz::echec("the text of a loaded document does not read back:\n" +
                      text_format_diagnostics("text", texte, lu.diagnostics) + texte);
    if (texte_de(*lu.automata[0].doc) != premier)
      zem_fuzz::echec("the text of a loaded document writes another file:\n" + texte);
    if (text_write(*lu.automata[0].doc) != texte)
      zem_fuzz::echec("the text of a loaded document is not the text of what it reads into:\n" + texte);
  }
  if (!zem_fuzz::exprimable(*doc)) return 0;
  zem_fuzz::ecrit_fichier(relu, premier);
  const std::unique_ptr<zem_tpen_fichier> doc2 = parse(relu.string());
  if (!doc2) zem_fuzz::echec("a written document does not load back:\n" + premier);
  const std::string second = texte_de(*doc2);
  if (zem_fuzz::sans_zero_negatif(second) == zem_fuzz::sans_zero_negatif(premier)) return 0;
  if (!zem_fuzz::a_un_entier_hors_int(premier))
    zem_fuzz::echec("a round trip changed the document:\n--- first\n" + premier +
                    "--- second\n" + second);
  zem_fuzz::ecrit_fichier(relu, second);
  const std::unique_ptr<zem_tpen_fichier> doc3 = parse(relu.string());
  if (!doc3 || zem_fuzz::sans_zero_negatif(texte_de(*doc3)) != zem_fuzz::sans_zero_negatif(second))
    zem_fuzz::echec("a clipped position does not settle:\n--- second\n" + second);
  return 0;
}
