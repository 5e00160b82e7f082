// zem sim: runs an automaton, flat or hierarchical, on instants read one a
// line, and prints what it does at each.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <unordered_set>

#include "semantics/instants.h"
#include "semantics/simulation.h"
#include "zem/arguments.h"
#include "zem/commands.h"
#include "zem/loading.h"
#include "zem/output.h"

namespace {

constexpr const char* kHelp =
    "usage: zem sim [--inputs FILE] [--first] [--strict] [--json] FILE.zem\n"
    "\n"
    "Simulates the automaton and what its run states run. Instants are read one\n"
    "a line from FILE or standard input: the names of the signals present,\n"
    "separated by spaces or commas; an empty line is an instant with no signal;\n"
    "'#' starts a comment. For the start and each instant, prints the signals,\n"
    "the outputs (action texts) and the active configuration (the state names\n"
    "down the hierarchy).\n"
    "\n"
    "  --inputs FILE  read the instants from FILE\n"
    "  --first        at a non-deterministic instant, take the first outcome\n"
    "                 (in table order) instead of stopping\n"
    "  --strict       refuse a name that no condition reads and no input declares\n"
    "                 (by default a warning names the signals and it goes on)\n"
    "  --json         one JSON object a line instead of text\n"
    "\n"
    "Exit status: 0 every instant simulated, 1 a non-deterministic instant\n"
    "stopped it (or a usage error, a bad instant line, with --strict a name that\n"
    "is not a signal), 2 the automaton cannot be loaded or entered, a transition\n"
    "met cannot be taken, or the instants cannot be read.\n";

// Each name is quoted and the names are separated by spaces: {"go","stop"} gives "go" "stop", each
// in double quotes. An empty list gives "(none)".
std::string quoted_list(const std::vector<std::string>& v) {
  if (v.empty()) return "(none)";
  std::string r;
  for (std::size_t i = 0; i < v.size(); ++i) r += (i ? " \"" : "\"") + v[i] + "\"";
  return r;
}

// The local signals present, a line of their own where the hierarchy
// declares some.
std::string local_list(const std::vector<std::string>& v) {
  // Same as quoted_list but without quotes, separated by single spaces.
  if (v.empty()) return "(none)";
  std::string r;
  for (std::size_t i = 0; i < v.size(); ++i) r += (i ? " " : "") + v[i];
  return r;
}

// One step as text. A fault replaces the outputs. A single outcome prints without a number, and
// several are numbered from 1. The local-signals lines appear only when locals is set.
std::string human(const sim_step& s, bool locals) {
  std::ostringstream out;
  if (s.number == 0) {
    out << "instant 0 (start)\n";
  } else {
    out << "instant " << s.number << ":";
    for (const std::string& n : s.signals) out << ' ' << n;
    if (s.signals.empty()) out << " (no signal)";
    out << '\n';
  }
  if (!s.fault.empty()) {
    out << "  cannot go on: " << s.fault << '\n';
  } else if (s.choices.size() == 1) {
    out << "  outputs: " << quoted_list(s.choices[0].outputs) << '\n';
    if (locals) out << "  local signals: " << local_list(s.choices[0].locals) << '\n';
    out << "  configuration: " << s.choices[0].text << '\n';
  } else {
    out << "  non-deterministic: " << s.choices.size() << " possible outcomes"
        << (s.chose_first ? ", the first taken" : "") << '\n';
    for (std::size_t i = 0; i < s.choices.size(); ++i) {
      out << "  " << i + 1 << ". outputs: " << quoted_list(s.choices[i].outputs) << '\n';
      if (locals) out << "     local signals: " << local_list(s.choices[i].locals) << '\n';
      out << "     configuration: " << s.choices[i].text << '\n';
    }
  }
  return out.str();
}

// The known signals in a message: all of them, or the first few and how many
// more there are.
std::string signal_list(const std::vector<std::string>& known) {
  // With 25 signals it names the first 20 and adds "and 5 more".
  constexpr std::size_t kShown = 20;
  if (known.empty()) return "it reads no signal";
  std::string r = "its signals are ";
  for (std::size_t i = 0; i < known.size() && i < kShown; ++i) r += (i ? ", " : "") + known[i];
  if (known.size() > kShown) r += " and " + std::to_string(known.size() - kShown) + " more";
  return r;
}

// A line holding "?" alone, blanks aside: at the prompt, a request for the
// signals.
bool is_question(const std::string& line) {
  const std::size_t first = line.find_first_not_of(" \t\r");
  return first != std::string::npos && line[first] == '?' &&
         line.find_first_not_of(" \t\r", first + 1) == std::string::npos;
}

// Every known signal, a line each.
void list_signals(const std::vector<std::string>& known) {
  // The listing goes to standard error, so standard output carries only the simulation.
  if (known.empty()) std::cerr << "(no signal)\n";
  for (const std::string& name : known) std::cerr << name << '\n';
  std::cerr << std::flush;
}

}  // namespace

