/*
 * Draws one progress line on standard error that is written over itself. Redraws are held back
 * until a start delay has passed, and after that are spaced at least 200 ms apart. An enabled
 * instance registers itself in a file-level pointer so that active() lets zem_message clear the
 * line before printing. The destructor clears the line and unregisters the instance.
 */
#include "zem/progress_line.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

namespace {

zem_progress_line* current = nullptr;

// 12345678 -> "12,345,678": a count read at a glance.
std::string grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string r;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit whose count of remaining digits is a multiple of three: for
    // 1234567 commas land before the 2 and the 5, giving "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) r += ',';
    r += digits[i];
  }
  return r;
}

}  // namespace

zem_progress_line::zem_progress_line(std::string_view command, bool shown)
    : command_(command), start_(clock::now()), last_(start_), after_(std::chrono::seconds(2)) {
  enabled_ = shown && ::isatty(STDERR_FILENO);
  if (const char* after = std::getenv("ZEM_PROGRESS_AFTER")) {
    char* end = nullptr;
    const double s = std::strtod(after, &end);
    // The whole value must parse as a number of seconds from 0 up to, but not including, a
    // million; anything else keeps the 2-second default.
    if (end != after && *end == '\0' && s >= 0 && s < 1e6)
      after_ = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(s));
  }
  if (enabled_) current = this;
}

zem_progress_line::~zem_progress_line() {
  clear();
  if (current == this) current = nullptr;
}

zem_progress_line* zem_progress_line::active() { return current; }

void zem_progress_line::update(std::string_view what, std::uint64_t done, std::uint64_t total) {
  if (!enabled_) return;
  const clock::time_point now = clock::now();
  if (now - start_ < after_) return;
  // A few lines a second are enough to see it move.
  if (showing_ && now - last_ < std::chrono::milliseconds(200)) return;
  last_ = now;
  std::string line = "zem " + command_ + ": " + std::string(what) + ": " + grouped(done);
  // With a total of zero only the count is shown; the percentage truncates, so 2 of 3 shows 66%.
  if (total > 0) line += " of " + grouped(total) + " (" + std::to_string(done * 100 / total) + "%)";
  const int seconds = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now - start_).count());
  line += ", " + std::to_string(seconds) + " s";
  // Over the line before it; \033[K clears what a longer one left.
  std::cerr << '\r' << line << "\033[K" << std::flush;
  showing_ = true;
}

void zem_progress_line::clear() {
  if (!showing_) return;
  std::cerr << "\r\033[K" << std::flush;
  showing_ = false;
}
