// Deciding whether two automata (flat or hierarchical) behave the same: for
// every sequence of instants, the same set of output sequences.
//
// First the configurations each side can reach are listed and split into
// classes of bisimilar configurations (both sides together): when the two
// starts fall into one class, the sides are equivalent. Otherwise the
// exploration runs over pairs (set of classes of the left side, set of the
// right side) reached by the same instants and outputs, breadth
// first, so the first difference found is a shortest one. In each pair the
// instants are split symbolically by the guards of both sides' outcomes, so
// the number of signals does not multiply the work.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "reader/zem_hierarchy.h"
#include "util/json.h"
#include "util/progress.h"

struct equiv_limits {
  std::size_t max_pairs = 2000000;
  double max_seconds = 600;
  // Cells one pair's instants may be split into.
  std::size_t max_cells = 1 << 16;
  // Told how far the exploration is, when given.
  zem_progress* progress = nullptr;
};

// One instant of a counterexample: the signals present, and the possible
// outputs of each side (on the way, the one output both sides gave; at the
// last instant, everything each side can do there).
struct equiv_instant {
  std::size_t number = 0;  // 0: the start
  std::vector<std::string> signals;
  std::vector<std::vector<std::string>> left;
  std::vector<std::vector<std::string>> right;
};

struct equiv_result {
  enum class verdict { equivalent, different, undecided };
  verdict outcome = verdict::equivalent;
  std::size_t pairs = 0;  // pairs of configuration sets explored
  std::size_t classes = 0;  // classes of bisimilar configurations
  std::size_t signals = 0;
  std::size_t left_configurations = 0;
  std::size_t right_configurations = 0;
  double seconds = 0;
  // Every sequence of this many instants was compared (undecided only).
  std::size_t instants_covered = 0;
  // different: which side lacks what; undecided: the limit or fault met.
  std::string reason;
  std::vector<equiv_instant> counterexample;
};

equiv_result decide_equivalence(const zem_hierarchy& left, const zem_hierarchy& right,
                                const equiv_limits& limits = {});

// "equivalent", "different" or "undecided".
const char* equiv_verdict_name(equiv_result::verdict v);

// A verdict as every tool gives it in JSON (zem equiv --json, the editor):
// the verdict, the two sides as named, the figures, the seconds to the
// millisecond, the reason, how many instants an undecided run covered, and a
// difference's counterexample.
zem_json equiv_result_json(const equiv_result& r, const std::string& left, const std::string& right);
