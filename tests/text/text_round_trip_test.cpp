// The text form and the .zem format, converted both ways, exactly.
//
// For every automaton that loads (every fixture of the tests, the examples,
// generated hierarchies):
//   - its canonical text reads back into the same document, to the last bit
//     of every real, and so writes the same .zem bytes as the document
//     itself; a writer-produced file that reads back into itself (the
//     format's own round trip) comes back byte for byte;
//   - the canonical text of that document is the same text again;
//   - the .zem file written from the text gives back a canonical text that
//     is stable from then on, and the same one unless the document held
//     what a .zem file does not keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/reader/reader_support.h"
#include "tests/support/zem_run.h"
#include "tests/text/text_support.h"
#include "text/text_reader.h"
#include "text/text_writer.h"

namespace fs = std::filesystem;

namespace {

struct figures {
  int loaded = 0;
  int zem_fixed_points = 0;   // files that write back as themselves
  int texts_through_zem = 0;  // canonical texts that survive a .zem file
};

std::unique_ptr<zem_tpen_fichier> read_text(const std::string& text, const std::string& where) {
  text_read_result r = text_read(text);
  EXPECT_TRUE(r.ok()) << where << "\n"
                      << text_format_diagnostics(where, text, r.diagnostics) << text;
  if (!r.ok() || r.automata.size() != 1) return nullptr;
  EXPECT_TRUE(r.automata[0].given.complete()) << where;
  return std::move(r.automata[0].doc);
}

std::unique_ptr<zem_tpen_fichier> read_zem(const std::string& bytes) {
  resultat_analyse r = analyse_texte(bytes);
  return r.code == 0 ? std::move(r.document) : nullptr;
}

// One automaton file through every conversion.
void check_file(const fs::path& path, figures& f) {
  const std::string bytes = lit_fichier(path.string());
  std::unique_ptr<zem_tpen_fichier> d1 = read_zem(bytes);
  if (!d1) return;  // the bad inputs have tests of their own
  ++f.loaded;
  const std::string where = path.string();
  const std::string z1 = text_zem_bytes(*d1);
  if (z1 == bytes) ++f.zem_fixed_points;

  const std::string t1 = text_write(*d1);
  std::unique_ptr<zem_tpen_fichier> d2 = read_text(t1, where);
  ASSERT_TRUE(d2) << where;
  EXPECT_EQ(text_exact_dump(*d2), text_exact_dump(*d1)) << where << "\n" << t1;
  const std::string z2 = text_zem_bytes(*d2);
  EXPECT_EQ(z2, z1) << where;
  EXPECT_EQ(text_write(*d2), t1) << where;

  // Text -> .zem -> text.
  std::unique_ptr<zem_tpen_fichier> d3 = read_zem(z2);
  ASSERT_TRUE(d3) << where << ": the .zem file written from the text does not load\n" << z2;
  const std::string t3 = text_write(*d3);
  if (t3 == t1) ++f.texts_through_zem;
  std::unique_ptr<zem_tpen_fichier> d4 = read_text(t3, where);
  ASSERT_TRUE(d4) << where;
  std::unique_ptr<zem_tpen_fichier> d5 = read_zem(text_zem_bytes(*d4));
  ASSERT_TRUE(d5) << where;
  EXPECT_EQ(text_write(*d5), t3) << where;
}

}  // namespace

TEST(TextRoundTrip, EveryLoadableFixture) {
  figures f;
  for (const fs::path& path : text_fixture_files()) check_file(path, f);
  EXPECT_GT(f.loaded, 100) << "the fixtures of the tests are missing";
  // What the test found, for the record.
  std::cout << "[ figures  ] " << f.loaded << " files loaded, " << f.zem_fixed_points
            << " write back as themselves, " << f.texts_through_zem
            << " canonical texts come back the same through a .zem file" << std::endl;
}

// Every result of tests/e2e is writer output: converted to text and back it
// is the same bytes, except where reading it back into itself already
// changes it (the format's own round trip: "-0" reads as 0, digits beyond an
// int are clipped, a module name that is not a word loses what is not).
TEST(TextRoundTrip, WriterOutputComesBackByteForByte) {
  int checked = 0, same = 0;
  std::vector<std::string> not_fixed;
  for (const fs::path& path : text_fixture_files()) {
    if (path.string().find("/expected/") == std::string::npos) continue;
    const std::string bytes = lit_fichier(path.string());
    std::unique_ptr<zem_tpen_fichier> d1 = read_zem(bytes);
    if (!d1) continue;
    ++checked;
    std::unique_ptr<zem_tpen_fichier> d2 = read_text(text_write(*d1), path.string());
    ASSERT_TRUE(d2);
    const std::string z2 = text_zem_bytes(*d2);
    if (z2 == bytes) {
      ++same;
      continue;
    }
    EXPECT_NE(text_zem_bytes(*d1), bytes)
        << path << ": the writer gives the file back, the text does not";
    not_fixed.push_back(path.filename().string());
  }
  EXPECT_GT(checked, 50);
  EXPECT_EQ(not_fixed.size(), 3u) << "three results are not the format's own fixed points";
  std::cout << "[ figures  ] " << checked << " writer results, " << same << " identical"
            << std::endl;
}

