// The automaton file writer and the one-line state dump of the expansion trace.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "model/zem_norm.h"
#include "model/zem_write.h"

namespace {

// Everything a loaded document is made of, turned into a document the way the
// loader does it.
struct DocContents {
  // The name stored in the document. The writer prints the name passed to put_zem instead.
  std::string module = "doc";
  // The model kind number. It picks the header keyword and decides whether transitions write their
  // Type.
  int modele = 0;
  liste_textes types;
  liste_variables inputs, sensors, outputs, locals, variables;
  liste_progs runs;
  liste_functions functions;
  liste_constants constants;
  liste_textes actions;
  liste_etats etats;
  liste_transitions transitions;

  // Each field is handed over by address to the constructor and the parse steps, in the same order
  // as the loader. The struct itself is only read, so one set of contents can build several
  // documents.
  std::unique_ptr<zem_tpen_fichier> build() const {
    auto doc = std::make_unique<zem_tpen_fichier>(&module, modele, &types, &inputs, &sensors,
                                                  &outputs, &locals, &variables, &runs, &functions,
                                                  &constants, &actions);
    doc->parse_etats(&etats);
    doc->parse_transitions(&transitions);
    doc->raj_pre_post_transitions();
    return doc;
  }
};

zem_tpen_etat etat(int kind, const std::string& name, double x, double y, int run = -1,
                   const std::string& renamings = "", const liste_ident& actions = {}) {
  // The run number and the renaming text are wrapped in a zem_run_instance, which the state
  // constructor also takes by address.
  const zem_run_instance instance(run, renamings);
  // All values pass through the pointer-taking constructor, so these states are built the same way
  // as states read from a file.
  return zem_tpen_etat(kind, &name, &x, &y, &instance, &actions);
}

zem_tpen_transition transition(int from, int to, int kind, const liste_reels& points, double x,
                               double y, int priority, const std::string& condition,
                               const liste_ident& actions) {
  // All values are passed by address, the same as in etat above.
  return zem_tpen_transition(from, to, kind, &points, &x, &y, priority, &condition, &actions);
}

std::string written(zem_tpen_fichier& doc, const std::string& module) {
  std::ostringstream out;
  // The module name given here is the one written on the Name line, whatever the document holds.
  doc.put_zem(out, module);
  return out.str();
}

std::string state_entry(const zem_tpen_etat& state) {
  // A state's put_zem needs a document. One empty document is built on first use and shared by
  // every call.
  static const std::unique_ptr<zem_tpen_fichier> empty = DocContents{}.build();
  std::ostringstream out;
  state.put_zem(out, *empty);
  return out.str();
}

std::string transition_entry(const zem_tpen_transition& t, int modele) {
  std::ostringstream out;
  // The model kind is passed because only some kinds write the Type field of a transition.
  t.put_zem(out, modele);
  return out.str();
}

std::string dump(const zem_tpen_etat& state) {
  std::ostringstream out;
  // operator<< gives the trace form, which is not the file form that put_zem writes.
  out << state;
  return out.str();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The file is read in binary mode, so the comparison sees the exact bytes written.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string temp_path(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The test's own name goes into the path, so files from different tests never share a name.
  return ::testing::TempDir() + "skelvo_write_" + info->name() + "_" + name;
}

// The document of the reference example: a run state, a final state and one
// transition between them.
DocContents example_spec() {
  DocContents contents;
  // The Name line shows m_expand, the name given to put_zem, not this one.
  contents.module = "net";
  contents.inputs = {{"bool", "a"}, {"bool", "b"}};
  contents.outputs = {{"bool", "o"}};
  contents.runs = {zem_declaration_progs("lib", "sub", "sub", liste_variables{{"bool", "x"}},
                                     liste_variables{}, liste_variables{{"bool", "y"}})};
  contents.functions = {zem_declaration_functions("bool", "f", liste_textes{"int", "int"})};
  contents.constants = {zem_declaration_constants("int", "k", "3")};
  contents.actions = {"o"};
  contents.etats = {etat(1, "idle", 120, 45.5, 0), etat(2, "done", 300, 45.5, -1, "", {0})};
  // Transition 0 → 1 has one bend point (150, 45.5), its condition at (210, 30), priority 0,
  // condition "a" and action 0.
  contents.transitions = {transition(0, 1, 1, {150, 45.5}, 210, 30, 0, "a", {0})};
  return contents;
}

// Model kind 0 gives "basic_model:". State kinds 1 and 2 give the NS and FS prefixes. Entries in a
// section are joined by ",\n", the last one ends with "\n", and each section ends with ";".
const char* const kExampleText =
    "Name: m_expand : basic_model:;\n"
    "\n"
    "Type:\n"
    ";\n"
    "\n"
    "Input:\n"
    "a: bool,\n"
    "b: bool\n"
    ";\n"
    "\n"
    "Sensor:\n"
    ";\n"
    "\n"
    "Output:\n"
    "o: bool\n"
    ";\n"
    "\n"
    "Local:\n"
    ";\n"
    "\n"
    "Variable:\n"
    ";\n"
    "\n"
    "Run:\n"
    "\"lib\": sub: sub: \n"
    "Input:\n"
    "x: bool;\n"
    "Sensor:\n"
    ";\n"
    "Output:\n"
    "y: bool;\n"
    "\n"
    ";\n"
    "\n"
    "Function:\n"
    "bool f(int,int)\n"
    ";\n"
    "\n"
    "Constant:\n"
    "int k \"3\"\n"
    ";\n"
    "\n"
    "Action:\n"
    "\"o\"\n"
    ";\n"
    "\n"
    "Star:\n"
    "NS: \"idle\" 120 45.5 : 0 :  ,\n"
    "FS: \"done\" 300 45.5 : -1 : 0  \n"
    ";\n"
    "\n"
    "Transition:\n"
    "From: 0 To: 1 By: 150,45.5 : 210 30 0 \"a\" / 0\n"
    ";\n";

// The text of a document with the given header line, Star and Transition
// sections, and every other section empty.
std::string sparse_text(const std::string& header, const std::string& stars,
                        const std::string& transitions) {
  // Every section other than Star and Transition is written empty, as its keyword followed by a
  // line holding only ";".
  return header +
         "\n\nType:\n;\n\nInput:\n;\n\nSensor:\n;\n\nOutput:\n;\n\nLocal:\n;\n\n"
         "Variable:\n;\n\nRun:\n;\n\nFunction:\n;\n\nConstant:\n;\n\nAction:\n;\n\n"
         "Star:\n" +
         stars + ";\n\nTransition:\n" + transitions + ";\n";
}

TEST(WriteDocument, ReferenceExample) {
  const auto doc = example_spec().build();
  // The writer's output must match the reference text character for character.
  EXPECT_EQ(written(*doc, "m_expand"), kExampleText);
}

TEST(WriteDocument, EmptyDocument) {
  DocContents contents;
  contents.module = "own_name";  // the name given to put_zem is the one written
  const auto doc = contents.build();
  // Even with no entries, all eleven sections are written, each empty.
  EXPECT_EQ(written(*doc, "M"), sparse_text("Name: M : basic_model:;", "", ""));
}

TEST(WriteDocument, EverySectionWithSeveralEntries) {
  DocContents contents;
  // Model kind 1 is written as par_automata_model: in the header.
  contents.modele = 1;
  contents.types = {"int", "bool"};
  contents.inputs = {{"bool", "a"}};
  contents.sensors = {{"int", "s1"}, {"int", "s2"}};
  // An output with an empty type is written as "o: ", with nothing after the colon.
  contents.outputs = {{"", "o"}};
  contents.locals = {{"bool", "l"}};
  contents.variables = {{"int", "v"}};
  // The first run has sensors, which are never written; the second has no inputs.
  contents.runs = {
      zem_declaration_progs("lib/x", "fx", "mx", liste_variables{{"bool", "a"}, {"int", "b"}},
                            liste_variables{{"bool", "s"}}, liste_variables{}),
      zem_declaration_progs("", "fy", "my", liste_variables{}, liste_variables{},
                            liste_variables{{"bool", "o"}})};
  contents.functions = {zem_declaration_functions("int", "now", liste_textes{}),
                    zem_declaration_functions("bool", "f", liste_textes{"int", "int", "bool"})};
  // A constant with an empty name leaves two spaces between its type and its value.
  contents.constants = {zem_declaration_constants("int", "k", "3"),
                    zem_declaration_constants("float", "", "1.5")};
  // The action "x := \"1\"" is wrapped in quotes with its own quotes left as they are.
  contents.actions = {"o", "x := \"1\""};
  contents.etats = {etat(1, "s", 10, 20)};
  const auto doc = contents.build();

  // Runs are joined by ",\n" just like other entries. A run's declared sensors do not appear, and
  // its Sensor list is written as ";".
  EXPECT_EQ(written(*doc, "all"),
            "Name: all : par_automata_model:;\n"
            "\n"
            "Type:\n"
            "int,\n"
            "bool\n"
            ";\n"
            "\n"
            "Input:\n"
            "a: bool\n"
            ";\n"
            "\n"
            "Sensor:\n"
            "s1: int,\n"
            "s2: int\n"
            ";\n"
            "\n"
            "Output:\n"
            "o: \n"
            ";\n"
            "\n"
            "Local:\n"
            "l: bool\n"
            ";\n"
            "\n"
            "Variable:\n"
            "v: int\n"
            ";\n"
            "\n"
            "Run:\n"
            "\"lib/x\": fx: mx: \n"
            "Input:\n"
            "a: bool,\n"
            "b: int;\n"
            "Sensor:\n"
            ";\n"
            "Output:\n"
            ";\n"
            ",\n"
            "\"\": fy: my: \n"
            "Input:\n"
            ";\n"
            "Sensor:\n"
            ";\n"
            "Output:\n"
            "o: bool;\n"
            "\n"
            ";\n"
            "\n"
            "Function:\n"
            "int now(),\n"
            "bool f(int,int,bool)\n"
            ";\n"
            "\n"
            "Constant:\n"
            "int k \"3\",\n"
            "float  \"1.5\"\n"
            ";\n"
            "\n"
            "Action:\n"
            "\"o\",\n"
            "\"x := \"1\"\"\n"
            ";\n"
            "\n"
            "Star:\n"
            "NS: \"s\" 10 20 : -1 :  \n"
            ";\n"
            "\n"
            "Transition:\n"
            ";\n");
}

struct ModeleCase {
  // The model kind given to the document.
  int modele;
  // The text expected after "Name: m_expand : " and before the ";".
  const char* header_name;
  // Whether each transition line carries "Type: <kind>".
  bool writes_kind;
};

// Lets gtest name each parameter by its model kind instead of printing raw bytes.
void PrintTo(const ModeleCase& c, std::ostream* os) { *os << "model kind " << c.modele; }

class WriteModele : public ::testing::TestWithParam<ModeleCase> {};

// Kinds without a keyword are written as the number that reads back as the
// same kind; only kinds 2 and 3 write the kind of each transition.
TEST_P(WriteModele, HeaderAndTransitionKinds) {
  // Both transitions are written with each model kind. The first starts from -1 and has an empty
  // condition; the second has priority 1 and condition "go".
  const ModeleCase& c = GetParam();
  DocContents contents;
  contents.modele = c.modele;
  contents.etats = {etat(1, "a", 1, 2), etat(1, "b", 3, 4)};
  contents.transitions = {transition(-1, 0, 1, {}, 0, 0, 0, "", {}),
                      transition(0, 1, 2, {}, 5, 6, 1, "go", {})};
  const auto doc = contents.build();

  const std::string stars = "NS: \"a\" 1 2 : -1 :  ,\nNS: \"b\" 3 4 : -1 :  \n";
  // With kinds 2 and 3, "Type:" comes just before "By:". Neither transition has bend points, so
  // "By:" is followed directly by ":".
  const std::string transitions = c.writes_kind ? "From: -1 To: 0 Type: 1 By: : 0 0 0 \"\" / ,\n"
                                                  "From: 0 To: 1 Type: 2 By: : 5 6 1 \"go\" / \n"
                                                : "From: -1 To: 0 By: : 0 0 0 \"\" / ,\n"
                                                  "From: 0 To: 1 By: : 5 6 1 \"go\" / \n";
  EXPECT_EQ(
      written(*doc, "m_expand"),
      sparse_text(std::string("Name: m_expand : ") + c.header_name + ";", stars, transitions));
}

// Kinds 0 to 3 get keywords. Kinds above 3 are written one lower, so 4 gives "3", 5 gives "4" and
// INT_MAX gives 2147483646. Negative kinds are written unchanged, so -1 gives "-1" and INT_MIN
// gives -2147483648.
INSTANTIATE_TEST_SUITE_P(Kinds, WriteModele,
                         ::testing::Values(ModeleCase{0, "basic_model:", false},
                                           ModeleCase{1, "par_automata_model:", false},
                                           ModeleCase{2, "marvo_model:", true},
                                           ModeleCase{3, "synccharts_model:", true},
                                           ModeleCase{-1, "-1", false}, ModeleCase{4, "3", false},
                                           ModeleCase{5, "4", false},
                                           ModeleCase{INT_MIN, "-2147483648", false},
                                           ModeleCase{INT_MAX, "2147483646", false}));

struct StateCase {
  zem_tpen_etat state;
  std::string expected;
};

TEST(WriteState, Entries) {
  // The renaming text is written in quotes after the run number unless the run is -1. Run -5 with
  // "p" still writes it. The actions follow the second colon, and the entry ends with two spaces.
  const StateCase cases[] = {
      {etat(1, "idle", 120, 45.5, 0), "NS: \"idle\" 120 45.5 : 0 :  "},
      {etat(1, "idle", 120, 45.5, 0, "a=b"), "NS: \"idle\" 120 45.5 : 0 \"a=b\" :  "},
      // Without a run the renaming text is never written.
      {etat(1, "idle", 120, 45.5, -1, "a=b"), "NS: \"idle\" 120 45.5 : -1 :  "},
      {etat(1, "w", 1, 2, 7, "p", {3, 7}), "NS: \"w\" 1 2 : 7 \"p\" : 3 7  "},
      {etat(1, "w", 1, 2, -5, "p", {0}), "NS: \"w\" 1 2 : -5 \"p\" : 0  "},
      {etat(2, "", 0, 0, -1, "", {2, 2}), "FS: \"\" 0 0 : -1 : 2 2  "},
      // A kind without a prefix, and a name with a quote, are written as they are.
      {etat(0, "a\"b", -1.5, 2, -1), ": \"a\"b\" -1.5 2 : -1 :  "},
      {etat(3, "s", 1, 2, INT_MIN, "", {INT_MAX}), ": \"s\" 1 2 : -2147483648 : 2147483647  "},
  };
  // Each entry is written on its own, without the ",\n" or "\n" that separates it inside a
  // document.
  for (const StateCase& c : cases) EXPECT_EQ(state_entry(c.state), c.expected);
}

TEST(WriteState, UsesTheNameNotTheDefaultName) {
  // Setting an empty name leaves un_nom with a default value that is not empty, yet the writer
  // prints the name set, giving "".
  zem_tpen_etat state = etat(1, "n", 0, 0);
  state.replace_nom("");
  ASSERT_FALSE(state.un_nom().empty());
  EXPECT_EQ(state_entry(state), "NS: \"\" 0 0 : -1 :  ");
}

struct TransitionCase {
  zem_tpen_transition t;
  int modele;
  std::string expected;
};

// Only model kinds 2 and 3 write "Type:"; kinds 0, 1 and 4 leave it out. Bend points are written
// as x,y pairs separated by spaces, and the actions follow the "/".
TEST(WriteTransition, Entries) {
  const TransitionCase cases[] = {
      {transition(0, 1, 1, {150, 45.5}, 210, 30, 0, "a", {0}), 0,
       "From: 0 To: 1 By: 150,45.5 : 210 30 0 \"a\" / 0"},
      {transition(-1, 0, 1, {}, 0, 0, -1, "", {}), 0, "From: -1 To: 0 By: : 0 0 -1 \"\" / "},
      // A quote in the condition is written unchanged.
      {transition(1, 2, 3, {1, 2, 3.5, -4}, 0.5, 0.25, 10, "a and \"b\"", {2, 0, 5}), 2,
       "From: 1 To: 2 Type: 3 By: 1,2 3.5,-4 : 0.5 0.25 10 \"a and \"b\"\" / 2 0 5"},
      {transition(1, 2, 0, {}, 1, 1, 0, "c", {}), 3, "From: 1 To: 2 Type: 0 By: : 1 1 0 \"c\" / "},
      {transition(1, 2, 2, {}, 1, 1, 0, "c", {}), 1, "From: 1 To: 2 By: : 1 1 0 \"c\" / "},
      {transition(1, 2, 2, {}, 1, 1, 0, "c", {}), 4, "From: 1 To: 2 By: : 1 1 0 \"c\" / "},
      // An unpaired last value is not a point.
      {transition(0, 0, 1, {1, 2, 3}, 0, 0, 0, "", {}), 0, "From: 0 To: 0 By: 1,2 : 0 0 0 \"\" / "},
  };
  for (const TransitionCase& c : cases) EXPECT_EQ(transition_entry(c.t, c.modele), c.expected);
}

struct RealCase {
  double value;
  std::string text;
};

// Reals are written with six significant digits and never with an exponent,
// which the reader does not accept.
TEST(WriteReals, SixSignificantDigitsWithoutExponent) {
  // Six significant digits: 1234567 becomes 1234570, and 999999.5 rounds to 1000000. Large values
  // are written out in full, with zeros in place of digits beyond the sixth, as the max double
  // shows. Small values get leading zeros instead of an exponent, so 2.5e-7 becomes -0.00000025
  // for the negative value.
  const RealCase cases[] = {
      {120.0, "120"},
      {45.25, "45.25"},
      {1.0 / 3.0, "0.333333"},
      {-2.5, "-2.5"},
      {0.5, "0.5"},
      {0.0, "0"},
      {-0.0, "-0"},
      {123456, "123456"},
      {999999, "999999"},
      {999999.5, "1000000"},
      {1e6, "1000000"},
      {1234567, "1234570"},
      {-1234567, "-1234570"},
      {1e20, "100000000000000000000"},
      {2147483647, "2147480000"},
      {-2147490000, "-2147490000"},
      {0.0001, "0.0001"},
      {0.00012345678, "0.000123457"},
      {0.0000999999996, "0.0001"},
      {0.0000123456, "0.0000123456"},
      {0.00001, "0.00001"},
      {-2.5e-7, "-0.00000025"},
      {std::numeric_limits<double>::max(), "179769" + std::string(303, '0')},
      {-std::numeric_limits<double>::denorm_min(), "-0." + std::string(323, '0') + "494066"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  // Each value is checked in both the x and the y position of a state.
  for (const RealCase& c : cases) {
    EXPECT_EQ(state_entry(etat(1, "r", c.value, 7)), "NS: \"r\" " + c.text + " 7 : -1 :  ")
        << "value " << c.value;
    EXPECT_EQ(state_entry(etat(1, "r", 7, c.value)), "NS: \"r\" 7 " + c.text + " : -1 :  ")
        << "value " << c.value;
  }
}

TEST(WriteReals, TransitionPointsAndConditionPositions) {
  // Bend points and the condition position follow the same real format: 2e6 gives 2000000 and 1e20
  // gives twenty-one digits.
  EXPECT_EQ(transition_entry(
                transition(0, 1, 1, {1234567, 0.0000123456, 1, 2e6}, 1e20, -2.5e-7, 0, "", {}), 0),
            "From: 0 To: 1 By: 1234570,0.0000123456 1,2000000 : "
            "100000000000000000000 -0.00000025 0 \"\" / ");
}

TEST(WriteFile, WritesTheSameTextAsTheStream) {
  const std::string path = temp_path("out.zem");
  {
    std::ofstream old(path);
    // The old file is far longer than the new text, so any bytes left behind would show in the
    // comparison.
    old << std::string(100000, 'x');  // a longer old file is truncated
  }
  const auto doc = example_spec().build();
  // put_zem with a path returns whether the write succeeded.
  ASSERT_TRUE(doc->put_zem(path, "m_expand"));
  EXPECT_EQ(read_file(path), kExampleText);
  std::remove(path.c_str());
}

TEST(WriteFile, KindsWithoutKeywordAreStillWritten) {
  const std::string path = temp_path("neg.zem");
  DocContents contents;
  contents.modele = -1;
  const auto doc = contents.build();
  ASSERT_TRUE(doc->put_zem(path, "m_expand"));
  // A model kind without a keyword is also written as a number when writing to a file.
  EXPECT_EQ(read_file(path), sparse_text("Name: m_expand : -1;", "", ""));
  std::remove(path.c_str());
}

TEST(WriteFile, LargeDocumentIsWrittenWhole) {
  DocContents contents;
  // 20000 states joined by 19999 transitions make the output much larger than a small write
  // buffer, so the whole text must reach the file.
  for (int i = 0; i < 20000; ++i) contents.etats.push_back(etat(1, "s", i, 0.5));
  for (int i = 0; i + 1 < 20000; ++i)
    contents.transitions.push_back(transition(i, i + 1, 1, {}, 0, 0, 0, "", {}));
  const auto doc = contents.build();
  const std::string path = temp_path("large.zem");
  ASSERT_TRUE(doc->put_zem(path, "big"));
  // The file must match the stream form of the same document byte for byte.
  EXPECT_EQ(read_file(path), written(*doc, "big"));
  std::remove(path.c_str());
}

TEST(WriteFile, FullDiskIsAFailure) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const auto doc = example_spec().build();
  // On Linux, writes to /dev/full fail with "no space left", so put_zem must return false instead
  // of true.
  EXPECT_FALSE(doc->put_zem("/dev/full", "m_expand"));
}

TEST(WriteFile, MissingDirectoryIsAFailure) {
  const std::string path = temp_path("no_such_dir") + "/out.zem";
  const auto doc = example_spec().build();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The directory does not exist, so the file cannot be opened.
  EXPECT_FALSE(doc->put_zem(path, "m_expand"));
  // The caller reports the failure; the writer itself prints nothing.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // A failed open must leave no file behind.
  EXPECT_FALSE(std::filesystem::exists(path));
}

// ---------------------------------------------------------------------------
// State dump

zem_tpen_etat dump_state(int kind, const std::string& name, const liste_ident& actions = {}) {
  // A diameter of 30 and pre-transitions 3 and 5 are set, so those fields show in the dump.
  zem_tpen_etat state = etat(kind, name, 120, 45.5, -1, "", actions);
  state.modif_diametre(30);
  state.add_pre_transition(3);
  state.add_pre_transition(5);
  return state;
}

TEST(StateDump, Examples) {
  // Each transition list starts with a comma, so "(,3,5)" lists 3 and 5 and "()" is empty. Kind 1
  // prints as NS with no colon, and the name has no quotes.
  EXPECT_EQ(dump(dump_state(1, "A")),
            "NS A 120 45.5 30 pre trans: (,3,5) post trans: () ident run: -1 renommage: ");
  // The action table line is added only when the state has actions, with each one written as ":
  // <id>".
  EXPECT_EQ(dump(dump_state(1, "A", {0, 2})),
            "NS A 120 45.5 30 pre trans: (,3,5) post trans: () ident run: -1 renommage: "
            "table des actions:\n: 0: 2");
  EXPECT_EQ(dump(dump_state(2, "")),
            "FS  120 45.5 30 pre trans: (,3,5) post trans: () ident run: -1 renommage: ");

  // Kind 0 has no prefix, so the dump starts with a space. The diameter was never set here and is
  // printed as 1.
  zem_tpen_etat run_state = etat(0, "R", 1234567, 0.0000123456, 2, "p=q");
  run_state.add_post_transition(1);
  run_state.add_post_transition(0);
  // The dump keeps the stream's own general form, exponent included.
  EXPECT_EQ(dump(run_state),
            " R 1.23457e+06 1.23456e-05 1 pre trans: () post trans: (,1,0) ident run: 2 "
            "renommage: p=q");
}

TEST(StateDump, FollowsAndKeepsTheStreamSettings) {
  std::ostringstream out;
  out.precision(3);
  // With precision 3, one third prints as 0.333 and two thirds as 0.667.
  out << "[" << etat(1, "t", 1.0 / 3.0, 2.0 / 3.0) << "]";
  EXPECT_EQ(out.str(),
            "[NS t 0.333 0.667 1 pre trans: () post trans: () ident run: -1 renommage: ]");
  // The dump must leave the precision and flags of the caller's stream as they were before.
  EXPECT_EQ(out.precision(), 3);
  EXPECT_EQ(out.flags(), std::ostringstream().flags());
}

}  // namespace

// What a reading of the writer's text may change, and nothing more: a
// negative zero standing alone, and a whole number beyond the integers.
TEST(WrittenAlike, LetsThroughOnlyWhatTheFormatItselfChanges) {
  struct Case {
    // The text the writer produced.
    const char* text;
    // The text written again after reading it back.
    const char* again;
    // Whether the two count as the same output.
    bool alike;
  };
  // "-0" on its own matches "0", but not inside a name, a fraction or a number with more digits. A
  // whole number at or above 2147483648 matches 2147483647. 2147483647 against 2147483646 does not
  // match, and neither does a fraction that rounds to the other number.
  const Case cases[] = {
      {"NS: \"A\" 100 100 : -1 :  ,\n", "NS: \"A\" 100 100 : -1 :  ,\n", true},
      {"NS: \"A\" -0 100 : -1 :  ,\n", "NS: \"A\" 0 100 : -1 :  ,\n", true},
      {"NS: \"A\" 100 -0\n", "NS: \"A\" 100 0\n", true},
      {"1 -0,2\n", "1 0,2\n", true},
      {"-0", "0", true},
      // Not a negative zero: a fraction, a name, a larger number.
      {"NS: \"A\" -0.5 100\n", "NS: \"A\" 0.5 100\n", false},
      {"NS: \"x-0\" 1 1\n", "NS: \"x0\" 1 1\n", false},
      {"NS: \"A\" -05 100\n", "NS: \"A\" 5 100\n", false},
      // A whole number beyond the integers is clipped; one within them is not.
      {"T: 0 1 99999999999 :\n", "T: 0 1 2147483647 :\n", true},
      {"T: 0 1 2147483648 :\n", "T: 0 1 2147483647 :\n", true},
      {"T: 0 1 2147483647 :\n", "T: 0 1 2147483646 :\n", false},
      {"X 1.99999999999 1\n", "X 2 1\n", false},
      {"NS: \"say \"hi\"\" 1 1\n", "NS: \"say \" 1 1\n", false},
  };
  // The text that was read and the text written again are printed, so a failing case can be found.
  for (const Case& c : cases) EXPECT_EQ(zem_written_alike(c.text, c.again), c.alike) << c.text << "| " << c.again;
}
