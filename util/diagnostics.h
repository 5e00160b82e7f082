// What the libraries have to say while they work.
//
// A library never writes to the standard streams and never ends the process:
// its progress lines, notices and errors go, one at a time and in order, to a
// sink that its caller gives. A tool's sink prints them its own way (skelvo
// exactly as it always has: progress on standard output, the rest on
// standard error); a server or a test collects them.
#pragma once

#include <string>
#include <vector>

#include "util/json_fwd.h"

enum class zem_severity {
  progress,  // what is being done ("reading lib/cycle.zem")
  note,      // something worth knowing about an input that is accepted
  warning,   // something dropped or taken another way than written
  error,     // something that could not be done
};

// Lets a tool tell apart the messages it words in a way of its own.
enum class zem_diagnostic_code {
  none,
  reading,         // progress: a file is about to be read
  file_not_found,  // a file that cannot be opened as a regular file
  syntax,          // the reader rejected the text (located)
  read_failed,     // the reader could not go on reading (located)
  load_failed,     // the closing line of a load that failed
  recursive_run,   // an automaton that runs itself
  expansion,       // an automaton that cannot be expanded
  causality,       // a hierarchy whose local signals have no coherent reaction, or several
};

struct zem_diagnostic {
  zem_severity severity = zem_severity::error;
  zem_diagnostic_code code = zem_diagnostic_code::none;
  std::string message;  // one line, without its end of line
  // The file it concerns and, when known, the 1-based line and column (in
  // bytes) of the place reading stopped at; 0 when not known.
  std::string file;
  int line = 0;
  int column = 0;
  // More about it, for a tool that words it its own way (the chain of a
  // recursive run).
  std::string detail;

  bool located() const { return !file.empty() && line > 0; }
  // "file:line:column: message", or the message alone when not located.
  std::string located_text() const;
};

class zem_diagnostic_sink {
 public:
  virtual ~zem_diagnostic_sink() = default;
  virtual void report(const zem_diagnostic& d) = 0;

  void progress(std::string message, zem_diagnostic_code code = zem_diagnostic_code::none) {
    report({zem_severity::progress, code, std::move(message), {}, 0, 0, {}});
  }
  void note(std::string message) {
    report({zem_severity::note, {}, std::move(message), {}, 0, 0, {}});
  }
  void warning(std::string message, zem_diagnostic_code code = zem_diagnostic_code::none) {
    report({zem_severity::warning, code, std::move(message), {}, 0, 0, {}});
  }
  void error(std::string message, zem_diagnostic_code code = zem_diagnostic_code::none) {
    report({zem_severity::error, code, std::move(message), {}, 0, 0, {}});
  }
};

// Keeps every diagnostic, in order.
class zem_diagnostic_list : public zem_diagnostic_sink {
 public:
  void report(const zem_diagnostic& d) override { items.push_back(d); }
  std::vector<zem_diagnostic> items;
  // Every message but the progress lines, one per line.
  std::string text() const;
};

// "progress", "note", "warning" or "error".
const char* zem_severity_name(zem_severity severity);

// The diagnostics but the progress lines, in order, as JSON: a list of
// {"severity", "message"}, with "file" when one is named, "line" and
// "column" when the place is known, and "detail" when there is more.
zem_json zem_diagnostics_json(const zem_diagnostic_list& list);

// Drops everything.
class zem_null_sink : public zem_diagnostic_sink {
 public:
  void report(const zem_diagnostic&) override {}
};
