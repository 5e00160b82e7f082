// The removal phase of a flattening.
#pragma once

#include <ostream>
#include <vector>

#include "model/zem_norm.h"
#include "util/zem_writer.h"

// What a removal took out: one flag per state and per transition of the
// document as it was.
struct zem_removed {
  std::vector<char> states;
  std::vector<char> transitions;
};

// Lists the transitions, removes the scheduled states (each once, from the
// highest index down) with the transitions attached to them, and lists the
// transitions again, all on `trace`. `removed`, when given, receives what
// went.
void remove_useless_states(zem_tpen_fichier& doc, const std::vector<int>& to_remove,
                           zem_writer& trace, zem_removed* removed = nullptr);
void remove_useless_states(zem_tpen_fichier& doc, const std::vector<int>& to_remove,
                           std::ostream& trace);
