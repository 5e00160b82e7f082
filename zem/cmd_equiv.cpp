// zem equiv: decides whether two automata, flat or hierarchical, behave the
// same, and shows a shortest difference when they do not.
#include <cstdio>
#include <iostream>
#include <sstream>

#include "semantics/equivalence.h"
#include "zem/arguments.h"
#include "zem/commands.h"
#include "zem/loading.h"
#include "zem/output.h"
#include "zem/progress_line.h"

namespace {

constexpr const char* kHelp =
    "usage: zem equiv [--json] [--max-pairs N] [--max-seconds S] LEFT.zem RIGHT.zem\n"
    "\n"
    "Decides whether the two automata (either may be hierarchical) produce the\n"
    "same outputs for every sequence of instants. Prints \"equivalent\" and the\n"
    "figures, or a shortest sequence of instants that tells them apart.\n"
    "\n"
    "  --json           one JSON object instead of text\n"
    "  --max-pairs N    give up after N configurations on one side or N pairs of\n"
    "                   configuration sets (default 2000000)\n"
    "  --max-seconds S  give up after S seconds, the loading of the files aside\n"
    "                   (default 600)\n"
    "\n"
    "Exit status: 0 equivalent, 1 different (or a usage error), 2 undecided\n"
    "(a limit reached, a fault met on the way, a file that does not load).\n";

// Seconds with three decimals: 0.5 gives "0.500" and 1.23456 gives "1.235".
std::string seconds_text(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", s);
  return buf;
}

// Each alternative is one possible list of outputs, and the alternatives are joined by "  |  ".
// {{"a","b"},{}} prints "a" "b"  |  (nothing), with each output in double quotes. With no
// alternatives at all, that side cannot be entered.
std::string outputs_text(const std::vector<std::vector<std::string>>& alternatives) {
  if (alternatives.empty()) return "(cannot be entered)";
  std::string r;
  for (std::size_t i = 0; i < alternatives.size(); ++i) {
    if (i) r += "  |  ";
    if (alternatives[i].empty()) r += "(nothing)";
    for (std::size_t k = 0; k < alternatives[i].size(); ++k)
      r += (k ? " \"" : "\"") + alternatives[i][k] + "\"";
  }
  return r;
}

// The text report. The equivalent and undecided verdicts share the figures line. The different
// verdict names both files and lists the counterexample instant by instant, with each side's
// possible outputs.
std::string human(const equiv_result& r, const std::string& lf, const std::string& rf) {
  std::ostringstream out;
  const std::string figures =
      std::to_string(r.left_configurations) + " and " + std::to_string(r.right_configurations) +
      " configurations, " + std::to_string(r.classes) + " classes, " + std::to_string(r.pairs) +
      " pairs of configuration sets, " + std::to_string(r.signals) + " signals, " +
      seconds_text(r.seconds) + " s";
  switch (r.outcome) {
    case equiv_result::verdict::equivalent:
      out << "equivalent: " << figures;
      if (!r.reason.empty()) out << " (" << r.reason << ")";
      out << '\n';
      break;
    case equiv_result::verdict::undecided:
      out << "undecided: " << r.reason << "\ncovered: ";
      // 0 means only the start was compared. With 3 it reads "every sequence of 3 instants gives
      // the same outputs".
      if (r.instants_covered == 0) {
        out << "the start";
      } else {
        out << "every sequence of " << r.instants_covered << " instants gives the same outputs";
      }
      out << "; " << figures << '\n';
      break;
    case equiv_result::verdict::different:
      out << "different: " << r.reason << "\nleft: " << lf << "\nright: " << rf << '\n';
      for (const equiv_instant& i : r.counterexample) {
        // The entry numbered 0 is the start, before any signal is read, so it has no signal list.
        if (i.number == 0) {
          out << "start\n";
        } else {
          out << "instant " << i.number << ":";
          for (const std::string& s : i.signals) out << ' ' << s;
          if (i.signals.empty()) out << " (no signal)";
          out << '\n';
        }
        out << "  left:  " << outputs_text(i.left) << "\n  right: " << outputs_text(i.right)
            << '\n';
      }
      break;
  }
  return out.str();
}

std::string json(const equiv_result& r, const std::string& lf, const std::string& rf) {
  return zem_json_line(equiv_result_json(r, lf, rf));
}

// Only the whole text is accepted, and only above zero. "10" gives 10, while "10s" uses 2 of 3
// characters and is refused. stod's invalid_argument and out_of_range both become false.
bool read_number(const std::string& text, double& value) {
  try {
    std::size_t used = 0;
    value = std::stod(text, &used);
    return used == text.size() && value > 0;
  } catch (...) {
    return false;
  }
}

}  // namespace

int zem_equiv_main(const std::vector<std::string>& args) {
  zem_arguments a;
  if (!a.read("equiv", args,
              {{"--json"}, {"--max-pairs", 0, true}, {"--max-seconds", 0, true}}))
    return kZemFinding;
  if (a.help()) {
    std::cout << kHelp;
    return kZemOk;
  }
  if (a.files().size() != 2) return zem_usage_error("equiv", "needs two automaton files");
  equiv_limits limits;
  double v = 0;
  if (a.has("--max-pairs")) {
    // read_number accepts any positive value, but a pair count also needs at least 1, so 0.5 is
    // refused here. A fraction such as 2.7 is truncated to 2.
    if (!read_number(a.value("--max-pairs"), v) || v < 1)
      return zem_usage_error("equiv", "--max-pairs needs a positive number");
    // A number past what can be counted is no limit (and no conversion out of range).
    limits.max_pairs = v >= 1e18 ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(v);
  }
  if (a.has("--max-seconds")) {
    if (!read_number(a.value("--max-seconds"), v))
      return zem_usage_error("equiv", "--max-seconds needs a positive number");
    limits.max_seconds = v;
  }
  const std::string& lf = a.files()[0];
  const std::string& rf = a.files()[1];
  // A file that does not load gives exit status 2 before any comparison starts.
  auto left = zem_load_hierarchy("equiv", lf);
  if (!left) return kZemCannot;
  auto right = zem_load_hierarchy("equiv", rf);
  if (!right) return kZemCannot;
  // The progress line is enabled only for text output. With --json it is off.
  zem_progress_line progress("equiv", !a.has("--json"));
  limits.progress = &progress;
  const equiv_result r = decide_equivalence(*left, *right, limits);
  // The progress line is cleared before the verdict is written, so the two do not share a line.
  progress.clear();
  const std::string text = a.has("--json") ? json(r, lf, rf) : human(r, lf, rf);
  if (!zem_write_output("equiv", "-", text)) return kZemCannot;
  // Exit statuses as the help states: 0 equivalent, 1 different, 2 undecided.
  switch (r.outcome) {
    case equiv_result::verdict::equivalent: return kZemOk;
    case equiv_result::verdict::different: return kZemFinding;
    case equiv_result::verdict::undecided: return kZemCannot;
  }
  // Any outcome value outside the three verdicts is treated like undecided.
  return kZemCannot;
}
