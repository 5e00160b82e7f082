// Small automaton files written from a compact description, for the tests of
// what automata mean.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "semantics/simulation.h"
#include "tests/support/zem_run.h"

namespace zem_fixture {

struct state {
  state(std::string n, bool f = false, int r = -1, std::vector<int> a = {})
      : name(std::move(n)), final(f), run(r), actions(std::move(a)) {}
  std::string name;
  bool final = false;
  int run = -1;  // index in the automaton's runs
  std::vector<int> actions;
};

struct transition {
  transition(int f, int t, int k = 1, std::string c = "", std::vector<int> a = {})
      : from(f), to(t), kind(k), condition(std::move(c)), actions(std::move(a)) {}
  int from = 0;
  int to = 0;
  int kind = 1;  // 0 weak, 1 strong (ordinary), 2 suspend, 3 normal termination
  std::string condition;
  std::vector<int> actions;
};

struct automaton {
  std::string module;
  std::vector<std::string> runs;  // run file names, under "lib"
  std::vector<std::string> actions;
  std::vector<state> states;
  std::vector<transition> transitions;  // the initial one included (from -1)
  std::string model = "synccharts";      // "par_automata": its states are regions
  std::vector<std::string> locals = {};  // its local signals
};

inline std::string text(const automaton& a) {
  std::string s = "Name: " + a.module + " : " + a.model +
                  "_model:;\nType:\n;\nInput:\n;\nSensor:\n;\nOutput:\n;\n"
                  "Local:\n";
  for (std::size_t i = 0; i < a.locals.size(); ++i)
    s += (i ? ",\n" : "") + a.locals[i] + ": bool";
  s += (a.locals.empty() ? "" : "\n") + std::string(";\nVariable:\n;\nRun:\n");
  for (std::size_t i = 0; i < a.runs.size(); ++i)
    s += std::string(i ? ",\n\"lib\": " : "\"lib\": ") + a.runs[i] + ": " + a.runs[i];
  s += ";\nFunction:\n;\nConstant:\n;\nAction:\n";
  for (std::size_t i = 0; i < a.actions.size(); ++i)
    s += std::string(i ? ",\n\"" : "\"") + a.actions[i] + "\"";
  s += "\n;\nStar:\n";
  for (std::size_t i = 0; i < a.states.size(); ++i) {
    const state& st = a.states[i];
    s += std::string(i ? ",\n" : "") + (st.final ? "FS" : "NS") + ": \"" + st.name +
         "\" 0 0 : " + std::to_string(st.run) + " :";
    for (int k : st.actions) s += " " + std::to_string(k);
    s += " ";
  }
  s += "\n;\nTransition:\n";
  for (std::size_t i = 0; i < a.transitions.size(); ++i) {
    const transition& t = a.transitions[i];
    s += std::string(i ? ",\n" : "") + "From: " + std::to_string(t.from) +
         " To: " + std::to_string(t.to) + " Type: " + std::to_string(t.kind) +
         " By: : 0 0 0 \"" + t.condition + "\" /";
    for (int k : t.actions) s += " " + std::to_string(k);
    s += " ";
  }
  s += "\n;\n";
  return s;
}

// Writes `a` as `dir`/`file`, creating the folders.
inline void write(const std::filesystem::path& dir, const std::string& file, const automaton& a) {
  const std::filesystem::path p = dir / file;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text(a);
}

// A fresh, empty temporary folder for one test.
inline std::filesystem::path fresh_dir(const std::string& name) {
  return fresh_dir("zem_semantics", name);
}

// Runs the current directory at `dir` for the lifetime of the object, as the
// run files are found relative to it.
class in_dir {
 public:
  explicit in_dir(const std::filesystem::path& d) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(d);
  }
  ~in_dir() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

// A hierarchy as files, the top one first: (path, automaton).
using files = std::vector<std::pair<std::string, automaton>>;

// Writes `fs` into a fresh folder named after `name` and simulates them
// through `instants`: each step as "outputs | configuration" (with
// `with_locals`, "outputs | local signals present | configuration"), the
// start first; "!" + fault when the run stops on one, "?" on a choice.
inline std::vector<std::string> run(const std::string& name, const files& fs,
                                    const std::vector<std::vector<std::string>>& instants,
                                    bool with_locals) {
  const auto dir = fresh_dir(name);
  for (const auto& [file, a] : fs) write(dir, file, a);
  in_dir here(dir);
  zem_hierarchy h = load_hierarchy(fs[0].first);
  simulator sim(h);
  std::vector<std::string> r;
  auto record = [&](const sim_step& s) {
    if (!s.fault.empty()) return r.push_back("!" + s.fault);
    if (s.choices.size() != 1) return r.push_back("?");
    std::string line;
    for (const std::string& o : s.choices[0].outputs) line += o + " ";
    if (with_locals) {
      line += "|";
      for (const std::string& l : s.choices[0].locals) line += " " + l;
      line += " ";
    }
    r.push_back(line + "| " + s.choices[0].text);
  };
  record(sim.start());
  for (const auto& i : instants) {
    if (sim.stopped()) break;
    record(sim.step(i, false));
  }
  return r;
}

// An automaton that waits for `signal` and is done.
inline automaton await(const std::string& module, const std::string& signal) {
  return {module, {}, {}, {{"w"}, {"d", true}}, {{-1, 0}, {0, 1, 1, signal}}};
}

// ABRO (worked example 9): loop [await A || await B]; emit O each R, the
// regions a parallel file, with as many regions as signals.
inline files abro(const std::vector<std::string>& signals) {
  automaton both{"both", {}, {}, {}, {}, "par_automata"};
  files fs;
  for (std::size_t i = 0; i < signals.size(); ++i) {
    both.runs.push_back("w" + signals[i]);
    both.states.push_back({"r" + signals[i], false, static_cast<int>(i)});
    fs.push_back({"lib/w" + signals[i] + ".zem", await("w" + signals[i], signals[i])});
  }
  automaton body{"body", {"both"}, {"O"}, {{"p", false, 0}, {"h"}}, {{-1, 0}, {0, 1, 3, "", {0}}}};
  automaton main{"main", {"body"}, {}, {{"s0", false, 0}}, {{-1, 0}, {0, 0, 1, "r"}}};
  fs.insert(fs.begin(), {{"main.zem", main}, {"lib/body.zem", body}, {"lib/both.zem", both}});
  return fs;
}

}  // namespace zem_fixture
