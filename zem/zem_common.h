// What every subcommand of `zem` shares: its arguments, its messages, reading
// automata and writing files. Each subcommand's own file holds only what makes
// it that subcommand.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/file_write.h"
#include "model/zem_norm.h"
#include "reader/zem_hierarchy.h"
#include "util/diagnostics.h"
#include "util/json.h"
#include "util/buffered_writer.h"

// Exit statuses of every subcommand.
inline constexpr int kZemOk = 0;        // done, nothing to report
inline constexpr int kZemFinding = 1;   // a finding, or a usage error
inline constexpr int kZemCannot = 2;    // the tool could not do its job

// One option a subcommand accepts: "--layout" with `takes_value`, "--json"
// without; `short_name` is an optional one-letter alias ('o' for -o).
struct zem_option {
  std::string_view name;
  char short_name = 0;
  bool takes_value = false;
};

// The command line of one subcommand: options in any order before or after
// the file names, "--name=value" or "--name value", "--" ends the options,
// "-h"/"--help" is always known.
class zem_arguments {
 public:
  // Reads args (the words after the subcommand's name). On a usage error the
  // message is written on standard error and false comes back.
  bool read(std::string_view command, const std::vector<std::string>& args,
            std::initializer_list<zem_option> known);

  bool help() const { return help_; }
  bool has(std::string_view name) const { return values_.count(std::string(name)) != 0; }
  // The value of an option given with one; the last one given wins.
  std::string value(std::string_view name, const std::string& fallback = {}) const;
  const std::vector<std::string>& files() const { return files_; }

 private:
  bool help_ = false;
  std::map<std::string, std::string> values_;
  std::vector<std::string> files_;
};

// "zem <command>: <text>" on standard error, after what standard output
// holds (so that both keep their order when they go to one file).
void zem_message(std::string_view command, std::string_view text);
// A usage error: the message, then where help is; returns kZemFinding.
int zem_usage_error(std::string_view command, std::string_view text);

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

// Writes `text` to `file` ("-" or empty: standard output), as zem_output
// does. False, reported, when it cannot be written.
bool zem_write_output(std::string_view command, const std::string& file, std::string_view text);

// An output written piece by piece, for what is too big to hold whole: a
// file, or standard output for "-" or the empty name.
//
// A file is written through the file-writing layer (io/file_write.h): a
// write that fails, or a command that gives up half-way, leaves the file as
// it was, or no file. A FIFO or a device is written in place, without
// waiting for a reader: a FIFO that no process reads is refused. A failure is
// reported once, on standard error: "ERROR about writing file : <name>", as
// the flattener reports it, then "zem <command>: cannot write <name>: <why>".
class zem_output {
 public:
  zem_output(std::string_view command, std::string file)
      : command_(command), file_(std::move(file)) {}
  ~zem_output();
  zem_output(const zem_output&) = delete;
  zem_output& operator=(const zem_output&) = delete;

  // False, reported, when the file cannot be opened.
  bool open();
  void write(std::string_view piece);
  // Sends what was written on its way (for a reader waiting on a pipe);
  // false, reported, when anything failed.
  bool flush();
  bool failed() const { return failed_; }
  // Flushes and closes, then gives the file its name; false, reported, when
  // anything failed.
  bool finish();
  // True when the output is a terminal (binary pictures are not written there).
  bool to_terminal() const;

 private:
  bool fail(const std::string& why);
  void discard();
  std::string command_;
  std::string file_;
  zem_file_replacement replacement_;
  buffered_writer writer_;
  bool to_stdout_ = false;
  bool failed_ = false;
};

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

// One JSON value on a line of its own, as every --json output is written.
std::string zem_json_line(const zem_json& value);
