// The command line: options, help and version texts, and the file names of a run.
#pragma once

#include <string>
#include <vector>

#include "skelvo_version.h"

struct skelvo_options {
  std::string base_name;         // first argument without its extension
  std::string input_file;        // base name + ".zem"
  std::string trace_file;        // base name + ".log"
  std::string output_base_name;  // base name + "_expand", or the -rename argument
  std::string output_file;       // output base name + ".zem"
  bool rename = false;
  bool basic = false;
  bool notrace = false;  // no expansion trace, no load traces
  bool full = false;  // -full: complete flattening
  bool map = false;   // -map: where each element of the result came from
  std::string map_file;  // output base name + ".map.json"
};

// Reads the arguments that follow the program name. Returns -1 when the run
// should go on with `options` filled in; otherwise the exit status, after the
// help text, the version line or a usage error has been written.
int read_skelvo_options(const std::vector<std::string>& args, skelvo_options& options);
