// Parallel automata drawn as the synchronous charts draw them: their regions
// side by side (or one under another when side by side would be too wide),
// separated by dashed lines, each region a frame that holds the picture of
// the automaton it runs. A run state that runs a parallel automaton shows
// its regions too: its frame divided by dashed lines, their names on its
// "runs" line.
#pragma once

#include <string>
#include <vector>

#include "layout/geometry.h"
#include "layout/layout.h"
#include "layout/scene.h"
#include "reader/zem_hierarchy.h"

// Regions nested deeper than this (a parallel automaton in a region of a
// parallel automaton ...) are drawn as frames without their pictures.
inline constexpr int kDrawRegionDepth = 6;

// Gives the scene of automaton `index` of `h` what the hierarchy knows of
// the parallel automata around it: every run state that runs one gets its
// regions' names; when the automaton is itself a parallel one, the scene
// gets its regions, each with the scene of the automaton it runs, built and
// laid out as `request` asks. What the layouts say goes to `notes`.
void draw_add_regions(draw_scene& scene, const zem_hierarchy& h, int index,
                      const draw_layout_request& request, std::vector<std::string>& notes);

// Places the regions of a scene that has any: frames around their pictures,
// side by side or stacked, from the origin. Called by draw_lay_out.
void draw_layout_regions(draw_scene& scene);

// The lines a region's frame writes above its picture: its name (bold), what
// it runs, its entry actions.
std::vector<std::string> draw_region_title_lines(const draw_region& r);
// Where line k of a region's title is written (its baseline's start).
draw_point draw_region_title_position(const draw_region& r, std::size_t k);

// What the extent of a laid-out scene counts.
struct draw_extent_options {
  // A scene with regions reaches as far as their frames (the pictures draw
  // them); without, it is its own states and transitions (the formats that
  // draw no regions).
  bool regions = true;
  // Curved paths counted by the points drawn along them (a tight box), or
  // by their control points (which hold the curve, with a margin).
  bool follow_curves = false;
};

// Everything a laid-out scene draws: its states with their names, its
// transitions with their labels, its frames of expansions, or its regions.
draw_box draw_scene_box(const draw_scene& scene, const draw_extent_options& options = {});

// Moves everything of a laid-out scene by (dx, dy), regions included.
void draw_shift_scene(draw_scene& scene, double dx, double dy);
