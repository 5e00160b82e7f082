#include "reader/parse.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "parse_zem.tab.hh"

#include "model/zem_write.h"
#include "reader/zem_lexer.h"
#include "reader/zem_parser.h"
#include "util/buffered_writer.h"

std::string zem_parse_path(const std::string& file_name, const std::string& directory) {
  if (directory.empty() || file_name.empty() || file_name[0] == '/') return file_name;
  return (std::filesystem::path(directory) / file_name).string();
}

namespace {

// Reads a document with `scanner` (null: the file could not be opened) for
// parse() and zem_parse_text(), with the parser's names already set.
zem_parse_result read_document(class_zem_parser& parser, std::unique_ptr<zem_scanner> scanner,
                               buffered_writer& trace, bool traced, const std::string& file_name,
                               zem_diagnostic_sink& sink) {
  zem_parse_result result;
  if (scanner == nullptr) {
    result.status = zem_parse_status::not_found;
    result.stop = {zem_severity::error, zem_diagnostic_code::file_not_found, "FILE NOT FOUND !",
                   file_name, 0, 0, {}};
    sink.report(result.stop);
    return result;
  }

  parser.scanner = std::move(scanner);
  // The first message about the file is what stopped it.
  struct premier_message : zem_diagnostic_sink {
    zem_diagnostic_sink& suite;
    zem_diagnostic premier;
    bool vu = false;
    explicit premier_message(zem_diagnostic_sink& s) : suite(s) {}
    void report(const zem_diagnostic& d) override {
      if (!vu && d.severity == zem_severity::error) {
        premier = d;
        vu = true;
      }
      suite.report(d);
    }
  } messages(sink);
  parser.sink = &messages;
  const int code = parser.parse(trace, traced ? 1 : 0);
  if (parser.lecture_echouee) {
    // Reading stopped part-way: the load trace keeps what was written.
    result.status = zem_parse_status::read_failed;
    parser.signale(zem_severity::error, zem_diagnostic_code::read_failed, parser.echec_lecture);
    result.stop = messages.premier;
    return result;
  }
  if (code != 0) {
    result.status = zem_parse_status::rejected;
    result.stop = messages.premier;
    sink.report({zem_severity::error, zem_diagnostic_code::load_failed,
                 "ERROR about loading file : " + file_name, file_name, 0, 0, {}});
    return result;
  }
  result.document = std::move(parser.document);
  result.notices = parser.avis;
  return result;
}

}  // namespace

zem_parse_result parse(const std::string& file_name, const zem_parse_options& options,
                       zem_diagnostic_sink& sink) {
  class_zem_parser parser;
  const std::string path = zem_parse_path(file_name, options.directory);
  parser.sink = &sink;
  parser.fichier = path;
  parser.nom = file_name;
  if (options.announce) sink.progress("reading " + file_name, zem_diagnostic_code::reading);

  // Only a regular file (or a link to one) is read: a device or a pipe named
  // like an automaton file could never end, or never start.
  std::error_code erreur;
  const bool fichier_ordinaire = std::filesystem::is_regular_file(path, erreur);
  const int fd = fichier_ordinaire ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  // The load trace is created even for a file that cannot be read; when it
  // cannot be created itself, loading goes on and its text is lost. Without
  // a trace the writer stays disabled: every line written to it is dropped.
  buffered_writer trace;
  if (options.trace) trace.open(path + ".log");
  // Bytes that belong to no token are echoed into the load trace, between
  // the trace lines. A file that opens but cannot be read from its first
  // byte is as good as missing.
  std::unique_ptr<zem_scanner> scanner;
  if (fd >= 0) {
    scanner = std::make_unique<zem_scanner>(fd, &trace);
    if (!scanner->readable()) scanner.reset();
  }
  zem_parse_result result =
      read_document(parser, std::move(scanner), trace, options.trace, file_name, sink);
  parser.scanner.reset();
  if (fd >= 0) ::close(fd);
  return result;
}

