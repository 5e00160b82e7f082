// The flattening as a library: the same bytes as the tool, errors that come
// back instead of ending the process, and where each element came from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "flatten/flatten.h"
#include "reader/parse.h"
#include "reader/zem_hierarchy.h"
#include "tests/support/zem_run.h"
#include "util/json.h"
#include "util/zem_writer.h"

namespace fs = std::filesystem;

namespace {

// Serializes a document as .zem text under the given name, so the library's result can be compared
// byte for byte with the file the tool writes.
std::string text_of(zem_tpen_fichier& doc, const std::string& name) {
  std::ostringstream out;
  doc.put_zem(out, name);
  return out.str();
}

// Progress lines apart from the rest, as skelvo prints them.
struct streams : zem_diagnostic_sink {
  std::string out, err;
  void report(const zem_diagnostic& d) override {
    (d.severity == zem_severity::progress ? out : err) += d.message + "\n";
  }
};

struct tool_run {
  int status;
  std::string out, err, result, trace;
};

// Runs the tool binary through the shell inside dir, capturing both streams in files. It then
// reads back <base>_expand.zem as the result and <base>.log as the trace. The status is the exit
// code, or -1 when the process did not exit normally.
tool_run run_skelvo(const fs::path& dir, const std::string& args, const std::string& base) {
  const std::string cmd = "cd '" + dir.string() + "' && '" SKELVO_BINARY "' " + args +
                          " >out.txt 2>err.txt";
  const int raw = std::system(cmd.c_str());
  tool_run r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, zem_fixture::slurp(dir / "out.txt"),
             zem_fixture::slurp(dir / "err.txt"), zem_fixture::slurp(dir / (base + "_expand.zem")),
             zem_fixture::slurp(dir / (base + ".log"))};
  return r;
}

// The library, called as skelvo calls it, in `dir`.
struct library_run {
  zem_flatten_status status;
  streams said;
  std::string result, trace;
  zem_provenance provenance;
  zem_diagnostic error;
};

// Changes into dir so that relative file names resolve there, as they do when the tool runs. Every
// return path restores the previous working directory. A parse failure returns not_loaded without
// flattening.
library_run run_library(const fs::path& dir, const std::string& base, zem_flatten_mode mode) {
  library_run r;
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  zem_parse_result loaded = parse(base + ".zem", zem_parse_options{}, r.said);
  if (!loaded.document) {
    fs::current_path(here);
    r.status = zem_flatten_status::not_loaded;
    return r;
  }
  zem_flatten_options options;
  options.mode = mode;
  options.announce_loads = true;
  options.trace_loads = true;
  std::ostringstream trace;
  {
    zem_writer writer(trace);
    options.trace = &writer;
    r.status = zem_flatten(*loaded.document, base + ".zem", options, r.said, &r.provenance, &r.error);
  }
  fs::current_path(here);
  r.trace = trace.str();
  // Flattening changes the parsed document in place; the result is read from it, under the name
  // the tool gives its output file.
  if (r.status == zem_flatten_status::done) r.result = text_of(*loaded.document, base + "_expand");
  return r;
}

// The source tree's root, supplied by the build, where the end-to-end cases are found.
const fs::path kSource = SKELVO_SOURCE_DIR;

}  // namespace

// Both examples, both modes, twice in one process: the tool's bytes every
// time (the trace less its two closing lines, which the tool adds).
TEST(Flatten, InProcessGivesTheToolsBytes) {
  // Two examples, line and press, each in the standard mode and in complete mode, which is the
  // tool's -full. The tool and the library each get their own fresh copy of the example.
  for (const char* base : {"line", "press"}) {
    for (zem_flatten_mode mode : {zem_flatten_mode::standard, zem_flatten_mode::complete}) {
      const bool full = mode == zem_flatten_mode::complete;
      const fs::path tool_dir = zem_fixture::fresh_dir("FlattenTool", base);
      const fs::path lib_dir = zem_fixture::fresh_dir("FlattenLib", base);
      zem_fixture::copy_example(tool_dir);
      zem_fixture::copy_example(lib_dir);
      const tool_run t = run_skelvo(tool_dir, std::string(base) + (full ? " -full" : ""), base);
      ASSERT_EQ(t.status, 0) << t.err;
      // Two rounds in one process show that a first call leaves nothing behind that changes a
      // second.
      for (int round = 0; round < 2; ++round) {
        library_run l = run_library(lib_dir, base, mode);
        ASSERT_EQ(l.status, zem_flatten_status::done) << l.said.err;
        EXPECT_EQ(l.result, t.result) << base << (full ? " -full" : "");
        // The tool's trace and report end from the last "generation of" onward. The library's
        // output plus that tail must equal the tool's exactly.
        const std::string closing = t.trace.substr(t.trace.rfind("generation of"));
        EXPECT_EQ(l.trace + closing, t.trace) << base;
        const std::string report = t.out.substr(t.out.rfind("generation of"));
        EXPECT_EQ(l.said.out + report, t.out) << base;
        EXPECT_EQ(l.said.err, t.err) << base;
      }
      fs::remove_all(tool_dir);
      fs::remove_all(lib_dir);
    }
  }
}

