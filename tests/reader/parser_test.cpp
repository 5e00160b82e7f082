#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "reader/zem_parser.h"
#include "tests/reader/reader_support.h"
#include "tests/support/check_invariants.h"

namespace {

// The header and declarations of the oldest form, ready for a body.
const std::string kV0 = "Name: m : 0;\nInput: ;\nOutput: ;\nLocal: ;\nRun: ;\n";
const std::string kCorpsVide = "Star: ;\nTransition: ;\n";

// The part of a trace after the first occurrence of `debut` (excluded) and
// up to the first following occurrence of `fin` (included).
std::string entre(const std::string& trace, const std::string& debut, const std::string& fin) {
  const auto a = trace.find(debut);
  if (a == std::string::npos) return "<no " + debut + ">";
  const auto b = trace.find(fin, a + debut.size());
  if (b == std::string::npos) return "<no " + fin + ">";
  return trace.substr(a + debut.size(), b + fin.size() - a - debut.size());
}

bool finit_par(const std::string& texte, const std::string& fin) {
  return texte.size() >= fin.size() &&
         texte.compare(texte.size() - fin.size(), fin.size(), fin) == 0;
}

TEST(Parser, ReadsTheExampleFile) {
  resultat_analyse r = analyse_texte(fixture("pump.zem"));
  ASSERT_EQ(r.code, 0) << r.erreurs;
  EXPECT_EQ(r.erreurs, "");
  EXPECT_EQ(r.trace, fixture("pump.trace"));
  EXPECT_EQ(dump_document(*r.document),
            "module pump modele 3 encapsulation 0\n"
            "types [bool, level_t]\n"
            "inputs [start:bool, level:level_t]\n"
            "sensors []\n"
            "outputs [alarm:bool, motor:]\n"
            "locals []\n"
            "variables [count:int]\n"
            "run path=lib/ctrl file=valve module=valve_ctrl inputs [open:bool]\n"
            "    outputs [opened:bool]\n"
            "function bool above [level_t, int]\n"
            "constant int name=limit value=12\n"
            "constant bool name= value=true\n"
            "action emit alarm\n"
            "action count := count + 1\n"
            "state 0 1 \"Idle\" 120 45.5 d=1 run=-1 \"\" actions=[] pre=[0] post=[1]\n"
            "state 1 1 \"Filling\" 300 45.5 d=2.94118 run=0 \"open/motor\" actions=[1] pre=[1] "
            "post=[2]\n"
            "state 2 2 \"Done\" 480 45.5 d=1 run=-1 \"\" actions=[0] pre=[2] post=[]\n"
            "transition 0 -1->0 kind=1 priority=0 points=[] at 90 30 \"\" actions=[]\n"
            "transition 1 0->1 kind=0 priority=1 points=[150, 45.5, 210, 60] at 210 30 "
            "\"start\" actions=[1]\n"
            "transition 2 1->2 kind=3 priority=0 points=[] at 390 30 \"\" actions=[0, 1]\n"
            "components [[0, 1, 2]]\n");
  EXPECT_TRUE(check_invariants(*r.document));
}

// The beginning and the end of the example's trace, as the format's
// documentation quotes them.
TEST(Parser, ExampleTraceBeginsAndEndsAsDocumented) {
  const std::string trace = analyse_texte(fixture("pump.zem")).trace;
  EXPECT_EQ(trace.substr(0, trace.find("7 --> level\n")),
            "7 --> pump\n"
            "3,5 --> synccharts_model:\n"
            "7 --> bool\n"
            "5,2 --> liste types a un element\n"
            "7 --> level_t\n"
            "5,3 --> ajoute type liste\n"
            "4 --> definition de la liste des types\n"
            "7 --> start\n"
            "7 --> bool\n"
            "6 --> input/output bool\n"
            "5,2 --> liste inoutput vide\n");
  EXPECT_TRUE(finit_par(trace,
                        "21 --> generation liste vide d'actions associee\n"
                        "28 --> 0\n"
                        "22 --> reconnaissance action associee\n"
                        "21,2 --> ajoute action liste (actions associees)\n"
                        "28 --> 1\n"
                        "22 --> reconnaissance action associee\n"
                        "21,2 --> ajoute action liste (actions associees)\n"
                        "26 --> genere transition avec receptivite\n"
                        "25,3 --> ajoute transition liste\n"
                        "24 --> definition table transition\n"
                        "11 --> corps cree\n"
                        "1 --> synccharts cree\n"))
      << trace;
}

TEST(Parser, ReadsTheOldestForms) {
  resultat_analyse r = analyse_texte(fixture("old.zem"));
  ASSERT_EQ(r.code, 0) << r.erreurs;
  EXPECT_EQ(r.erreurs, "");
  EXPECT_EQ(r.trace, fixture("old.trace"));
  EXPECT_EQ(dump_document(*r.document),
            "module old modele 0 encapsulation 0\n"
            "types []\n"
            "inputs [a:bool, b:]\n"
            "sensors []\n"
            "outputs [c:bool]\n"
            "locals []\n"
            "variables []\n"
            "run path=dir file=sub module=M inputs []\n"
            "    outputs []\n"
            "run path=p file=f module=m inputs []\n"
            "    outputs []\n"
            "state 0 1 \"A\" 1 2 d=1 run=-1 \"\" actions=[] pre=[1] post=[0]\n"
            "state 1 2 \"B\" 3.5 -4.25 d=1 run=-1 \"\" actions=[] pre=[0] post=[1]\n"
            "transition 0 0->1 kind=0 priority=0 points=[1, 2, 3, 4] at 5 6 \"x\" actions=[0, 1]\n"
            "transition 1 1->0 kind=0 priority=2 points=[] at 7 8 \"y\" actions=[]\n"
            "components [[0, 1]]\n");
  EXPECT_TRUE(check_invariants(*r.document));
}

TEST(Parser, TracesALongStateEntry) {
  const resultat_analyse r =
      analyse_texte(kV0 + "Star: NS: \"Busy\" 40.5 20 : 0 \"go\" : 1;\nTransition: ;\n");
  ASSERT_EQ(r.code, 0) << r.erreurs;
  EXPECT_EQ(entre(r.trace, "2,3 --> entete et table bdd cree syntaxe V0\n", "14 --> genere etat\n"),
            "17,2 --> etat de type Normal Star\n"
            "10 --> \"Busy\"\n"
            "18 --> nom etat detecte\n"
            "31,2 --> 40.5\n"
            "15 --> 40.5\n"
            "31 --> 20\n"
            "16 --> 20\n"
            "28 --> 0\n"
            "10 --> \"go\"\n"
            "19,2 --> ident run avec renommage\n"
            "21 --> generation liste vide d'actions associee\n"
            "28 --> 1\n"
            "22 --> reconnaissance action associee\n"
            "21,2 --> ajoute action liste (actions associees)\n"
            "14 --> genere etat\n");
}

// A coordinate traces the text it was read from, twice.
TEST(Parser, TracesCoordinatesAsWritten) {
  const resultat_analyse r = analyse_texte(kV0 + "Star: FS: \"\" 020 -7. ;\nTransition: ;\n");
  ASSERT_EQ(r.code, 0) << r.erreurs;
  EXPECT_EQ(entre(r.trace, "18 --> nom etat detecte\n", "14,2 --> genere etat\n"),
            "31 --> 020\n"
            "15 --> 020\n"
            "31,2 --> -7.\n"
            "16 --> -7.\n"
            "14,2 --> genere etat\n");
  EXPECT_EQ(r.document->etats()[0].ma_posx(), 20.0);
  EXPECT_EQ(r.document->etats()[0].ma_posy(), -7.0);
  EXPECT_EQ(r.document->etats()[0].mon_type(), zem_state_kind::final_state);
}

TEST(Parser, ReadsTheEncapsulationForm) {
  resultat_analyse r = analyse_texte(
      "Name: e : synccharts_model:;\nType: ;\nInput: ;\nSensor: ;\n"
      "Output: ;\nLocal: ;\nVariable: ;\nRun: ;\nFunction: ;\n"
      "Constant: ;\nAction: ;\nEncapsulation: ;\n");
  ASSERT_EQ(r.code, 0) << r.erreurs;
  EXPECT_TRUE(finit_par(r.trace,
                        "2 --> entete et table bdd cree\n"
                        "32 --> mode encapsulation\n"
                        "11,2 --> mode encapsulation\n"
                        "1 --> synccharts cree\n"))
      << r.trace;
  EXPECT_EQ(dump_document(*r.document),
            "module e modele 3 encapsulation 1\n"
            "types []\ninputs []\nsensors []\noutputs []\nlocals []\nvariables []\n"
            "components []\n");
}

TEST(Parser, BuildsTheActionsOfAFileOlderThanThem) {
  resultat_analyse r = analyse_texte(
      "Name: m : 1; Type: ; Input: ; Sensor: ; Output: o1: bool, o2: ; Local: ; Variable: ;"
      " Run: ; Function: ; Constant: ;\n" +
      kCorpsVide);
  ASSERT_EQ(r.code, 0) << r.erreurs;
  EXPECT_EQ(r.erreurs, "Construction de la table des actions a partir de celle des outputs...\n");
  EXPECT_NE(r.trace.find("\n2,2 --> entete et table bdd cree syntaxe anterieure a 1.3.0\n"),
            std::string::npos)
      << r.trace;
  EXPECT_EQ(r.document->mon_modele(), 2);
  EXPECT_EQ(r.document->table_actions(), (liste_textes{"o1", "o2"}));
}

TEST(Parser, ReadsEveryDeclarationForm) {
  resultat_analyse r = analyse_texte(
      "Name: m : basic_model:;\n"
      "Type: , t;\n"
      "Input: , a: t;\n"
      "Sensor: s1: bool, s2:;\n"
      "Output: ;\n"
      "Local: l: ;\n"
      "Variable: v: int;\n"
      "Run: \"a/b/c\": M, \"abc\": N, \"/x\": P, \"p/q\": f: m, \"d\": e: g: Input: i: bool; "
      "Sensor: ;"
      " Output: o: ; ;\n"
      "Function: int f(), t g(a, b);\n"
      "Constant: int k \"1\", t \"\";\n"
      "Action: , \"x\", \"\";\n" +
      kCorpsVide);
  ASSERT_EQ(r.code, 0) << r.erreurs;
  EXPECT_EQ(dump_document(*r.document),
            "module m modele 0 encapsulation 0\n"
            "types [t]\n"
            "inputs [a:t]\n"
            "sensors [s1:bool, s2:]\n"
            "outputs []\n"
            "locals [l:]\n"
            "variables [v:int]\n"
            "run path=a/b file=c module=M inputs []\n"
            "    outputs []\n"
            "run path=abc file= module=N inputs []\n"
            "    outputs []\n"
            "run path= file=x module=P inputs []\n"
            "    outputs []\n"
            "run path=p/q file=f module=m inputs []\n"
            "    outputs []\n"
            "run path=d file=e module=g inputs [i:bool]\n"
            "    outputs [o:]\n"
            "function int f []\n"
            "function t g [a, b]\n"
            "constant int name=k value=1\n"
            "constant t name= value=\n"
            "action x\n"
            "action \n"
            "components []\n");
}

// Transitions in their four forms, identifiers taken as they are.
TEST(Parser, ReadsEveryTransitionForm) {
  resultat_analyse r = analyse_texte(
      "Name: m : 3; Input: ; Output: ; Local: ; Run: ;\n"
      "Star: NS: \"A\" 0 0 : 7 : 9, NS: \"B\" 0 0 : -1 \"r\" : ;\n"
      "Transition: From: 0 To: 1 Type: 2 By: 1.5,2 : 3 4 5 \"c1\" / 0,\n"
      " From: 1 To: 0 By: : 3 4 -1 \"c2\" / ,\n"
      " From: 0 To: 5 Type: 1 By: : 0 0 \"c3\" / 1 1,\n"
      " From: -1 To: 0 By: : 0 0 \"c4\" / ;\n");
  ASSERT_EQ(r.code, 0) << r.erreurs;
  EXPECT_EQ(entre(dump_document(*r.document), "variables []\n", "components"),
            "state 0 1 \"A\" 0 0 d=1 run=7 \"\" actions=[9] pre=[1, 3] post=[0, 2]\n"
            "state 1 1 \"B\" 0 0 d=1 run=-1 \"r\" actions=[] pre=[0] post=[1]\n"
            "transition 0 0->1 kind=2 priority=5 points=[1.5, 2] at 3 4 \"c1\" actions=[0]\n"
            "transition 1 1->0 kind=0 priority=-1 points=[] at 3 4 \"c2\" actions=[]\n"
            "transition 2 0->5 kind=1 priority=0 points=[] at 0 0 \"c3\" actions=[1, 1]\n"
            "transition 3 -1->0 kind=0 priority=0 points=[] at 0 0 \"c4\" actions=[]\n"
            "components");
  EXPECT_NE(r.trace.find("\n26 --> genere transition avec receptivite\n"), std::string::npos);
  EXPECT_NE(r.trace.find("\n26,2 --> genere transition avec receptivite\n"), std::string::npos);
  EXPECT_NE(r.trace.find("\n26,3 --> genere transition avec receptivite (compatibilite)\n"),
            std::string::npos);
  EXPECT_NE(r.trace.find("\n26,4 --> genere transition avec receptivite (compatibilite)\n"),
            std::string::npos);
}

struct cas_modele {
  std::string texte;
  int modele;
};
// Printed by name: the default printer would show the padding bytes too.
void PrintTo(const cas_modele& c, std::ostream* out) { *out << c.texte; }

class ParserModele : public ::testing::TestWithParam<cas_modele> {};

TEST_P(ParserModele, GivesTheModelKind) {
  const resultat_analyse r = analyse_texte(
      "Name: m : " + GetParam().texte + ";\nInput: ;\nOutput: ;\nLocal: ;\nRun: ;\n" + kCorpsVide);
  ASSERT_EQ(r.code, 0) << r.erreurs;
  EXPECT_EQ(r.document->mon_modele(), GetParam().modele);
}

INSTANTIATE_TEST_SUITE_P(
    Header, ParserModele,
    ::testing::Values(cas_modele{"basic_model:", 0}, cas_modele{"par_automata_model:", 1},
                      cas_modele{"marvo_model:", 2}, cas_modele{"synccharts_model:", 3},
                      cas_modele{"0", 0}, cas_modele{"1", 2}, cas_modele{"2", 3},
                      cas_modele{"3", 4}, cas_modele{"007", 8}, cas_modele{"-1", -1},
                      // Out of the int range: saturated, then n + 1 wraps.
                      cas_modele{"2147483647", INT_MIN}, cas_modele{"99999999999", INT_MIN},
                      cas_modele{"-2147483648", INT_MIN}, cas_modele{"-99999999999", INT_MIN}));

TEST(Parser, SaturatesIdentifiersAndCoordinatesOutOfRange) {
  const resultat_analyse r = analyse_texte(
      kV0 + "Star: NS: \"A\" 99999999999 -99999999999 : 4294967296 : ;\nTransition: ;\n");
  ASSERT_EQ(r.code, 0) << r.erreurs;
  const zem_tpen_etat& etat = r.document->etats()[0];
  EXPECT_EQ(etat.ma_posx(), static_cast<double>(INT_MAX));
  EXPECT_EQ(etat.ma_posy(), static_cast<double>(INT_MIN));
  EXPECT_EQ(etat.mon_ident_run(), INT_MAX);
  EXPECT_NE(r.trace.find("\n31 --> 99999999999\n15 --> 99999999999\n"), std::string::npos);
}

TEST(Parser, KeepsAQuotedTextUpToAZeroByte) {
  std::string corps = "Star: NS: \"ab";
  corps += '\0';
  corps += "cd\" 1 2;\nTransition: ;\n";
  const resultat_analyse r = analyse_texte(kV0 + corps);
  ASSERT_EQ(r.code, 0) << r.erreurs;
  EXPECT_EQ(r.document->etats()[0].mon_nom(), "ab");
  EXPECT_NE(r.trace.find("\n10 --> \"ab\n18 --> nom etat detecte\n"), std::string::npos) << r.trace;
}

TEST(Parser, ReadsALongQuotedText) {
  const std::string texte(40000, 'a');
  const resultat_analyse r = analyse_texte(
      "Name: m : 0; Type: ; Input: ; Sensor: ; Output: ; Local: ; Variable: ; Run: ;"
      " Function: ; Constant: ; Action: \"" +
      texte + "\";\n" + kCorpsVide);
  ASSERT_EQ(r.code, 0) << r.erreurs;
  EXPECT_EQ(r.document->table_actions(), liste_textes{texte});
}

struct cas_erreur {
  std::string nom;
  std::string texte;
  std::string message;
  std::string fin_trace;
};
void PrintTo(const cas_erreur& c, std::ostream* out) { *out << c.nom; }

class ParserErreur : public ::testing::TestWithParam<cas_erreur> {};

TEST_P(ParserErreur, ReportsOneMessageAndNoDocument) {
  const resultat_analyse r = analyse_texte(GetParam().texte);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.document, nullptr);
  EXPECT_EQ(r.erreurs, GetParam().message + "\n");
  EXPECT_TRUE(finit_par(r.trace, GetParam().fin_trace)) << r.trace;
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, ParserErreur,
    ::testing::Values(
        cas_erreur{"EmptyFile", "", "syntax error, unexpected $end, expecting NAME", ""},
        // Five tokens could follow: none is listed.
        cas_erreur{"ModelWithoutColon", "Name: m : basic_model;\n", "syntax error, unexpected WORD",
                   "7 --> m\n"},
        // The whole file, post-load sequence included, is done before the
        // word is found to follow it.
        cas_erreur{"WordAfterTheEnd", fixture("pump.zem") + "extra\n",
                   "syntax error, unexpected WORD, expecting $end",
                   "11 --> corps cree\n1 --> synccharts cree\n"},
        cas_erreur{"WordAfterShortState", kV0 + "Star: NS: \"A\" 1 2 oops;",
                   "syntax error, unexpected WORD, expecting VIRGULE or POINT_VIRGULE",
                   "14,2 --> genere etat\n13,2 --> generation liste a un etat\n"},
        cas_erreur{"WordAfterLongState", kV0 + "Star: NS: \"A\" 1 2 : -1 : 3 oops;",
                   "syntax error, unexpected WORD, expecting VIRGULE or POINT_VIRGULE",
                   "14 --> genere etat\n13,2 --> generation liste a un etat\n"},
        cas_erreur{"NoStateAfterStar", kV0 + "Star: NS :",
                   "syntax error, unexpected WORD, expecting VIRGULE or POINT_VIRGULE",
                   "2,3 --> entete et table bdd cree syntaxe V0\n13 --> generation liste vide\n"},
        cas_erreur{"EndAfterHeader", "Name: m : basic_model:;",
                   "syntax error, unexpected $end, expecting TYPE or INPUT",
                   "3,2 --> basic_model:\n"},
        cas_erreur{"CommaAfterLastEntry", "Name: m : 0; Input: a: bool,;",
                   "syntax error, unexpected POINT_VIRGULE, expecting WORD",
                   "5,2 --> liste inoutput vide\n"},
        cas_erreur{"TwoCommas", "Name: m : 0; Input: , , a: bool;",
                   "syntax error, unexpected VIRGULE, expecting WORD",
                   "3 --> 0\n5 --> liste inoutput vide\n"},
        cas_erreur{"KeywordAsFileName",
                   "Name: m : 0; Input: ; Output: ; Local: ; Run: \"p\": Input: m;",
                   "syntax error, unexpected INPUT, expecting WORD", "10 --> \"p\"\n"},
        // The ignored "." is echoed into the trace where it was met.
        cas_erreur{"DotInAName", "Name: a.b : 0;",
                   "syntax error, unexpected WORD, expecting DEUX_POINTS", "7 --> a\n."}),
    [](const ::testing::TestParamInfo<cas_erreur>& info) { return info.param.nom; });

