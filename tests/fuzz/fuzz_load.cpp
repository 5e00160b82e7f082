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
#include "model/zem_write.h"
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
  const auto entree = zem_fuzz::dossier_travail() / "in.zem";
  const auto relu = zem_fuzz::dossier_travail() / "round_trip.zem";
  zem_fuzz::ecrit_fichier(entree, data, size);

  std::string messages;
  zem_parse_result r = zem_fuzz::charge(entree.string(), &messages);
  if (!r.document) {
    // A load that fails says why, and a failed read says where it stopped.
    if (messages.empty()) zem_fuzz::echec("a load failed without a message");
    if (r.status == zem_parse_status::read_failed && r.stop.message.empty())
      zem_fuzz::echec("a failed read without its message");
    return 0;
  }
  std::unique_ptr<zem_tpen_fichier> doc = std::move(r.document);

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
  const std::unique_ptr<zem_tpen_fichier> doc2 = zem_fuzz::charge(relu.string()).document;
  if (!doc2) zem_fuzz::echec("a written document does not load back:\n" + premier);
  const std::string second = texte_de(*doc2);
  if (zem_without_negative_zeros(second) == zem_without_negative_zeros(premier)) return 0;
  if (!zem_has_whole_beyond_int(premier))
    zem_fuzz::echec("a round trip changed the document:\n--- first\n" + premier +
                    "--- second\n" + second);
  zem_fuzz::ecrit_fichier(relu, second);
  const std::unique_ptr<zem_tpen_fichier> doc3 = zem_fuzz::charge(relu.string()).document;
  if (!doc3 || zem_without_negative_zeros(texte_de(*doc3)) != zem_without_negative_zeros(second))
    zem_fuzz::echec("a clipped position does not settle:\n--- second\n" + second);
  return 0;
}
