#include "reader/parse.h"

#include <filesystem>
#include <fstream>
#include <iostream>

#include "reader/zem_lexer.h"
#include "reader/zem_parser.h"
#include "util/zem_exit.h"
#include "util/zem_writer.h"

namespace {
// A file that opens but cannot be read from its first byte (a directory, for
// one) is as good as missing: peeking makes the stream try.
bool lisible(std::ifstream& input) {
  if (!input.is_open()) return false;
  input.peek();
  if (input.bad()) return false;
  input.clear();
  return true;
}

// The scanner of a load: the bytes it echoes go into the load trace writer,
// in order with the trace lines.
class scanner_charge : public zemFlexLexer {
 public:
  scanner_charge(std::istream* input, zem_writer& echo) : zemFlexLexer(input, nullptr), echo_(echo) {}

 protected:
  void LexerOutput(const char* buf, int size) override {
    if (size > 0) echo_.write(buf, static_cast<std::size_t>(size));
  }

 private:
  zem_writer& echo_;
};
}  // namespace

std::unique_ptr<zem_tpen_fichier> parse(const std::string& file_name) {
  return parse(file_name, zem_parse_options{});
}

std::unique_ptr<zem_tpen_fichier> parse(const std::string& file_name,
                                        const zem_parse_options& options) {
  class_zem_parser parser;
  if (options.announce) std::cout << "reading " << file_name << std::endl;

  // Only a regular file (or a link to one) is read: a device or a pipe named
  // like an automaton file could never end, or never start.
  std::error_code erreur;
  const bool fichier_ordinaire = std::filesystem::is_regular_file(file_name, erreur);
  std::ifstream input;
  if (fichier_ordinaire) input.open(file_name);
  // The load trace is created even for a file that cannot be read; when it
  // cannot be created itself, loading goes on and its text is lost. Without
  // a trace the writer stays disabled: every line written to it is dropped.
  zem_writer trace;
  if (options.trace) trace.open(file_name + ".log");
  const zem_trace_guard guard(&trace);

  if (!lisible(input)) {
    std::cerr << "FILE NOT FOUND !" << std::endl;
    return nullptr;
  }

  // Bytes that belong to no token are echoed into the load trace, between
  // the trace lines.
  parser.scanner = std::make_unique<scanner_charge>(&input, trace);
  if (parser.parse(trace, options.trace ? 1 : 0) != 0) {
    std::cerr << "ERROR about loading file : " << file_name << std::endl;
    return nullptr;
  }
  return std::move(parser.document);
}
