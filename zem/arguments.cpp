/*
 * Turns a subcommand's words into a help flag, option values keyed by their long name, and file
 * names, and writes the tool's messages on standard error. read walks the words once, matching
 * long forms by name and one-letter forms by their letter against the known list, so -o and
 * --output land under the same key. An option without a value is stored with an empty value, which
 * is all has() looks for. zem_message clears any active progress line and flushes standard output
 * before it writes, and zem_usage_error adds the help hint on top of it.
 */
#include "zem/arguments.h"

#include <iostream>

#include "zem/progress_line.h"

bool zem_arguments::read(std::string_view command, const std::vector<std::string>& args,
                         std::initializer_list<zem_option> known) {
  auto find_long = [&](std::string_view name) -> const zem_option* {
    for (const zem_option& o : known)
      if (o.name == name) return &o;
    return nullptr;
  };
  auto find_short = [&](char c) -> const zem_option* {
    for (const zem_option& o : known)
      if (o.short_name == c) return &o;
    return nullptr;
  };
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-", an empty word, any word not starting with '-', and every word after "--" are
    // file names, so "-" reaches files() as the name of standard input.
    if (options_done || a == "-" || a.empty() || a[0] != '-') {
      files_.push_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    if (a == "-h" || a == "--help") {
      help_ = true;
      continue;
    }
    const zem_option* option = nullptr;
    std::string inline_value;
    bool has_inline = false;
    // The name ends at the first '=': "--to=a=b" gives the name "--to" and the value "a=b". A word
    // such as "-ab" or "-o3" is neither long nor two characters, so it finds no option and is
    // reported as unknown.
    if (a.rfind("--", 0) == 0) {
      std::string_view name(a);
      if (auto eq = name.find('='); eq != std::string_view::npos) {
        inline_value = std::string(name.substr(eq + 1));
        name = name.substr(0, eq);
        has_inline = true;
      }
      option = find_long(name);
    } else if (a.size() == 2) {
      option = find_short(a[1]);
    }
    if (!option) {
      zem_usage_error(command, "unknown option '" + a + "'");
      return false;
    }
    // Values are stored under the long name ("--output" even for -o), which is the name has() and
    // value() look up.
    const std::string key(option->name);
    if (!option->takes_value) {
      if (has_inline) {
        zem_usage_error(command, "option '" + key + "' takes no value");
        return false;
      }
      // operator[] inserts an empty value only to mark the option present; giving it twice still
      // leaves one entry.
      values_[key];
      continue;
    }
    if (has_inline) {
      values_[key] = inline_value;
    } else if (i + 1 < args.size()) {
      // The next word is taken whatever it is, even "--" or "-x", and is skipped as an option.
      values_[key] = args[++i];
    } else {
      zem_usage_error(command, "option '" + a + "' needs a value");
      return false;
    }
  }
  return true;
}

std::string zem_arguments::value(std::string_view name, const std::string& fallback) const {
  auto it = values_.find(std::string(name));
  // An option given without a value comes back as an empty string, not as the fallback, since it
  // is present in the map.
  return it == values_.end() ? fallback : it->second;
}

void zem_message(std::string_view command, std::string_view text) {
  // The progress line is cleared first so that the message starts on a line of its own.
  if (zem_progress_line* line = zem_progress_line::active()) line->clear();
  std::cout.flush();
  std::cerr << "zem " << command << ": " << text << std::endl;
}

int zem_usage_error(std::string_view command, std::string_view text) {
  zem_message(command, text);
  std::cerr << "try 'zem " << command << " -h' for help" << std::endl;
  return kZemFinding;
}
