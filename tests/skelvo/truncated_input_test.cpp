// A file cut short anywhere (by a crash, a full disk, a transfer) is refused
// with a syntax error, and nothing else happens: the run reads the file,
// reports it, ends with status 1 and writes neither an expansion trace nor an
// output. Every cut of a rich file is tried, with line feeds and with
// carriage return and line feed line ends; only cuts after the final ";" load.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "skelvo/command_line.h"
#include "skelvo/run_flow.h"
#include "tests/reader/reader_support.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kNet = R"(Name: net : synccharts_model:;

Type:
bool
;

Input:
go: bool,
stop: bool
;

Sensor:
;

Output:
o: 
;

Local:
;

Variable:
count: int
;

Run:
"lib": sub: sub: 
Input:
go: bool;
Sensor:
;
Output:
o: ;
,
"p/q": old: m
;

Function:
bool f(int,int)
;

Constant:
int k "3",
bool  "true"
;

Action:
"emit o",
"count := count + 1"
;

Star:
NS: "Idle" 120 45.5 : -1 : ,
NS: "Busy" 300 45.5 : 0 "p/q" : 0 1,
FS: "End" 480.25 -10 : -1 : 
;

Transition:
From: -1 To: 0 Type: 1 By: : 90 30 0 "" / ,
From: 0 To: 1 Type: 0 By: 150,45.5 210,60 : 210 30 1 "go" / 0,
From: 1 To: 2 Type: 3 By: : 390 30 0 "" / ,
From: 1 To: 0 Type: 1 By: : 200 10 2 "stop
now" / 0 1
;
)";

class TruncatedInput : public ::testing::Test {
 protected:

  struct issue {
    int status;
    std::string out, err;
  };

  // Runs the tool on `contenu` as net.zem, in-process, with a fresh directory.
  issue lance(const std::string& contenu) {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_)) fs::remove_all(e.path(), ec);
    std::ofstream(dir_ / "net.zem", std::ios::binary) << contenu;

    skelvo_options options;
    EXPECT_EQ(read_skelvo_options({(dir_ / "net").string()}, options), -1);
    std::ostringstream out, err;
    std::streambuf* vieux_out = std::cout.rdbuf(out.rdbuf());
    std::streambuf* vieux_err = std::cerr.rdbuf(err.rdbuf());
    const int status = run_skelvo(options);
    std::cout.rdbuf(vieux_out);
    std::cerr.rdbuf(vieux_err);
    return {status, out.str(), err.str()};
  }

  // Every proper prefix that ends before the final ";" fails to load.
  void balaie(const std::string& texte) {
    const std::string nom = (dir_ / "net.zem").string();
    const std::size_t fin = texte.rfind(';');
    for (std::size_t n = 0; n <= fin; ++n) {
      const issue r = lance(texte.substr(0, n));
      SCOPED_TRACE("cut after " + std::to_string(n) + " bytes: ..." +
                   texte.substr(n > 30 ? n - 30 : 0, n > 30 ? 30 : n));
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "reading " + nom + "\n");
      // One parser message, then the loader's line; a cut right after the
      // constants reads as a header older than the actions, which says so first.
      const std::string ancien = "Construction de la table des actions a partir de celle des outputs...\n";
      const std::string err = r.err.rfind(ancien, 0) == 0 ? r.err.substr(ancien.size()) : r.err;
      const std::string derniere = "ERROR about loading file : " + nom + "\n";
      ASSERT_GE(err.size(), derniere.size());
      EXPECT_EQ(err.substr(err.size() - derniere.size()), derniere);
      EXPECT_EQ(err.rfind("syntax error, unexpected ", 0), 0u) << r.err;
      EXPECT_EQ(err.find('\n'), err.size() - derniere.size() - 1) << r.err;
      EXPECT_FALSE(fs::exists(dir_ / "net.log"));
      EXPECT_FALSE(fs::exists(dir_ / "net_expand.zem"));
      if (testing::Test::HasFailure()) return;  // one cut is enough to show
    }
    // With its final ";" the file loads, its run file missing or not.
    for (std::size_t n = fin + 1; n <= texte.size(); ++n) {
      const issue r = lance(texte.substr(0, n));
      EXPECT_EQ(r.status, 0) << "cut after " << n << " bytes\n" << r.err;
      EXPECT_TRUE(fs::exists(dir_ / "net_expand.zem"));
    }
  }

  dossier_temporaire dossier_;
  const fs::path dir_ = dossier_.chemin();
};

TEST_F(TruncatedInput, EveryCutOfALineFeedFile) { balaie(kNet); }

TEST_F(TruncatedInput, EveryCutOfACarriageReturnFile) {
  std::string crlf;
  for (const char c : std::string(kNet)) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  balaie(crlf);
}

}  // namespace