// Hierarchies of the random generator of the semantic tests, every class.
TEST(TextRoundTrip, RandomHierarchies) {
  const char* classes[] = {"kept",
                           "all",
                           "weak",
                           "suspend",
                           "final-no-strong",
                           "entry-actions",
                           "absorbed-final",
                           "handdown-actions",
                           "nested-unloaded"};
  figures f;
  for (int seed = 1; seed <= 5; ++seed) {
    const fs::path dir = zem_fixture::fresh_dir("text_random", std::to_string(seed));
    const std::string cls = classes[seed % (sizeof classes / sizeof classes[0])];
    if (!text_generate("tests/semantics/gen_random_hierarchy.py --seed " + std::to_string(seed) +
                           " --class " + cls + " --out '" + dir.string() + "'",
                       dir))
      GTEST_SKIP() << "python3 cannot run the generator";
    for (const fs::path& path : text_zem_files_under(dir)) check_file(path, f);
    fs::remove_all(dir);
  }
  EXPECT_GT(f.loaded, 5);
}

// The benchmark's generator writes files as the writer does, with reals,
// drawn points and every declaration table: each one is a fixed point.
TEST(TextRoundTrip, BenchmarkHierarchies) {
  figures f;
  for (const char* shape : {"flat 300", "wide 600", "deep 2000", "aborts 2000"}) {
    const fs::path dir = zem_fixture::fresh_dir("text_bench", std::string(shape).substr(0, 4));
    if (!text_generate("bench/gen_hierarchy.py " + std::string(shape) + " '" + dir.string() + "'",
                       dir))
      GTEST_SKIP() << "python3 cannot run the generator";
    for (const fs::path& path : text_zem_files_under(dir)) check_file(path, f);
    fs::remove_all(dir);
  }
  EXPECT_EQ(f.zem_fixed_points, f.loaded);
  EXPECT_EQ(f.texts_through_zem, f.loaded);
}

// Generated parallel automata written by hand, as a person would (regions
// with their automata inline, names that need quotes, the word "region" as
// a name, entry actions, regions that repeat a name, transitions between
// regions): every automaton the text makes goes through check_file's
// conversions, and its canonical text reads back as itself.
TEST(TextRoundTrip, RandomParallelAutomata) {
  const char* names[] = {"A", "B", "region", "Wait", "\"two words\"", "\"state\"", "x_1"};
  const std::size_t n_names = sizeof names / sizeof names[0];
  unsigned state = 12345;
  auto next = [&](unsigned below) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % below;
  };
  figures f;
  const fs::path dir = zem_fixture::fresh_dir("text_parallel", "all");
  for (int round = 0; round < 60; ++round) {
    std::string text = "automaton par" + std::to_string(round) + " model par_automata\n";
    if (next(2)) text += "input A, B\n";
    const unsigned regions = next(5);
    std::vector<std::string> used;
    for (unsigned k = 0; k < regions; ++k) {
      std::string name = names[next(n_names)];
      const bool is_word = name[0] != '"';
      const bool fresh = std::find(used.begin(), used.end(), name) == used.end();
      used.push_back(name);
      text += next(3) == 0 ? "final region " : "region ";
      text += name;
      if (next(3) == 0) text += " entry \"emit " + std::to_string(next(3)) + "\"";
      if (is_word && fresh && next(2)) {
        text += " {\n  state W\n  final state D\n  initial -> W\n  W -> D when " + name + "\n}\n";
      } else if (next(2)) {
        text += " runs \"lib/r" + std::to_string(next(3)) + ".zem\"\n";
      } else {
        text += "\n";
      }
    }
    for (unsigned t = next(3); t > 0 && regions > 0; --t)
      text += "#" + std::to_string(next(regions)) + " -> #" + std::to_string(next(regions)) +
              (next(2) ? " when A" : "") + "\n";
    text_read_options options;
    options.output_folder = dir.string();
    options.output_base = "par" + std::to_string(round);
    text_read_result r = text_read(text, options);
    ASSERT_TRUE(r.ok()) << text_format_diagnostics("t.zt", text, r.diagnostics) << text;
    for (text_automaton& a : r.automata) {
      // Positions as a conversion lays them out; here any will do.
      const std::string canonical = text_write(*a.doc);
      text_read_result again = text_read(canonical);
      ASSERT_TRUE(again.ok()) << text_format_diagnostics("t.zt", canonical, again.diagnostics)
                              << canonical;
      EXPECT_EQ(text_write(*again.automata[0].doc), canonical) << text;
      if (a.doc->modele() == 1 && a.doc->nbr_etats() > 0) {
        EXPECT_NE(canonical.find("region "), std::string::npos) << canonical;
      }
      const fs::path file = dir / ("a" + std::to_string(f.loaded) + ".zem");
      {
        std::ofstream out(file, std::ios::binary);
        out << text_zem_bytes(*a.doc);
      }
      check_file(file, f);
    }
  }
  fs::remove_all(dir);
  EXPECT_GT(f.loaded, 60);
}
