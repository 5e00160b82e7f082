/*
 * Parses automaton files through a generated driver that reaches its parser only through the
 * thread-local pzem_parser, which the constructor and each parse call set. zemlex pulls tokens
 * from the parser's scanner, giving the grammar views of token texts, and turns a scanner failure
 * into an error token after recording why and where reading stopped. zemerror and signale turn
 * that stop offset into a line and column, in the in-memory text when there is one and otherwise
 * by rereading the file. Trace lines go to a buffered_writer when one is set, else to a stream,
 * and syntax messages are built from the table of terminal names.
 */
#include "reader/zem_parser.h"

#include <charconv>
#include <cstring>
#include <fstream>

#include "parse_zem.tab.hh"
#include "reader/zem_lexer.h"
#include "util/buffered_writer.h"

thread_local class_zem_parser* pzem_parser = nullptr;

class_zem_parser::class_zem_parser() { pzem_parser = this; }

class_zem_parser::~class_zem_parser() {
  // Nothing may reach a parser that is gone.
  if (pzem_parser == this) pzem_parser = nullptr;
}

int class_zem_parser::parse(std::ostream& out, int flag) {
  trace = &out;
  sortie = nullptr;
  trace_flag = flag;
  // Set again here, so an older parser can parse after a newer one was constructed.
  pzem_parser = this;
  return zemparse();
}

int class_zem_parser::parse(buffered_writer& out, int flag) {
  trace = nullptr;
  sortie = &out;
  trace_flag = flag;
  pzem_parser = this;
  return zemparse();
}

void class_zem_parser::signale(zem_severity severity, zem_diagnostic_code code,
                               std::string message) {
  if (sink == nullptr) return;
  zem_diagnostic d{severity, code, std::move(message), nom.empty() ? fichier : nom, 0, 0, {}};
  if (texte) {
    if (!zem_position_dans_texte(*texte, arret, d.line, d.column)) d.line = 0;
  } else if (!fichier.empty() && !zem_position_dans_fichier(fichier, arret, d.line, d.column)) {
    d.line = 0;
  }
  sink->report(d);
}

bool zem_position_dans_fichier(const std::string& file, std::uint64_t offset, int& line,
                               int& column) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::uint64_t lu = 0;
  std::uint64_t debut_ligne = 0;
  line = 1;
  char bloc[65536];
  while (lu < offset) {
    const std::uint64_t voulu = std::min<std::uint64_t>(sizeof bloc, offset - lu);
    in.read(bloc, static_cast<std::streamsize>(voulu));
    const std::uint64_t n = static_cast<std::uint64_t>(in.gcount());
    // The file ends before `offset`: no location.
    if (n == 0) return false;
    for (std::uint64_t k = 0; k < n; ++k)
      if (bloc[k] == '\n') {
        ++line;
        debut_ligne = lu + k + 1;
      }
    lu += n;
  }
  // Capped at 2^30 so the column fits an int.
  column = static_cast<int>(std::min<std::uint64_t>(offset - debut_ligne + 1, 1u << 30));
  return true;
}

bool zem_position_dans_texte(std::string_view text, std::uint64_t offset, int& line, int& column) {
  // `offset` may equal the size: the end of the input, where the scanner stops.
  if (offset > text.size()) return false;
  std::uint64_t debut_ligne = 0;
  line = 1;
  for (std::uint64_t k = 0; k < offset; ++k)
    if (text[k] == '\n') {
      ++line;
      debut_ligne = k + 1;
    }
  column = static_cast<int>(std::min<std::uint64_t>(offset - debut_ligne + 1, 1u << 30));
  return true;
}

std::string_view zem_token_value(std::string_view text) {
  // A quoted text holding a zero byte ends there, in its value as in its
  // trace line: the reader has always taken token texts as C strings.
  const void* zero = std::memchr(text.data(), '\0', text.size());
  if (zero == nullptr) return text;
  return text.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - text.data()));
}

int zemlex(ZEMSTYPE* valeur) {
  if (pzem_parser == nullptr || !pzem_parser->scanner) return 0;
  zem_scanner& scanner = *pzem_parser->scanner;
  int code;
  try {
    code = scanner.next_token();
  } catch (const zem_scanner_failure& f) {
    // The parser leaves without a message of its own, freeing what its
    // stacks hold; the loader reports the failure.
    pzem_parser->lecture_echouee = true;
    pzem_parser->echec_lecture = f.message;
    pzem_parser->arret = scanner.bytes_read();
    return TOK_ZEMerror;
  }
  // zemerror reads this to choose where the parse stopped.
  pzem_parser->dernier_code = code;
  switch (code) {
    case TOK_BASIC_MODEL:
    case TOK_PAR_AUTOMATA_MODEL:
    case TOK_MARVO_MODEL:
    case TOK_SYNCCHARTS_MODEL:
    case TOK_NUMBER:
    case TOK_DNUMBER:
    case TOK_WORD:
    case TOK_STRING: {
      // Only a quoted text can hold a zero byte.
      const std::string_view text =
          code == TOK_STRING ? zem_token_value(scanner.text()) : scanner.text();
      // A view into the scanner's buffer, which stays valid while the next token is scanned.
      valeur->token = {text.data(), text.size()};
      break;
    }
    default:
      break;
  }
  return code;
}

