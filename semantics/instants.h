// Instants as `zem sim` reads them: one a line, the names of the signals
// present, separated by white space or commas; '#' starts a comment; a line
// whose first character other than a space, a tab or a carriage return is
// '#' is no instant; an empty line is an instant with no signal.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

struct instant_line {
  enum class what { instant, comment, bad };
  what kind = what::instant;
  // The signals present, in order of first appearance, each once.
  std::vector<std::string> signals;
  // bad: the first word that is not a signal name.
  std::string bad;
};

instant_line read_instant_line(std::string_view line);

// Reads one line (without its newline) of at most `max` bytes, so that a file
// without a newline, or a device that never sends one, cannot fill the
// memory. A longer line is read to its end and dropped: too_long.
enum class line_read { line, end, too_long };
line_read read_bounded_line(std::istream& in, std::string& line, std::size_t max);

// The longest instant line read (1 MiB).
inline constexpr std::size_t kMaxInstantLine = std::size_t{1} << 20;
