// What a picture of one automaton shows, independent of where things stand:
// states, transitions with their labels, the groups of states that one
// expansion made, and the declarations for the side panel. A layout then
// gives every element its place (layout.h), and the SVG writer draws it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "flatten/provenance.h"
#include "model/zem_norm.h"
#include "util/progress.h"

struct draw_point {
  double x = 0.0;
  double y = 0.0;
};

// A state or a transition is known by its index in the file's table, which
// is also its place in the scene's vector of them.
struct draw_state {
  int index = 0;
  std::string name;     // the state's name, or its default name
  // What the picture writes on it: the name, or for a state an expansion
  // copied, the name it has in its own file (its frame tells the rest).
  std::string label;
  bool final = false;
  zem_state_kind kind = zem_state_kind::normal;  // as read; any other number kept as is
  bool is_run = false;  // runs something (a run identifier other than -1)
  std::string runs;     // what it runs: "path/file", or why that is unknown
  std::string actions;  // entry action texts, ", "-separated
  // When what it runs is a parallel automaton: the names of its regions (the
  // picture divides the frame by dashed lines, one part a region).
  std::vector<std::string> regions;
  draw_point file_position;  // the position the file gives
  double diameter = 1.0;
  int cluster = -1;  // index in draw_scene::clusters of its innermost group
  // Set by the layout.
  draw_point centre;
  double radius = 20.0;  // the circle's radius, or half the side of a run frame
  // Where its entry actions are written (draw_entry_position), when the
  // layout chose the side of the state its arrows leave free.
  draw_point entry;
  bool entry_placed = false;
};

struct draw_transition {
  int index = 0;
  int source = -1;  // as read; may name no state
  int target = -1;
  bool initial = false;          // source -1 with a target that is a state
  bool source_missing = false;   // the source names no state (and is not -1)
  bool target_missing = false;   // the target names no state
  zem_transition_kind kind = zem_transition_kind::weak_abort;
  int priority = 0;
  std::string condition;
  std::string actions;            // action texts, ", "-separated
  std::vector<draw_point> points;  // the drawn points of the file
  draw_point file_label;           // the condition position of the file
  // Set by the layout: the path from the origin mark to the arrowhead,
  // straight segments, or cubic Bézier pieces (p0, then three points per piece).
  std::vector<draw_point> path;
  bool curved = false;
  // The label's place: the baseline's middle. A layout sets it with
  // `label_given` when it is a place worth keeping (the file's condition
  // position, or Graphviz's); the label placement then settles it.
  draw_point label;
  bool label_given = false;
  // Joins two groups that the layout moved apart: drawn lighter, so that the
  // groups themselves stay readable.
  bool across = false;

  bool dangling() const { return source_missing || target_missing; }
  // "condition / action, action", "/ action" or "condition".
  std::string label_text() const;
};

// The states one expansion copied in: their names are <module>_ins<N>_<name>.
struct draw_cluster {
  std::string module;
  unsigned long expansion = 0;
  int parent = -1;  // enclosing group, -1 at the top
  int depth = 0;
  // Set by the layout: the frame around the group.
  draw_point low, high;
  bool placed = false;
};

struct draw_scene;

// A region of a parallel automaton (one of its states), drawn as a frame that
// holds the picture of the automaton it runs.
struct draw_region {
  int state = -1;       // its state in the parallel automaton's scene
  std::string name;
  std::string runs;     // what it runs, as draw_state::runs; empty for a plain region
  std::string actions;  // its entry actions
  bool final = false;
  // The automaton it runs, laid out; null for a plain region, or one whose
  // file does not load (`runs` then says which).
  std::shared_ptr<draw_scene> scene;
  // Set by the layout: its frame.
  draw_point low, high;
};

struct draw_counts {
  int states = 0;
  int final_states = 0;
  int run_states = 0;
  int transitions = 0;
  std::map<zem_transition_kind, int> by_kind;  // initial transitions included
  int initial = 0;
  int dangling = 0;
};

struct draw_scene {
  std::string title;   // what the picture is of, usually the file name
  std::string module;
  int model = 0;
  std::vector<std::string> inputs, outputs, actions;
  std::vector<std::string> locals;  // the local signals it declares (listed only when there are any)
  std::vector<std::string> runs;  // the declared runs: "path/file"
  std::vector<draw_state> states;
  std::vector<draw_transition> transitions;
  std::vector<draw_cluster> clusters;
  draw_counts counts;
  // A parallel automaton drawn as its regions (layout/regions.h): when there
  // are any, the picture shows them instead of the states and transitions.
  std::vector<draw_region> regions;
  bool regions_stacked = false;  // one under another, else side by side
  std::string layout_used;  // "positions", "auto" or "spread", set by the layout
  // Told how far a long layout is, when the caller gives one (not owned).
  zem_progress* progress = nullptr;
};

// Builds the scene of `doc`. With `provenance` (the flattening that made
// `doc`, as skelvo -map writes it), the states copied by one expansion are
// grouped and the groups nest as the flattening made them; without it, the
// groups are found from the copied names alone and do not nest. A provenance
// with another number of states than `doc` is not used.
draw_scene draw_build_scene(const zem_tpen_fichier& doc, const std::string& title,
                            const zem_provenance* provenance = nullptr);

// Whether `provenance` describes `doc`: as many states, and every state
// copied from a file named as that expansion names its copies
// (<module>_ins<N>_<name>). When not, `why` says where they part.
bool draw_provenance_fits(const zem_tpen_fichier& doc, const zem_provenance& provenance, std::string* why);

// Splits a copied state's name <module>_ins<N>_<rest> at its first expansion
// mark. False when the name has none.
bool draw_split_copied_name(const std::string& name, std::string* module,
                            unsigned long* expansion, std::string* rest);

// The name of a model kind: "basic", "parallel automata", "Marvo", "SyncCharts",
// or "kind N".
std::string draw_model_name(int model);
