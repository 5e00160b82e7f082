// Writing a document in the automaton file syntax, and the one-line state dump
// of the expansion trace.
//
// Files can hold millions of entries, so everything is formatted straight into
// the buffer of a buffered_writer; line ends are plain '\n' and the file is checked
// once, after it is closed. The std::ostream forms write through a writer.

#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "io/file_write.h"
#include "model/zem_norm.h"
#include "model/zem_write.h"
#include "util/buffered_writer.h"

namespace {

void put_text(buffered_writer& out, std::string_view text) { out.write(text.data(), text.size()); }

void put_quoted(buffered_writer& out, std::string_view text) {
  out.put('"');
  put_text(out, text);
  out.put('"');
}

void put_int(buffered_writer& out, int value) { out << value; }

void put_real(buffered_writer& out, double value) { out.put_real_positional(value); }

// Entries of a section: "," after every entry but the last, a line end after each.
template <typename Table, typename F>
void put_entries(buffered_writer& out, const Table& table, F put_entry) {
  const std::size_t n = table.size();
  for (std::size_t i = 0; i < n; ++i) {
    put_entry(table[i]);
    if (i + 1 < n) out.put(',');
    out.put('\n');
  }
}

// A run's interface list: entries separated by ",\n", closed by ";\n".
void put_interface(buffered_writer& out, const liste_variables& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) put_text(out, ",\n");
    list[i].put_zem(out);
  }
  put_text(out, ";\n");
}

// The header's name of a model kind. Kinds without a keyword are written as
// the number that reads back as the same kind: the reader takes a number
// n > 0 as the kind n + 1, and a negative one as it is.
void put_modele(buffered_writer& out, int modele) {
  static constexpr std::string_view kNames[] = {
      "basic_model:", "par_automata_model:", "marvo_model:", "synccharts_model:"};
  if (zem_known_kind(zem_model_kind_of(modele)))
    put_text(out, kNames[modele]);
  else
    put_int(out, modele > 3 ? modele - 1 : modele);
}

void put_section(buffered_writer& out, std::string_view header) {
  put_text(out, ";\n\n");
  put_text(out, header);
  out.put('\n');
}

}  // namespace

// ---------------------------------------------------------------------------
// Declarations

void zem_declaration_variables::put_zem(buffered_writer& out) const {
  put_text(out, nom());
  put_text(out, ": ");
  put_text(out, typev());
}

void zem_declaration_functions::put_zem(buffered_writer& out) const {
  put_text(out, result());
  out.put(' ');
  put_text(out, name());
  out.put('(');
  const liste_textes args = arguments();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out.put(',');
    put_text(out, args[i]);
  }
  out.put(')');
}

void zem_declaration_constants::put_zem(buffered_writer& out) const {
  put_text(out, typev());
  out.put(' ');
  put_text(out, name());
  out.put(' ');
  put_quoted(out, value());
}

void zem_declaration_progs::put_zem(buffered_writer& out) const {
  put_quoted(out, chemin());
  put_text(out, ": ");
  put_text(out, nom_fichier());
  put_text(out, ": ");
  put_text(out, nom_module());
  put_text(out, ": \nInput:\n");
  put_interface(out, my_inputs_list());
  // The run's sensors are not part of its written interface.
  put_text(out, "Sensor:\n;\nOutput:\n");
  put_interface(out, my_outputs_list());
}

// ---------------------------------------------------------------------------
// States and transitions

void zem_tpen_etat::put_zem(buffered_writer& out, const zem_tpen_fichier& /*doc*/) const {
  put_text(out, convert_type());
  put_text(out, ": ");
  put_quoted(out, nom_ref());
  out.put(' ');
  put_real(out, ma_posx());
  out.put(' ');
  put_real(out, ma_posy());
  put_text(out, " : ");
  const int run = mon_ident_run();
  put_int(out, run);
  if (run != -1) {
    const std::string renamings = mes_renomages_param_run();
    if (!renamings.empty()) {
      out.put(' ');
      put_quoted(out, renamings);
    }
  }
  put_text(out, " : ");
  for (int action : actions_ref()) {
    put_int(out, action);
    out.put(' ');
  }
  out.put(' ');
}

