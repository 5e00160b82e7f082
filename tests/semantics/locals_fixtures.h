// Hierarchies with local signals, from the worked examples of
// docs/semantics-examples.md, shared by the tests of the simulator and of
// the complete flattening.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/semantics/zem_fixture.h"

namespace locals_fixture {

namespace fx = zem_fixture;
using files = std::vector<std::pair<std::string, fx::automaton>>;

// par P = [r1 runs f | r2 runs g], Local S in P; main: s0 runs P.
inline files talk(const fx::automaton& f, const fx::automaton& g) {
  fx::automaton p{"P", {"f", "g"}, {}, {{"r1", false, 0}, {"r2", false, 1}}, {}, "par_automata", {"S"}};
  fx::automaton main{"main", {"P"}, {}, {{"s0", false, 0}}, {{-1, 0}}};
  return {{"main.zem", main}, {"lib/P.zem", p}, {"lib/f.zem", f}, {"lib/g.zem", g}};
}

// f: u0 -x / emit S-> u1.
inline fx::automaton emits_on_x() {
  return {"f", {}, {"emit S"}, {{"u0"}, {"u1"}}, {{-1, 0}, {0, 1, 1, "x", {0}}}};
}

// g: v0 -S / seen-> v1.
inline fx::automaton sees() {
  return {"g", {}, {"seen"}, {{"v0"}, {"v1"}}, {{-1, 0}, {0, 1, 1, "S", {0}}}};
}

// Worked example 10: a local emitted by one region, read by the other.
inline files seen_in_the_same_instant() { return talk(emits_on_x(), sees()); }

// Worked example 11: g emits S where S is absent; nobody else does.
inline files no_reaction() {
  fx::automaton idle{"f", {}, {}, {{"u0"}}, {{-1, 0}}};
  fx::automaton contrary{"g", {}, {"emit S"}, {{"v0"}, {"v1"}}, {{-1, 0}, {0, 1, 1, "not S", {0}}}};
  return talk(idle, contrary);
}

// Worked example 12: f emits S where S is present.
inline files not_determined() {
  fx::automaton self{"f", {}, {"emit S"}, {{"u0"}, {"u1"}}, {{-1, 0}, {0, 1, 1, "S", {0}}}};
  return talk(self, sees());
}

// r1 runs inner, which declares S again and runs f: f's emission goes to
// the inner S, which g does not see.
inline files hidden() {
  fx::automaton inner{"inner", {"f"}, {}, {{"i0", false, 0}}, {{-1, 0}}, "synccharts", {"S"}};
  fx::automaton p{"P", {"inner", "g"}, {}, {{"r1", false, 0}, {"r2", false, 1}}, {}, "par_automata",
                  {"S"}};
  fx::automaton main{"main", {"P"}, {}, {{"s0", false, 0}}, {{-1, 0}}};
  return {{"main.zem", main}, {"lib/P.zem", p}, {"lib/inner.zem", inner},
          {"lib/f.zem", emits_on_x()}, {"lib/g.zem", sees()}};
}

// Two instances of one file cell (declaring S; f emits it on x, g reads it
// twice): the second is entered later, on go.
inline files two_instances() {
  fx::automaton g2{"g", {}, {"seen", "again"}, {{"v0"}, {"v1"}, {"v2"}},
                   {{-1, 0}, {0, 1, 1, "S", {0}}, {1, 2, 1, "S", {1}}}};
  fx::automaton cell{"cell", {"f", "g"}, {}, {{"a", false, 0}, {"b", false, 1}}, {},
                     "par_automata", {"S"}};
  fx::automaton wrap{"wrap", {"cell"}, {}, {{"w0"}, {"w1", false, 0}}, {{-1, 0}, {0, 1, 1, "go"}}};
  fx::automaton top{"top", {"cell", "wrap"}, {}, {{"p1", false, 0}, {"p2", false, 1}}, {},
                    "par_automata"};
  return {{"top.zem", top}, {"lib/cell.zem", cell}, {"lib/wrap.zem", wrap},
          {"lib/f.zem", emits_on_x()}, {"lib/g.zem", g2}};
}

// Worked example 14: B is left and entered again in one instant; what the
// new entry emits into its new S, the old g does not see.
inline files new_set_at_each_entry() {
  fx::automaton g{"g", {}, {"o", "n"}, {{"p"}, {"f", true}},
                  {{-1, 0}, {0, 1, 1, "S", {0}}, {0, 1, 1, "not S", {1}}}};
  fx::automaton b{"B", {"g"}, {"emit S"}, {{"r1", true, -1, {0}}, {"r2", false, 0}}, {},
                  "par_automata", {"S"}};
  fx::automaton main{"main", {"B"}, {}, {{"s0", false, 0}}, {{-1, 0}, {0, 0, 3, ""}}};
  return {{"main.zem", main}, {"lib/B.zem", b}, {"lib/g.zem", g}};
}

}  // namespace locals_fixture
