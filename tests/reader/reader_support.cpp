/*
 * Parses a text in memory with a fresh scanner and parser, turns a loaded document into text with
 * one line per element, reads and writes whole files, locates fixtures, and makes a temporary
 * directory that is removed with its contents. A test usually calls analyse_texte, then passes the
 * accepted document to dump_document, so two documents can be compared as plain strings. The parse
 * keeps its code, trace and error text even when it fails.
 */
#include "tests/reader/reader_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "reader/zem_lexer.h"
#include "reader/zem_parser.h"

resultat_analyse analyse_texte(const std::string& texte) {
  resultat_analyse r;
  std::istringstream entree(texte);
  std::ostringstream trace;
  {
    zem_diagnostic_list erreurs;
    class_zem_parser parser;
    parser.sink = &erreurs;
    parser.scanner = std::make_unique<zem_scanner>(&entree, &trace);
    r.code = parser.parse(trace, 1);
    // Only a zero code moves the document out; on any other code r.document stays null.
    if (r.code == 0) r.document = std::move(parser.document);
    r.erreurs = erreurs.text();
  }
  r.trace = trace.str();
  return r;
}

namespace {
// Writes the elements in brackets, separated by ", ", e.g. {1, 2, 3} gives "[1, 2, 3]" and an
// empty list gives "[]".
template <typename L, typename F>
void liste(std::ostream& out, const L& l, F f) {
  out << '[';
  bool premier = true;
  for (const auto& e : l) {
    out << (premier ? "" : ", ");
    f(e);
    premier = false;
  }
  out << ']';
}

// Each variable prints as name:type, giving one line such as "inputs [a:t, b:u]".
void variables(std::ostream& out, const char* titre, const liste_variables& l) {
  out << titre << ' ';
  liste(out, l, [&](const zem_declaration_variables& v) { out << v.nom() << ':' << v.typev(); });
  out << '\n';
}

void nombres(std::ostream& out, const std::vector<int>& l) {
  liste(out, l, [&](int e) { out << e; });
}
}  // namespace

std::string dump_document(zem_tpen_fichier& doc) {
  std::ostringstream out;
  out << "module " << doc.mon_nom_module() << " modele " << doc.mon_modele() << " encapsulation "
      << doc.encapsulation() << '\n';
  out << "types ";
  liste(out, doc.table_types(), [&](const std::string& t) { out << t; });
  out << '\n';
  variables(out, "inputs", doc.table_inputs());
  variables(out, "sensors", doc.table_sensors());
  variables(out, "outputs", doc.table_outputs());
  variables(out, "locals", doc.table_locals());
  variables(out, "variables", doc.table_variables());
  for (const zem_declaration_progs& run : doc.table_progs_externes()) {
    out << "run path=" << run.chemin() << " file=" << run.nom_fichier()
        << " module=" << run.nom_module() << ' ';
    variables(out, "inputs", run.my_inputs_list());
    out << "    ";
    variables(out, "outputs", run.my_outputs_list());
  }
  for (const zem_declaration_functions& f : doc.table_functions()) {
    out << "function " << f.result() << ' ' << f.name() << ' ';
    liste(out, f.arguments(), [&](const std::string& a) { out << a; });
    out << '\n';
  }
  for (const zem_declaration_constants& c : doc.table_constants())
    out << "constant " << c.typev() << " name=" << c.name() << " value=" << c.value() << '\n';
  for (const std::string& a : doc.table_actions()) out << "action " << a << '\n';
  // States and transitions are numbered from 0 in table order, so i is reset before the
  // transitions.
  int i = 0;
  for (const zem_tpen_etat& e : doc.etats()) {
    out << "state " << i++ << ' ' << zem_kind_code(e.mon_type()) << " \"" << e.mon_nom() << "\" " << e.ma_posx()
        << ' ' << e.ma_posy() << " d=" << e.mon_diametre() << " run=" << e.mon_ident_run() << " \""
        << e.mes_renomages_param_run() << "\" actions=";
    nombres(out, e.actions_ref());
    out << " pre=";
    nombres(out, e.transitions_pre_ref());
    out << " post=";
    nombres(out, e.transitions_post_ref());
    out << '\n';
  }
  i = 0;
  for (const zem_tpen_transition& t : doc.transitions()) {
    out << "transition " << i++ << ' ' << t.mon_ident_etat_amont() << "->"
        << t.mon_ident_etat_aval() << " kind=" << zem_kind_code(t.mon_type_trans())
        << " priority=" << t.ma_priorite() << " points=";
    // Points use the stream's default double formatting, so 2.0 prints as "2".
    liste(out, t.mes_points(), [&](double p) { out << p; });
    out << " at " << t.posx_receptivite() << ' ' << t.posy_receptivite() << " \""
        << t.ma_receptivite() << "\" actions=";
    nombres(out, t.actions_ref());
    out << '\n';
  }
  out << "components ";
  liste(out, doc.composantes_connexes(), [&](const liste_ident& c) { nombres(out, c); });
  out << '\n';
  return out.str();
}

std::string lit_fichier(const std::string& chemin) {
  std::ifstream in(chemin, std::ios::binary);
  // Throws when the file cannot be opened; binary mode keeps every byte, "\r\n" included.
  if (!in) throw std::runtime_error("cannot read " + chemin);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ecrit_fichier(const std::string& chemin, const std::string& contenu) {
  std::ofstream out(chemin, std::ios::binary);
  out << contenu;
  // The check comes after flush, so it catches both a file that failed to open and a failed write.
  if (!out.flush()) throw std::runtime_error("cannot write " + chemin);
}

bool existe(const std::string& chemin) { return std::filesystem::exists(chemin); }

std::string fixture(const std::string& nom) {
  return lit_fichier(std::string(SKELVO_SOURCE_DIR) + "/tests/reader/fixtures/" + nom);
}

dossier_temporaire::dossier_temporaire() {
  // mkdtemp rewrites the trailing XXXXXX in place, which is why the string's own buffer is passed
  // and then kept as chemin_.
  std::string modele = (std::filesystem::temp_directory_path() / "skelvo_reader_XXXXXX").string();
  if (mkdtemp(modele.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  chemin_ = modele;
}

dossier_temporaire::~dossier_temporaire() {
  // The error_code overload keeps removal failures from throwing out of the destructor.
  std::error_code ignore;
  std::filesystem::remove_all(chemin_, ignore);
}
