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
#include <vector>

#include "model/zem_norm.h"
#include "reader/zem_hierarchy.h"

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

// "zem <command>: <text>" on standard error.
void zem_message(std::string_view command, std::string_view text);
// A usage error: the message, then where help is; returns kZemFinding.
int zem_usage_error(std::string_view command, std::string_view text);

// Loads one automaton quietly. When it does not load, the reader's messages
// are on standard error, followed by "zem <command>: cannot load <file>".
std::unique_ptr<zem_tpen_fichier> zem_load(std::string_view command, const std::string& file);

// Loads an automaton and what its run states run; the warnings of the load go
// to standard error as "zem <command>: warning: ...", unless the command
// reports them itself (`warn` false). Null when the top file does not load
// (reported as for zem_load).
std::unique_ptr<zem_hierarchy> zem_load_hierarchy(std::string_view command,
                                                  const std::string& file, bool warn = true);

// Writes `text` to `file` ("-" or empty: standard output), as zem_output
// does. A file that cannot be written gets "ERROR about writing file :
// <name>" on standard error, as the flattener reports it, and false.
bool zem_write_output(const std::string& file, std::string_view text);

// An output written piece by piece, for what is too big to hold whole: a
// file, or standard output for "-" or the empty name. A file is written
// whole or not at all: the pieces go to a temporary file beside it, renamed
// into place by finish(); one not finished is removed, and a file that was
// there stays as it was. (A device or a pipe given as the file, such as
// /dev/null, is written directly.) A failure is reported once, as
// zem_write_output reports it.
class zem_output {
 public:
  explicit zem_output(std::string file) : file_(std::move(file)) {}
  ~zem_output();
  zem_output(const zem_output&) = delete;
  zem_output& operator=(const zem_output&) = delete;

  // False, reported, when the file cannot be opened.
  bool open();
  void write(std::string_view piece);
  // Flushes, closes and puts the file in place; false, reported, when
  // anything failed (and then nothing is left in its place).
  bool finish();
  // True when the output is a terminal (binary pictures are not written there).
  bool to_terminal() const;

 private:
  bool fail();
  void discard();
  std::string file_;
  std::string target_;     // where the file goes (symbolic links followed)
  std::string temporary_;  // the file written until finish(), empty when writing directly
  std::FILE* out_ = nullptr;
  bool to_stdout_ = false;
  bool failed_ = false;
};

// `text` as a JSON string, quotes included.
std::string zem_json_string(std::string_view text);
// A list of texts as a JSON array of strings.
std::string zem_json_list(const std::vector<std::string>& texts);
