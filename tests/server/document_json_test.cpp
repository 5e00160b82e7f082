// The editor's JSON form of a document: everything the writer writes comes
// back unchanged, and what is not a document is refused with where it is wrong.
#include "model/zem_write.h"
#include "server/document_json.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "reader/parse.h"
#include "tests/support/check_invariants.h"

namespace fs = std::filesystem;

namespace {

// Every automaton file of the end-to-end cases and the examples.
std::vector<fs::path> fixtures() {
  // Directory iteration order is unspecified, so the files are sorted to give the same order, and
  // the same failure messages, on every run.
  std::vector<fs::path> r;
  for (const char* dir : {"tests/e2e/cases", "examples"})
    for (const auto& e : fs::recursive_directory_iterator(fs::path(SKELVO_SOURCE_DIR) / dir))
      if (e.is_regular_file() && e.path().extension() == ".zem") r.push_back(e.path());
  std::sort(r.begin(), r.end());
  return r;
}

// The round trip goes document to JSON value to one line of text, then parsed back and rebuilt as
// a document. It returns an empty string when a step fails, so the caller's comparison fails
// rather than dereferencing a missing document.
std::string through_json(zem_tpen_fichier& doc) {
  // As the page gets it: one line of text, read back.
  const std::string text = zem_json_text(zem_document_to_json(doc));
  zem_json back;
  std::string error;
  EXPECT_TRUE(zem_parse_json(text, back, error)) << error;
  zem_document_from_json_result r = zem_document_from_json(back);
  EXPECT_TRUE(r.document) << r.error;
  if (!r.document) return {};
  // The rebuilt document must also keep check_invariants, not only print the same text.
  EXPECT_TRUE(check_invariants(*r.document));
  return zem_document_text(*r.document);
}

TEST(DocumentJson, EveryFixtureComesBackAsTheWriterWritesIt) {
  int loaded = 0;
  for (const fs::path& file : fixtures()) {
    zem_null_sink quiet;
    // zem_norm_reinitialise_noms is called before each parse, as in the next test, so each file
    // starts from the start of the names and its text does not depend on the files read before it.
    zem_norm_reinitialise_noms();
    zem_parse_result r = parse(file.string(), zem_parse_options::quiet(), quiet);
    if (!r.document) continue;
    ++loaded;
    const std::string written = zem_document_text(*r.document);
    EXPECT_EQ(through_json(*r.document), written) << file;
  }
  // Files that do not parse are skipped, but more than 100 must load, so the test cannot pass by
  // skipping everything.
  EXPECT_GT(loaded, 100);
}

TEST(DocumentJson, DefaultNamesAndDiametersAreThoseOfTheLoad) {
  zem_null_sink quiet;
  zem_norm_reinitialise_noms();
  zem_parse_result r = parse(std::string(SKELVO_SOURCE_DIR) + "/examples/line.zem", zem_parse_options::quiet(), quiet);
  ASSERT_TRUE(r.document);
  const zem_json j = zem_document_to_json(*r.document);
  // Reset again before rebuilding, so the document from JSON draws its default names from the same
  // start as the parse did. The whole JSON compared below then covers the names and the diameters.
  zem_norm_reinitialise_noms();
  zem_document_from_json_result back = zem_document_from_json(j);
  ASSERT_TRUE(back.document) << back.error;
  // Built again from the start of the names, the same names and sizes.
  EXPECT_EQ(zem_document_to_json(*back.document), j);
  EXPECT_GT(j["states"][1]["diameter"].get<double>(), 1.0);  // the run state, sized after "cycle"
}

// Texts that are not UTF-8 travel as their bytes; reals JSON cannot hold as
// numbers travel as words.
TEST(DocumentJson, BytesAndOddRealsAreKept) {
  // The hex objects carry bytes that are not UTF-8. The reals "-0", "inf", "-inf" and "nan" are
  // words, kind 7 is a number for a kind with no name, and "priority" is negative.
  zem_json j = zem_json::parse(R"({"module": "m", "model": 3,
    "actions": [{"hex": "e9e8"}, "plain"],
    "states": [{"name": {"hex": "41ff42"}, "kind": "final", "x": "-0", "y": "inf", "run": -1, "actions": [1, 0]},
               {"name": "", "x": 1.5, "y": "-inf"}],
    "transitions": [{"from": -1, "to": 0, "kind": 7, "points": [1, "nan", 3], "label_x": 1e300,
                     "label_y": -2.5, "priority": -3, "condition": {"hex": "61a0"}, "actions": [0, 0]}]})");
  zem_document_from_json_result r = zem_document_from_json(j);
  ASSERT_TRUE(r.document) << r.error;
  const zem_tpen_etat& s = r.document->etats()[0];
  // The literal is split in two because "\xffB" would be read as one hexadecimal escape swallowing
  // the B.
  EXPECT_EQ(s.nom_ref(), "A\xff" "B");
  // -0.0 == 0.0 holds, so only signbit shows that the minus sign was kept.
  EXPECT_TRUE(std::signbit(s.ma_posx()) && s.ma_posx() == 0.0);
  EXPECT_TRUE(std::isinf(s.ma_posy()));
  EXPECT_EQ(r.document->table_actions()[0], "\xe9\xe8");
  EXPECT_EQ(zem_kind_code(r.document->transitions()[0].mon_type_trans()), 7);
  const zem_json back = zem_document_to_json(*r.document);
  EXPECT_EQ(back["states"][0]["name"], j["states"][0]["name"]);
  EXPECT_EQ(back["states"][0]["x"], "-0");
  EXPECT_EQ(back["states"][0]["y"], "inf");
  EXPECT_EQ(back["states"][1]["y"], "-inf");
  // The points hold "nan" as a word. Comparing the JSON lists needs it to come back as that word,
  // since a NaN number never equals itself.
  EXPECT_EQ(back["transitions"][0]["points"], j["transitions"][0]["points"]);
  EXPECT_EQ(back["transitions"][0]["kind"], 7);
  EXPECT_EQ(back["transitions"][0]["condition"], j["transitions"][0]["condition"]);
  EXPECT_EQ(back["actions"], j["actions"]);
}

