/*
 * Helpers for the text-form tests: a dump of a document that keeps every real exactly, its .zem
 * bytes as the writer produces them, sorted lists of .zem files, and a way to run the suite's
 * python generators. The dump calls `normalise_actions` on the document before it reads any table,
 * which is why it takes the document by non-const reference; two documents compared through their
 * dumps are therefore both normalised first. Directory listings are sorted, so every test walks
 * its files in the same order on every filesystem.
 */
#include "tests/text/text_support.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// `std::to_chars` with no format argument writes the shortest text that reads back to the same
// double, so two different bit patterns never print alike and -0.0 prints as "-0" rather than "0".
void real(std::ostream& out, double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.write(buf, r.ptr - buf);
}

// Quote and backslash get a backslash before them, and a newline becomes the two characters \n;
// every other byte is copied as it is, so a"b is written as "a\"b".
void text(std::ostream& out, const std::string& s) {
  out << '"';
  for (char c : s) {
    if (c == '"' || c == '\\') out << '\\';
    if (c == '\n')
      out << "\\n";
    else
      out << c;
  }
  out << '"';
}

// Elements are written between brackets and separated by single spaces, with `f` writing each one;
// an empty container gives "[]".
template <typename L, typename F>
void list(std::ostream& out, const L& l, F f) {
  out << '[';
  bool first = true;
  for (const auto& e : l) {
    if (!first) out << ' ';
    f(e);
    first = false;
  }
  out << ']';
}

void ints(std::ostream& out, const std::vector<int>& l) {
  list(out, l, [&](int v) { out << v; });
}

// One line per declaration table: the title, then a list of "name":"type" pairs in table order.
void variables(std::ostream& out, const char* title, const liste_variables& l) {
  out << title << ' ';
  list(out, l, [&](const zem_declaration_variables& v) {
    text(out, v.nom());
    out << ':';
    text(out, v.typev());
  });
  out << '\n';
}

}  // namespace

std::string text_exact_dump(zem_tpen_fichier& doc) {
  // This must come before any table is read, so that both documents in a comparison are dumped in
  // their normalised form.
  doc.normalise_actions();
  std::ostringstream out;
  out << "module ";
  text(out, doc.mon_nom_module());
  out << " model " << doc.modele() << " encapsulation " << doc.encapsulation() << '\n';
  out << "types ";
  list(out, doc.table_types(), [&](const std::string& t) { text(out, t); });
  out << '\n';
  variables(out, "inputs", doc.table_inputs());
  variables(out, "sensors", doc.table_sensors());
  variables(out, "outputs", doc.table_outputs());
  variables(out, "locals", doc.table_locals());
  variables(out, "variables", doc.table_variables());
  for (const zem_declaration_progs& r : doc.table_progs_externes()) {
    out << "run ";
    text(out, r.chemin());
    out << ' ';
    text(out, r.nom_fichier());
    out << ' ';
    text(out, r.nom_module());
    out << '\n';
    variables(out, "  inputs", r.my_inputs_list());
    variables(out, "  sensors", r.my_sensors_list());
    variables(out, "  outputs", r.my_outputs_list());
  }
  for (const zem_declaration_functions& f : doc.table_functions()) {
    out << "function ";
    text(out, f.result());
    out << ' ';
    text(out, f.name());
    out << ' ';
    list(out, f.arguments(), [&](const std::string& a) { text(out, a); });
    out << '\n';
  }
  for (const zem_declaration_constants& c : doc.table_constants()) {
    out << "constant ";
    text(out, c.typev());
    out << ' ';
    text(out, c.name());
    out << ' ';
    text(out, c.value());
    out << '\n';
  }
  for (const std::string& a : doc.table_actions()) {
    out << "action ";
    text(out, a);
    out << '\n';
  }
  // States and transitions are numbered by their position in the table, so a reordering shows up
  // in the dump even when the contents are the same.
  int i = 0;
  for (const zem_tpen_etat& e : doc.etats()) {
    out << "state " << i++ << " kind " << zem_kind_code(e.mon_type()) << ' ';
    text(out, e.mon_nom());
    out << " at ";
    real(out, e.ma_posx());
    out << ' ';
    real(out, e.ma_posy());
    out << " diameter ";
    real(out, e.mon_diametre());
    out << " run " << e.mon_ident_run() << ' ';
    text(out, e.mes_renomages_param_run());
    out << " actions ";
    ints(out, e.actions_ref());
    out << " pre ";
    ints(out, e.transitions_pre_ref());
    out << " post ";
    ints(out, e.transitions_post_ref());
    out << '\n';
  }
  i = 0;
  for (const zem_tpen_transition& t : doc.transitions()) {
    out << "transition " << i++ << ' ' << t.mon_ident_etat_amont() << " -> "
        << t.mon_ident_etat_aval() << " kind " << zem_kind_code(t.mon_type_trans()) << " priority "
        << t.ma_priorite() << " points ";
    list(out, t.mes_points(), [&](double v) { real(out, v); });
    out << " label ";
    real(out, t.posx_receptivite());
    out << ' ';
    real(out, t.posy_receptivite());
    out << ' ';
    text(out, t.ma_receptivite());
    out << " actions ";
    ints(out, t.actions_ref());
    out << '\n';
  }
  return out.str();
}

std::string text_zem_bytes(zem_tpen_fichier& doc) {
  std::ostringstream out;
  // The module name is passed as the file's own name, matching what the writer does when it saves
  // a document under its own name.
  doc.put_zem(out, doc.mon_nom_module());
  return out.str();
}

std::vector<fs::path> text_zem_files_under(const fs::path& dir) {
  std::vector<fs::path> files;
  // A missing directory gives an empty list rather than an exception from the iterator.
  if (!fs::exists(dir)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ".zem") files.push_back(e.path());
  // The order of a recursive directory iterator is unspecified, so sorting makes the order of
  // checks the same on every run.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<fs::path> text_fixture_files() {
  std::vector<fs::path> files;
  // The source root comes from the `SKELVO_SOURCE_DIR` macro; each tree is listed and sorted, then
  // the merged list is sorted again.
  const fs::path root = SKELVO_SOURCE_DIR;
  for (const fs::path& dir : {root / "tests", root / "examples"}) {
    const std::vector<fs::path> found = text_zem_files_under(dir);
    files.insert(files.end(), found.begin(), found.end());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool text_generate(const std::string& script_and_args, const fs::path& dir) {
  // The script path is resolved against the source root, and both stdout and stderr go to
  // generator.out inside `dir`, so a generator's output never reaches the test log.
  const std::string command = "python3 " + std::string(SKELVO_SOURCE_DIR) + "/" + script_and_args +
                              " >'" + (dir / "generator.out").string() + "' 2>&1";
  // Only an exit status of zero counts as success; any other status, including a shell that fails
  // to start, gives false.
  return std::system(command.c_str()) == 0;
}
