// Loading an automaton file into a document.
#pragma once

#include <memory>
#include <string>

#include "model/zem_norm.h"

// Reads `file_name` and returns its document, or null when the file cannot be
// opened or is not a valid automaton file (the reason is on standard error).
// Writes "reading <file_name>" on standard output first, and the load trace
// to file_name + ".log".
std::unique_ptr<zem_tpen_fichier> parse(const std::string& file_name);

// How a load shows itself. The companion tools read automata without the
// progress line and without leaving load traces beside the user's files; the
// messages about a file that does not load still go to standard error.
struct zem_parse_options {
  bool announce = true;  // "reading <file_name>" on standard output
  bool trace = true;     // the load trace file_name + ".log"
};
std::unique_ptr<zem_tpen_fichier> parse(const std::string& file_name,
                                        const zem_parse_options& options);
