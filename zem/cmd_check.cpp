// zem check: lists what is wrong or doubtful in an automaton and in every
// automaton it runs.
#include <iostream>
#include <sstream>

#include "semantics/checks.h"
#include "zem/arguments.h"
#include "zem/commands.h"
#include "zem/loading.h"
#include "zem/output.h"
#include "zem/progress_line.h"

namespace {

// Printed on standard output for -h or --help, with exit status 0.
constexpr const char* kHelp =
    "usage: zem check [--json] FILE.zem\n"
    "\n"
    "Checks the automaton and every automaton it runs, and lists: states where\n"
    "two transitions can be enabled in the same instant (with such an instant),\n"
    "unreadable conditions, states that cannot be reached from the initial\n"
    "state, transitions from or to no state, runs that cannot be used (their\n"
    "file does not load) or that run an automaton they are part of, automata\n"
    "without or with several initial transitions,\n"
    "final states that no transition enters, actions outside the action table,\n"
    "names that a condition reads and no input, sensor or local declares (with\n"
    "the declared name it may be a typo of), states that share a name.\n"
    "\n"
    "  --json  one JSON object instead of text\n"
    "\n"
    "Exit status: 0 nothing to report, 1 findings (or a usage error), 2 the\n"
    "file cannot be loaded.\n";

// One JSON object with the number of loaded automata and the list of findings, each converted by
// check_finding_json, written as a single line.
std::string json(const std::vector<check_finding>& findings, std::size_t automata) {
  zem_json list = zem_json::array();
  for (const check_finding& f : findings) list.push_back(check_finding_json(f));
  zem_json j;
  j["automata"] = automata;
  j["findings"] = std::move(list);
  return zem_json_line(j);
}

std::string human(const std::vector<check_finding>& findings, std::size_t automata) {
  std::ostringstream out;
  for (const check_finding& f : findings) {
    out << f.file;
    // A position is shown only when the line is above zero; a finding about a whole file shows
    // just the file name.
    if (f.line > 0) out << ':' << f.line << ':' << f.column;
    out << ": " << f.message << '\n';
  }
  // Singular only for exactly one: 1 gives "1 automaton", 0 or 3 give "0 automata" or "3
  // automata".
  const std::string checked = std::to_string(automata) + (automata == 1 ? " automaton" : " automata");
  if (findings.empty()) {
    out << "nothing to report in " << checked << '\n';
  } else {
    out << findings.size() << (findings.size() == 1 ? " finding in " : " findings in ") << checked
        << '\n';
  }
  return out.str();
}

}  // namespace

int zem_check_main(const std::vector<std::string>& args) {
  zem_arguments a;
  // Only --json is known; on an unknown option read has already written the message.
  if (!a.read("check", args, {{"--json"}})) return kZemFinding;
  if (a.help()) {
    std::cout << kHelp;
    return kZemOk;
  }
  // No file, or more than one, is a usage error with exit status 1.
  if (a.files().size() != 1) return zem_usage_error("check", "needs one automaton file");
  // Runs that cannot be used, and runs of an automaton inside itself, are
  // findings here, not warnings.
  auto h = zem_load_hierarchy("check", a.files()[0], false, zem_recursion::report);
  // A top file that does not load ends with status 2, as the help text promises.
  if (!h) return kZemCannot;
  // The progress line is enabled only for the text output, and it is cleared before the result is
  // written so that the two do not share a line.
  zem_progress_line progress("check", !a.has("--json"));
  const std::vector<check_finding> findings = check_hierarchy(*h, &progress);
  progress.clear();
  std::size_t automata = 0;
  // Only automata whose document loaded are counted; a run whose file does not load appears among
  // the findings, not in this number.
  for (const zem_loaded_automaton& l : h->automata) automata += l.doc != nullptr;
  const std::string text = a.has("--json") ? json(findings, automata) : human(findings, automata);
  // "-" sends the text to standard output; a failed write is status 2.
  if (!zem_write_output("check", "-", text)) return kZemCannot;
  // Any finding gives status 1, even when every automaton loaded.
  return findings.empty() ? kZemOk : kZemFinding;
}
