/*
 * Turns diagnostics into compiler-style text and JSON. text_format_diagnostic writes the
 * "file:line:column: severity: message" header, copies the source line that holds the offset, and
 * draws a caret with tildes under the span; text_format_diagnostics joins these in order. The JSON
 * list and the error count read the same fields.
 */
#include "text/text_diagnostic.h"

#include <algorithm>

#include "util/json.h"

std::string_view text_severity_name(text_severity severity) {
  switch (severity) {
    case text_severity::error:
      return "error";
    case text_severity::warning:
      return "warning";
    case text_severity::note:
      return "note";
  }
  // Reached only when severity holds a value outside the three enumerators.
  return "error";
}

std::string text_format_diagnostic(std::string_view file, std::string_view source,
                                   const text_diagnostic& d) {
  std::string r;
  r.reserve(d.message.size() + 160);
  r += file;
  r += ':';
  r += std::to_string(d.where.line);
  r += ':';
  r += std::to_string(d.where.column);
  r += ": ";
  r += text_severity_name(d.severity);
  r += ": ";
  r += d.message;
  r += '\n';

  // The line the place is on, as it stands in the text.
  const std::size_t at = std::min(d.where.offset, source.size());
  // The offset is clamped to the source size, so an offset past the end points at the last line.
  // begin walks back to the previous newline, and end walks forward to the next one.
  std::size_t begin = at;
  while (begin > 0 && source[begin - 1] != '\n') --begin;
  std::size_t end = at;
  while (end < source.size() && source[end] != '\n') ++end;
  std::string_view line = source.substr(begin, end - begin);
  // A CRLF line loses its trailing carriage return, so the printed line and the caret line stay
  // aligned.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  r += line;
  r += '\n';

  // The caret: tabs stay tabs, so that it stands under the place however the
  // terminal shows them; every other character counts as one column.
  auto starts_character = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
  // Only the first byte of each character adds a space; UTF-8 continuation bytes (10xxxxxx) are
  // skipped, so a two-byte "é" takes one column.
  for (std::size_t i = begin; i < at && i < begin + line.size(); ++i) {
    if (source[i] == '\t')
      r += '\t';
    else if (starts_character(source[i]))
      r += ' ';
  }
  r += '^';
  // The underline stops at the end of the line even if the length runs further. The first
  // character of the span is the caret itself, so an ASCII span of length 6 gives "^" followed by
  // five "~", and length 0 gives the caret alone.
  const std::size_t last = std::min(at + d.where.length, begin + line.size());
  bool first = true;
  for (std::size_t i = at; i < last; ++i) {
    if (!starts_character(source[i])) continue;
    if (first) {
      first = false;
      continue;
    }
    r += '~';
  }
  r += '\n';
  return r;
}

std::string text_format_diagnostics(std::string_view file, std::string_view source,
                                    const std::vector<text_diagnostic>& diagnostics) {
  std::string r;
  for (const text_diagnostic& d : diagnostics) r += text_format_diagnostic(file, source, d);
  return r;
}

int text_count_errors(const std::vector<text_diagnostic>& diagnostics) {
  return static_cast<int>(
      std::count_if(diagnostics.begin(), diagnostics.end(),
                    [](const text_diagnostic& d) { return d.severity == text_severity::error; }));
}

zem_json text_diagnostics_json(const std::vector<text_diagnostic>& diagnostics) {
  zem_json r = zem_json::array();
  for (const text_diagnostic& d : diagnostics)
    r.push_back({{"severity", std::string(text_severity_name(d.severity))},
                 {"line", d.where.line},
                 {"column", d.where.column},
                 {"length", d.where.length},
                 {"message", d.message}});
  return r;
}