void zem_tpen_transition::put_zem(buffered_writer& out, int modele) const {
  put_text(out, "From: ");
  put_int(out, mon_ident_etat_amont());
  put_text(out, " To: ");
  put_int(out, mon_ident_etat_aval());
  if (zem_stores_transition_kinds(zem_model_kind_of(modele))) {
    put_text(out, " Type: ");
    put_int(out, zem_kind_code(mon_type_trans()));
  }
  put_text(out, " By:");
  // Points come as x, y pairs; an unpaired last value has no point to belong to.
  const liste_reels& points = mes_points();
  for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
    out.put(' ');
    put_real(out, points[i]);
    out.put(',');
    put_real(out, points[i + 1]);
  }
  put_text(out, " : ");
  put_real(out, posx_receptivite());
  out.put(' ');
  put_real(out, posy_receptivite());
  out.put(' ');
  put_int(out, ma_priorite());
  out.put(' ');
  put_quoted(out, receptivite_ref());
  put_text(out, " / ");
  const liste_ident& actions = actions_ref();
  for (std::size_t i = 0; i < actions.size(); ++i) {
    if (i > 0) out.put(' ');
    put_int(out, actions[i]);
  }
}

// ---------------------------------------------------------------------------
// Document

void zem_tpen_fichier::put_zem(buffered_writer& out, const std::string& module) {
  normalise_actions();
  put_text(out, "Name: ");
  put_text(out, module);
  put_text(out, " : ");
  put_modele(out, modele());
  put_text(out, ";\n\nType:\n");
  put_entries(out, table_types(), [&](const std::string& type) { put_text(out, type); });

  const auto put_variable = [&](const zem_declaration_variables& v) { v.put_zem(out); };
  put_section(out, "Input:");
  put_entries(out, table_inputs(), put_variable);
  put_section(out, "Sensor:");
  put_entries(out, table_sensors(), put_variable);
  put_section(out, "Output:");
  put_entries(out, table_outputs(), put_variable);
  put_section(out, "Local:");
  put_entries(out, table_locals(), put_variable);
  put_section(out, "Variable:");
  put_entries(out, table_variables(), put_variable);
  put_section(out, "Run:");
  put_entries(out, table_progs_externes(), [&](const zem_declaration_progs& r) { r.put_zem(out); });
  put_section(out, "Function:");
  put_entries(out, table_functions(), [&](const zem_declaration_functions& f) { f.put_zem(out); });
  put_section(out, "Constant:");
  put_entries(out, table_constants(), [&](const zem_declaration_constants& c) { c.put_zem(out); });
  put_section(out, "Action:");
  put_entries(out, table_actions(), [&](const std::string& a) { put_quoted(out, a); });
  put_section(out, "Star:");
  put_entries(out, etats(), [&](const zem_tpen_etat& e) { e.put_zem(out, *this); });
  put_section(out, "Transition:");
  const int kind = modele();
  put_entries(out, transitions(), [&](const zem_tpen_transition& t) { t.put_zem(out, kind); });
  put_text(out, ";\n");
}

bool zem_tpen_fichier::put_zem(const std::string& file, const std::string& module) {
  zem_file_replacement replacement;
  if (!replacement.open(file)) return false;
  buffered_writer out;
  out.attach(replacement.fd());
  put_zem(out, module);
  // A text not written whole never takes the old file's place.
  if (!out.close()) return false;
  return replacement.commit();
}

// ---------------------------------------------------------------------------
// The same texts on a stream

std::ostream& zem_declaration_variables::put_zem(std::ostream& out) const {
  buffered_writer w(out);
  put_zem(w);
  return out;
}