// What stops the tool comes back as a status and a message, and the same
// process goes on to flatten the example.
TEST(Flatten, ErrorsComeBackAndTheProcessGoesOn) {
  // Each case names a directory under tests/e2e/cases holding the input files in in/, the tool's
  // arguments in args and its standard error in expected/stderr.
  struct cas {
    const char* e2e_case;
    zem_flatten_status status;
    zem_diagnostic_code code;
  };
  const cas cases[] = {
      {"mend_cycle_self", zem_flatten_status::cannot_expand, zem_diagnostic_code::recursive_run},
      {"mend_cycle_indirect", zem_flatten_status::cannot_expand,
       zem_diagnostic_code::recursive_run},
      {"expand_two_initial_transitions", zem_flatten_status::cannot_expand,
       zem_diagnostic_code::expansion},
      {"mend_no_initial_state", zem_flatten_status::cannot_expand,
       zem_diagnostic_code::expansion},
  };
  for (const cas& c : cases) {
    const fs::path case_dir = kSource / "tests/e2e/cases" / c.e2e_case;
    const fs::path dir = zem_fixture::fresh_dir("FlattenErrors", c.e2e_case);
    fs::copy(case_dir / "in", dir, fs::copy_options::recursive);
    // The top file's base name is the first word of args, up to a space or newline: "line -full\n"
    // gives "line".
    const std::string base = zem_fixture::slurp(case_dir / "args").substr(
        0, zem_fixture::slurp(case_dir / "args").find_first_of(" \n"));
    library_run l = run_library(dir, base, zem_flatten_mode::standard);
    EXPECT_EQ(l.status, c.status) << c.e2e_case;
    EXPECT_EQ(l.error.code, c.code) << c.e2e_case;
    // The tool's own message, as its expected standard error ends.
    const std::string expected = zem_fixture::slurp(case_dir / "expected/stderr");
    // The library's error stream must match the tool's expected standard error exactly.
    EXPECT_EQ(l.said.err, expected) << c.e2e_case;
    // A failed flattening leaves the provenance empty.
    EXPECT_TRUE(l.provenance.states.empty());
    // For a recursive run, the error's detail must equal the one recursion chain that
    // load_hierarchy reports for the same file.
    if (c.code == zem_diagnostic_code::recursive_run) {
      // Named as the companion tools name it.
      const fs::path here = fs::current_path();
      fs::current_path(dir);
      const zem_hierarchy h = load_hierarchy(base + ".zem");
      fs::current_path(here);
      ASSERT_EQ(h.recursions.size(), 1u) << c.e2e_case;
      EXPECT_EQ(l.error.detail, h.recursions[0].chain) << c.e2e_case;
    }
    fs::remove_all(dir);

    // After each failure, a fresh complete flattening of line must still succeed in the same
    // process.
    const fs::path good = zem_fixture::fresh_dir("FlattenAfter", c.e2e_case);
    zem_fixture::copy_example(good);
    EXPECT_EQ(run_library(good, "line", zem_flatten_mode::complete).status,
              zem_flatten_status::done);
    fs::remove_all(good);
  }
}

