// Loading an automaton together with every automaton its run states run,
// as the companion tools read a hierarchy (the flattener loads run files one
// expansion at a time instead, under the same rule: reader/run_files.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/zem_norm.h"
#include "util/diagnostics.h"

struct zem_loaded_automaton {
  // The name the file was loaded by: the top file as given, a run file as
  // path + "/" + file + ".zem", relative to the directory the hierarchy is
  // read in.
  std::string file;
  std::string path;  // where it was read (the name, under the hierarchy's directory)
  std::unique_ptr<zem_tpen_fichier> doc;  // null: the file did not load
  // For every state of `doc`: the index in zem_hierarchy::automata of the
  // automaton it runs, or -1 (a plain state, or a run that cannot be used).
  std::vector<int> runs;
};

// A run state that runs an automaton it is itself part of: such a hierarchy
// has no meaning.
struct zem_recursive_run {
  int automaton = -1;  // where the run state is
  int state = -1;
  // "main.zem [Working] > lib/a.zem [Inner] > main.zem"
  std::string chain;
};

struct zem_hierarchy {
  // automata[0] is the top automaton; each file is loaded once, however many
  // states run it.
  std::vector<zem_loaded_automaton> automata;
  // One line per run that cannot be used: its file does not load, or its run
  // identifier names no declaration (the state is taken as a plain one).
  std::vector<std::string> warnings;
  // Every run of an automaton inside itself.
  std::vector<zem_recursive_run> recursions;

  bool top_loaded() const { return !automata.empty() && automata[0].doc != nullptr; }
  bool recursive() const { return !recursions.empty(); }
};

// Loads `top_file` and, recursively, the run files of its run states, relative
// to `directory` (empty: the current directory). Loads are quiet (no progress
// line, no load trace); the reader's messages about files that do not load go
// to `sink` when one is given.
zem_hierarchy load_hierarchy(const std::string& top_file, zem_diagnostic_sink* sink = nullptr,
                             const std::string& directory = {});

// The same with the top automaton already in hand (a document being edited,
// not saved yet): `top` stands for `top_file`, and the files its run states
// run are loaded as above. `top` may be null: the top file did not load.
zem_hierarchy load_hierarchy(const std::string& top_file, std::unique_ptr<zem_tpen_fichier> top,
                             zem_diagnostic_sink* sink, const std::string& directory);
