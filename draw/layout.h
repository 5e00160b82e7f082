// Where the elements of a scene stand.
//
// positions: the file's own drawing (positions, diameters, drawn points,
//            condition positions).
// auto:      Graphviz's layered layout, the groups of one expansion in a
//            labelled frame each, nested as the expansions were.
// spread:    the file's own drawing, with the states of each expansion moved
//            into a place of their own: a flattened file keeps, for every copy
//            of an automaton, the positions of that automaton, so the copies
//            would otherwise lie on top of each other.
#pragma once

#include <string>

#include "draw/scene.h"

enum class draw_layout_kind { positions, automatic, spread };

// Above this many states the automatic layout takes too long to wait for;
// below, it is given up after this many seconds.
inline constexpr int kDrawAutoLayoutLimit = 1000;
inline constexpr double kDrawAutoLayoutSeconds = 30.0;

// Pixels per unit of state diameter: a state of diameter 1 has radius 20.
inline constexpr double kDrawBaseRadius = 20.0;

// True when two states of the scene cover each other in the file's drawing.
bool draw_states_overlap(const draw_scene& scene);

void draw_layout_positions(draw_scene& scene);
void draw_layout_spread(draw_scene& scene);
// False, with a reason, when Graphviz could not lay the scene out within
// `seconds`; the scene is then left for another layout.
bool draw_layout_auto(draw_scene& scene, std::string* error, double seconds = kDrawAutoLayoutSeconds);

// The approximate width in pixels of a text at a font size.
double draw_text_width(const std::string& text, double font_size);

// Frames the groups of expansions around the states where they now stand.
void draw_frame_clusters_after_auto(draw_scene& scene);
