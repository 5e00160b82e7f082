// Reading a file and writing it back gives a file that reads into the same
// document, for every automaton file the tests hold (legacy forms included).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "model/zem_norm.h"
#include "tests/reader/reader_support.h"

namespace {

std::vector<std::filesystem::path> fichiers_automates() {
  namespace fs = std::filesystem;
  std::vector<fs::path> fichiers;
  const fs::path racine = SKELVO_SOURCE_DIR;
  for (const fs::path& dossier : {racine / "tests/reader/fixtures", racine / "tests/e2e/cases",
                                 racine / "examples"}) {
    if (!fs::exists(dossier)) continue;
    for (const auto& entree : fs::recursive_directory_iterator(dossier))
      if (entree.is_regular_file() && entree.path().extension() == ".zem" &&
          entree.path().string().find("/expected/") == std::string::npos)
        fichiers.push_back(entree.path());
  }
  std::sort(fichiers.begin(), fichiers.end());
  return fichiers;
}

// What the format cannot carry, made equal on both sides: the writer gives
// transition kinds only in the Marvo and SyncCharts models (the reader takes
// a missing kind as 0), and a negative zero is written "-0", which reads as 0.
std::string sans_ce_qui_ne_s_ecrit_pas(std::string dump, int modele) {
  if (modele != 2 && modele != 3) dump = std::regex_replace(dump, std::regex("kind=-?[0-9]+"), "kind=0");
  return std::regex_replace(dump, std::regex("(^|[ \\[])-0([ ,\\]])"), "$010$02");
}

}  // namespace

TEST(RoundTrip, EveryLoadableFixtureReadsBackTheSame) {
  int charges = 0;
  for (const auto& chemin : fichiers_automates()) {
    resultat_analyse premier = analyse_texte(lit_fichier(chemin.string()));
    if (premier.code != 0) continue;  // the bad inputs have tests of their own
    ++charges;
    zem_tpen_fichier& doc = *premier.document;
    std::ostringstream ecrit;
    doc.put_zem(ecrit, doc.mon_nom_module());

    resultat_analyse second = analyse_texte(ecrit.str());
    ASSERT_EQ(second.code, 0) << chemin << "\n" << second.erreurs << ecrit.str();
    // The flag of the encapsulation form is not written: such a file comes
    // back as a file with empty state and transition tables.
    const std::string attendu = sans_ce_qui_ne_s_ecrit_pas(dump_document(doc), doc.modele());
    const std::string relu =
        sans_ce_qui_ne_s_ecrit_pas(dump_document(*second.document), doc.modele());
    if (doc.encapsulation() == 1) {
      EXPECT_EQ(second.document->encapsulation(), 0) << chemin;
      EXPECT_EQ(doc.nbr_etats() + doc.nbr_transitions(), 0) << chemin;
    } else {
      EXPECT_EQ(relu, attendu) << chemin;
    }
    // Written again, the file comes out the same.
    std::ostringstream reecrit;
    second.document->put_zem(reecrit, doc.mon_nom_module());
    EXPECT_EQ(sans_ce_qui_ne_s_ecrit_pas(reecrit.str(), 3), sans_ce_qui_ne_s_ecrit_pas(ecrit.str(), 3))
        << chemin;
  }
  EXPECT_GT(charges, 0) << "no automaton file found under " << SKELVO_SOURCE_DIR;
}