std::ostream& zem_declaration_functions::put_zem(std::ostream& out) const {
  buffered_writer w(out);
  put_zem(w);
  return out;
}

std::ostream& zem_declaration_constants::put_zem(std::ostream& out) const {
  buffered_writer w(out);
  put_zem(w);
  return out;
}

std::ostream& zem_declaration_progs::put_zem(std::ostream& out) const {
  buffered_writer w(out);
  put_zem(w);
  return out;
}

void zem_tpen_etat::put_zem(std::ostream& out, const zem_tpen_fichier& doc) const {
  buffered_writer w(out);
  put_zem(w, doc);
}

void zem_tpen_transition::put_zem(std::ostream& out, int modele) const {
  buffered_writer w(out);
  put_zem(w, modele);
}

void zem_tpen_fichier::put_zem(std::ostream& out, const std::string& module) {
  buffered_writer w(out);
  put_zem(w, module);
}

// ---------------------------------------------------------------------------
// State dump

namespace {
// ",t" for each identifier of a list.
void put_idents(buffered_writer& out, const liste_ident& list) {
  out.put_ints(list.data(), list.data() + list.size(), ',');
}
void put_idents(std::ostream& out, const liste_ident& list) {
  for (int t : list) out << ',' << t;
}

// The dump on a writer (the trace) or on a stream, whose own settings then
// apply to the reals; on a writer they take the general notation of a
// default stream.
template <typename Sortie>
void ecrit_etat(Sortie& out, const zem_tpen_etat& etat) {
  out << etat.convert_type() << ' ' << etat.nom_ref() << ' ' << etat.ma_posx() << ' '
      << etat.ma_posy() << ' ' << etat.mon_diametre() << " pre trans: (";
  // The lists can be long (every transition entering a run state).
  put_idents(out, etat.transitions_pre_ref());
  out << ") post trans: (";
  put_idents(out, etat.transitions_post_ref());
  out << ") ident run: " << etat.mon_ident_run()
      << " renommage: " << etat.mes_renomages_param_run();
  const liste_ident& actions = etat.actions_ref();
  if (!actions.empty()) {
    out << "table des actions:\n";
    for (int a : actions) out << ": " << a;
  }
}
}  // namespace

buffered_writer& operator<<(buffered_writer& out, const zem_tpen_etat& etat) {
  if (out.enabled()) ecrit_etat(out, etat);
  return out;
}

std::ostream& operator<<(std::ostream& out, const zem_tpen_etat& etat) {
  ecrit_etat(out, etat);
  return out;
}

// ---------------------------------------------------------------------------
// The writer's text, and what a reading of it may change

std::string zem_document_text(zem_tpen_fichier& doc) {
  std::ostringstream out;
  doc.put_zem(out, doc.mon_nom_module());
  return out.str();
}

std::string zem_without_negative_zeros(const std::string& text) {
  std::string r;
  r.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool start = i == 0 || text[i - 1] == ' ' || text[i - 1] == ',';
    const bool end = i + 2 >= text.size() || text[i + 2] == ' ' || text[i + 2] == ',' || text[i + 2] == '\n';
    if (text[i] == '-' && i + 1 < text.size() && text[i + 1] == '0' && start && end) continue;
    r.push_back(text[i]);
  }
  return r;
}

bool zem_has_whole_beyond_int(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    const bool decimal = (start > 0 && text[start - 1] == '.') || (i < text.size() && text[i] == '.');
    const std::string digits = text.substr(start, i - start);
    if (!decimal && (digits.size() > 10 || (digits.size() == 10 && digits > "2147483647"))) return true;
  }
  return false;
}

bool zem_written_alike(const std::string& text, const std::string& again) {
  return zem_without_negative_zeros(again) == zem_without_negative_zeros(text) || zem_has_whole_beyond_int(text);
}