// zem_flatten_file resolves the top file and its runs against options.directory without changing
// the working directory, and names its result press_expand.
TEST(Flatten, FileEntryPointLooksUpRunsInItsDirectory) {
  const fs::path dir = zem_fixture::fresh_dir("FlattenFile", "directory");
  zem_fixture::copy_example(dir);
  zem_diagnostic_list said;
  zem_flatten_options options;
  options.directory = dir.string();
  options.mode = zem_flatten_mode::complete;
  zem_flatten_result r = zem_flatten_file("press.zem", options, said);
  ASSERT_EQ(r.status, zem_flatten_status::done) << said.text();
  EXPECT_EQ(r.name, "press_expand");
  // No trace is left beside the files when none is asked for.
  EXPECT_FALSE(fs::exists(dir / "press.zem.log"));
  EXPECT_FALSE(fs::exists(dir / "lib/cycle.zem.log"));
  const tool_run t = run_skelvo(dir, "press -full", "press");
  // The library's complete result must equal the tool's press -full output.
  EXPECT_EQ(text_of(*r.document, r.name), t.result);

  // A top file that is not there.
  zem_diagnostic_list missing;
  // A missing top file gives not_loaded, no document, and a file_not_found error.
  zem_flatten_result none = zem_flatten_file("absent.zem", options, missing);
  EXPECT_EQ(none.status, zem_flatten_status::not_loaded);
  EXPECT_EQ(none.document, nullptr);
  EXPECT_EQ(none.error.code, zem_diagnostic_code::file_not_found);
  fs::remove_all(dir);
}

// The example's provenance, element by element.
TEST(Flatten, ProvenanceOfTheExample) {
  const fs::path dir = zem_fixture::fresh_dir("FlattenProvenance", "line");
  zem_fixture::copy_example(dir);
  zem_diagnostic_list said;
  zem_flatten_options options;
  options.directory = dir.string();
  zem_flatten_result r = zem_flatten_file("line.zem", options, said);
  ASSERT_EQ(r.status, zem_flatten_status::done) << said.text();
  const zem_provenance& p = r.provenance;
  ASSERT_EQ(p.states.size(), static_cast<std::size_t>(r.document->nbr_etats()));
  ASSERT_EQ(p.transitions.size(), static_cast<std::size_t>(r.document->nbr_transitions()));
  ASSERT_EQ(p.expansions.size(), 2u);
  EXPECT_EQ(p.expansions[1].file, "lib/cycle.zem");
  EXPECT_EQ(p.expansions[1].run_state_name, "Working");
  EXPECT_EQ(p.expansions[1].parent, 0);
  for (int s = 0; s < r.document->nbr_etats(); ++s) {
    const std::string name = r.document->etats()[s].un_nom();
    const std::vector<std::string> c = p.configuration(s);
    // A state from the top keeps its own name as its whole configuration. A sub-state X of the
    // cycle gives [Working, X] and appears in the flat document as cycle_ins1_X.
    if (p.states[s].from.expansion == 0) {
      EXPECT_EQ(c, std::vector<std::string>{name});
    } else {
      ASSERT_EQ(c.size(), 2u);
      EXPECT_EQ(c[0], "Working");
      EXPECT_EQ("cycle_ins1_" + c[1], name);
    }
  }
  // The copied transitions name theirs in lib/cycle.zem; those made for
  // the strong abort "stop" (transition 3 of line.zem) name it and the state
  // they leave; the one into the final state is bent by the termination
  // (transition 2).
  int copied = 0, strong = 0, entered = 0, bent = 0, guarded = 0;
  // An element ref is {expansion, index}, so {0, 3} is transition 3 and {0, 2} transition 2 of
  // line.zem.
  for (const zem_transition_origin& t : p.transitions) {
    if (t.how == zem_transition_how::file && t.from.expansion == 1) ++copied;
    if (t.how == zem_transition_how::strong_abort) {
      ++strong;
      EXPECT_EQ(t.by, (zem_element_ref{0, 3}));
      EXPECT_EQ(t.state.expansion, 1);
    }
    for (const zem_change& c : t.changes) {
      entered += c.kind == zem_change_kind::entry;
      if (c.kind == zem_change_kind::termination) {
        ++bent;
        EXPECT_EQ(c.by, (zem_element_ref{0, 2}));
      }
      if (c.kind == zem_change_kind::strong_guard) {
        ++guarded;
        EXPECT_EQ(c.by, (zem_element_ref{0, 3}));
      }
    }
  }
  EXPECT_GT(copied, 0);
  EXPECT_GT(strong, 0);
  EXPECT_GT(bent, 0);
  // There are as many strong guards as copied transitions.
  EXPECT_EQ(guarded, copied);
  EXPECT_EQ(entered, 1);  // Idle -start-> Working, now into the initial sub-state
  // The map is one line of JSON that reads back.
  const zem_json map = zem_json::parse(zem_provenance_json(p));
  EXPECT_EQ(map["states"].size(), p.states.size());
  EXPECT_EQ(map["expansions"][1]["run_state_name"], "Working");
  // ...into the same provenance.
  zem_provenance back;
  std::string error;
  ASSERT_TRUE(zem_provenance_from_json(zem_provenance_json(p), &back, &error)) << error;
  EXPECT_EQ(zem_provenance_json(back), zem_provenance_json(p));
  EXPECT_EQ(back.configuration(3), p.configuration(3));
  fs::remove_all(dir);
}

