// Where a run state's automaton lies, and when a hierarchy runs itself: the
// one rule that the flattener and every command of zem follow.
#pragma once

#include <string>
#include <vector>

#include "model/zem_norm.h"

// The run file a run identifier names in `doc`: its run declaration's path,
// "/", its file name and ".zem" (lib/cycle.zem), relative to the directory
// the hierarchy is read in. Empty when the identifier names no declaration.
std::string zem_run_file(const zem_tpen_fichier& doc, int run_ident);

// What two names of one file share: its canonical path, or the empty text
// when the file does not exist (a file that does not exist closes no cycle).
std::string zem_file_identity(const std::string& path);

// One link of a chain of runs: state `state` of `file` runs the next file.
struct zem_run_link {
  std::string file;
  std::string state;
};

// A recursive run, named the same way everywhere: the files from the top
// down with the state of each that runs the next, ending with the file run
// again: "main.zem [Working] > lib/a.zem [Inner] > main.zem".
std::string zem_describe_run_chain(const std::vector<zem_run_link>& chain,
                                   const std::string& again);
