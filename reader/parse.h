// Loading an automaton file into a document.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/zem_norm.h"
#include "util/diagnostics.h"

// How a load shows itself. The flattener announces each file it reads and
// leaves a load trace beside it; the companion tools read automata without
// the progress line and without leaving traces beside the user's files.
struct zem_parse_options {
  bool announce = true;  // progress "reading <file_name>"
  bool trace = true;     // the load trace file_name + ".log"; without it no such file is touched
  // Where a relative file name is found (and its trace written): empty for
  // the current directory. Messages name the file as given.
  std::string directory;

  // Neither announced nor traced: how the companion tools read.
  static zem_parse_options quiet(std::string in_directory = {}) {
    return {false, false, std::move(in_directory)};
  }
};

enum class zem_parse_status {
  loaded,
  not_found,    // not a regular file that can be opened
  rejected,     // not a valid automaton file (or the parse stacks ran out)
  read_failed,  // the input could not be read to its end
};

struct zem_parse_result {
  std::unique_ptr<zem_tpen_fichier> document;  // set when loaded
  zem_parse_status status = zem_parse_status::loaded;
  // Notices written about a file that was loaded all the same.
  int notices = 0;
  // What stopped a load that failed, as reported (with its location).
  zem_diagnostic stop;
};

// Reads `file_name` and returns its document, or why it could not. In order,
// to `sink`: "reading <file_name>" (when announced), then the reader's
// messages: "FILE NOT FOUND !"; or a syntax error located where reading
// stopped, followed by "ERROR about loading file : <file_name>"; or the
// message of an input that could not be read; or, for a file accepted all
// the same, a notice. Never ends the process.
zem_parse_result parse(const std::string& file_name, const zem_parse_options& options,
                       zem_diagnostic_sink& sink);

// Reads a document from `text`, in memory, as parse() reads a file named
// `name` quietly (neither announced nor traced); messages name `name`.
zem_parse_result zem_parse_text(const std::string& name, std::string_view text,
                                zem_diagnostic_sink& sink);

// Empty when `text`, a document as the writer writes it, reads back as
// itself (model/zem_write.h: zem_written_alike); otherwise what goes wrong,
// as one line: "the text would not read back: <why> (line N)", or "the text
// would read back changed, from line N". A text that does not read back as
// itself would lose something if saved: a name the format cannot hold, a
// quote in a quoted text.
std::string zem_read_back_problem(const std::string& text);

// The path a file name given to parse() is opened at.
std::string zem_parse_path(const std::string& file_name, const std::string& directory);

// A place in a text file: 1-based line and column, in bytes.
struct zem_text_position {
  int line = 0;
  int column = 0;
};

// Where the condition of each transition of the automaton file at `path`
// starts (the first byte inside its quotes), in table order; empty when the
// file cannot be read. For messages about a condition, read again only then.
std::vector<zem_text_position> zem_condition_positions(const std::string& path);
// Where the name of each state of the automaton file at `path` starts (the
// first byte inside its quotes), in table order; empty when the file cannot
// be read.
std::vector<zem_text_position> zem_state_name_positions(const std::string& path);
// The place of byte `offset` of `text`, starting from `start`.
zem_text_position zem_advance_position(zem_text_position start, std::string_view text,
                                       std::size_t offset);
