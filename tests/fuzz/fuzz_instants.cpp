// Fuzz target: the instants reader of `zem sim`.
//
// The bytes are read as zem sim reads them, line by line (at most a few
// bytes a line, so that the longest-line rule is exercised too), and every
// line as an instant. The lines must give back the bytes; an instant's
// signals are signal names, each once, and read the same once written back;
// a bad word is not a signal name and holds no separator.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>

#include "semantics/condition.h"
#include "semantics/instants.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr std::size_t kLongest = 64;

void check_instant(const std::string& line) {
  const instant_line r = read_instant_line(line);
  switch (r.kind) {
    case instant_line::what::comment: {
      const std::size_t first = line.find_first_not_of(" \t\r");
      if (first == std::string::npos || line[first] != '#')
        zem_fuzz::echec("a line read as a comment: " + line);
      if (!r.signals.empty()) zem_fuzz::echec("a comment with signals");
      return;
    }
    case instant_line::what::bad:
      if (r.bad.empty() || is_signal_name(r.bad) ||
          r.bad.find_first_of(" ,\t\r#") != std::string::npos ||
          line.find(r.bad) == std::string::npos)
        zem_fuzz::echec("a bad word that is not one: '" + r.bad + "'");
      return;
    case instant_line::what::instant: break;
  }
  std::unordered_set<std::string> seen;
  std::string back;
  for (const std::string& s : r.signals) {
    if (!is_signal_name(s)) zem_fuzz::echec("'" + s + "' read as a signal");
    if (!seen.insert(s).second) zem_fuzz::echec("'" + s + "' read twice");
    back += (back.empty() ? "" : ", ") + s;
  }
  const instant_line again = read_instant_line(back);
  if (again.kind != instant_line::what::instant || again.signals != r.signals)
    zem_fuzz::echec("an instant written back reads otherwise: " + back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::istringstream in(bytes);
  std::string line;
  std::string back;
  bool dropped = false;
  std::size_t lines = 0;
  while (true) {
    const line_read got = read_bounded_line(in, line, kLongest);
    if (got == line_read::end) break;
    if (++lines > size + 1) zem_fuzz::echec("more lines than bytes");
    if (got == line_read::too_long) {
      if (!line.empty()) zem_fuzz::echec("a line too long keeps its bytes");
      dropped = true;
      continue;
    }
    if (line.size() > kLongest || line.find('\n') != std::string::npos)
      zem_fuzz::echec("a line longer than allowed, or with its newline");
    back += line + "\n";
    check_instant(line);
  }
  // Without a line too long, the lines are the bytes (a last newline aside).
  if (!dropped && back != bytes && back != bytes + "\n")
    zem_fuzz::echec("the lines are not the bytes");
  // The whole text as one line: a newline inside is no separator.
  check_instant(bytes);
  return 0;
}
