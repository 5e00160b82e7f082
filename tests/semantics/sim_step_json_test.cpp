// One encoder for a simulation step: zem sim --json's line and the editor's
// form of the same step, which holds every field the command gives.
#include <gtest/gtest.h>

#include <string>

#include "semantics/simulation.h"
#include "util/json.h"

namespace {

// Builds one outcome with the same chain as its configuration and as its shape's chain, and places
// that pair each index k with k+1; the chain {"Working", "Fill"}, for example, gives places
// [[0,1],[1,2]] and text "Working > Fill".
sim_choice outcome(std::vector<std::string> outputs, std::vector<std::string> chain,
                   std::vector<std::string> locals = {}) {
  sim_choice c;
  c.outputs = std::move(outputs);
  c.configuration = chain;
  c.shape.chain = chain;
  for (std::size_t k = 0; k < chain.size(); ++k) {
    c.places.push_back({static_cast<int>(k), static_cast<int>(k) + 1});
    c.text += (k ? " > " : "") + chain[k];
  }
  c.locals = std::move(locals);
  return c;
}

// A configuration whose last state runs a parallel automaton of two regions.
sim_choice parallel_outcome() {
  // The text that outcome built ("Body") is replaced once the shape carries regions; places stay
  // [[0,1]] from the single-state chain, as the page form below expects.
  sim_choice c = outcome({"emit O"}, {"Body"});
  machine::shape::region a, b;
  a.below.chain = {"WA", "w"};
  b.below.chain = {"WB", "d"};
  // Only the second region is done, so the encoded "done" field is checked with both values, and
  // the text marks that region "(done)".
  b.done = true;
  c.shape.regions = {a, b};
  c.text = "Body > [WA > w | WB > d (done)]";
  return c;
}

// What the editor's form must hold of the command's: the same instant,
// signals and fault, and each outcome's fields with the same values (the
// outcome the command writes at the top is the page's first).
void expect_page_holds_command(const zem_json& command, const zem_json& page) {
  // Walks the command's keys, so every field the command writes must be found in the page with the
  // same value; fields that only the page has (text, places, chose_first) go unchecked.
  for (const auto& [key, value] : command.items()) {
    // The command writes these at the top level for one outcome, or for the first when it was
    // taken; they are held to the page's first choice.
    if (key == "outputs" || key == "locals" || key == "configuration") {
      ASSERT_FALSE(page["choices"].empty()) << key;
      EXPECT_EQ(page["choices"][0][key], value) << key;
    } else if (key == "choices") {
      // Where the command lists choices, the page must list as many, and each field the command
      // writes for a choice must match; the page may hold more fields per choice.
      ASSERT_EQ(page["choices"].size(), value.size());
      for (std::size_t i = 0; i < value.size(); ++i)
        for (const auto& [k, v] : value[i].items()) EXPECT_EQ(page["choices"][i][k], v) << i << ' ' << k;
    } else {
      EXPECT_EQ(page[key], value) << key;
    }
  }
}

}  // namespace

TEST(SimStepJson, CommandAndPageFormsOfEveryKindOfStep) {
  // A faulted step has no choices: the command writes no outputs, while the page still writes an
  // empty "choices" and chose_first false.
  sim_step fault;
  fault.number = 3;
  fault.signals = {"go"};
  fault.fault = "a transition to a missing state";

  sim_step one;
  one.number = 1;
  one.signals = {"start"};
  one.choices = {outcome({"emit motor"}, {"Working", "Fill"}, {"S"})};

  sim_step several;
  several.number = 2;
  several.choices = {outcome({"emit a"}, {"A"}), outcome({}, {"B"})};

  // The same outcomes with the first taken: the command then writes the first outcome's fields at
  // the top level as well as the choices, while the page only sets chose_first.
  sim_step first = several;
  first.chose_first = true;

  sim_step regions;
  regions.choices = {parallel_outcome()};

  // Each case refers to a step declared above; locals is the flag handed to sim_step_json, which
  // decides whether the command writes "locals", empty or not.
  struct Case {
    const char* what;
    const sim_step& step;
    bool locals;
    const char* command;
    const char* page;
  };
  const Case cases[] = {
      {"a fault", fault, false,
       R"({"instant":3,"signals":["go"],"fault":"a transition to a missing state"})",
       R"({"instant":3,"signals":["go"],"fault":"a transition to a missing state","choices":[],"chose_first":false})"},
      {"one outcome, no locals declared", one, false,
       R"({"instant":1,"signals":["start"],"outputs":["emit motor"],"configuration":["Working","Fill"]})",
       R"({"instant":1,"signals":["start"],"choices":[{"outputs":["emit motor"],"locals":["S"],)"
       R"("configuration":["Working","Fill"],"text":"Working > Fill","places":[[0,1],[1,2]]}],"chose_first":false})"},
      {"one outcome, locals declared", one, true,
       R"({"instant":1,"signals":["start"],"outputs":["emit motor"],"locals":["S"],"configuration":["Working","Fill"]})",
       R"({"instant":1,"signals":["start"],"choices":[{"outputs":["emit motor"],"locals":["S"],)"
       R"("configuration":["Working","Fill"],"text":"Working > Fill","places":[[0,1],[1,2]]}],"chose_first":false})"},
      {"several outcomes, stopped", several, true,
       R"({"instant":2,"signals":[],"choices":[{"outputs":["emit a"],"locals":[],"configuration":["A"]},)"
       R"({"outputs":[],"locals":[],"configuration":["B"]}]})",
       R"({"instant":2,"signals":[],"choices":[{"outputs":["emit a"],"locals":[],"configuration":["A"],"text":"A",)"
       R"("places":[[0,1]]},{"outputs":[],"locals":[],"configuration":["B"],"text":"B","places":[[0,1]]}],"chose_first":false})"},
      {"several outcomes, the first taken", first, false,
       R"({"instant":2,"signals":[],"outputs":["emit a"],"configuration":["A"],)"
       R"("choices":[{"outputs":["emit a"],"configuration":["A"]},{"outputs":[],"configuration":["B"]}]})",
       R"({"instant":2,"signals":[],"choices":[{"outputs":["emit a"],"locals":[],"configuration":["A"],"text":"A",)"
       R"("places":[[0,1]]},{"outputs":[],"locals":[],"configuration":["B"],"text":"B","places":[[0,1]]}],"chose_first":true})"},
      {"regions", regions, false,
       R"({"instant":0,"signals":[],"outputs":["emit O"],"configuration":["Body",{"regions":[)"
       R"({"configuration":["WA","w"],"done":false},{"configuration":["WB","d"],"done":true}]}]})",
       R"({"instant":0,"signals":[],"choices":[{"outputs":["emit O"],"locals":[],"configuration":["Body",{"regions":[)"
       R"({"configuration":["WA","w"],"done":false},{"configuration":["WB","d"],"done":true}]}],)"
       R"("text":"Body > [WA > w | WB > d (done)]","places":[[0,1]]}],"chose_first":false})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const zem_json command = sim_step_json(c.step, c.locals);
    // The page form takes no flag, so both "one outcome" cases expect the same page text, with
    // locals ["S"].
    const zem_json page = sim_step_page_json(c.step);
    EXPECT_EQ(zem_json_text(command), c.command);
    EXPECT_EQ(zem_json_text(page), c.page);
    // The page's form carries the locals even where the command leaves them out.
    expect_page_holds_command(sim_step_json(c.step, true), page);
    expect_page_holds_command(command, page);
  }
}
