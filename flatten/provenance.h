// Where every state and transition of a flat automaton came from.
//
// A flattening replaces each run state by a copy of the automaton it runs:
// an expansion. Expansion 0 stands for the top file itself; every other one
// names the run state it replaced (by its place in the file it was written
// in), the file it loaded, and the expansion the run state was copied by, so
// that following the parents gives the chain of run states from the top.
// An element of a file is named by (expansion, index in that file).
#pragma once

#include <string>
#include <vector>

// A state or a transition as written in one of the files of the hierarchy.
struct zem_element_ref {
  int expansion = 0;  // 0: the top file
  int index = -1;     // in that file's table; -1: none
  bool operator==(const zem_element_ref&) const = default;
};

struct zem_expansion_record {
  int id = 0;
  int parent = -1;           // the expansion the run state was copied by (0: top file; -1 for 0)
  zem_element_ref run_state;  // the run state replaced, in its own file
  std::string run_state_name;  // its name there (its default name when it has none)
  std::string file;          // the run file as the runs table names it (path/file.zem)
  std::string module;        // that file's module name
  unsigned long number = 0;  // N of the copied names <module>_ins<N>_<name>
};

// Where one region of a parallel automaton is in a state of their product.
struct zem_region_origin {
  zem_element_ref region;  // the region: a state of the parallel automaton's file
  zem_element_ref from;    // the state it is in (as zem_state_origin::from)
  std::string name;        // that state's name in its own file
  bool done = false;       // its automaton has terminated
  // When that state is itself a state of a product (the region runs a
  // parallel automaton): where each of its regions is.
  std::vector<zem_region_origin> regions;
};

struct zem_state_origin {
  zem_element_ref from;  // the state it is (top file) or was copied from; for a
                         // state of a product of regions, index -1 in the
                         // parallel automaton's expansion
  std::string name;      // its name in its own file (its default name when it has none)
  // Complete flattening, a state of a product: every region, in the order of
  // the parallel automaton's states.
  std::vector<zem_region_origin> regions;
};

// How a transition of the result came to be.
enum class zem_transition_how {
  file,                  // a transition of one of the files (`from`), possibly changed
  strong_abort,          // a strong abort (`by`) copied onto one state the abort leaves
  termination_handdown,  // a normal termination (`by`) handed down to a nested run state
  weak_abort,            // complete flattening: a weak abort (`by`) taken after the step `from`
  weak_abort_idle,       // complete flattening: a weak abort (`by`) when nothing inside moves
};

// What happened to a transition after it was made.
enum class zem_change_kind {
  entry,          // it entered a run state (`by`) and now enters its initial sub-state
  termination,    // it entered a final state and was bent over by a normal termination (`by`)
  strong_guard,   // its condition excludes a strong abort (`by`) of an enclosing run state
  level,          // complete flattening: rewritten for the leaving transitions of run state `by`
};

struct zem_change {
  zem_change_kind kind = zem_change_kind::entry;
  zem_element_ref by;
  bool operator==(const zem_change&) const = default;
};

struct zem_transition_origin {
  zem_transition_how how = zem_transition_how::file;
  zem_element_ref from;  // the file's transition (file, weak_abort); none otherwise
  zem_element_ref by;    // the run state's leaving transition that made it (not for file)
  zem_element_ref state;  // the state it was made for (strong_abort, termination_handdown)
  std::vector<zem_change> changes;  // in the order they were made
  // Complete flattening, a step of a product of regions: the transition each
  // region that moves takes, in the order of the regions (`how` is file and
  // `from` the first of them).
  std::vector<zem_element_ref> parts;
};

struct zem_provenance {
  std::string top_file;
  bool complete = false;  // made by the complete flattening
  std::vector<zem_expansion_record> expansions;  // expansions[0] is the top file
  std::vector<zem_state_origin> states;          // one per state of the result, in order
  std::vector<zem_transition_origin> transitions;

  // The run states from the top down to the state's own automaton, as
  // (expansion record) ids: empty for a state of the top file.
  std::vector<int> chain(int expansion) const;
  // "Working > Fill": the names of the run states above a state of the
  // result, then its own name in its file (the configuration it stands for).
  std::vector<std::string> configuration(int state) const;
};

// Words for the JSON map and for people.
const char* zem_how_name(zem_transition_how how);
const char* zem_change_name(zem_change_kind kind);
