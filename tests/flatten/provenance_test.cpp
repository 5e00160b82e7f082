// The record of where each element of a flat automaton came from survives the
// removal of the states the flattening made useless: the elements before the
// first removed one keep their names and their changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flatten/flatten.h"

namespace {

TEST(Provenance, KeptWholeAcrossTheRemoval) {
  zem_flatten_options o;
  o.mode = zem_flatten_mode::complete;
  o.directory = SKELVO_SOURCE_DIR "/examples";
  zem_diagnostic_list messages;
  const zem_flatten_result r = zem_flatten_file("line.zem", o, messages);
  ASSERT_EQ(r.status, zem_flatten_status::done) << messages.text();
  // Idle and Stopped stay from the top file; Working is replaced by Fill
  // and Heat of lib/cycle.zem.
  std::vector<std::string> configurations;
  for (std::size_t s = 0; s < r.provenance.states.size(); ++s) {
    std::string c;
    for (const std::string& n : r.provenance.configuration(static_cast<int>(s)))
      c += (c.empty() ? "" : " > ") + n;
    configurations.push_back(c);
  }
  EXPECT_EQ(configurations,
            (std::vector<std::string>{"Idle", "Stopped", "Working > Fill", "Working > Heat"}));
  // Idle -start-> Working now enters Fill: it says so.
  ASSERT_GE(r.provenance.transitions.size(), 2u);
  const zem_transition_origin& start = r.provenance.transitions[1];
  EXPECT_EQ(start.how, zem_transition_how::file);
  EXPECT_EQ(start.from, (zem_element_ref{0, 1}));
  ASSERT_EQ(start.changes.size(), 1u);
  EXPECT_EQ(start.changes[0].kind, zem_change_kind::entry);
}

}  // namespace
