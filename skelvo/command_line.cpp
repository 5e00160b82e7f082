/*
 * Reads skelvo's arguments into a skelvo_options. A lone -h or -v is answered at once with the
 * help text or the version line. Otherwise the first argument names the model and the others are
 * flags. The file names are derived only after every flag has been read, so that -rename changes
 * the output and map names but never the input or trace names. A usage error writes a hint to
 * standard error and returns 1.
 */
#include "skelvo/command_line.h"

#include <iostream>

#include "util/Stringpp.h"

namespace {

constexpr const char* kHint = "try: skelvo -h  to read the list of options";

void write_help() {
  static const char* const lines[] = {
      "",
      "        SKELVO: Runs expander from a Marvo Automaton ",
      "",
      "   syntax:",
      "",
      "         skelvo <filename> [-rename <filename> -basic]",
      "",
      "         or skelvo -v",
      "",
      "         or skelvo -h",
      "",
      "   options:",
      "",
      "      -h : this help",
      "",
      "      -v : version",
      "",
      "      -rename : renames object file",
      "      -basic : generates a basic automaton",
      "      -notrace : writes no trace files",
      "      -full : complete flattening: keeps weak aborts, suspensions and entry actions",
      "      -map : writes where each state and transition came from (<output>.map.json)",
  };
  for (const char* line : lines) std::cout << line << std::endl;
}

}  // namespace

// Returns 0 after help or version, 1 on a usage error, and -1 to go on. `options` is assigned only
// in that last case, at the end, so a refused command line leaves it as it was.
int read_skelvo_options(const std::vector<std::string>& args, skelvo_options& options) {
  if (args.empty()) {
    std::cerr << "no option: " << kHint << std::endl;
    return 1;
  }
  if (args.size() == 1 && args[0] == "-h") {
    write_help();
    return 0;
  }
  if (args.size() == 1 && args[0] == "-v") {
    std::cout << "  SKELVO: Runs expander from a Marvo Automaton version: " << kSkelvoVersion
              << std::endl;
    std::cout << std::endl;
    return 0;
  }

  skelvo_options parsed;
  // args[0] is taken as the model's name whatever it holds, so -h or -v followed by more arguments
  // is read as a file name, not as a request for help.
  parsed.base_name = supress_filename_extension(args[0]);
  parsed.output_base_name = parsed.base_name + "_expand";
  for (std::size_t k = 1; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (arg == "-rename") {
      if (k + 1 >= args.size()) {
        // Without a name there is nothing sensible to write to: refuse before
        // touching any file.
        std::cerr << "`-rename' needs a file name: " << kHint << std::endl;
        std::cerr << std::endl;
        return 1;
      }
      parsed.rename = true;
      parsed.output_base_name = args[++k];
    } else if (arg == "-basic") {
      parsed.basic = true;
    } else if (arg == "-notrace") {
      parsed.notrace = true;
    } else if (arg == "-full") {
      parsed.full = true;
    } else if (arg == "-map") {
      parsed.map = true;
    } else {
      std::cerr << "`" << arg << "' unknown option: " << kHint << std::endl;
      std::cerr << std::endl;
      return 1;
    }
  }
  // For example, base name press with "-rename out" gives press.zem, press.log, out.zem and
  // out.map.json; without -rename the output is press_expand.zem.
  parsed.input_file = parsed.base_name + ".zem";
  parsed.trace_file = parsed.base_name + ".log";
  parsed.output_file = parsed.output_base_name + ".zem";
  parsed.map_file = parsed.output_base_name + ".map.json";
  options = parsed;
  return -1;
}
