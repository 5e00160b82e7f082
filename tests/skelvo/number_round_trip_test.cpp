// Positions of any size are written so that the file reads back: the writer
// spells out what general notation would put in exponent form, with six
// significant digits and no trailing point. Digits alone read as an int, so a
// whole number beyond the int range comes back clipped to it, and from then on
// the text no longer changes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "model/zem_norm.h"
#include "reader/parse.h"
#include "tests/reader/reader_support.h"

namespace fs = std::filesystem;

namespace {

std::string document(const std::string& etats) {
  return "Name: m : basic_model:;\nType:\n;\nInput:\n;\nSensor:\n;\nOutput:\n;\nLocal:\n;\n"
         "Variable:\n;\nRun:\n;\nFunction:\n;\nConstant:\n;\nAction:\n;\nStar:\n" +
         etats + "\n;\nTransition:\n;\n";
}

class NumberRoundTrip : public ::testing::Test {
 protected:

  // Loads `texte` and gives the document written back; "" when it does not load.
  std::string relit(const std::string& texte) {
    const fs::path fichier = dir_ / "in.zem";
    std::ofstream(fichier, std::ios::binary) << texte;
    zem_null_sink rien;
    std::unique_ptr<zem_tpen_fichier> doc = parse(fichier.string(), zem_parse_options{}, rien).document;
    if (!doc) return "";
    std::ostringstream out;
    doc->put_zem(out, "m");
    return out.str();
  }

  dossier_temporaire dossier_;
  const fs::path dir_ = dossier_.chemin();
};

TEST_F(NumberRoundTrip, LargePositionsAreWrittenInFullAndReadBackClipped) {
  const std::string entree = document(
      "NS: \"int\" 2147483647 -2147483648 : -1 : ,\n"
      "NS: \"edge\" 2147490000.0 -2147490000.0 : -1 : ,\n"
      "NS: \"big\" 10000000000.0 1234567.0 : -1 : ,\n"
      "NS: \"huge\" 1" + std::string(300, '0') + ".0 0.0000123456 : -1 : ");
  const std::string attendu = document(
      "NS: \"int\" 2147480000 -2147480000 : -1 :  ,\n"
      "NS: \"edge\" 2147490000 -2147490000 : -1 :  ,\n"
      "NS: \"big\" 10000000000 1234570 : -1 :  ,\n"
      "NS: \"huge\" 1" + std::string(300, '0') + " 0.0000123456 : -1 :  ");
  const std::string relu = document(
      "NS: \"int\" 2147480000 -2147480000 : -1 :  ,\n"
      "NS: \"edge\" 2147480000 -2147480000 : -1 :  ,\n"
      "NS: \"big\" 2147480000 1234570 : -1 :  ,\n"
      "NS: \"huge\" 2147480000 0.0000123456 : -1 :  ");

  const std::string premier = relit(entree);
  // The writer's sections are spaced out; compare the states only.
  const auto etats = [](const std::string& t) {
    const std::size_t debut = t.find("Star:\n");
    return debut == std::string::npos ? t : t.substr(debut, t.find(";", debut) - debut);
  };
  EXPECT_EQ(etats(premier), etats(attendu));
  const std::string second = relit(premier);
  EXPECT_EQ(etats(second), etats(relu));
  EXPECT_EQ(relit(second), second);
}

}  // namespace
