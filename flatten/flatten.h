// Flattening a hierarchy of automata: every run state is replaced by a copy
// of the automaton it runs (to any depth), the transitions around it are
// re-wired by their kind, and what became useless is removed.
//
// Nothing here ends the process or writes to the standard streams: progress
// lines, notices and errors go to the caller's sink, in order; a run that
// cannot be done comes back as a status. A failed flattening leaves no state
// behind, so a program may flatten one model after another.
//
//   #include "flatten/flatten.h"
//
//   zem_diagnostic_list messages;
//   zem_flatten_options options;
//   options.mode = zem_flatten_mode::complete;   // keep every behaviour
//   zem_flatten_result r = zem_flatten_file("net.zem", options, messages);
//   if (r.status != zem_flatten_status::done) {
//     for (const zem_diagnostic& d : messages.items) std::cerr << d.located_text() << '\n';
//     return 1;
//   }
//   r.document->put_zem(r.name + ".zem", r.name);   // net_expand.zem
//   // r.provenance.states[k]: where state k of the result came from.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "flatten/provenance.h"
#include "model/zem_norm.h"
#include "util/diagnostics.h"

class zem_writer;

enum class zem_flatten_mode {
  standard,  // as skelvo: weak aborts and suspensions leaving run states are dropped
  complete,  // as skelvo -full: the result behaves as the hierarchy, instant by instant
};

struct zem_flatten_options {
  zem_flatten_mode mode = zem_flatten_mode::standard;
  // The result is declared a basic automaton (skelvo -basic).
  bool basic = false;
  // The name the result is written under (skelvo -rename); empty: the top
  // file's name without its extension, followed by "_expand".
  std::string rename;
  // Run files are named path/file.zem by their run declaration, relative to
  // this directory (empty: the current directory).
  std::string directory;
  // Each file read is announced ("reading lib/cycle.zem") and leaves its load
  // trace beside it (lib/cycle.zem.log), as skelvo does. Off by default.
  bool announce_loads = false;
  bool trace_loads = false;
  // The expansion trace, or none.
  zem_writer* trace = nullptr;
  // Record where each element of the result came from (a little time and
  // memory per element).
  bool provenance = true;
};

enum class zem_flatten_status {
  done,
  not_loaded,     // the top file does not load (the reader has said why)
  cannot_expand,  // a run that cannot be expanded: it runs itself, its automaton has
                  // several initial states, or none where one is needed
  read_failed,    // a file could not be read to its end
  causality,      // complete flattening: a reachable configuration has a causality error
                  // (no coherent reaction of its local signals, or several)
};

struct zem_flatten_result {
  zem_flatten_status status = zem_flatten_status::done;
  std::unique_ptr<zem_tpen_fichier> document;  // the flat automaton, when done
  std::string name;  // its module name, and its file's name without ".zem"
  zem_provenance provenance;                   // when done and asked for
  // What stopped a run that is not done (also reported to the sink).
  zem_diagnostic error;
};

// Flattens `doc`, loaded from `file`, in place: on success `doc` is the flat
// automaton (written under a name of the caller's; skelvo's is
// zem_flatten_name()).
// `file` names the top automaton for the recursion rule (a run of it is a
// cycle) and in the provenance. The default run of skelvo is this call with
// announced and traced loads and an expansion trace.
zem_flatten_status zem_flatten(zem_tpen_fichier& doc, const std::string& file,
                               const zem_flatten_options& options, zem_diagnostic_sink& sink,
                               zem_provenance* provenance = nullptr, zem_diagnostic* error = nullptr);

// The name skelvo writes the result of `file` under: options.rename, or the
// file's name without its extension followed by "_expand".
std::string zem_flatten_name(const std::string& file, const zem_flatten_options& options);

// Loads `file` (relative to options.directory) and flattens it.
zem_flatten_result zem_flatten_file(const std::string& file, const zem_flatten_options& options,
                                    zem_diagnostic_sink& sink);

// The provenance as the JSON map skelvo -map writes: one line.
std::string zem_provenance_json(const zem_provenance& provenance);

// Reads such a map back. False, with the first reason in `error`, for any
// text that is not a map that holds together (see provenance_json.cpp);
// `out` is then left as it was.
bool zem_provenance_from_json(std::string_view text, zem_provenance* out, std::string* error);
