/*
 * Renders collected diagnostics for people and tools. located_text prefixes a message with its
 * place, text joins the non-progress messages one per line, and zem_diagnostics_json builds one
 * object per non-progress diagnostic, adding file, place and detail only when they are set.
 */
#include "util/diagnostics.h"

#include "util/json.h"

std::string zem_diagnostic::located_text() const {
  if (!located()) return message;
  return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

std::string zem_diagnostic_list::text() const {
  std::string r;
  for (const zem_diagnostic& d : items) {
    if (d.severity == zem_severity::progress) continue;
    r += d.message;
    r += '\n';
  }
  return r;
}

const char* zem_severity_name(zem_severity severity) {
  switch (severity) {
    case zem_severity::progress: return "progress";
    case zem_severity::note: return "note";
    case zem_severity::warning: return "warning";
    case zem_severity::error: return "error";
  }
  // Reached only for a value outside the four enumerators, such as a converted integer.
  return "error";
}

zem_json zem_diagnostics_json(const zem_diagnostic_list& list) {
  zem_json r = zem_json::array();
  for (const zem_diagnostic& d : list.items) {
    if (d.severity == zem_severity::progress) continue;
    zem_json j{{"severity", zem_severity_name(d.severity)}, {"message", d.message}};
    if (!d.file.empty()) j["file"] = d.file;
    // Column is written only together with a known line.
    if (d.line > 0) {
      j["line"] = d.line;
      j["column"] = d.column;
    }
    if (!d.detail.empty()) j["detail"] = d.detail;
    r.push_back(std::move(j));
  }
  return r;
}
