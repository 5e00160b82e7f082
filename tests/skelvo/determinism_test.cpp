// The same inputs give the same bytes, run after run: the built tool runs
// twice on a rich hierarchy, each time in a fresh directory of its own, and
// every file it leaves, its standard output and error and its exit status
// must be identical. Default state names come from a generator that is never
// seeded, table order decides everything else; anything that leaks the
// address of an object, the time or the directory would show here.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/reader/reader_support.h"

namespace fs = std::filesystem;

namespace {

struct resultat {
  int status = -1;
  std::map<std::string, std::string> fichiers;  // relative path -> bytes
};

std::string lit(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies the inputs of an end-to-end case into a new directory, runs the tool
// there with the case's arguments, and collects what the run left.
resultat execute(const std::string& cas, const fs::path& racine) {
  const fs::path source = fs::path(SKELVO_SOURCE_DIR) / "tests/e2e/cases" / cas;
  const fs::path dossier = racine / "run";
  fs::create_directories(dossier);
  fs::copy(source / "in", dossier, fs::copy_options::recursive);

  std::string args;
  std::ifstream lignes(source / "args");
  for (std::string ligne; std::getline(lignes, ligne);) args += " '" + ligne + "'";
  const std::string commande = "cd '" + dossier.string() + "' && '" SKELVO_BINARY "'" + args +
                               " >'" + (racine / "stdout").string() + "' 2>'" +
                               (racine / "stderr").string() + "' </dev/null";
  const int brut = std::system(commande.c_str());

  resultat r;
  r.status = WIFEXITED(brut) ? WEXITSTATUS(brut) : -1;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(racine))
    if (e.is_regular_file()) r.fichiers[fs::relative(e.path(), racine).string()] = lit(e.path());
  return r;
}

class Determinism : public ::testing::TestWithParam<const char*> {
 protected:
  dossier_temporaire dossier_;
  const fs::path base_ = dossier_.chemin();
};

TEST_P(Determinism, TwoRunsGiveTheSameBytes) {
  const resultat premier = execute(GetParam(), base_ / "first");
  const resultat second = execute(GetParam(), base_ / "second");

  // The runs did the work: a success with an output and traces.
  ASSERT_EQ(premier.status, 0) << premier.fichiers.at("stderr");
  ASSERT_TRUE(premier.fichiers.count("run/top_expand.zem")) << "no output file";
  ASSERT_TRUE(premier.fichiers.count("run/top.log")) << "no expansion trace";

  EXPECT_EQ(second.status, premier.status);
  std::vector<std::string> noms1, noms2;
  for (const auto& [nom, octets] : premier.fichiers) noms1.push_back(nom);
  for (const auto& [nom, octets] : second.fichiers) noms2.push_back(nom);
  ASSERT_EQ(noms2, noms1);
  for (const auto& [nom, octets] : premier.fichiers)
    EXPECT_EQ(second.fichiers.at(nom), octets) << nom << " differs between two runs";
}

// Nested runs three levels deep with strong and normal terminations; one file
// run twice, whose actions and outputs fold; states without names, which get
// generated default names.
INSTANTIATE_TEST_SUITE_P(RichHierarchies, Determinism,
                         ::testing::Values("expand_nested_three_levels", "expand_same_file_twice",
                                           "expand_unnamed_states"));

}  // namespace
