// Laying out a document: the one way the tools place an automaton. zem draw
// draws the scene it gives, the text form writes its places back into an
// automaton read from text, and the editor's server gives them to the page.
//
// The scene is built from the document (framed by the flattening's
// provenance when there is one), the parallel automata in it get their
// regions from the hierarchy, and the layout asked for places everything
// (layout.h). What a .zem file keeps of a laid-out transition (its drawn
// points, which are the corners of straight segments) comes from its path
// here too.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "flatten/provenance.h"
#include "layout/layout.h"
#include "layout/scene.h"
#include "model/zem_norm.h"
#include "reader/zem_hierarchy.h"
#include "util/progress.h"

struct layout_options {
  // What the scene is of, usually the file's name: the notes begin with it.
  std::string title;
  // The flattening that made the document (as skelvo -map writes it): the
  // states one expansion copied are framed together, nested as they were
  // made. Null: the frames are found from the copied names.
  const zem_provenance* provenance = nullptr;
  // The hierarchy in which the document is automaton `automaton`: the
  // parallel automata of the picture are drawn as their regions, each laid
  // out as `request` asks. Null: no regions.
  const zem_hierarchy* hierarchy = nullptr;
  int automaton = 0;
  // Which layout, and how long Graphviz may take.
  draw_layout_request request;
  // Graphviz's layout or none: when it is asked and cannot be made (too many
  // states, a failure, the time limit), the result says why instead of
  // standing in the file's positions.
  bool automatic_only = false;
  // Told how far a long layout is (not owned).
  zem_progress* progress = nullptr;
  // Called once the scene holds all it needs of the document and of the
  // hierarchy, before the layout begins: a caller may free them there, or
  // let other work touch what they share. Neither is read afterwards.
  std::function<void()> scene_built;
};

struct layout_result {
  draw_scene scene;  // laid out, unless `laid_out` is false
  // What the user should be told: why a layout was chosen, why one could
  // not be used, what the regions' layouts said.
  std::vector<std::string> notes;
  // False only with `automatic_only`: Graphviz gave no layout, `error` says
  // why, and `too_many` says whether it was not tried at all because the
  // automaton has more than kDrawAutoLayoutLimit states.
  bool laid_out = true;
  bool too_many = false;
  std::string error;
};

layout_result layout_document(const zem_tpen_fichier& doc, const layout_options& options);

// The point of a laid-out transition's curve where it stands farthest from
// the straight line between its ends (the middle of its middle piece), when
// that is more than `least` pixels: the one bend point a .zem drawing keeps
// of it, so that two transitions between the same states, one each way, do
// not lie on each other. None for a loop or a straight path.
std::optional<draw_point> layout_bend_point(const draw_transition& t, double least = 12.0);

// The fewest drawn points whose straight segments, from `from` to `to` (the
// centres of its ends), stay within a few pixels of a laid-out transition's
// path: none for a straight line, the middle of its curve for a loop, and
// for an arrow from no state, where its tail starts.
std::vector<draw_point> layout_drawn_points(const draw_transition& t, draw_point from, draw_point to);
