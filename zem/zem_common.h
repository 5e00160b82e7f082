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

#include "model/zem_norm.h"
#include "reader/zem_hierarchy.h"
#include "util/diagnostics.h"
#include "util/json.h"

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

// The libraries' messages as zem prints them on standard error: located
// ones as "file:line:column: message", the rest as they are; progress lines
// and the reader's closing "ERROR about loading file" line are left out
// (the command says what it could not load in its own words).
class zem_console_sink : public zem_diagnostic_sink {
 public:
  void report(const zem_diagnostic& d) override;
};

// Loads one automaton quietly. When it does not load, the reader's messages
// are on standard error, followed by "zem <command>: cannot load <file>".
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

// Writes `text` to `file` ("-" or empty: standard output). A file that cannot
// be written gets "ERROR about writing file : <name>" on standard error, as
// the flattener reports it, and false.
bool zem_write_output(const std::string& file, std::string_view text);

// An output written piece by piece, for what is too big to hold whole: a
// file, or standard output for "-" or the empty name. A failure is reported
// once, as zem_write_output reports it.
class zem_output {
 public:
  explicit zem_output(std::string file) : file_(std::move(file)) {}
  ~zem_output();
  zem_output(const zem_output&) = delete;
  zem_output& operator=(const zem_output&) = delete;

  // False, reported, when the file cannot be opened.
  bool open();
  void write(std::string_view piece);
  // Flushes and closes; false, reported, when anything failed.
  bool finish();

 private:
  bool fail();
  std::string file_;
  std::FILE* out_ = nullptr;
  bool to_stdout_ = false;
  bool failed_ = false;
};

// Files that appear whole or not at all. Each file is written under a
// temporary name beside it; commit() then gives every one its name at once.
// Until then, and for good when anything failed, no file of those names is
// created, truncated or changed: the temporary files are removed.
class zem_file_set {
 public:
  zem_file_set() = default;
  ~zem_file_set();
  zem_file_set(const zem_file_set&) = delete;
  zem_file_set& operator=(const zem_file_set&) = delete;

  // A new empty temporary file beside `file`, for the caller to write; the
  // empty name, reported as a failure to write `file`, when it cannot be made.
  std::string temporary_for(const std::string& file);
  // Renames every temporary file to its name; false, reported, when one
  // cannot be (those renamed before it stay renamed).
  bool commit();

 private:
  std::vector<std::pair<std::string, std::string>> files_;  // (temporary, final)
  bool committed_ = false;
};

// `text` as a JSON string, quotes included.
std::string zem_json_string(std::string_view text);
// A list of texts as a JSON array of strings.
std::string zem_json_list(const std::vector<std::string>& texts);

// One JSON value on a line of its own, as every --json output is written.
std::string zem_json_line(const zem_json& value);
