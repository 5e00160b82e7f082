// zem gen: C or Verilog code from a model, reacting as zem sim says it does.
#include <filesystem>
#include <iostream>
#include <system_error>

#include "gen/gen.h"
#include "io/file_write.h"
#include "zem/arguments.h"
#include "zem/commands.h"
#include "zem/output.h"

namespace {

constexpr const char* kHelp =
    "usage: zem gen c|verilog [-o DIR] [--prefix NAME] [--harness] [--strict]\n"
    "               [--style switch|table] [--json] FILE.zem\n"
    "\n"
    "Writes code that reacts to instants as zem sim says the model does: a\n"
    "hierarchy is flattened completely first, a flat file is taken as it is.\n"
    "\n"
    "  c        NAME.h and NAME.c (C99): NAME_reset, NAME_step (the presence\n"
    "           of each signal in, how many times each action text was\n"
    "           performed out), NAME_configuration\n"
    "  verilog  NAME.v: one synthesisable Verilog-2005 module (clock,\n"
    "           synchronous reset, an input per signal, a count per action)\n"
    "\n"
    "  -o, --output DIR  write into DIR (default: the current directory)\n"
    "  --prefix NAME     name of the files and of every identifier (default:\n"
    "                    the model file's name)\n"
    "  --harness         also NAME_main.c (C) or NAME_tb.v (Verilog): reads\n"
    "                    instants as zem sim does and prints what\n"
    "                    zem sim --first prints\n"
    "  --strict          refuse non-deterministic states (by default the code\n"
    "                    takes the first outcome, as zem sim --first does)\n"
    "  --style FORM      the C step as a switch with a case a state (switch)\n"
    "                    or as constant tables and a small interpreter (table);\n"
    "                    by default the switch up to 2000 states, tables above\n"
    "  --json            what was written as one JSON object\n"
    "\n"
    "Exit status: 0 written, 1 a usage error or (with --strict) non-deterministic\n"
    "states, 2 the model does not load, holds a fault (zem check's words), or\n"
    "the files cannot be written; nothing is written unless everything is.\n";

// The libraries' messages: the reader's as zem prints them everywhere,
// the generator's as "zem gen: ...".
class gen_sink : public zem_diagnostic_sink {
 public:
  // Progress reports and load_failed diagnostics are dropped. A diagnostic with a code prints its
  // located text as it stands. One without a code becomes "zem gen: ...", with "warning: " in
  // front for warnings.
  void report(const zem_diagnostic& d) override {
    if (d.severity == zem_severity::progress || d.code == zem_diagnostic_code::load_failed) return;
    if (d.code != zem_diagnostic_code::none) {
      std::cerr << d.located_text() << std::endl;
      return;
    }
    zem_message("gen", (d.severity == zem_severity::warning ? "warning: " : "") + d.message);
  }
};

}  // namespace