zem_parse_result zem_parse_text(const std::string& name, std::string_view text,
                                zem_diagnostic_sink& sink) {
  class_zem_parser parser;
  parser.sink = &sink;
  parser.fichier = name;
  parser.nom = name;
  parser.texte = text;
  buffered_writer no_trace;
  return read_document(parser, std::make_unique<zem_scanner>(text, nullptr), no_trace, false, name,
                       sink);
}

std::string zem_read_back_problem(const std::string& text) {
  zem_diagnostic_list messages;
  zem_parse_result back = zem_parse_text("<document>", text, messages);
  if (!back.document)
    return "the text would not read back: " + back.stop.message +
           (back.stop.line > 0 ? " (line " + std::to_string(back.stop.line) + ")" : "");
  const std::string again = zem_document_text(*back.document);
  if (zem_written_alike(text, again)) return {};
  std::size_t line = 1, i = 0;
  while (i < text.size() && i < again.size() && text[i] == again[i]) line += text[i++] == '\n';
  return "the text would read back changed, from line " + std::to_string(line);
}

zem_text_position zem_advance_position(zem_text_position start, std::string_view text,
                                       std::size_t offset) {
  for (std::size_t k = 0; k < offset && k < text.size(); ++k) {
    if (text[k] == '\n') {
      ++start.line;
      start.column = 1;
    } else {
      ++start.column;
    }
  }
  return start;
}

namespace {

// The places of the strings the scanner reads in the file at `path` that
// `wanted` takes (it sees every token code, the strings included); empty
// when the file cannot be read or scanned.
template <typename Wanted>
std::vector<zem_text_position> string_positions(const std::string& path, Wanted wanted) {
  std::vector<zem_text_position> r;
  std::error_code erreur;
  if (!std::filesystem::is_regular_file(path, erreur)) return r;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string text = bytes.str();
  if (!in && !in.eof()) return r;
  // Where each line starts.
  std::vector<std::size_t> lines{0};
  for (std::size_t k = 0; k < text.size(); ++k)
    if (text[k] == '\n') lines.push_back(k + 1);
  auto place = [&](std::uint64_t offset) {
    const auto it = std::upper_bound(lines.begin(), lines.end(), offset);
    const std::size_t line = static_cast<std::size_t>(it - lines.begin());
    return zem_text_position{static_cast<int>(line),
                             static_cast<int>(offset - lines[line - 1] + 1)};
  };
  zem_scanner scanner(text, nullptr);
  try {
    for (int code = scanner.next_token(); code != 0; code = scanner.next_token())
      if (wanted(code)) r.push_back(place(scanner.token_start() + 1));
  } catch (const zem_scanner_failure&) {
    r.clear();
  }
  return r;
}

}  // namespace

std::vector<zem_text_position> zem_condition_positions(const std::string& path) {
  // The tokens as the reader cuts them: past "Transition:", every "From:"
  // opens a transition, and the first quoted text after it is its condition.
  bool transitions = false, waiting = false;
  return string_positions(path, [&](int code) {
    if (code == TOK_TRANSITION) transitions = true;
    if (!transitions) return false;
    if (code == TOK_FROM) waiting = true;
    if (code == TOK_STRING && waiting) {
      waiting = false;
      return true;
    }
    return false;
  });
}

std::vector<zem_text_position> zem_state_name_positions(const std::string& path) {
  // In the state table ("Star:" up to its ";"), "NS:" or "FS:" opens a state
  // and the quoted text after it is its name.
  bool states = false, waiting = false;
  return string_positions(path, [&](int code) {
    if (code == TOK_STAR) states = true;
    if (!states) return false;
    if (code == TOK_POINT_VIRGULE && !waiting) states = false;
    if (code == TOK_N_S || code == TOK_F_S) waiting = true;
    if (code == TOK_STRING && waiting) {
      waiting = false;
      return true;
    }
    return false;
  });
}
