// How a `zem` subcommand reads its inputs: automaton files and whole
// hierarchies, with the reader's messages on standard error, and files of
// text read as streams of lines (FIFOs included).
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "model/zem_norm.h"
#include "reader/zem_hierarchy.h"
#include "util/diagnostics.h"

// Why `file` cannot be read as an automaton file: it does not exist, it is a
// directory, a FIFO or a device, it cannot be opened or read (the system's
// words); empty when it is a regular file whose first bytes can be read.
std::string zem_file_problem(const std::string& file);

// The libraries' messages as zem prints them on standard error: located
// ones as "file:line:column: message", the rest as they are; progress lines
// and the reader's closing "ERROR about loading file" line are left out
// (the command says what it could not load in its own words).
class zem_console_sink : public zem_diagnostic_sink {
 public:
  void report(const zem_diagnostic& d) override;
};

// Loads one automaton quietly. When it does not load, the reader's messages
// are on standard error, followed by "zem <command>: cannot load <file>" (and
// why, when the file itself cannot be read: "...: a FIFO, not a file").
std::unique_ptr<zem_tpen_fichier> zem_load(std::string_view command, const std::string& file);

// How a command takes a hierarchy that runs itself: as an error that stops it
// (the hierarchy has no meaning), or as something it reports itself.
enum class zem_recursion { refuse, report };

// Loads an automaton and what its run states run; the warnings of the load go
// to standard error as "zem <command>: warning: ...", unless the command
// reports them itself (`warn` false). Null when the top file does not load
// (reported as for zem_load), and, unless `recursion` is report, when the
// hierarchy runs itself ("zem <command>: <file>: recursive run: <chain>").
std::unique_ptr<zem_hierarchy> zem_load_hierarchy(std::string_view command,
                                                  const std::string& file, bool warn = true,
                                                  zem_recursion recursion = zem_recursion::refuse);

// A file of text read as a stream of lines, opened without waiting: a FIFO
// that no process writes to reads as empty; a directory is refused.
class zem_input {
 public:
  zem_input();
  ~zem_input();
  zem_input(const zem_input&) = delete;
  zem_input& operator=(const zem_input&) = delete;

  // False, with `why` set, when `file` cannot be opened for reading.
  bool open(const std::string& file, std::string& why);
  std::istream& stream();
  bool is_fifo() const { return fifo_; }
  bool is_regular() const { return regular_; }
  // The bytes read so far.
  std::size_t bytes() const;
  // The system's words for a read that failed; empty when none did.
  std::string error() const;

 private:
  struct buffer;
  std::unique_ptr<buffer> buffer_;
  std::unique_ptr<std::istream> stream_;
  bool fifo_ = false;
  bool regular_ = false;
};