TEST(ParserNames, NameTerminalsInTableOrder) {
  std::string noms;
  for (int code : {0, 256, 257, 291, 1, 100000, -3}) {
    noms += zem_nom_symbole(zem_symbole_du_code(code));
    noms += ' ';
  }
  EXPECT_EQ(noms, "$end error $undefined $undefined $undefined $undefined $undefined ");
  noms.clear();
  for (int code = 258; code <= 290; ++code) {
    EXPECT_EQ(zem_symbole_du_code(code), code - 255);
    noms += zem_nom_symbole(zem_symbole_du_code(code));
    noms += ' ';
  }
  EXPECT_EQ(noms,
            "BASIC_MODEL PAR_AUTOMATA_MODEL MARVO_MODEL SYNCCHARTS_MODEL N_S F_S DEUX_POINTS "
            "VIRGULE POINT_VIRGULE NAME TYPE INPUT SENSOR OUTPUT LOCAL VARIABLE RUN FUNCTION "
            "CONSTANT ACTION STAR TRANSITION ENCAPSULATION TO FROM BY SLASH PAR_OUVRANTE "
            "PAR_FERMANTE NUMBER DNUMBER WORD STRING ");
}

TEST(ParserNames, ComposesMessages) {
  const int quatre[] = {3, 4, 5, 6};
  EXPECT_EQ(zem_message_syntaxe(2, nullptr, 0), "syntax error, unexpected $undefined");
  EXPECT_EQ(zem_message_syntaxe(0, quatre, 1),
            "syntax error, unexpected $end, expecting BASIC_MODEL");
  EXPECT_EQ(zem_message_syntaxe(34, quatre, 4),
            "syntax error, unexpected WORD, expecting BASIC_MODEL or PAR_AUTOMATA_MODEL or "
            "MARVO_MODEL or SYNCCHARTS_MODEL");
}

TEST(ParserTrace, WritesOneLinePerCall) {
  std::ostringstream out;
  zem_debuger_law(5, 3, "ajoute run liste", 1, out);
  zem_debuger_law(7, 1, "pump", 1, out);
  zem_debuger_law(-2, -1, "", 1, out);
  zem_debuger_law(9, 9, "silent", 0, out);
  EXPECT_EQ(out.str(), "5,3 --> ajoute run liste\n7 --> pump\n-2,-1 --> \n");
}

}  // namespace
