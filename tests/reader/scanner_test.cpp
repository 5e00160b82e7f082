#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "reader/zem_lexer.h"
#include "reader/zem_parser.h"
#include "util/buffered_writer.h"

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
    const int code = scanner.next_token();
    const std::string ecrit = echo.str();
    if (ecrit.size() > deja_vu) {
      out += "echo<" + visible(ecrit.substr(deja_vu)) + "> ";
      deja_vu = ecrit.size();
    }
    if (code == 0) break;
    out += std::string(zem_nom_symbole(zem_symbole_du_code(code))) + "<" +
           visible(std::string(scanner.text())) + "> ";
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
    EXPECT_EQ(scanner.next_token(), code) << texte;
    EXPECT_EQ(scanner.text(), texte);
    EXPECT_EQ(scanner.next_token(), 0) << texte;
    EXPECT_EQ(echo.str(), "");
  }
}

TEST(Scanner, ReturnsLongQuotedTextsWhole) {
  // Longer than the scanner's first buffer, so the buffer has to grow.
  const std::string corps(40000, 'q');
  std::istringstream in("Action: \"" + corps + "\";");
  std::ostringstream echo;
  zem_scanner scanner(&in, &echo);
  EXPECT_EQ(scanner.next_token(), 277);
  EXPECT_EQ(scanner.next_token(), 290);
  EXPECT_EQ(scanner.text(), "\"" + corps + "\"");
  EXPECT_EQ(scanner.next_token(), 266);
  EXPECT_EQ(scanner.next_token(), 0);
}

TEST(Scanner, KeepsAZeroByteInsideAQuotedText) {
  std::istringstream in(std::string("\"ab\0cd\" e", 9));
  std::ostringstream echo;
  zem_scanner scanner(&in, &echo);
  EXPECT_EQ(scanner.next_token(), 290);
  EXPECT_EQ(scanner.text(), std::string_view("\"ab\0cd\"", 7));
  EXPECT_EQ(scanner.next_token(), 289);
  EXPECT_EQ(echo.str(), "");
}

// What a scan gives: every token with its code, text and offset, and the
// echoed bytes (`echoed()`: all so far) where they were written. The text of
// each token is checked again once the next one has been scanned: the parser
// may still hold it then.
template <typename Echoed>
std::string every_token(zem_scanner& scanner, Echoed echoed) {
  std::string out;
  std::size_t seen = 0;
  std::string_view last;
  std::string last_copy;
  for (;;) {
    const int code = scanner.next_token();
    if (!last_copy.empty() && last != last_copy) out += "[previous token lost] ";
    const std::string written = echoed();
    if (written.size() > seen) {
      out += "echo<" + visible(written.substr(seen)) + "> ";
      seen = written.size();
    }
    if (code == 0) break;
    last = scanner.text();
    last_copy = std::string(last);
    out += std::to_string(code) + "@" + std::to_string(scanner.token_start()) + "<" +
           visible(last_copy) + "> ";
  }
  return out + "end@" + std::to_string(scanner.offset());
}

// A random text made of the pieces the scanner has to tell apart, long
// enough to cross the blocks it reads in, with long texts and runs of
// skipped or echoed bytes that fill whole blocks.
std::string random_input(std::mt19937& gen, std::size_t size) {
  static const std::vector<std::string> pieces = {
      "Name:", "Name", ":", "NS:", "FS", "basic_model:", "Transition:", "From:", "To:", "By:",
      "Type:", "word", "_w9", "12", "-3", "-", "4.", "5.25", "-0.5", ".", "12ab", "\"text\"",
      "\"", "\"a\nb\"", std::string("\"z\0z\"", 5), ";", ",", "(", ")", "/", " ", "\n", "\t",
      "\r", "+", "\x80", std::string(1, '\0'), "Encapsulation:", "synccharts_model:"};
  std::string text;
  while (text.size() < size) {
    const unsigned roll = gen() % 1000;
    if (roll == 0)
      text += "\"" + std::string(gen() % 150000, 'q') + "\"";
    else if (roll == 1)
      text += std::string(gen() % 150000, ' ');
    else if (roll == 2)
      text += std::string(gen() % 150000, '+');
    else if (roll == 3)
      text += std::string(gen() % 100000, '7');
    else
      text += pieces[gen() % pieces.size()];
  }
  return text;
}

// A text is cut the same way from memory, from a stream and from a pipe that
// delivers it in pieces of every size: where the reads end changes no token,
// offset or echoed byte, and never the text of the token returned last.
TEST(Scanner, CutsTheSameWhereverTheReadsEnd) {
  std::mt19937 gen(31);
  for (int round = 0; round < 8; ++round) {
    const std::string text = random_input(gen, round < 4 ? 3000 : 400000);

    std::ostringstream echo_memory;
    buffered_writer memory_writer(echo_memory);
    zem_scanner in_memory(std::string_view(text), &memory_writer);
    const std::string expected = every_token(in_memory, [&] {
      memory_writer.flush();
      return echo_memory.str();
    });
    EXPECT_EQ(expected.find("[previous token lost]"), std::string::npos);

    std::istringstream in(text);
    std::ostringstream echo_stream;
    zem_scanner from_stream(&in, &echo_stream);
    EXPECT_EQ(every_token(from_stream, [&] { return echo_stream.str(); }), expected)
        << "round " << round;

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::thread feeder([&, seed = gen()] {
      std::mt19937 sizes(seed);
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = std::min<std::size_t>(text.size() - at, 1 + sizes() % 70000);
        const ssize_t w = ::write(ends[1], text.data() + at, n);
        if (w <= 0) break;
        at += static_cast<std::size_t>(w);
      }
      ::close(ends[1]);
    });
    std::ostringstream echo_pipe;
    buffered_writer pipe_writer(echo_pipe);
    zem_scanner from_pipe(ends[0], &pipe_writer);
    EXPECT_EQ(every_token(from_pipe,
                          [&] {
                            pipe_writer.flush();
                            return echo_pipe.str();
                          }),
              expected)
        << "round " << round;
    feeder.join();
    ::close(ends[0]);
  }
}

}  // namespace
