// Code from a model: C99 (a header and a source file) or one Verilog-2005
// module, that react instant by instant exactly as `zem sim --first` says the
// model does, with a harness that proves it (a main for the C code, a
// testbench for the module) printing what `zem sim --first` prints.
//
// A hierarchy is flattened completely first; a flat file is taken as it is.
// Nothing here writes a file or ends the process: the texts come back with
// their names, the messages go to the sink.
//
//   zem_diagnostic_list messages;
//   zem_gen_options options;
//   options.language = zem_gen_language::c;
//   options.harness = true;
//   zem_gen_result r = zem_generate("line.zem", options, messages);
//   if (r.status == zem_gen_status::done)
//     for (const zem_gen_file& f : r.files) write(f.name, f.text);
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "util/diagnostics.h"

enum class zem_gen_language { c, verilog };

// The form of the C step: a switch with a case for each state (code grows
// with the automaton), or constant tables walked by a small fixed
// interpreter (data grows instead: big automata compile in seconds).
// automatic: the switch up to kGenTableAbove states, the tables above.
enum class zem_gen_style { automatic, switch_cases, table };
inline constexpr std::size_t kGenTableAbove = 2000;

struct zem_gen_options {
  zem_gen_language language = zem_gen_language::c;
  // Names the files and every identifier of the interface; empty: made from
  // the model file's name (gen_default_prefix).
  std::string prefix;
  // Also a harness: a main (C) or a testbench (Verilog), in a file of its own.
  bool harness = false;
  // Refuse a model with non-deterministic states instead of taking the
  // first outcome, as zem sim --first does.
  bool strict = false;
  zem_gen_style style = zem_gen_style::automatic;
  // Run files are found relative to it (empty: the current directory).
  std::string directory;
};

struct zem_gen_file {
  std::string name;  // without a folder: "line.c"
  std::string text;
};

enum class zem_gen_status {
  done,
  bad_prefix,        // the prefix given cannot name C and Verilog identifiers
  not_loaded,        // the file does not load
  refused,           // a fault of the model (zem check's words in the sink)
  nondeterministic,  // with strict: some states are non-deterministic
  cannot,            // it runs itself, or cannot be flattened faithfully
};

struct zem_gen_result {
  zem_gen_status status = zem_gen_status::done;
  std::string prefix;
  std::vector<zem_gen_file> files;  // when done: the code, then the harness
  // Figures of the automaton the code was made from.
  std::size_t states = 0;
  std::size_t transitions = 0;
  std::size_t signals = 0;
  std::size_t actions = 0;
  std::size_t nondeterministic_states = 0;
  // One line for each non-deterministic state: "non-deterministic state
  // CONFIGURATION (ORIGIN): two outcomes can happen in one instant, e.g.
  // {SIGNALS}". Not reported to the sink: a tool decides how many to show.
  std::vector<std::string> nondeterministic;
};

zem_gen_result zem_generate(const std::string& file, const zem_gen_options& options,
                            zem_diagnostic_sink& sink);
