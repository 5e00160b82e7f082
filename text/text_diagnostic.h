// Messages about a text, as compilers give them:
//
//   press.zt:12:9: error: no state named 'Wrking'
//   Idle -> Wrking when start
//           ^~~~~~
//
// The reader collects them; the tool decides where they go.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_fwd.h"

// Where something stands in a text: a line and a column counted from 1 (the
// column in characters, a UTF-8 sequence counting as one), the byte offset of
// its first byte and its length in bytes.
struct text_location {
  int line = 1;
  int column = 1;
  std::size_t offset = 0;
  std::size_t length = 0;
};

enum class text_severity { error, warning, note };

struct text_diagnostic {
  text_severity severity = text_severity::error;
  text_location where;
  std::string message;
};

// "error", "warning" or "note".
std::string_view text_severity_name(text_severity severity);

// One message: "FILE:LINE:COLUMN: error: MESSAGE", the line it is about and a
// caret under the place (with '~' under the rest of its extent on that line).
std::string text_format_diagnostic(std::string_view file, std::string_view source,
                                   const text_diagnostic& diagnostic);

// Every message of a list, in order.
std::string text_format_diagnostics(std::string_view file, std::string_view source,
                                    const std::vector<text_diagnostic>& diagnostics);

// The messages as JSON, in order: a list of {"severity", "line", "column",
// "length", "message"} (the length in bytes).
zem_json text_diagnostics_json(const std::vector<text_diagnostic>& diagnostics);

// How many of them are errors.
int text_count_errors(const std::vector<text_diagnostic>& diagnostics);
