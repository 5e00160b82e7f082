// Where the elements of a scene stand.
//
// positions: the file's own drawing (positions, diameters, drawn points,
//            condition positions).
// auto:      Graphviz's layered layout, read from the initial state on, the
//            groups of one expansion in a labelled frame each, nested as the
//            expansions were.
// spread:    the file's own drawing, with the states of each expansion moved
//            into a place of their own: a flattened file keeps, for every copy
//            of an automaton, the positions of that automaton, so the copies
//            would otherwise lie on top of each other.
//
// Every layout draws the initial arrows short, into their states, bends
// arrows that would lie on top of each other apart, and places the labels
// (labels.h).
#pragma once

#include <string>
#include <vector>

#include "layout/scene.h"
#include "layout/text_width.h"

enum class draw_layout_kind { positions, automatic, spread };

// Above this many states the automatic layout takes too long to wait for;
// below, it is given up after this many seconds.
inline constexpr int kDrawAutoLayoutLimit = 1000;
inline constexpr double kDrawAutoLayoutSeconds = 30.0;

// Pixels per unit of state diameter: a state of diameter 1 has radius 20.
inline constexpr double kDrawBaseRadius = 20.0;

// The length of an initial arrow, from its tail to the state's border.
inline constexpr double kDrawInitialArrow = 28.0;

// "N states are too many for the automatic layout (at most 1000)".
std::string draw_too_many_states(int states);

// True when two states of the scene cover each other in the file's drawing.
bool draw_states_overlap(const draw_scene& scene);

void draw_layout_positions(draw_scene& scene);
void draw_layout_spread(draw_scene& scene);
// False, with a reason, when Graphviz could not lay the scene out within
// `seconds`; the scene is then left for another layout.
bool draw_layout_auto(draw_scene& scene, std::string* error, double seconds = kDrawAutoLayoutSeconds);

struct draw_layout_request {
  bool given = false;  // false: choose
  draw_layout_kind kind = draw_layout_kind::positions;
  double auto_seconds = kDrawAutoLayoutSeconds;
};

// Lays the scene out as asked. When nothing is asked: the file's positions
// when they read well (draw_assess), else the automatic layout, or above
// kDrawAutoLayoutLimit states the spread one. Returns what the user should
// be told: why a layout was chosen, why one could not be used.
std::vector<std::string> draw_lay_out(draw_scene& scene, const draw_layout_request& request);

// Shared by the layouts: frames the groups of expansions around the states
// where they now stand, gives the initial arrows their short place, and
// places the labels.
void draw_finish_layout(draw_scene& scene);
