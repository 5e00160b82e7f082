#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "reader/parse.h"
#include "reader/zem_lexer.h"
#include "reader/zem_parser.h"
#include "util/buffered_writer.h"
#include "tests/reader/reader_support.h"
#include "tests/support/check_invariants.h"

namespace {

// What one call of parse() gives and says, the progress lines apart from the
// rest, as skelvo prints them on its two streams.
struct chargement {
  std::unique_ptr<zem_tpen_fichier> document;
  zem_parse_status status = zem_parse_status::loaded;
  std::string sortie;
  std::string erreurs;
  std::vector<zem_diagnostic> messages;
  zem_diagnostic arret;
};

chargement charge(const std::string& fichier) {
  chargement c;
  zem_diagnostic_list liste;
  zem_parse_result r = parse(fichier, zem_parse_options{}, liste);
  c.document = std::move(r.document);
  c.status = r.status;
  c.arret = r.stop;
  for (const zem_diagnostic& d : liste.items)
    (d.severity == zem_severity::progress ? c.sortie : c.erreurs) += d.message + "\n";
  c.messages = liste.items;
  return c;
}

std::string sans_retours_chariot(std::string texte) {
  texte.erase(std::remove(texte.begin(), texte.end(), '\r'), texte.end());
  return texte;
}

std::string en_crlf(const std::string& texte) {
  std::string out;
  for (char c : texte) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(Load, ReadsAFileAndWritesItsTraceBesideIt) {
  dossier_temporaire dossier;
  std::filesystem::create_directory(dossier / "lib");
  const std::string fichier = dossier / "lib/pump.zem";
  ecrit_fichier(fichier, fixture("pump.zem"));
  chargement c = charge(fichier);
  ASSERT_NE(c.document, nullptr) << c.erreurs;
  EXPECT_EQ(c.sortie, "reading " + fichier + "\n");
  EXPECT_EQ(c.erreurs, "");
  EXPECT_EQ(lit_fichier(fichier + ".log"), fixture("pump.trace"));
  EXPECT_EQ(dump_document(*c.document),
            dump_document(*analyse_texte(fixture("pump.zem")).document));
  EXPECT_TRUE(check_invariants(*c.document));
}

TEST(Load, TwoReadingsGiveTwoDocuments) {
  dossier_temporaire dossier;
  const std::string fichier = dossier / "pump.zem";
  ecrit_fichier(fichier, fixture("pump.zem"));
  ecrit_fichier(fichier + ".log", std::string(10000, 'x'));
  chargement premier = charge(fichier);
  chargement second = charge(fichier);
  ASSERT_NE(premier.document, nullptr);
  ASSERT_NE(second.document, nullptr);
  premier.document->select_modele(0);
  premier.document->etats_mut()[0].replace_nom("changed");
  EXPECT_EQ(second.document->mon_modele(), 3);
  EXPECT_EQ(second.document->etats()[0].mon_nom(), "Idle");
  // Truncated at every call: the trace of the second reading only.
  EXPECT_EQ(lit_fichier(fichier + ".log"), fixture("pump.trace"));
}

TEST(Load, ReportsAMissingFile) {
  dossier_temporaire dossier;
  const std::string fichier = dossier / "absent.zem";
  chargement c = charge(fichier);
  EXPECT_EQ(c.document, nullptr);
  EXPECT_EQ(c.sortie, "reading " + fichier + "\n");
  EXPECT_EQ(c.erreurs, "FILE NOT FOUND !\n");
  EXPECT_EQ(lit_fichier(fichier + ".log"), "");
}

TEST(Load, ReportsADirectoryAsAMissingFile) {
  dossier_temporaire dossier;
  const std::string fichier = dossier / "dir.zem";
  std::filesystem::create_directory(fichier);
  ecrit_fichier(fichier + ".log", "old text");
  chargement c = charge(fichier);
  EXPECT_EQ(c.document, nullptr);
  EXPECT_EQ(c.erreurs, "FILE NOT FOUND !\n");
  EXPECT_EQ(lit_fichier(fichier + ".log"), "");
}

TEST(Load, ReportsAnEmptyFile) {
  dossier_temporaire dossier;
  const std::string fichier = dossier / "empty.zem";
  ecrit_fichier(fichier, "");
  chargement c = charge(fichier);
  EXPECT_EQ(c.document, nullptr);
  EXPECT_EQ(c.sortie, "reading " + fichier + "\n");
  EXPECT_EQ(c.erreurs,
            "syntax error, unexpected $end, expecting NAME\n"
            "ERROR about loading file : " +
                fichier + "\n");
  EXPECT_EQ(lit_fichier(fichier + ".log"), "");
}

TEST(Load, RejectsAWordAfterTheEndWithACompleteTrace) {
  dossier_temporaire dossier;
  const std::string fichier = dossier / "extra.zem";
  ecrit_fichier(fichier, fixture("pump.zem") + "extra\n");
  chargement c = charge(fichier);
  EXPECT_EQ(c.document, nullptr);
  EXPECT_EQ(c.erreurs,
            "syntax error, unexpected WORD, expecting $end\n"
            "ERROR about loading file : " +
                fichier + "\n");
  // Ends with "1 --> synccharts cree".
  EXPECT_EQ(lit_fichier(fichier + ".log"), fixture("pump.trace"));
}

TEST(Load, GoesOnWhenTheTraceCannotBeWritten) {
  dossier_temporaire dossier;
  const std::string fichier = dossier / "pump.zem";
  ecrit_fichier(fichier, fixture("pump.zem"));
  std::filesystem::create_directory(fichier + ".log");
  chargement c = charge(fichier);
  ASSERT_NE(c.document, nullptr);
  EXPECT_EQ(c.erreurs, "");
  EXPECT_EQ(c.document->nbr_etats(), 3);
}

TEST(Load, ReadsCarriageReturnsAndEchoesThem) {
  dossier_temporaire dossier;
  const std::string fichier = dossier / "crlf.zem";
  const std::string texte = fixture("pump.zem");
  ecrit_fichier(fichier, en_crlf(texte));
  chargement c = charge(fichier);
  ASSERT_NE(c.document, nullptr) << c.erreurs;
  EXPECT_EQ(dump_document(*c.document), dump_document(*analyse_texte(texte).document));
  const std::string trace = lit_fichier(fichier + ".log");
  EXPECT_EQ(sans_retours_chariot(trace), fixture("pump.trace"));
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\r'),
            std::count(texte.begin(), texte.end(), '\n'));
}

// Where each echoed carriage return lands: bytes are echoed when the scanner
// passes them, which is when the parser asks for its next token.
TEST(Load, InterleavesEchoedBytesWithTraceLines) {
  dossier_temporaire dossier;
  const std::string fichier = dossier / "crlf.zem";
  ecrit_fichier(
      fichier,
      "Name: m : 0;\r\nInput: ;\r\nOutput: ;\r\nLocal: ;\r\nRun: ;\r\nEncapsulation: ;\r\n");
  chargement c = charge(fichier);
  ASSERT_NE(c.document, nullptr) << c.erreurs;
  EXPECT_EQ(lit_fichier(fichier + ".log"),
            "7 --> m\n"
            "3 --> 0\n"
            "\r5 --> liste inoutput vide\n"
            "4 --> definition de la liste des inputs\n"
            "\r5 --> liste inoutput vide\n"
            "8 --> definition de la liste des outputs\n"
            "\r5 --> liste inoutput vide\n"
            "8 --> definition de la liste des outputs\n"
            "\r5 --> liste run vide\n"
            "9 --> definition de la liste des runs\n"
            "2,3 --> entete et table bdd cree syntaxe V0\n"
            "\r32 --> mode encapsulation\n"
            "11,2 --> mode encapsulation\n"
            "1 --> synccharts cree\n"
            "\r");
  EXPECT_EQ(c.document->encapsulation(), 1);
}

TEST(Load, KeepsCarriageReturnsInsideQuotedTexts) {
  dossier_temporaire dossier;
  const std::string fichier = dossier / "crlf.zem";
  ecrit_fichier(fichier, en_crlf("Name: m : 0; Type: ; Input: ; Sensor: ; Output: ; Local: ;\n"
                                 "Variable: ; Run: ; Function: ; Constant: ;\n"
                                 "Action: \"two\nlines\";\nStar: ;\nTransition: ;\n"));
  chargement c = charge(fichier);
  ASSERT_NE(c.document, nullptr) << c.erreurs;
  EXPECT_EQ(c.document->table_actions(), liste_textes{"two\r\nlines"});
}

// A stream that delivers `debut`, then fails as a broken disk would.
class flux_defaillant : public std::streambuf {
 public:
  explicit flux_defaillant(std::string debut) : debut_(std::move(debut)) {}

