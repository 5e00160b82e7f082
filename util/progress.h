// How far a long piece of work has gone, for a tool that shows it.
//
// A library that may work for long calls update() as it goes, often and
// cheaply: the tool's receiver decides whether anything is shown and when
// (zem shows a line on a terminal after a couple of seconds). A library
// given no receiver says nothing; nothing it computes depends on it.
#pragma once

#include <cstdint>
#include <string_view>

class zem_progress {
 public:
  virtual ~zem_progress() = default;
  // `what` names the work ("exploring pairs of configurations"), `done` how
  // much of it is done, `total` how much there is (0: not known ahead).
  virtual void update(std::string_view what, std::uint64_t done, std::uint64_t total) = 0;
};

// Calls `p` when there is one.
inline void zem_progress_update(zem_progress* p, std::string_view what, std::uint64_t done,
                                std::uint64_t total = 0) {
  if (p != nullptr) p->update(what, done, total);
}
