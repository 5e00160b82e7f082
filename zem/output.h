// Where a `zem` subcommand writes its results: a file, written whole or not
// at all, or standard output; and the lines of --json.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "io/file_write.h"
#include "util/json.h"
#include "util/buffered_writer.h"

// Writes `text` to `file` ("-" or empty: standard output), as zem_output
// does. False, reported, when it cannot be written.
bool zem_write_output(std::string_view command, const std::string& file, std::string_view text);

// An output written piece by piece, for what is too big to hold whole: a
// file, or standard output for "-" or the empty name.
//
// A file is written through the file-writing layer (io/file_write.h): a
// write that fails, or a command that gives up half-way, leaves the file as
// it was, or no file. A FIFO or a device is written in place, without
// waiting for a reader: a FIFO that no process reads is refused. A failure is
// reported once, on standard error: "ERROR about writing file : <name>", as
// the flattener reports it, then "zem <command>: cannot write <name>: <why>".
class zem_output {
 public:
  zem_output(std::string_view command, std::string file)
      : command_(command), file_(std::move(file)) {}
  ~zem_output();
  zem_output(const zem_output&) = delete;
  zem_output& operator=(const zem_output&) = delete;

  // False, reported, when the file cannot be opened.
  bool open();
  void write(std::string_view piece);
  // Sends what was written on its way (for a reader waiting on a pipe);
  // false, reported, when anything failed.
  bool flush();
  bool failed() const { return failed_; }
  // Flushes and closes, then gives the file its name; false, reported, when
  // anything failed.
  bool finish();
  // True when the output is a terminal (binary pictures are not written there).
  bool to_terminal() const;

 private:
  bool fail(const std::string& why);
  void discard();
  std::string command_;
  std::string file_;
  zem_file_replacement replacement_;
  buffered_writer writer_;
  bool to_stdout_ = false;
  bool failed_ = false;
};

// One JSON value on a line of its own, as every --json output is written.
std::string zem_json_line(const zem_json& value);
