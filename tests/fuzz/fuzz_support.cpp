/*
 * Shared support for the fuzz targets: a per-process scratch directory, capture of std::cout and
 * std::cerr, a working-directory guard, a multi-file input format and checks on a command's
 * output. split_files cuts one input into named files, write_files puts them in a directory, and
 * run_command runs a subcommand under capture, turning a bdd_library_error into status 2. Because
 * a capture may be active whenever a check fails, echec writes through stdio rather than
 * std::cerr. without_drawn_names and json_lines then compare and parse what run_command captured.
 */
#include "tests/fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "model/zem_norm.h"
#include "semantics/condition.h"

namespace zem_fuzz {

namespace {

// Words that the scanner takes for a keyword when a colon follows directly,
// as the writer puts one after variable names and run file and module names.
bool devient_mot_cle(const std::string& nom) {
  static constexpr std::string_view kMots[] = {
      "basic_model", "par_automata_model", "marvo_model", "synccharts_model", "NS", "FS",
      "Name", "Type", "Input", "Sensor", "Output", "Local", "Variable", "Action", "Star",
      "Encapsulation", "Run", "Function", "Constant", "Transition", "To", "From", "By"};
  // The comparison is exact and case-sensitive, so "input" or "Input:" is not taken for a keyword.
  for (std::string_view mot : kMots)
    if (nom == mot) return true;
  return false;
}

// A name that the writer puts unquoted must be a word of the format: letters,
// digits and "_", not digits only. A run declared in the old one-text form
// gets its file name from what follows the last "/", which may be anything.
bool est_mot(const std::string& nom) {
  // Set once any non-digit has been seen; the loop already rejects all characters other than
  // letters, digits and '_', so "123" and "" fail while "_" and "x1" pass.
  bool lettre = false;
  for (const char c : nom) {
    const bool chiffre = c >= '0' && c <= '9';
    if (!chiffre && !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z') && c != '_') return false;
    lettre = lettre || !chiffre;
  }
  return lettre && !devient_mot_cle(nom);
}

// Variable names get only the keyword test, not est_mot, because the writer quotes nothing else
// about them here.
bool variables_exprimables(const liste_variables& table) {
  for (const zem_declaration_variables& v : table)
    if (devient_mot_cle(v.nom())) return false;
  return true;
}

}  // namespace

// Stops at the first failing table: the five variable tables of the document, then, for each
// external run, its file name, its module name and its own input and output lists.
bool exprimable(const zem_tpen_fichier& doc) {
  if (!variables_exprimables(doc.table_inputs()) || !variables_exprimables(doc.table_sensors()) ||
      !variables_exprimables(doc.table_outputs()) || !variables_exprimables(doc.table_locals()) ||
      !variables_exprimables(doc.table_variables()))
    return false;
  for (const zem_declaration_progs& run : doc.table_progs_externes())
    if (!est_mot(run.nom_fichier()) || !est_mot(run.nom_module()) ||
        !variables_exprimables(run.my_inputs_list()) ||
        !variables_exprimables(run.my_outputs_list()))
      return false;
  return true;
}

namespace {

struct dossier_temporaire {
  std::filesystem::path chemin;
  dossier_temporaire() {
    std::error_code ec;
    // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable buffer;
    // modele.data() is one.
    std::string modele =
        (std::filesystem::temp_directory_path(ec) / "skelvo-fuzz-XXXXXX").string();
    if (ec || mkdtemp(modele.data()) == nullptr) echec("cannot create a scratch directory");
    chemin = modele;
  }
  // Uses the error_code overload so that the destructor never throws, even if the directory is
  // already gone.
  ~dossier_temporaire() {
    std::error_code ec;
    std::filesystem::remove_all(chemin, ec);
  }
};

}  // namespace

zem_parse_result charge(const std::string& path, std::string* messages) {
  zem_diagnostic_list liste;
  zem_parse_result r = parse(path, zem_parse_options{}, liste);
  if (messages != nullptr) *messages = liste.text();
  return r;
}

const std::filesystem::path& dossier_travail() {
  // Function-local static: created on the first call and removed by static destruction at normal
  // exit; an abort from echec skips this, so the directory stays after a crash.
  static const dossier_temporaire dossier;
  return dossier.chemin;
}

void ecrit_fichier(const std::filesystem::path& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closing first makes a failure to flush the last bytes show up in the stream state checked
  // next.
  out.close();
  if (!out) echec("cannot write " + path.string());
}

void ecrit_fichier(const std::filesystem::path& path, std::string_view text) {
  ecrit_fichier(path, text.data(), text.size());
}

flux_captures::flux_captures() {
  // With the variable set, both saved buffers stay null, so the destructor restores nothing and
  // the output goes straight through.
  if (std::getenv("SKELVO_FUZZ_VERBOSE") != nullptr) return;
  ancien_out_ = std::cout.rdbuf(out_.rdbuf());
  ancien_err_ = std::cerr.rdbuf(err_.rdbuf());
}

flux_captures::~flux_captures() {
  if (ancien_out_ != nullptr) std::cout.rdbuf(ancien_out_);
  if (ancien_err_ != nullptr) std::cerr.rdbuf(ancien_err_);
}

void echec(const std::string& message) {
  // Straight to the descriptor: std::cerr may be captured at this point.
  std::fprintf(stderr, "skelvo fuzz: %s\n", message.c_str());
  // abort does not flush stdio streams, so the message is pushed out before the process dies.
  std::fflush(stderr);
  std::abort();
}

dans_dossier::dans_dossier(const std::filesystem::path& dir) {
  // Holding the old directory open as a descriptor lets fchdir return to it even if its path has
  // changed meanwhile.
  ancien_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (ancien_ < 0 || chdir(dir.c_str()) != 0) echec("cannot enter " + dir.string());
}

dans_dossier::~dans_dossier() {
  if (fchdir(ancien_) != 0) echec("cannot return to the previous working directory");
  close(ancien_);
}

}  // namespace zem_fuzz

namespace zem_fuzz {

namespace {

bool plain_relative_name(const std::string& name) {
  if (name.empty() || name.size() > 64 || name.front() == '/') return false;
  std::size_t start = 0;
  // The bound uses <= so a trailing '/' gives a last empty part and is refused, as "a//b" is; for
  // "lib/sub.zem" the parts are "lib" and "sub.zem", then start becomes size + 1 and the loop
  // ends.
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    const std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (const char c : part)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
        return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::vector<input_file> split_files(const std::uint8_t* data, std::size_t size,
                                    const std::string& first) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kMark = "%%% ";
  std::vector<input_file> files;
  std::string name = first;
  std::size_t begin = 0;
  // Captures name and begin by reference, so each call stores the file that was open up to `end`;
  // the first file of a name wins, and a refused name drops its bytes.
  auto keep = [&](std::size_t end) {
    if (!plain_relative_name(name)) return;
    for (const input_file& f : files)
      if (f.name == name) return;
    files.push_back({name, std::string(text.substr(begin, end - begin))});
  };
  std::size_t at = 0;
  while (true) {
    // A mark at the start of the text or of a line.
    std::size_t mark = text.find(kMark, at);
    // A "%%% " inside a line is content, not a mark: in "x%%% y" it is skipped.
    while (mark != std::string_view::npos && mark != 0 && text[mark - 1] != '\n')
      mark = text.find(kMark, mark + 1);
    if (mark == std::string_view::npos) break;
    // When the text starts with a mark, keep(0) stores `first` with empty bytes.
    keep(mark);
    const std::size_t eol = text.find('\n', mark);
    const std::size_t name_end = eol == std::string_view::npos ? text.size() : eol;
    // The name is everything after "%%% " to the end of the line, so a trailing '\r' stays in it
    // and plain_relative_name then refuses it.
    name = std::string(text.substr(mark + kMark.size(), name_end - mark - kMark.size()));
    begin = eol == std::string_view::npos ? text.size() : eol + 1;
    at = begin;
  }
  keep(text.size());
  return files;
}

std::string join_files(const std::vector<input_file>& files) {
  std::string r;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) {
      // A newline is added only when the previous file's bytes do not already end with one, so
      // split_files gives that file back with one extra '\n'.
      if (!r.empty() && r.back() != '\n') r += '\n';
      r += "%%% " + files[i].name + "\n";
    }
    r += files[i].bytes;
  }
  return r;
}

void write_files(const std::filesystem::path& dir, const std::vector<input_file>& files) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  if (ec) echec("cannot create " + dir.string());
  for (const input_file& f : files) {
    const std::filesystem::path p = dir / f.name;
    // A name that is a folder of another file's path cannot be a file too,
    // nor can a file's name be a folder of another's ("lib", then "lib/sub.zem").
    std::filesystem::create_directories(p.parent_path(), ec);
    if (ec || !std::filesystem::is_directory(p.parent_path(), ec)) continue;
    if (std::filesystem::is_directory(p, ec)) continue;
    ecrit_fichier(p, f.bytes);
  }
}

