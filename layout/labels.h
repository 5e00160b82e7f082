// Where the labels of transitions stand, and whether a laid-out picture can
// be read.
//
// A layout proposes a place for every label (the file's condition position,
// or where Graphviz put it). The placement keeps it where it is readable:
// near its own arrow and clear of states, names and other labels. Every
// other label is put on its own arrow, at the free place nearest the middle.
#pragma once

#include <string>

#include "layout/scene.h"

// A label is near its arrow when the gap between them is at most this; the
// placement keeps a proposed place only when it is nearer than kDrawLabelKeep.
inline constexpr double kDrawLabelNear = 2 * 11.0;
inline constexpr double kDrawLabelKeep = 10.0;

void draw_place_labels(draw_scene& scene);

// What makes a laid-out picture hard to read.
struct draw_readability {
  long long overlapping_states = 0;  // pairs of states that cover each other
  long long overlapping_labels = 0;  // labels that cover another label or a state
  long long far_labels = 0;          // labels farther than kDrawLabelNear from their arrow
  long long crossing_frames = 0;     // frames of expansions over one another or over other states
  long long arrows_over_states = 0;  // arrows drawn across a state that is not one of their ends
  long long coinciding_arrows = 0;   // arrows drawn on top of another one
  // The width or height of the drawing, when it is far larger than its
  // states need (positions millions of pixels apart): 0 otherwise.
  double too_large = 0;

  bool readable() const {
    return overlapping_states + overlapping_labels + far_labels + crossing_frames +
                   arrows_over_states + coinciding_arrows ==
               0 &&
           too_large == 0;
  }
  // "2 labels cover others, 1 frame of an expansion crosses another", or "readable".
  std::string summary() const;
};

draw_readability draw_assess(const draw_scene& scene);
