// Writing a document in the automaton file syntax, and the one-line state dump
// of the expansion trace.
//
// Files can hold millions of entries, so numbers are formatted into local
// buffers and every piece goes straight to the stream; line ends are plain
// '\n' and the file is checked once, after it is closed.

#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "model/zem_norm.h"

namespace {

void put_text(std::ostream& out, std::string_view text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void put_quoted(std::ostream& out, std::string_view text) {
  out.put('"');
  put_text(out, text);
  out.put('"');
}

void put_int(std::ostream& out, int value) {
  char buf[16];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.write(buf, result.ptr - buf);
}

// Six significant digits, positional notation only. This is the general
// notation of a default stream, except where that notation would switch to an
// exponent (from a million upwards, below 0.0001): the reader knows no
// exponent, so those values keep the same digits but are written out in full
// (1234567 -> 1234570, 0.0000123456 -> 0.0000123456).
void put_real(std::ostream& out, double value) {
  char buf[32];
  auto general = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
  if (general.ec != std::errc()) return;  // cannot happen: 32 bytes hold any %.6g form
  if (std::memchr(buf, 'e', static_cast<std::size_t>(general.ptr - buf)) == nullptr) {
    // Also covers inf and nan, written as a default stream writes them.
    out.write(buf, general.ptr - buf);
    return;
  }

  // d.ddddde[+-]x: the six digits, rounded, and the decimal exponent.
  auto sci = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 5);
  if (sci.ec != std::errc()) return;
  const char* p = buf;
  const bool negative = *p == '-';
  if (negative) ++p;
  char digits[6];
  int ndigits = 0;
  for (; *p != 'e'; ++p)
    if (*p != '.' && ndigits < 6) digits[ndigits++] = *p;
  int exponent = 0;
  std::from_chars(p + (p[1] == '+' ? 2 : 1), sci.ptr, exponent);
  while (ndigits > 1 && digits[ndigits - 1] == '0') --ndigits;

  // At most "-" + 309 digits above, "-0." + 323 zeros + 6 digits below.
  std::array<char, 400> text;
  std::size_t n = 0;
  if (negative) text[n++] = '-';
  if (exponent >= 0) {
    // An exponent is only chosen from 6 upwards, so every digit is whole.
    for (int k = 0; k < ndigits; ++k) text[n++] = digits[k];
    for (int k = ndigits; k <= exponent; ++k) text[n++] = '0';
  } else {
    text[n++] = '0';
    text[n++] = '.';
    for (int k = 1; k < -exponent; ++k) text[n++] = '0';
    for (int k = 0; k < ndigits; ++k) text[n++] = digits[k];
  }
  out.write(text.data(), static_cast<std::streamsize>(n));
}

// Entries of a section: "," after every entry but the last, a line end after each.
template <typename T, typename A, typename F>
void put_entries(std::ostream& out, const std::vector<T, A>& table, F put_entry) {
  const std::size_t n = table.size();
  for (std::size_t i = 0; i < n; ++i) {
    put_entry(table[i]);
    if (i + 1 < n) out.put(',');
    out.put('\n');
  }
}

// A run's interface list: entries separated by ",\n", closed by ";\n".
void put_interface(std::ostream& out, const liste_variables& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) put_text(out, ",\n");
    list[i].put_zem(out);
  }
  put_text(out, ";\n");
}

// The header's name of a model kind. Kinds without a keyword are written as
// the number that reads back as the same kind: the reader takes a number
// n > 0 as the kind n + 1, and a negative one as it is.
void put_modele(std::ostream& out, int modele) {
  static constexpr std::string_view kNames[] = {
      "basic_model:", "par_automata_model:", "marvo_model:", "synccharts_model:"};
  if (modele >= 0 && modele <= 3)
    put_text(out, kNames[modele]);
  else
    put_int(out, modele > 3 ? modele - 1 : modele);
}

void put_section(std::ostream& out, std::string_view header) {
  put_text(out, ";\n\n");
  put_text(out, header);
  out.put('\n');
}

}  // namespace

// ---------------------------------------------------------------------------
// Declarations

std::ostream& zem_declaration_variables::put_zem(std::ostream& out) const {
  put_text(out, nom());
  put_text(out, ": ");
  put_text(out, typev());
  return out;
}

std::ostream& zem_declaration_functions::put_zem(std::ostream& out) const {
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
  return out;
}

std::ostream& zem_declaration_constants::put_zem(std::ostream& out) const {
  put_text(out, typev());
  out.put(' ');
  put_text(out, name());
  out.put(' ');
  put_quoted(out, value());
  return out;
}

std::ostream& zem_declaration_progs::put_zem(std::ostream& out) const {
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
  return out;
}

// ---------------------------------------------------------------------------
// States and transitions

void zem_tpen_etat::put_zem(std::ostream& out, const zem_tpen_fichier& /*doc*/) const {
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

void zem_tpen_transition::put_zem(std::ostream& out, int modele) const {
  put_text(out, "From: ");
  put_int(out, mon_ident_etat_amont());
  put_text(out, " To: ");
  put_int(out, mon_ident_etat_aval());
  if (modele == 2 || modele == 3) {
    put_text(out, " Type: ");
    put_int(out, mon_type_trans());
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

void zem_tpen_fichier::put_zem(std::ostream& out, const std::string& module) {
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
  // A larger buffer than the default; it must outlive the stream that uses it.
  std::vector<char> buffer(1 << 16);
  std::ofstream out;
  out.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  out.open(file, std::ios::out | std::ios::trunc);
  if (!out.is_open()) return false;
  put_zem(out, module);
  out.flush();
  const bool written = static_cast<bool>(out);
  out.close();
  return written && !out.fail();
}

// ---------------------------------------------------------------------------
// State dump

std::ostream& operator<<(std::ostream& out, const zem_tpen_etat& etat) {
  // Reals go through the stream itself, so that its own format applies.
  out << etat.convert_type() << ' ' << etat.nom_ref() << ' ' << etat.ma_posx() << ' '
      << etat.ma_posy() << ' ' << etat.mon_diametre() << " pre trans: (";
  // The lists can be long (every transition entering a run state): they are
  // formatted in one piece.
  std::string liste;
  const auto ajoute_liste = [&liste](const liste_ident& ids) {
    char buf[16];
    for (int t : ids) {
      liste.push_back(',');
      const auto fin = std::to_chars(buf, buf + sizeof buf, t).ptr;
      liste.append(buf, fin);
    }
  };
  ajoute_liste(etat.transitions_pre_ref());
  liste += ") post trans: (";
  ajoute_liste(etat.transitions_post_ref());
  put_text(out, liste);
  out << ") ident run: " << etat.mon_ident_run()
      << " renommage: " << etat.mes_renomages_param_run();
  const liste_ident& actions = etat.actions_ref();
  if (!actions.empty()) {
    out << "table des actions:\n";
    for (int a : actions) out << ": " << a;
  }
  return out;
}
