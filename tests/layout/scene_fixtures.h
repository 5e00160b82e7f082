// Scenes written by hand for the layout tests: a state at a place of the
// file's drawing, a transition between two states (or from -1).
#pragma once

#include <string>

#include "layout/scene.h"

namespace layout_fixture {

inline draw_state plain_state(int index, double x, double y, const std::string& name) {
  draw_state s;
  s.index = index;
  s.name = name;
  s.label = name;
  s.file_position = {x, y};
  return s;
}

inline draw_transition plain_transition(int index, int source, int target, int kind) {
  draw_transition t;
  t.index = index;
  t.source = source;
  t.target = target;
  t.kind = zem_transition_kind_of(kind);
  t.initial = source == -1;
  return t;
}

}  // namespace layout_fixture