// A map beside a flattened file may have been edited by anyone: what does
// not hold together is refused with a reason, and what was there is kept.
TEST(Provenance, MapsThatDoNotHoldTogetherAreRefused) {
  // The good map has two expansions, the top and lib/c.zem run from state W. State 1 comes from
  // expansion 1, so its configuration is [W, F].
  const std::string head = R"({"format":"skelvo flattening map","version":1,"top":"t.zem","mode":"default",)";
  const std::string top = R"({"id":0,"file":"t.zem","module":"t"})";
  const std::string good = head + R"("expansions":[)" + top +
                           R"(,{"id":1,"file":"lib/c.zem","module":"c","parent":0,"run_state":[0,1],)"
                           R"("run_state_name":"W","number":1}],"states":[{"from":[0,0],"name":"I"},)"
                           R"({"from":[1,0],"name":"F"}],"transitions":[{"how":"file","from":[1,0],)"
                           R"("changes":[["strong guard",[0,3]]]}]})";
  zem_provenance p;
  std::string error;
  ASSERT_TRUE(zem_provenance_from_json(good, &p, &error)) << error;
  EXPECT_EQ(p.configuration(1), (std::vector<std::string>{"W", "F"}));
  EXPECT_EQ(p.transitions[0].changes[0].kind, zem_change_kind::strong_guard);

  struct hostile {
    std::string text, reason;
  };
  // Wraps one region object 80 times, giving 81 nested levels inside a state's regions, deeper
  // than the reader accepts.
  const std::string deep = [] {
    std::string r = R"({"region":[0,0],"from":[0,0],"name":"x","done":false})";
    for (int i = 0; i < 80; ++i)
      r = R"({"region":[0,0],"from":[0,0],"name":"x","done":false,"regions":[)" + r + "]}";
    return r;
  }();
  // Each text must be refused with a reason containing the given words. Among them are an
  // expansion that is its own parent, a state naming expansion 5 of a one-expansion map, a
  // negative index of -7, and a number, 99999999999, beyond the 32-bit int range.
  const std::vector<hostile> cases = {
      {"", "not JSON"},
      {"[1,2]", "not a JSON object"},
      {R"({"format":"something else","version":1})", "not a flattening map"},
      {R"({"format":"skelvo flattening map","version":2})", "another version"},
      {head + R"("expansions":[],"states":[],"transitions":[]})", "\"expansions\" is empty"},
      // An expansion that is its own parent would make every walk up the chain endless.
      {head + R"("expansions":[)" + top +
           R"(,{"id":1,"file":"f","module":"m","parent":1,"run_state":[0,0],"run_state_name":"S","number":1}],)"
           R"("states":[],"transitions":[]})",
       "not an expansion made before it"},
      {head + R"("expansions":[)" + top + R"(],"states":[{"from":[5,0],"name":"I"}],"transitions":[]})",
       "names an expansion that the map lacks"},
      {head + R"("expansions":[)" + top + R"(],"states":[{"from":[0,-7],"name":"I"}],"transitions":[]})",
       "index out of range"},
      {head + R"("expansions":[)" + top + R"(],"states":[{"from":[0,0],"name":"I","regions":[)" + deep +
           R"(]}],"transitions":[]})",
       "nest too deep"},
      {head + R"("expansions":[)" + top + R"(],"states":[],"transitions":[{"how":"sideways"}]})",
       "\"how\" is not one the map writes"},
      {head + R"("expansions":[{"id":0,"file":"t.zem","module":"t"},)"
              R"({"id":1,"file":"f","module":"m","parent":0,"run_state":[0,0],"run_state_name":"S",)"
              R"("number":99999999999}],"states":[],"transitions":[]})",
       "too large"},
  };
  // Each refusal starts from a copy of the good provenance, and comparing the written JSON shows
  // that a refused map leaves it unchanged.
  for (const hostile& c : cases) {
    zem_provenance kept = p;
    std::string why;
    EXPECT_FALSE(zem_provenance_from_json(c.text, &kept, &why)) << c.text;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why << "\n" << c.text;
    EXPECT_EQ(zem_provenance_json(kept), zem_provenance_json(p)) << c.text;
  }
}
