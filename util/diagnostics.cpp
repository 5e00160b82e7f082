#include "util/diagnostics.h"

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