int zem_sim_main(const std::vector<std::string>& args) {
  zem_arguments a;
  if (!a.read("sim", args, {{"--inputs", 0, true}, {"--first"}, {"--json"}, {"--strict"}}))
    return kZemFinding;
  if (a.help()) {
    std::cout << kHelp;
    return kZemOk;
  }
  if (a.files().size() != 1) return zem_usage_error("sim", "needs one automaton file");
  const std::string& model = a.files()[0];
  zem_input file;
  std::istream* in = &std::cin;
  // "--inputs -" means standard input, the same as giving no option.
  const bool from_file = a.has("--inputs") && a.value("--inputs") != "-";
  const std::string inputs_name = from_file ? a.value("--inputs") : "standard input";
  if (from_file) {
    std::string why;
    if (!file.open(inputs_name, why)) {
      zem_message("sim", "cannot read " + inputs_name + ": " + why);
      return kZemCannot;
    }
    in = &file.stream();
  }
  // The prompt is used only when standard input is a terminal. It also makes bad lines
  // recoverable: they are reported and the next line is read, instead of ending with exit status
  // 1.
  const bool prompt = !from_file && isatty(0);
  const bool as_json = a.has("--json");
  const bool strict = a.has("--strict");

  auto h = zem_load_hierarchy("sim", model);
  if (!h) return kZemCannot;
  simulator sim(*h);
  // Each instant is sent on its way as soon as it is simulated, for a person
  // or a program reading it as it comes; instants read from a file go in
  // blocks.
  const bool flush_each = !(from_file && file.is_regular());
  zem_output out("sim", "-");
  out.open();
  // show returns false once the output has failed. With flush_each, each flush reports that at
  // once.
  auto show = [&](const sim_step& s) {
    out.write(as_json ? zem_json_line(sim_step_json(s, sim.has_locals())) : human(s, sim.has_locals()));
    return flush_each ? out.flush() : !out.failed();
  };
  // The start is shown before its fault is checked, so the output records how far it got. A fault
  // then ends with 2.
  const sim_step start = sim.start();
  if (!show(start)) return kZemCannot;
  if (!start.fault.empty()) {
    zem_message("sim", start.fault);
    return kZemCannot;
  }
  if (prompt)
    std::cerr << "the signals present at each instant, on one line ('?' lists the signals; "
                 "end of file ends)\n";
  std::string line;
  std::size_t line_number = 0;
  std::size_t instant = 0;
  // Names that are not signals are reported once each, up to a point: the
  // memory stays the same however many instants are read.
  constexpr std::size_t kWarnedMost = 64;
  std::unordered_set<std::string> warned;
  while (true) {
    if (prompt) std::cerr << "instant " << instant + 1 << "> " << std::flush;
    // Lines are capped at kMaxInstantLine bytes. Every line read, comments included, counts toward
    // line_number, so messages match the input's lines.
    const line_read got = read_bounded_line(*in, line, kMaxInstantLine);
    if (got == line_read::end) break;
    ++line_number;
    const std::string where = "line " + std::to_string(line_number) + ": ";
    if (got == line_read::too_long) {
      zem_message("sim", where + "longer than " + std::to_string(kMaxInstantLine) +
                             " bytes: not an instant");
      if (prompt) continue;
      return kZemFinding;
    }
    // "?" is special only at the prompt. From a file or pipe it goes to read_instant_line like any
    // other line.
    if (prompt && is_question(line)) {
      list_signals(sim.signals());
      continue;
    }
    const instant_line read = read_instant_line(line);
    if (read.kind == instant_line::what::comment) continue;
    if (read.kind == instant_line::what::bad) {
      zem_message("sim", where + "'" + read.bad + "' is not a signal name");
      if (prompt) continue;
      return kZemFinding;
    }
    // A name that no condition reads and no input declares is most likely a
    // typing error: present or not, it changes nothing.
    bool refused = false;
    // With --strict, the first unknown name refuses the whole line. Without it, every unknown name
    // is checked and the instant is still simulated.
    for (const std::string& name : read.signals) {
      if (sim.knows(name)) continue;
      const std::string text = "no condition of " + model + " reads '" + name +
                               "' and no input declares it; " + signal_list(sim.signals());
      if (strict) {
        zem_message("sim", where + text);
        refused = true;
        break;
      }
      // The size is tested before inserting, so once 64 names are stored no more are added. The
      // notice prints exactly once, when the 64th name is stored.
      if (warned.size() < kWarnedMost && warned.insert(name).second) {
        zem_message("sim", where + "warning: " + text);
        if (warned.size() == kWarnedMost)
          zem_message("sim", "warning: further names that are not signals are not reported");
      }
    }
    if (refused) {
      if (prompt) continue;
      return kZemFinding;
    }
    // instant counts simulated lines only and serves the prompt's number, so a skipped comment or
    // refused line does not advance it.
    ++instant;
    // --first is passed at each step. Without it, a non-deterministic step stops the simulator,
    // which the check below reports.
    const sim_step s = sim.step(read.signals, a.has("--first"));
    if (!show(s)) return kZemCannot;
    if (!s.fault.empty()) {
      zem_message("sim", "instant " + std::to_string(s.number) + ": " + s.fault);
      return kZemCannot;
    }
    // The step has already been shown with all its outcomes, so this message only explains why the
    // run ends with 1.
    if (sim.stopped()) {
      zem_message("sim", "instant " + std::to_string(s.number) +
                             " is non-deterministic: stopped (--first takes the first outcome)");
      return kZemFinding;
    }
  }
  if (prompt) std::cerr << std::endl;
  // finish writes out anything still buffered. A failure there gives 2 even though every instant
  // was simulated.
  if (!out.finish()) return kZemCannot;
  // Both end of file and a read error end the loop, so read errors are told apart only here, after
  // it.
  if (from_file ? !file.error().empty() : std::ferror(stdin) != 0) {
    zem_message("sim", "cannot read " + inputs_name + (from_file ? ": " + file.error() : ""));
    return kZemCannot;
  }
  // A FIFO that delivered no byte at all is reported as an error rather than as a run with no
  // instants.
  if (from_file && file.is_fifo() && file.bytes() == 0) {
    zem_message("sim", "nothing came from " + inputs_name +
                           ": a FIFO that no process was writing to");
    return kZemCannot;
  }
  return kZemOk;
}
