// Running the zem executable from the tests, in a folder of the test's own.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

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

// A fresh, empty temporary folder for one test, named after the suite and the test.
inline std::filesystem::path fresh_dir(const std::string& suite, const std::string& name) {
  namespace fs = std::filesystem;
  fs::path d = fs::temp_directory_path() / (suite + "_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// Copies the bundled example (line.zem running lib/cycle.zem) into `dir`.
inline void copy_example(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  fs::copy(fs::path(SKELVO_SOURCE_DIR) / "examples", dir, fs::copy_options::recursive);
}

}  // namespace zem_fixture
