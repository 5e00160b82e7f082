#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "reader/zem_lexer.h"
#include "reader/zem_parser.h"

namespace {

std::string visible(const std::string& octets) {
  std::string out;
  for (unsigned char c : octets) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

// The tokens of `input` as NAME<text>, with echoed bytes as echo<bytes> at
// the place where the scanner wrote them.
std::string scanne(const std::string& input) {
  std::istringstream in(input);
  std::ostringstream echo;
  zem_scanner scanner(&in, &echo);
  std::string out;
  std::size_t deja_vu = 0;
  for (;;) {
    const int code = scanner.yylex();
    const std::string ecrit = echo.str();
    if (ecrit.size() > deja_vu) {
      out += "echo<" + visible(ecrit.substr(deja_vu)) + "> ";
      deja_vu = ecrit.size();
    }
    if (code == 0) break;
    out += std::string(zem_nom_symbole(zem_symbole_du_code(code))) + "<" +
           visible(scanner.YYText()) + "> ";
  }
  return out;
}

struct cas_scanner {
  std::string input;
  std::string tokens;
};
// Printed as text: the default printer would show the raw bytes of the struct.
void PrintTo(const cas_scanner& c, std::ostream* out) { *out << '"' << c.tokens << '"'; }

class Scanner : public ::testing::TestWithParam<cas_scanner> {};

TEST_P(Scanner, CutsTheInputIntoTokens) {
  EXPECT_EQ(scanne(GetParam().input), GetParam().tokens) << "input: " << visible(GetParam().input);
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, Scanner,
    ::testing::Values(
        cas_scanner{"", ""}, cas_scanner{" \t\n\n ", ""},
        // Keywords carry their colon; a space before it makes a word.
        cas_scanner{"Name:demo", "NAME<Name:> WORD<demo> "},
        cas_scanner{"Name :", "WORD<Name> DEUX_POINTS<:> "},
        cas_scanner{"name:", "WORD<name> DEUX_POINTS<:> "},
        cas_scanner{"NS : FS:", "WORD<NS> DEUX_POINTS<:> F_S<FS:> "},
        cas_scanner{"basic_model basic_model:", "WORD<basic_model> BASIC_MODEL<basic_model:> "},
        cas_scanner{"Input:x Input :x",
                    "INPUT<Input:> WORD<x> WORD<Input> DEUX_POINTS<:> WORD<x> "},
        // Digits: a number, unless letters follow; a sign belongs to digits only.
        cas_scanner{"12 007", "NUMBER<12> NUMBER<007> "},
        cas_scanner{"12ab _9", "WORD<12ab> WORD<_9> "},
        cas_scanner{"-12ab", "NUMBER<-12> WORD<ab> "}, cas_scanner{"- 5", "echo<-> NUMBER<5> "},
        cas_scanner{"+5", "echo<+> NUMBER<5> "},
        cas_scanner{"-4.25 3. -0.", "DNUMBER<-4.25> DNUMBER<3.> DNUMBER<-0.> "},
        cas_scanner{".5", "echo<.> NUMBER<5> "},
        cas_scanner{"1.2.3", "DNUMBER<1.2> echo<.> NUMBER<3> "},
        cas_scanner{"1.5.3", "DNUMBER<1.5> echo<.> NUMBER<3> "}, cas_scanner{"1e5", "WORD<1e5> "},
        // Quoted texts: anything but a quote, line feeds and colons included.
        cas_scanner{"\"a: b\nc;\"", "STRING<\"a: b\\x0ac;\"> "},
        cas_scanner{"\"\"\"x\"", "STRING<\"\"> STRING<\"x\"> "},
        cas_scanner{"\"ab\"cd", "STRING<\"ab\"> WORD<cd> "},
        // A quote that is never closed is echoed; what follows is scanned.
        cas_scanner{"x \"abc: d", "WORD<x> echo<\"> WORD<abc> DEUX_POINTS<:> WORD<d> "},
        cas_scanner{"\"", "echo<\"> "},
        cas_scanner{"\"a\nb \"c\" \"d", "STRING<\"a\\x0ab \"> WORD<c> STRING<\" \"> WORD<d> "},
        cas_scanner{"a \"\"\" 1", "WORD<a> STRING<\"\"> echo<\"> NUMBER<1> "},
        // Bytes that start no token are echoed one by one, in order.
        cas_scanner{"a\r\nb", "WORD<a> echo<\\x0d> WORD<b> "},
        cas_scanner{"\r+'$\x80\xff\f\v", "echo<\\x0d+'$\\x80\\xff\\x0c\\x0b> "},
        cas_scanner{std::string("a\0b", 3), "WORD<a> echo<\\x00> WORD<b> "},
        cas_scanner{"Star:NS:\"S\"1 2,",
                    "STAR<Star:> N_S<NS:> STRING<\"S\"> NUMBER<1> NUMBER<2> VIRGULE<,> "},
        cas_scanner{"f(a,b);/",
                    "WORD<f> PAR_OUVRANTE<(> WORD<a> VIRGULE<,> WORD<b> PAR_FERMANTE<)> "
                    "POINT_VIRGULE<;> SLASH</> "}));

// Every keyword and punctuation mark, with the code the parser expects.
TEST(Scanner, GivesEachTokenItsCode) {
  const std::vector<std::pair<std::string, int>> jetons = {{"basic_model:", 258},
                                                           {"par_automata_model:", 259},
                                                           {"marvo_model:", 260},
                                                           {"synccharts_model:", 261},
                                                           {"NS:", 262},
                                                           {"FS:", 263},
                                                           {":", 264},
                                                           {",", 265},
                                                           {";", 266},
                                                           {"Name:", 267},
                                                           {"Type:", 268},
                                                           {"Input:", 269},
                                                           {"Sensor:", 270},
                                                           {"Output:", 271},
                                                           {"Local:", 272},
                                                           {"Variable:", 273},
                                                           {"Run:", 274},
                                                           {"Function:", 275},
                                                           {"Constant:", 276},
                                                           {"Action:", 277},
                                                           {"Star:", 278},
                                                           {"Transition:", 279},
                                                           {"Encapsulation:", 280},
                                                           {"To:", 281},
                                                           {"From:", 282},
                                                           {"By:", 283},
                                                           {"/", 284},
                                                           {"(", 285},
                                                           {")", 286},
                                                           {"-3", 287},
                                                           {"2.5", 288},
                                                           {"w", 289},
                                                           {"\"s\"", 290}};
  for (const auto& [texte, code] : jetons) {
    std::istringstream in(texte);
    std::ostringstream echo;
    zem_scanner scanner(&in, &echo);
    EXPECT_EQ(scanner.yylex(), code) << texte;
    EXPECT_EQ(std::string(scanner.YYText()), texte);
    EXPECT_EQ(scanner.yylex(), 0) << texte;
    EXPECT_EQ(echo.str(), "");
  }
}

TEST(Scanner, ReturnsLongQuotedTextsWhole) {
  // Longer than the scanner's first buffer, so the buffer has to grow.
  const std::string corps(40000, 'q');
  std::istringstream in("Action: \"" + corps + "\";");
  std::ostringstream echo;
  zem_scanner scanner(&in, &echo);
  EXPECT_EQ(scanner.yylex(), 277);
  EXPECT_EQ(scanner.yylex(), 290);
  EXPECT_EQ(scanner.YYLeng(), 40002);
  EXPECT_EQ(std::string(scanner.YYText()), "\"" + corps + "\"");
  EXPECT_EQ(scanner.yylex(), 266);
  EXPECT_EQ(scanner.yylex(), 0);
}

TEST(Scanner, KeepsAZeroByteInsideAQuotedText) {
  std::istringstream in(std::string("\"ab\0cd\" e", 9));
  std::ostringstream echo;
  zem_scanner scanner(&in, &echo);
  EXPECT_EQ(scanner.yylex(), 290);
  EXPECT_EQ(scanner.YYLeng(), 7);
  EXPECT_EQ(std::string(scanner.YYText(), 7), std::string("\"ab\0cd\"", 7));
  EXPECT_EQ(scanner.yylex(), 289);
  EXPECT_EQ(echo.str(), "");
}

}  // namespace
