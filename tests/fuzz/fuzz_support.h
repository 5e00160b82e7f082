// What the fuzz targets share: a private scratch directory, the tool's
// streams captured instead of printed, and loading a file quietly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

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

// What the format's own round trip changes, made equal on both sides of a
// comparison: a negative zero is written "-0", as a stream writes it, and
// reads back as the integer 0 (the same position): the text without it.
std::string sans_zero_negatif(std::string texte);
// Whole numbers are written as digits alone (no exponent, no trailing point),
// and the reader takes digits alone as an int, clipped to its range: a
// position beyond that range comes back clipped. True when a text holds such
// a number; it must still be stable from the second writing on.
bool a_un_entier_hors_int(const std::string& texte);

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