command_run run_command(int (*command)(const std::vector<std::string>&),
                        const std::vector<std::string>& args) {
  command_run r;
  // Lives until the return, so the streams are captured during the command and restored only after
  // out and err are read.
  flux_captures captures;
  try {
    r.status = command(args);
  } catch (const bdd_library_error& e) {
    // As zem's main says it.
    std::cerr << "zem: " << e.what() << std::endl;
    r.status = 2;
  }
  std::cout.flush();
  r.out = captures.sortie();
  r.err = captures.erreurs();
  return r;
}

std::string without_drawn_names(const std::string& text) {
  std::string r;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t e = i;
    while (e < text.size() && text[e] >= 'A' && text[e] <= 'Z') ++e;
    // Only a run of exactly 16 capitals is masked: "q ABCDEFGHIJKLMNOP." gives "q *.", while a run
    // of 17 is copied as it stands.
    if (e - i == 16) {
      r += '*';
    } else if (e > i) {
      r.append(text, i, e - i);
    } else {
      r += text[e++];
    }
    i = e;
  }
  return r;
}

std::vector<nlohmann::json> json_lines(const std::string& out, const std::string& what) {
  std::vector<nlohmann::json> lines;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    // Empty output gives no lines; output with bytes after the last newline aborts.
    if (end == std::string::npos) echec(what + ": the output does not end with a newline");
    const std::string line = out.substr(start, end - start);
    try {
      nlohmann::json j = nlohmann::json::parse(line);
      // echec aborts without throwing, so the catch below never hides this failure.
      if (!j.is_object()) echec(what + ": a JSON line is not an object: " + line);
      lines.push_back(std::move(j));
    } catch (const nlohmann::json::exception& e) {
      echec(what + ": a line is not valid JSON (" + e.what() + "): " + line);
    }
    start = end + 1;
  }
  return lines;
}

}  // namespace zem_fuzz
