// The parser of automaton files and the process-wide hooks of its driver.
//
// The parse driver (zemparse), its token reader (zemlex) and every grammar
// action reach the parser in use through `pzem_parser`, which the newest
// parser object sets when it is constructed: one file is parsed at a time on
// each thread.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/zem_norm.h"
#include "reader/zem_lexer.h"
#include "util/diagnostics.h"

class buffered_writer;
union ZEMSTYPE;

class class_zem_parser {
 public:
  // Becomes the current parser.
  class_zem_parser();
  ~class_zem_parser();
  class_zem_parser(const class_zem_parser&) = delete;
  class_zem_parser& operator=(const class_zem_parser&) = delete;

  // Parses the scanner's input, writing trace lines to `trace` when `flag` is
  // not 0. Returns 0 when the file was accepted (the document is then in
  // `document`), 1 after a syntax error, 2 when the parse stacks ran out.
  int parse(std::ostream& trace, int flag);
  // The same, writing the trace lines to `trace`.
  int parse(buffered_writer& trace, int flag);

  int trace_flag = 0;
  std::ostream* trace = nullptr;
  buffered_writer* sortie = nullptr;  // when set, takes the trace lines instead of `trace`
  std::unique_ptr<zem_scanner> scanner;
  // Created when the header and declarations have been read.
  std::unique_ptr<zem_tpen_fichier> document;

  // Where the parser's messages go (nowhere when null), and the file they
  // are about: a message is located in it by the byte offset where reading
  // stopped (no location for a parse of a stream, with an empty name).
  zem_diagnostic_sink* sink = nullptr;
  std::string fichier;  // the path read
  std::string nom;      // the file as messages name it
  // The text read, when it is read from memory: messages are located in it,
  // not in whatever file bears its name.
  std::optional<std::string_view> texte;
  int dernier_code = -1;  // the last token read (0: the end of the input)
  std::uint64_t arret = 0;  // where reading stopped, once it did
  // The scanner could not go on: the parse ended there, with this message.
  bool lecture_echouee = false;
  std::string echec_lecture;
  // Notices written about the file while accepting it.
  int avis = 0;

  // A message about the file, located where reading stopped.
  void signale(zem_severity severity, zem_diagnostic_code code, std::string message);
};

extern thread_local class_zem_parser* pzem_parser;

// The generated driver: 0 accepted, 1 syntax error, 2 stacks exhausted.
int zemparse();
// The next token code from the current parser's scanner; a token whose text
// the grammar needs carries a view of it in `valeur` (see zem_token_value).
int zemlex(ZEMSTYPE* valeur);
// The value of a token of text `text`: the text up to its first zero byte.
std::string_view zem_token_value(std::string_view text);
// A parse error message, to the current parser's sink.
void zemerror(const char* message);
// A notice about a file that is accepted all the same (a file without
// actions, say), to the current parser's sink.
void zem_avis_chargement(const std::string& message);

// The 1-based line and column (in bytes) of byte `offset` of `file`; false
// when the file cannot be read that far.
bool zem_position_dans_fichier(const std::string& file, std::uint64_t offset, int& line,
                               int& column);

// The same in a text in memory; false when the text is shorter.
bool zem_position_dans_texte(std::string_view text, std::uint64_t offset, int& line, int& column);

// One trace line: "a" or "a,b", " --> ", the text, an end of line.
void zem_debuger_law(int a, int b, std::string_view text, int flag, std::ostream& out);
void zem_debuger_law(int a, int b, std::string_view text, int flag, buffered_writer& out);
// A trace line of the current parser.
void zem_trace(int a, int b, std::string_view text);
// The document of the current parser (the declarations have been read).
zem_tpen_fichier& zem_document();

// The name of a terminal symbol of the grammar, by its number in the parse
// tables: "$end", "error", "$undefined", then the tokens in code order.
const char* zem_nom_symbole(int symbole);
// The symbol number of a token code (any unknown code: "$undefined").
int zem_symbole_du_code(int code);
// "syntax error, unexpected X", followed by ", expecting A or B ..." when
// `nombre` expected symbols (at most four) are given.
std::string zem_message_syntaxe(int inattendu, const int* attendus, int nombre);
