// zem sim: runs an automaton, flat or hierarchical, on instants read one a
// line, and prints what it does at each.
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "semantics/condition.h"
#include "semantics/simulation.h"
#include "zem/commands.h"
#include "zem/zem_common.h"

namespace {

constexpr const char* kHelp =
    "usage: zem sim [--inputs FILE] [--first] [--json] FILE.zem\n"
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
    "  --json         one JSON object a line instead of text\n"
    "\n"
    "Exit status: 0 every instant simulated, 1 a non-deterministic instant\n"
    "stopped it (or a usage error, a bad instant line), 2 the automaton cannot\n"
    "be loaded or entered, or a transition met cannot be taken.\n";

std::string quoted_list(const std::vector<std::string>& v) {
  if (v.empty()) return "(none)";
  std::string r;
  for (std::size_t i = 0; i < v.size(); ++i) r += (i ? " \"" : "\"") + v[i] + "\"";
  return r;
}

std::string chain(const std::vector<std::string>& v) {
  std::string r;
  for (std::size_t i = 0; i < v.size(); ++i) r += (i ? " > " : "") + v[i];
  return r;
}

std::string human(const sim_step& s) {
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
    out << "  outputs: " << quoted_list(s.choices[0].outputs)
        << "\n  configuration: " << chain(s.choices[0].configuration) << '\n';
  } else {
    out << "  non-deterministic: " << s.choices.size() << " possible outcomes"
        << (s.chose_first ? ", the first taken" : "") << '\n';
    for (std::size_t i = 0; i < s.choices.size(); ++i)
      out << "  " << i + 1 << ". outputs: " << quoted_list(s.choices[i].outputs)
          << "\n     configuration: " << chain(s.choices[i].configuration) << '\n';
  }
  return out.str();
}

std::string json(const sim_step& s) {
  zem_json j;
  j["instant"] = s.number;
  j["signals"] = s.signals;
  if (!s.fault.empty()) {
    j["fault"] = s.fault;
  } else {
    if (s.choices.size() == 1 || s.chose_first) {
      j["outputs"] = s.choices[0].outputs;
      j["configuration"] = s.choices[0].configuration;
    }
    if (s.choices.size() > 1) {
      zem_json choices = zem_json::array();
      for (const sim_choice& c : s.choices)
        choices.push_back({{"outputs", c.outputs}, {"configuration", c.configuration}});
      j["choices"] = std::move(choices);
    }
  }
  return zem_json_line(j);
}

// The signals of one instant line; false with `bad` set when a word is not a
// signal name.
bool read_instant(const std::string& line, std::vector<std::string>& signals, std::string& bad) {
  signals.clear();
  std::string text = line.substr(0, line.find('#'));
  for (char& c : text)
    if (c == ',' || c == '\t' || c == '\r') c = ' ';
  std::istringstream words(text);
  std::string w;
  while (words >> w) {
    if (!is_signal_name(w)) {
      bad = w;
      return false;
    }
    bool seen = false;
    for (const std::string& s : signals) seen = seen || s == w;
    if (!seen) signals.push_back(w);
  }
  return true;
}

}  // namespace

int zem_sim_main(const std::vector<std::string>& args) {
  zem_arguments a;
  if (!a.read("sim", args, {{"--inputs", 0, true}, {"--first"}, {"--json"}})) return kZemFinding;
  if (a.help()) {
    std::cout << kHelp;
    return kZemOk;
  }
  if (a.files().size() != 1) return zem_usage_error("sim", "needs one automaton file");
  std::ifstream file;
  std::istream* in = &std::cin;
  const bool from_file = a.has("--inputs") && a.value("--inputs") != "-";
  if (from_file) {
    file.open(a.value("--inputs"), std::ios::binary);
    if (!file) {
      zem_message("sim", "cannot read " + a.value("--inputs"));
      return kZemCannot;
    }
    in = &file;
  }
  const bool prompt = !from_file && isatty(0);
  const bool as_json = a.has("--json");

  auto h = zem_load_hierarchy("sim", a.files()[0]);
  if (!h) return kZemCannot;
  simulator sim(*h);
  auto show = [&](const sim_step& s) {
    return zem_write_output("-", as_json ? json(s) : human(s));
  };
  const sim_step start = sim.start();
  if (!show(start)) return kZemCannot;
  if (!start.fault.empty()) {
    zem_message("sim", start.fault);
    return kZemCannot;
  }
  std::string line;
  std::size_t line_number = 0;
  std::size_t instant = 0;
  std::vector<std::string> signals;
  while (true) {
    if (prompt) std::cerr << "instant " << instant + 1 << "> " << std::flush;
    if (!std::getline(*in, line)) break;
    ++line_number;
    // A line holding only a comment is no instant.
    if (const auto first = line.find_first_not_of(" \t\r"); first != std::string::npos && line[first] == '#')
      continue;
    std::string bad;
    if (!read_instant(line, signals, bad)) {
      zem_message("sim", "line " + std::to_string(line_number) + ": '" + bad +
                             "' is not a signal name");
      if (prompt) continue;
      return kZemFinding;
    }
    ++instant;
    const sim_step s = sim.step(signals, a.has("--first"));
    if (!show(s)) return kZemCannot;
    if (!s.fault.empty()) {
      zem_message("sim", "instant " + std::to_string(s.number) + ": " + s.fault);
      return kZemCannot;
    }
    if (sim.stopped()) {
      zem_message("sim", "instant " + std::to_string(s.number) +
                             " is non-deterministic: stopped (--first takes the first outcome)");
      return kZemFinding;
    }
  }
  if (prompt) std::cerr << std::endl;
  if (from_file && file.bad()) {
    zem_message("sim", "cannot read " + a.value("--inputs"));
    return kZemCannot;
  }
  return kZemOk;
}
