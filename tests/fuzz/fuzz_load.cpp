// Fuzz target: any bytes, loaded as an automaton file.
//
// Besides "no crash, no sanitizer report", a loaded document must survive a
// round trip: written, read back and written again it gives the same text.
// The only texts allowed not to read back are those the file format cannot
// express (a name that is a keyword when a colon follows it).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "model/zem_norm.h"
#include "reader/parse.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string texte_de(zem_tpen_fichier& doc) {
  std::ostringstream out;
  doc.put_zem(out, doc.mon_nom_module());
  return out.str();
}

// A negative zero is written "-0", as a stream writes it, and reads back as
// the integer 0: the same position. Both texts are compared without it.
std::string sans_zero_negatif(std::string texte) {
  std::string r;
  r.reserve(texte.size());
  for (std::size_t i = 0; i < texte.size(); ++i) {
    const bool debut = i == 0 || texte[i - 1] == ' ' || texte[i - 1] == ',';
    const bool fin = i + 2 >= texte.size() || texte[i + 2] == ' ' || texte[i + 2] == ',';
    if (texte[i] == '-' && i + 1 < texte.size() && texte[i + 1] == '0' && debut && fin) continue;
    r.push_back(texte[i]);
  }
  return r;
}

// Whole numbers are written as digits alone (no exponent, no trailing point),
// and the reader takes digits alone as an int, clipped to its range: a
// position beyond that range comes back clipped. Such a text must still be
// stable from the second writing on.
bool a_un_entier_hors_int(const std::string& texte) {
  for (std::size_t i = 0; i < texte.size();) {
    if (texte[i] < '0' || texte[i] > '9') {
      ++i;
      continue;
    }
    const std::size_t debut = i;
    while (i < texte.size() && texte[i] >= '0' && texte[i] <= '9') ++i;
    const bool apres_point = debut > 0 && texte[debut - 1] == '.';
    const bool avant_point = i < texte.size() && texte[i] == '.';
    const std::string chiffres = texte.substr(debut, i - debut);
    if (!apres_point && !avant_point &&
        (chiffres.size() > 10 || (chiffres.size() == 10 && chiffres > "2147483647")))
      return true;
  }
  return false;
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
  if (!zem_fuzz::exprimable(*doc)) return 0;
  zem_fuzz::ecrit_fichier(relu, premier);
  const std::unique_ptr<zem_tpen_fichier> doc2 = zem_fuzz::charge(relu.string()).document;
  if (!doc2) zem_fuzz::echec("a written document does not load back:\n" + premier);
  const std::string second = texte_de(*doc2);
  if (sans_zero_negatif(second) == sans_zero_negatif(premier)) return 0;
  if (!a_un_entier_hors_int(premier))
    zem_fuzz::echec("a round trip changed the document:\n--- first\n" + premier +
                    "--- second\n" + second);
  zem_fuzz::ecrit_fichier(relu, second);
  const std::unique_ptr<zem_tpen_fichier> doc3 = zem_fuzz::charge(relu.string()).document;
  if (!doc3 || sans_zero_negatif(texte_de(*doc3)) != sans_zero_negatif(second))
    zem_fuzz::echec("a clipped position does not settle:\n--- second\n" + second);
  return 0;
}
