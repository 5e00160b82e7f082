// Loading an automaton together with every automaton its run states run,
// as the companion tools read a hierarchy (the flattener loads run files one
// expansion at a time instead).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/zem_norm.h"

struct zem_loaded_automaton {
  // The name the file was loaded by: the top file as given, a run file as
  // path + "/" + file + ".zem", relative to the current directory.
  std::string file;
  std::unique_ptr<zem_tpen_fichier> doc;  // null: the file did not load
  // For every state of `doc`: the index in zem_hierarchy::automata of the
  // automaton it runs, or -1 (a plain state, or a run that cannot be used).
  std::vector<int> runs;
};

struct zem_hierarchy {
  // automata[0] is the top automaton; each file is loaded once, however many
  // states run it.
  std::vector<zem_loaded_automaton> automata;
  // One line per run that cannot be used: its file does not load, its run
  // identifier names no declaration, or it would run an automaton inside itself.
  std::vector<std::string> warnings;

  bool top_loaded() const { return !automata.empty() && automata[0].doc != nullptr; }
};

// Loads `top_file` and, recursively, the run files of its run states. Loads are
// quiet (no progress line, no load trace); the reader's own messages about a
// file that does not load still go to standard error.
zem_hierarchy load_hierarchy(const std::string& top_file);

// The run file a run identifier names in `doc`: path + "/" + file + ".zem", or
// the empty text when the identifier is outside the runs table.
std::string run_file_name(const zem_tpen_fichier& doc, int run_ident);