int zem_gen_main(const std::vector<std::string>& args) {
  zem_arguments a;
  if (!a.read("gen", args,
              {{"--output", 'o', true}, {"--prefix", 0, true}, {"--harness"}, {"--strict"},
               {"--style", 0, true}, {"--json"}}))
    return kZemFinding;
  if (a.help()) {
    std::cout << kHelp;
    return kZemOk;
  }
  // The positional arguments are the language first and the model file second, so exactly two are
  // needed.
  if (a.files().size() != 2) return zem_usage_error("gen", "needs a language (c or verilog) and one automaton file");
  zem_gen_options o;
  const std::string& language = a.files()[0];
  if (language == "c") {
    o.language = zem_gen_language::c;
  } else if (language == "verilog") {
    o.language = zem_gen_language::verilog;
  } else {
    return zem_usage_error("gen", "unknown language '" + language + "' (c or verilog)");
  }
  o.prefix = a.value("--prefix");
  // An explicitly empty --prefix is refused here. Without the option, o.prefix holds whatever
  // a.value returns for an absent option.
  if (a.has("--prefix") && o.prefix.empty()) return zem_usage_error("gen", "--prefix needs a name");
  o.harness = a.has("--harness");
  o.strict = a.has("--strict");
  // Without --style, o.style keeps the default from zem_gen_options.
  if (a.has("--style")) {
    const std::string style = a.value("--style");
    if (style == "switch") {
      o.style = zem_gen_style::switch_cases;
    } else if (style == "table") {
      o.style = zem_gen_style::table;
    } else {
      return zem_usage_error("gen", "unknown style '" + style + "' (switch or table)");
    }
  }
  const std::string& file = a.files()[1];

  gen_sink messages;
  // r.files carries each generated name and text in memory. Nothing reaches the disk until the
  // file set below commits.
  const zem_gen_result r = zem_generate(file, o, messages);
  // The non-deterministic states, the first hundred of them: a model with
  // thousands says so in a line.
  constexpr std::size_t kShown = 100;
  // With --strict each state is reported as a plain message, otherwise as a warning with a note
  // that the first outcome is taken. For 150 states, 100 lines appear and then "and 50 more
  // non-deterministic states".
  for (std::size_t i = 0; i < r.nondeterministic.size() && i < kShown; ++i)
    zem_message("gen", (o.strict ? "" : "warning: ") + r.nondeterministic[i] +
                           (o.strict ? "" : "; the code takes the first, as zem sim --first does"));
  if (r.nondeterministic.size() > kShown)
    zem_message("gen", (o.strict ? "" : "warning: ") + std::string("and ") +
                           std::to_string(r.nondeterministic.size() - kShown) +
                           " more non-deterministic states");
  // The states above are reported before this check, so they appear even when the status refuses.
  // bad_prefix adds a hint and gives 1, nondeterministic gives 1, and the other failures give 2.
  switch (r.status) {
    case zem_gen_status::done: break;
    case zem_gen_status::bad_prefix:
      std::cerr << "try 'zem gen -h' for help" << std::endl;
      return kZemFinding;
    case zem_gen_status::nondeterministic: return kZemFinding;
    case zem_gen_status::not_loaded:
    case zem_gen_status::refused:
    case zem_gen_status::cannot: return kZemCannot;
  }

  const std::string dir = a.value("--output");
  if (!dir.empty()) {
    std::error_code error;
    // The output directory is created with its parents, for example "out/c", only when -o names
    // one.
    std::filesystem::create_directories(dir, error);
  }
  std::vector<std::pair<std::string, std::string>> files;
  // Each name is joined under the directory: "out" and "m.c" give "out/m.c". Without -o the bare
  // name is used.
  for (const zem_gen_file& f : r.files)
    files.emplace_back(dir.empty() ? f.name : (std::filesystem::path(dir) / f.name).string(),
                       f.text);
  // Every file, or none: a header without its code is worse than neither.
  zem_file_set written;
  // Adding stops at the first file the set refuses. commit then decides the outcome, and failed()
  // names the file that could not be written.
  for (const auto& [name, text] : files)
    if (!written.add(name, text)) break;
  if (!written.commit()) {
    std::cerr << "ERROR about writing file : " << written.failed() << std::endl;
    return kZemCannot;
  }

  std::string text;
  if (a.has("--json")) {
    zem_json j;
    j["prefix"] = r.prefix;
    zem_json names = zem_json::array();
    // The JSON lists the paths as written, directory included, in the same order as the text
    // summary.
    for (const auto& f : files) names.push_back(f.first);
    j["files"] = std::move(names);
    j["states"] = r.states;
    j["transitions"] = r.transitions;
    j["signals"] = r.signals;
    j["actions"] = r.actions;
    j["nondeterministic_states"] = r.nondeterministic_states;
    text = zem_json_line(j);
  } else {
    // The paths come first, separated by spaces, then the counts, for example "m.h m.c: 4 states,
    // 7 transitions, ...".
    for (std::size_t i = 0; i < files.size(); ++i) text += (i ? " " : "") + files[i].first;
    // Plural only when the count is not 1: "1 state", "0 states", "3 states".
    const auto n = [](std::size_t k, const char* what) {
      return std::to_string(k) + " " + what + (k == 1 ? "" : "s");
    };
    text += ": " + n(r.states, "state") + ", " + n(r.transitions, "transition") + ", " +
            n(r.signals, "signal") + ", " + n(r.actions, "action text") + "\n";
  }
  // The summary goes to standard output ("-"). A failure to write it gives 2 even though the files
  // are already written.
  return zem_write_output("gen", "-", text) ? kZemOk : kZemCannot;
}