void zemerror(const char* message) {
  if (pzem_parser == nullptr) return;
  // The parser stops at the token it has just read: the last one.
  if (pzem_parser->scanner)
    pzem_parser->arret = pzem_parser->dernier_code == 0 ? pzem_parser->scanner->offset()
                                                        : pzem_parser->scanner->token_start();
  pzem_parser->signale(zem_severity::error, zem_diagnostic_code::syntax, message);
}

void zem_avis_chargement(const std::string& message) {
  if (pzem_parser == nullptr) return;
  ++pzem_parser->avis;
  if (pzem_parser->sink != nullptr) pzem_parser->sink->note(message);
}

void zem_debuger_law(int a, int b, std::string_view text, int flag, std::ostream& out) {
  if (flag == 0) return;
  // One write per line. No flush per line: the load trace file is flushed
  // on every way out of the process (see util/zem_exit.h).
  char debut[32];
  // Each int takes at most 11 characters, so two numbers and a comma fit in 32.
  char* fin = std::to_chars(debut, debut + 12, a).ptr;
  if (b != 1) {
    *fin++ = ',';
    fin = std::to_chars(fin, fin + 12, b).ptr;
  }
  thread_local std::string ligne;  // reused: one trace line per production
  ligne.assign(debut, fin);
  ligne += " --> ";
  ligne += text;
  ligne += '\n';
  out.write(ligne.data(), static_cast<std::streamsize>(ligne.size()));
}

void zem_debuger_law(int a, int b, std::string_view text, int flag, buffered_writer& out) {
  if (flag == 0) return;
  // Most lines are short: formatted in place in the writer's buffer.
  constexpr std::size_t kTete = 12 + 1 + 12 + 5;  // "a,b --> "
  // place reserves room in the writer's buffer and advance keeps what was written up to `p`; a
  // line too long for the buffer goes through operator<< instead.
  if (text.size() + kTete + 1 <= buffered_writer::buffer_max) {
    char* p = out.place(text.size() + kTete + 1);
    // No room could be reserved: nothing is written.
    if (p == nullptr) return;
    p = std::to_chars(p, p + 12, a).ptr;
    if (b != 1) {
      *p++ = ',';
      p = std::to_chars(p, p + 12, b).ptr;
    }
    std::memcpy(p, " --> ", 5);
    p += 5;
    std::memcpy(p, text.data(), text.size());
    p += text.size();
    *p++ = '\n';
    out.advance(p);
    return;
  }
  out << a;
  if (b != 1) out << ',' << b;
  out << " --> " << text << '\n';
}

void zem_trace(int a, int b, std::string_view text) {
  if (pzem_parser == nullptr) return;
  if (pzem_parser->sortie != nullptr)
    zem_debuger_law(a, b, text, pzem_parser->trace_flag, *pzem_parser->sortie);
  else if (pzem_parser->trace != nullptr)
    zem_debuger_law(a, b, text, pzem_parser->trace_flag, *pzem_parser->trace);
}

zem_tpen_fichier& zem_document() { return *pzem_parser->document; }

namespace {
// clang-format off
const char* const noms_symboles[] = {
    "$end", "error", "$undefined",
    "BASIC_MODEL", "PAR_AUTOMATA_MODEL", "MARVO_MODEL", "SYNCCHARTS_MODEL", "N_S", "F_S",
    "DEUX_POINTS", "VIRGULE", "POINT_VIRGULE", "NAME", "TYPE", "INPUT", "SENSOR", "OUTPUT",
    "LOCAL", "VARIABLE", "RUN", "FUNCTION", "CONSTANT", "ACTION", "STAR", "TRANSITION",
    "ENCAPSULATION", "TO", "FROM", "BY", "SLASH", "PAR_OUVRANTE", "PAR_FERMANTE", "NUMBER",
    "DNUMBER", "WORD", "STRING"};
// clang-format on
constexpr int nombre_symboles = sizeof noms_symboles / sizeof noms_symboles[0];
static_assert(nombre_symboles == 36, "one name per terminal symbol of the grammar");
}  // namespace

const char* zem_nom_symbole(int symbole) {
  // Any number outside the table, negative included, is named "$undefined".
  return symbole >= 0 && symbole < nombre_symboles ? noms_symboles[symbole] : "$undefined";
}

std::string zem_message_syntaxe(int inattendu, const int* attendus, int nombre) {
  std::string message = "syntax error, unexpected ";
  message += zem_nom_symbole(inattendu);
  // With more than four expected symbols only the unexpected one is named.
  if (nombre > 4) return message;
  // Unexpected 34 with expected {9} gives "syntax error, unexpected WORD, expecting DEUX_POINTS".
  for (int i = 0; i < nombre; ++i) {
    message += i == 0 ? ", expecting " : " or ";
    message += zem_nom_symbole(attendus[i]);
  }
  return message;
}
