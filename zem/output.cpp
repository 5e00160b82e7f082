/*
 * Writes output piece by piece. A named file goes through a zem_file_replacement fed by a
 * buffered_writer, while "-" or the empty name goes straight to std::cout. Calls run open, then
 * any number of write and flush calls, then finish. The first failure is reported by fail, which
 * marks the object failed and discards, so later calls return at once. The destructor also
 * discards, so an output dropped before finish abandons its replacement instead of committing it.
 */
#include "zem/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "zem/arguments.h"

bool zem_write_output(std::string_view command, const std::string& file, std::string_view text) {
  zem_output out(command, file);
  if (!out.open()) return false;
  out.write(text);
  return out.finish();
}

zem_output::~zem_output() { discard(); }

void zem_output::discard() {
  writer_.close();
  replacement_.abandon();
}

bool zem_output::fail(const std::string& why) {
  // Only the first failure is reported; later calls to fail stay silent but still set failed_ and
  // discard again.
  if (!failed_) {
    const std::string name = to_stdout_ ? std::string("<standard output>") : file_;
    std::cerr << "ERROR about writing file : " << name << std::endl;
    zem_message(command_, "cannot write " + name + (why.empty() ? "" : ": " + why));
  }
  failed_ = true;
  discard();
  return false;
}

bool zem_output::to_terminal() const { return to_stdout_ && ::isatty(STDOUT_FILENO); }

bool zem_output::open() {
  if (file_.empty() || file_ == "-") {
    to_stdout_ = true;
    return true;
  }
  // A FIFO is opened without waiting: with no process reading it, the open
  // fails instead of hanging.
  if (!replacement_.open(file_, zem_fifo_open::refuse)) return fail(replacement_.error());
  writer_.attach(replacement_.fd());
  return true;
}

void zem_output::write(std::string_view piece) {
  if (failed_) return;
  if (to_stdout_) {
    // Through std::cout, in order with what else goes there.
    errno = 0;
    // errno was cleared just above so that a stream failure with no system error is reported
    // without a reason rather than with a stale one.
    std::cout.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    if (!std::cout) fail(errno ? std::strerror(errno) : "");
    return;
  }
  // A negative descriptor here means open was not called or did not succeed; write then does
  // nothing, while flush and finish report it as a failure with no reason.
  if (replacement_.fd() < 0) return;
  writer_.write(piece.data(), piece.size());
  if (!writer_.good()) fail(std::strerror(writer_.error_number()));
}

bool zem_output::flush() {
  if (failed_) return false;
  errno = 0;
  if (to_stdout_) {
    std::cout.flush();
    return std::cout ? true : fail(errno ? std::strerror(errno) : "");
  }
  if (replacement_.fd() < 0) return fail("");
  writer_.flush();
  return writer_.good() ? true : fail(std::strerror(writer_.error_number()));
}

bool zem_output::finish() {
  if (failed_) return false;
  if (to_stdout_) {
    errno = 0;
    std::cout.flush();
    return std::cout ? true : fail(errno ? std::strerror(errno) : "");
  }
  if (replacement_.fd() < 0) return fail("");
  if (!writer_.close()) return fail(std::strerror(writer_.error_number()));
  // On disk before it replaces what was there.
  if (!replacement_.commit()) return fail(replacement_.error());
  return true;
}

std::string zem_json_line(const zem_json& value) { return zem_json_text(value) + "\n"; }
