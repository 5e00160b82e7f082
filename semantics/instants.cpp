/*
 * Turns text lines into instants. read_bounded_line takes one newline-ended line from a stream and
 * caps its length. read_instant_line splits such a line into the distinct signal names it lists,
 * or marks it as a comment or as holding a bad word. The two are independent: a caller reads with
 * the first and parses with the second.
 */
#include "semantics/instants.h"

#include <istream>
#include <unordered_set>

#include "semantics/condition.h"

namespace {

// Commas and white space (newlines aside: they end the line).
bool separates(char c) {
  return c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

instant_line read_instant_line(std::string_view line) {
  instant_line r;
  // Nothing but blanks before a '#': a comment, not an instant.
  if (const std::size_t first = line.find_first_not_of(" \t\r");
      first != std::string_view::npos && line[first] == '#') {
    r.kind = instant_line::what::comment;
    return r;
  }
  const std::size_t hash = line.find('#');
  const std::string_view text = line.substr(0, hash);
  // These are views into `line` itself, so duplicates are dropped without copying; "A, B A" yields
  // A then B.
  std::unordered_set<std::string_view> seen;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && separates(text[i])) ++i;
    std::size_t e = i;
    while (e < text.size() && !separates(text[e])) ++e;
    if (e == i) break;
    const std::string_view word = text.substr(i, e - i);
    i = e;
    if (!is_signal_name(word)) {
      // One bad word makes the whole line bad, and the signals already gathered are discarded.
      r.kind = instant_line::what::bad;
      r.bad = std::string(word);
      r.signals.clear();
      return r;
    }
    if (seen.insert(word).second) r.signals.emplace_back(word);
  }
  return r;
}

line_read read_bounded_line(std::istream& in, std::string& line, std::size_t max) {
  line.clear();
  std::streambuf* buf = in.rdbuf();
  if (!in.good() || buf == nullptr) {
    in.setstate(std::ios::eofbit);
    return line_read::end;
  }
  bool too_long = false;
  bool any = false;
  while (true) {
    // Characters come straight from the buffer and only '\n' ends a line, so a carriage return
    // before it stays in the line.
    const int c = buf->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      // End of input with nothing read is the end, but a last line without a newline still counts
      // as a line.
      if (!any) return line_read::end;
      break;
    }
    any = true;
    if (c == '\n') break;
    if (line.size() < max) {
      line.push_back(static_cast<char>(c));
    } else {
      too_long = true;
    }
  }
  if (too_long) {
    line.clear();
    return line_read::too_long;
  }
  return line_read::line;
}