TEST(DocumentJson, RefusesWhatIsNotADocumentAndSaysWhere) {
  struct refused {
    const char* json;
    const char* where;
  };
  // Each error begins with the path from "document" through keys and list indexes to the bad
  // value. 4294967296 is one past the 32-bit unsigned range, -2147483649 is one below the 32-bit
  // signed range, and "1e3" is refused because only the special words stand for reals.
  const refused cases[] = {
      {R"([1, 2])", "document: an object is needed"},
      {R"({"modul": "x"})", "document: unknown key \"modul\""},
      {R"({"model": "3"})", "document.model: an integer is needed"},
      {R"({"model": 3.5})", "document.model: an integer is needed"},
      {R"({"model": 4294967296})", "document.model: out of the range"},
      {R"({"states": {}})", "document.states: a list is needed"},
      {R"({"states": [{"kind": "initial"}]})", "document.states[0].kind: a state kind is \"normal\" or \"final\""},
      {R"({"states": [{"kind": 3}]})", "document.states[0].kind"},
      {R"({"states": [{"x": null}]})", "document.states[0].x: a number is needed"},
      {R"({"states": [{"x": "1e3"}]})", "document.states[0].x: a number is needed"},
      {R"({"states": [{"name": {"hex": "4"}}]})", "document.states[0].name: \"hex\" needs an even"},
      {R"({"states": [{"name": {"hex": "zz"}}]})", "not a hexadecimal digit"},
      {R"({"states": [{"name": 5}]})", "document.states[0].name: a text is needed"},
      {R"({"states": [{"actions": [1, "2"]}]})", "document.states[0].actions[1]: an integer is needed"},
      {R"({"transitions": [{"kind": "abort"}]})", "document.transitions[0].kind: \"abort\" is not a transition kind"},
      {R"({"transitions": [{"from": -2147483649}]})", "document.transitions[0].from: out of the range"},
      {R"({"transitions": [{"extra": 1}]})", "document.transitions[0]: unknown key \"extra\""},
      {R"({"runs": [{"path": "lib", "inputs": [{"name": "a", "typ": "bool"}]}]})", "document.runs[0].inputs[0]: unknown key"},
      {R"({"encapsulation": 1})", "document.encapsulation: true or false"},
  };
  for (const refused& c : cases) {
    zem_document_from_json_result r = zem_document_from_json(zem_json::parse(c.json));
    EXPECT_FALSE(r.document) << c.json;
    EXPECT_NE(r.error.find(c.where), std::string::npos) << c.json << " -> " << r.error;
  }
}

TEST(DocumentJson, DeepNestingIsRefusedBeforeItIsRead) {
  zem_json v;
  std::string error;
  // 100000 nested lists must be refused with a message about depth, without being descended into.
  // A misspelt literal is "not JSON", and shallow nesting is still accepted.
  EXPECT_FALSE(zem_parse_json(std::string(100000, '[') + std::string(100000, ']'), v, error));
  EXPECT_NE(error.find("deeper"), std::string::npos);
  EXPECT_FALSE(zem_parse_json("{\"a\": tru}", v, error));
  EXPECT_NE(error.find("not JSON"), std::string::npos);
  EXPECT_TRUE(zem_parse_json(R"({"a": [[1]]})", v, error));
}

