// The progress line of a long zem command: on standard error, only when it
// is a terminal, and only once the command has run for a couple of seconds,
// one line written over itself ("zem check: checking big.zem: choices
// (3/8)"), cleared before anything else is printed and when the work ends.
// Never in --json runs, never in pipes or files.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/progress.h"

class zem_progress_line : public zem_progress {
 public:
  // Shows nothing unless standard error is a terminal and `shown` holds.
  // ZEM_PROGRESS_AFTER (seconds, default 2) sets when the line may first
  // appear.
  zem_progress_line(std::string_view command, bool shown);
  ~zem_progress_line() override;
  zem_progress_line(const zem_progress_line&) = delete;
  zem_progress_line& operator=(const zem_progress_line&) = delete;

  void update(std::string_view what, std::uint64_t done, std::uint64_t total) override;
  // Takes the line away (before the command prints its result).
  void clear();

  // The line the running command shows, if any: zem_message clears it first.
  static zem_progress_line* active();

 private:
  using clock = std::chrono::steady_clock;
  std::string command_;
  bool enabled_ = false;
  bool showing_ = false;
  clock::time_point start_, last_;
  clock::duration after_;
};
