// zem: the companion of skelvo, to look at automata and to know what they do.
#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "semantics/condition.h"
#include "skelvo_version.h"
#include "zem/arguments.h"
#include "zem/commands.h"

namespace {

struct subcommand {
  std::string_view name;
  std::string_view summary;
  int (*run)(const std::vector<std::string>& args);
};

constexpr subcommand kSubcommands[] = {
    {"draw", "draw an automaton (SVG, PDF, PS, PNG, FIG, text), or a hierarchy as a report", zem_draw_main},
    {"sim", "simulate an automaton instant by instant", zem_sim_main},
    {"equiv", "decide whether two automata behave the same", zem_equiv_main},
    {"check", "report non-determinism and structural faults", zem_check_main},
    {"convert", "convert an automaton between its .zem file and its text form", zem_convert_main},
    {"gen", "write C or Verilog code that reacts as the automaton", zem_gen_main},
    {"edit", "edit, simulate and flatten automata in the browser", zem_edit_main},
};

void usage(std::ostream& out) {
  out << "usage: zem <command> [options] FILE...\n"
         "       zem -h | --help | -v | --version\n\ncommands:\n";
  for (const subcommand& s : kSubcommands) {
    out << "  " << s.name << std::string(9 - s.name.size(), ' ') << s.summary << '\n';
  }
  out << "\n'zem <command> -h' describes a command. Exit status: 0 done, 1 a finding\n"
         "or a usage error, 2 the command could not do its job.\n";
}

// The status once standard output is flushed: a help text or a result that
// could not be written is said (a command reports its own failures).
int written(int status) {
  errno = 0;
  std::cout.flush();
  if (std::cout) return status;
  if (status == kZemOk) {
    std::cerr << "ERROR about writing file : <standard output>" << std::endl;
    std::cerr << "zem: cannot write <standard output>"
              << (errno ? std::string(": ") + std::strerror(errno) : std::string()) << std::endl;
  }
  return kZemCannot;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    usage(std::cerr);
    return kZemFinding;
  }
  const std::string& first = args[0];
  if (first == "-h" || first == "--help") {
    usage(std::cout);
    return written(kZemOk);
  }
  if (first == "-v" || first == "--version") {
    std::cout << "zem " << kSkelvoVersion << '\n';
    return written(kZemOk);
  }
  for (const subcommand& s : kSubcommands) {
    if (s.name == first) {
      int status;
      try {
        status = s.run(std::vector<std::string>(args.begin() + 1, args.end()));
      } catch (const bdd_library_error& e) {
        zem_message(s.name, e.what());
        return kZemCannot;
      } catch (const std::bad_alloc&) {
        // A model too big for the memory: said, not a crash. What a command
        // writes to a file is written under a temporary name until it is
        // whole, so nothing half-written is left.
        std::cerr << "zem " << s.name << ": out of memory" << std::endl;
        return kZemCannot;
      }
      return written(status);
    }
  }
  std::cerr << "zem: unknown command '" << first << "'" << std::endl;
  usage(std::cerr);
  return kZemFinding;
}