// Random documents, with every odd value the form allows, go to JSON and
// back unchanged.
TEST(DocumentJson, RandomDocumentsSurviveTheRoundTrip) {
  // The fixed seed makes every run build the same 200 documents, so a failing round number can be
  // replayed.
  std::mt19937 rng(20261214);
  // pick(n) gives 0 to n-1; for example pick(ns + 2) - 1 gives -1 to ns.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // One text in six is a hex object. The others include the empty text, UTF-8 é (c3 a9) and a tab.
  auto text = [&]() -> zem_json {
    static const char* texts[] = {"", "a", "emit motor", "x := f(a, b)", "\xc3\xa9t\xc3\xa9", "a\tb"};
    if (pick(6) == 0) {
      std::string hex;
      // c3 and ff bytes only: never valid UTF-8, so they stay bytes.
      for (int i = 0, n = 1 + pick(4); i < n; ++i) hex += pick(2) ? "c3" : "ff";
      return zem_json{{"hex", hex}};
    }
    return texts[pick(6)];
  };
  // Half the reals are words or edge values. The rest are fractions such as 7 / 3 from pick(1000)
  // / (1 + pick(4)).
  auto real = [&]() -> zem_json {
    switch (pick(8)) {
      case 0: return "-0";
      case 1: return "inf";
      case 2: return -12.25;
      case 3: return 1e17;
      default: return static_cast<double>(pick(1000)) / (1 + pick(4));
    }
  };
  for (int round = 0; round < 200; ++round) {
    zem_json d;
    d["module"] = "m" + std::to_string(round);
    // model ranges over -1 to 5, so a negative model must pass through unchanged.
    d["model"] = pick(7) - 1;
    d["encapsulation"] = pick(5) == 0;
    d["types"] = zem_json::array();
    for (const char* key : {"inputs", "sensors", "outputs", "locals", "variables"}) {
      d[key] = zem_json::array();
      for (int i = 0, n = pick(3); i < n; ++i) d[key].push_back({{"name", text()}, {"type", text()}});
    }
    d["runs"] = zem_json::array();
    for (int i = 0, n = pick(3); i < n; ++i)
      d["runs"].push_back({{"path", text()}, {"file", text()}, {"module", text()},
                           {"inputs", zem_json::array()}, {"sensors", zem_json::array({{{"name", "s"}, {"type", "bool"}}})},
                           {"outputs", zem_json::array()}});
    d["functions"] = zem_json::array({{{"result", text()}, {"name", text()}, {"arguments", zem_json::array({text(), text()})}}});
    d["constants"] = zem_json::array({{{"type", text()}, {"name", text()}, {"value", text()}}});
    d["actions"] = zem_json::array();
    for (int i = 0, n = pick(5); i < n; ++i) d["actions"].push_back(text());
    const int ns = pick(6);
    d["states"] = zem_json::array();
    for (int i = 0; i < ns; ++i)
      d["states"].push_back({{"name", text()}, {"kind", pick(2) ? "normal" : "final"}, {"x", real()}, {"y", real()},
                             {"run", pick(4) - 1}, {"renamings", text()}, {"actions", zem_json::array({pick(9) - 2})}});
    d["transitions"] = zem_json::array();
    static const char* kinds[] = {"weak", "strong", "suspension", "termination"};
    for (int i = 0, n = pick(8); i < n; ++i) {
      // A number only for the kinds the format does not name.
      zem_json kind = pick(5) == 0 ? zem_json(pick(2) ? 4 + pick(20) : -1 - pick(5)) : zem_json(kinds[pick(4)]);
      zem_json points = zem_json::array();
      for (int k = 0, m = pick(5); k < m; ++k) points.push_back(real());
      // from and to range over -1 to ns, so a transition may start at -1 or point one past the
      // last state, and it must still come back unchanged.
      d["transitions"].push_back({{"from", pick(ns + 2) - 1}, {"to", pick(ns + 2) - 1}, {"kind", kind}, {"points", points},
                                  {"label_x", real()}, {"label_y", real()}, {"priority", pick(5) - 2},
                                  {"condition", text()}, {"actions", zem_json::array({pick(4), pick(4)})}});
    }
    zem_document_from_json_result r = zem_document_from_json(d);
    ASSERT_TRUE(r.document) << r.error << "\n" << d.dump();
    EXPECT_TRUE(check_invariants(*r.document));
    zem_json back = zem_document_to_json(*r.document);
    // The writer adds diameter and default_name to each state, which the generated document lacks,
    // so they are erased before the comparison.
    for (zem_json& s : back["states"]) {
      s.erase("diameter");
      s.erase("default_name");
    }
    // ASSERT stops at the first round that differs, and its number is printed for replay.
    ASSERT_EQ(back, d) << "round " << round;
  }
}

}  // namespace
