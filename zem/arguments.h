// The command line of a `zem` subcommand and the messages it writes on
// standard error: its options and file names, usage errors, the exit
// statuses every subcommand shares.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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