 protected:
  int_type underflow() override {
    if (donne_) throw std::runtime_error("read error");
    donne_ = true;
    setg(debut_.data(), debut_.data(), debut_.data() + debut_.size());
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::string debut_;
  bool donne_ = false;
};

// A failed read stops the load with its message, and the load trace written
// so far reaches its file all the same.
TEST(Load, ReadFailureStopsTheLoadWithTheTraceKept) {
  dossier_temporaire dossier;
  const std::string trace_name = dossier / "broken.zem.log";
  flux_defaillant tampon("Name: pump : basic_model:;+" + std::string(70000, ' '));
  std::istream entree(&tampon);
  zem_diagnostic_list messages;
  {
    buffered_writer trace;
    ASSERT_TRUE(trace.open(trace_name));
    class_zem_parser parser;
    parser.sink = &messages;
    parser.scanner = std::make_unique<zem_scanner>(&entree, trace);
    EXPECT_NE(parser.parse(trace, 1), 0);
    EXPECT_TRUE(parser.lecture_echouee);
    EXPECT_EQ(parser.echec_lecture, "input in flex scanner failed");
    // The parse ends without a message of its own: the loader says why.
    EXPECT_EQ(messages.text(), "");
    EXPECT_EQ(parser.document, nullptr);
  }
  EXPECT_EQ(lit_fichier(trace_name), "7 --> pump\n3,2 --> basic_model:\n+");
}

// Where reading stopped, as line and column of the file (in bytes), for the
// tools that name it; skelvo's own message is the same words.
TEST(Load, LocatesSyntaxErrors) {
  struct cas {
    const char* texte;
    int ligne, colonne;
    const char* message;
  };
  const cas cases[] = {
      {"", 1, 1, "syntax error, unexpected $end, expecting NAME"},
      {"Name: m : 0;\nInput: ;\nOutput: ;\nLocal: ;\n\nRun: \"lib\": a: a:\n\n \"lib\"",
       8, 2, "syntax error, unexpected STRING"},
      {"Name: m : 0;\n\tInput: x",
       2, 10, "syntax error, unexpected $end"},
      {"\n\n   Name: 12 : 0 ;", 3, 10, "syntax error, unexpected NUMBER, expecting WORD"},
  };
  for (const cas& k : cases) {
    dossier_temporaire dossier;
    const std::string fichier = dossier / "bad.zem";
    ecrit_fichier(fichier, k.texte);
    chargement c = charge(fichier);
    EXPECT_EQ(c.document, nullptr);
    EXPECT_EQ(c.status, zem_parse_status::rejected);
    EXPECT_EQ(c.arret.file, fichier) << k.texte;
    EXPECT_EQ(c.arret.line, k.ligne) << k.texte;
    EXPECT_EQ(c.arret.column, k.colonne) << k.texte;
    EXPECT_EQ(c.arret.message.rfind(k.message, 0), 0u) << c.arret.message;
    EXPECT_EQ(c.arret.code, zem_diagnostic_code::syntax);
    // The closing line is skelvo's, unlocated.
    ASSERT_EQ(c.messages.size(), 3u);
    EXPECT_EQ(c.messages[2].message, "ERROR about loading file : " + fichier);
    EXPECT_FALSE(c.messages[2].located());
  }
}

// A file under another directory is named as given and read there.
TEST(Load, ReadsRelativeToADirectory) {
  dossier_temporaire dossier;
  std::filesystem::create_directory(dossier / "lib");
  ecrit_fichier(dossier / "lib/pump.zem", fixture("pump.zem"));
  zem_diagnostic_list messages;
  zem_parse_result r = parse("lib/pump.zem", zem_parse_options{true, true, dossier / ""}, messages);
  ASSERT_NE(r.document, nullptr) << messages.text();
  ASSERT_FALSE(messages.items.empty());
  EXPECT_EQ(messages.items[0].message, "reading lib/pump.zem");
  EXPECT_EQ(lit_fichier(dossier / "lib/pump.zem.log"), fixture("pump.trace"));
}

}  // namespace
