// Running the zem executable from the tests, in a folder of the test's own.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zem_fixture {

struct run_result {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs "zem ARGS" in `dir`, standard input from `input` (a file in dir) or
// empty.
inline run_result run_zem(const std::filesystem::path& dir, const std::string& args,
                          const std::string& input = "") {
  const std::string in = input.empty() ? "/dev/null" : input;
  const std::string cmd = "cd '" + dir.string() + "' && '" ZEM_BINARY "' " + args +
                          " >zem_out.txt 2>zem_err.txt <" + in;
  const int raw = std::system(cmd.c_str());
  run_result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "zem_out.txt"),
               slurp(dir / "zem_err.txt")};
  std::filesystem::remove(dir / "zem_out.txt");
  std::filesystem::remove(dir / "zem_err.txt");
  return r;
}

// Copies the bundled example (line.zem running lib/cycle.zem) into `dir`.
inline void copy_example(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  fs::copy(fs::path(SKELVO_SOURCE_DIR) / "examples", dir, fs::copy_options::recursive);
}

}  // namespace zem_fixture
