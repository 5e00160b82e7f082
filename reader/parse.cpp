#include "reader/parse.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "reader/zem_lexer.h"
#include "reader/zem_parser.h"
#include "util/zem_exit.h"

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
}  // namespace

std::unique_ptr<zem_tpen_fichier> parse(const std::string& file_name) {
  return parse(file_name, zem_parse_options{});
}

std::unique_ptr<zem_tpen_fichier> parse(const std::string& file_name,
                                        const zem_parse_options& options) {
  class_zem_parser parser;
  const std::string trace_name = file_name + ".log";
  if (options.announce) std::cout << "reading " << file_name << std::endl;

  // Only a regular file (or a link to one) is read: a device or a pipe named
  // like an automaton file could never end, or never start.
  std::error_code erreur;
  const bool fichier_ordinaire = std::filesystem::is_regular_file(file_name, erreur);
  std::ifstream input;
  if (fichier_ordinaire) input.open(file_name);
  // The load trace is created even for a file that cannot be read; when it
  // cannot be created itself, loading goes on and its text is lost.
  // A large buffer: a big file's trace runs to hundreds of megabytes.
  std::vector<char> tampon;
  std::ofstream trace;
  if (options.trace) {
    tampon.resize(1 << 18);
    trace.rdbuf()->pubsetbuf(tampon.data(), static_cast<std::streamsize>(tampon.size()));
    trace.open(trace_name);
  }
  // Without a trace the stream stays closed: every line written to it is dropped.
  const zem_trace_guard guard(&trace);

  if (!lisible(input)) {
    std::cerr << "FILE NOT FOUND !" << std::endl;
    return nullptr;
  }

  // Bytes that belong to no token are echoed into the load trace, between
  // the trace lines.
  parser.scanner = std::make_unique<zemFlexLexer>(&input, &trace);
  if (parser.parse(trace, 1) != 0) {
    std::cerr << "ERROR about loading file : " << file_name << std::endl;
    return nullptr;
  }
  return std::move(parser.document);
}
