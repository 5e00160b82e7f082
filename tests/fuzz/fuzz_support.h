// What the fuzz targets share: a private scratch directory, the tool's
// streams captured instead of printed, and loading a file quietly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "reader/parse.h"

class zem_tpen_fichier;

namespace zem_fuzz {

// A directory of its own for this process, created on first use under the
// system's temporary directory and removed when the process ends normally.
const std::filesystem::path& dossier_travail();

// Writes `size` bytes to `path`, replacing the file. Aborts on failure: a
// target that cannot set up its input proves nothing.
void ecrit_fichier(const std::filesystem::path& path, const void* data, std::size_t size);
void ecrit_fichier(const std::filesystem::path& path, std::string_view text);

// Standard output and error go into strings for the lifetime of this object
// (set SKELVO_FUZZ_VERBOSE to let them through).
class flux_captures {
 public:
  flux_captures();
  ~flux_captures();
  flux_captures(const flux_captures&) = delete;
  flux_captures& operator=(const flux_captures&) = delete;
  std::string sortie() const { return out_.str(); }
  std::string erreurs() const { return err_.str(); }

 private:
  std::ostringstream out_;
  std::ostringstream err_;
  std::streambuf* ancien_out_ = nullptr;
  std::streambuf* ancien_err_ = nullptr;
};

// Reports a broken property on the real standard error and aborts, so that
// the fuzzer keeps the input as a crash.
[[noreturn]] void echec(const std::string& message);

// Loads `path` with its load trace and nothing said: the reader's messages
// go to `messages`.
zem_parse_result charge(const std::string& path, std::string* messages = nullptr);

// Whether the file format can express the document: the writer puts a colon
// right after variable names and run file and module names, so such a name
// that is a keyword without its colon ("Input", "Type", ...) does not read
// back, nor does a run file or module name that is not a word.
bool exprimable(const zem_tpen_fichier& doc);

// What the format's own round trip changes is model/zem_write.h's
// (zem_without_negative_zeros, zem_has_whole_beyond_int).

// The working directory for the lifetime of this object.
class dans_dossier {
 public:
  explicit dans_dossier(const std::filesystem::path& dir);
  ~dans_dossier();
  dans_dossier(const dans_dossier&) = delete;
  dans_dossier& operator=(const dans_dossier&) = delete;

 private:
  int ancien_ = -1;
};

}  // namespace zem_fuzz

// What the fuzz targets of the companion tool share.

namespace zem_fuzz {

// Several files in one input, so that the fuzzer mutates a whole hierarchy:
// the bytes up to the first line "%%% NAME" are the file `first`; each such
// line starts the file NAME, up to the next one. A NAME that is not a plain
// relative path (letters, digits, '_', '-', '.', '/'; no empty, "." or ".."
// part; at most 64 bytes) is dropped with its bytes, as is a second file of
// the same name.
struct input_file {
  std::string name;
  std::string bytes;
};
std::vector<input_file> split_files(const std::uint8_t* data, std::size_t size,
                                    const std::string& first);
// The input back from its files (the inverse of split_files for files whose
// bytes hold no line "%%% ..."): used to write seeds.
std::string join_files(const std::vector<input_file>& files);

// Empties `dir` and writes the files under it.
void write_files(const std::filesystem::path& dir, const std::vector<input_file>& files);

// One subcommand of zem run in-process, its streams captured, as `zem NAME
// ARGS` would run (a failure of the BDD library is said and ends it with
// status 2, as zem's main does).
struct command_run {
  int status = 0;
  std::string out;
  std::string err;
};
command_run run_command(int (*command)(const std::vector<std::string>&),
                        const std::vector<std::string>& args);

// The text with every run of exactly 16 capital letters made "*": a state
// without a name is named by 16 letters drawn from a sequence that goes on
// from one load to the next in a process, so that a second run of a command
// names it otherwise.
std::string without_drawn_names(const std::string& text);

// Every line of `out` (each ended by a newline) parsed as one JSON object;
// a line that is not valid JSON (invalid UTF-8 included) is a failure.
// `what` names the output in the message.
std::vector<nlohmann::json> json_lines(const std::string& out, const std::string& what);

}  // namespace zem_fuzz
