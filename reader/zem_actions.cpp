#include "reader/zem_actions.h"

#include <climits>
#include <cstdint>
#include <iostream>

#include "reader/zem_parser.h"
#include "util/Stringpp.h"

namespace {
template <typename T>
std::unique_ptr<T> prend(T* p) {
  return std::unique_ptr<T>(p);
}

// The text of a value that may be absent (absent: empty).
std::string texte_ou_vide(std::unique_ptr<std::string> texte) {
  return texte ? std::move(*texte) : std::string();
}

template <typename L>
L liste_ou_vide(std::unique_ptr<L> liste) {
  return liste ? std::move(*liste) : L();
}
}  // namespace

int zem_atoi(std::string_view texte) {
  std::size_t i = 0;
  while (i < texte.size() && (texte[i] == ' ' || (texte[i] >= '\t' && texte[i] <= '\r'))) ++i;
  bool negatif = false;
  if (i < texte.size() && (texte[i] == '-' || texte[i] == '+')) negatif = texte[i++] == '-';
  // Accumulate the magnitude and stop growing it once it is out of range.
  const std::int64_t limite = negatif ? -static_cast<std::int64_t>(INT_MIN) : INT_MAX;
  std::int64_t valeur = 0;
  for (; i < texte.size() && texte[i] >= '0' && texte[i] <= '9'; ++i) {
    valeur = valeur * 10 + (texte[i] - '0');
    if (valeur > limite) {
      valeur = limite;
      break;
    }
  }
  return static_cast<int>(negatif ? -valeur : valeur);
}

liste_ident* zem_ajoute_ident(liste_ident* liste, int ident) {
  liste->push_back(ident);
  return liste;
}

liste_reels* zem_ajoute_point(liste_reels* liste, zem_coord_lue x, zem_coord_lue y) {
  liste->push_back(x.valeur);
  liste->push_back(y.valeur);
  return liste;
}

int zem_modele_numerique(std::string_view texte) {
  const int n = zem_atoi(texte);
  return n > 0 ? zem_ident_plus(n, 1) : n;
}

int zem_modele_mot_cle(std::string_view /*texte*/, int code) { return code; }

std::string* zem_texte(std::string_view texte) { return new std::string(texte); }

std::string* zem_sans_guillemets(std::string_view texte) {
  // Every quote goes: the scanner's quoted texts have one at each end (the
  // closing one is missing when a zero byte cut the text short).
  if (!texte.empty() && texte.front() == '"') texte.remove_prefix(1);
  if (!texte.empty() && texte.back() == '"') texte.remove_suffix(1);
  if (texte.find('"') == std::string_view::npos) return new std::string(texte);
  return new std::string(substitute_char(std::string(texte), '"', ""));
}

int zem_ident(std::string_view texte) { return zem_atoi(texte); }

zem_coord_lue zem_coord_entiere(zem_token texte) {
  return {static_cast<double>(zem_atoi(texte)), texte};
}

zem_coord_lue zem_coord_reelle(zem_token texte) { return {Stod(texte, '.'), texte}; }

double zem_valeur(zem_coord_lue coord) { return coord.valeur; }

zem_declaration_variables* zem_variable(std::string* type, std::string* nom) {
  auto t = prend(type);
  auto n = prend(nom);
  return new zem_declaration_variables(t.get(), n.get());
}

zem_declaration_progs* zem_run(std::string* chemin, std::string* fichier, std::string* module,
                               liste_variables* inputs, liste_variables* sensors,
                               liste_variables* outputs) {
  auto c = prend(chemin);
  auto f = prend(fichier);
  auto m = prend(module);
  const liste_variables i = liste_ou_vide(prend(inputs));
  const liste_variables s = liste_ou_vide(prend(sensors));
  const liste_variables o = liste_ou_vide(prend(outputs));
  return new zem_declaration_progs(c.get(), f.get(), m.get(), &i, &s, &o);
}

zem_declaration_progs* zem_run_chemin_seul(std::string* texte, std::string* module) {
  auto t = prend(texte);
  std::string fichier;
  const std::string chemin = last_record(*t, '/', fichier);
  return zem_run(new std::string(chemin), new std::string(fichier), module, nullptr, nullptr,
                 nullptr);
}

zem_declaration_functions* zem_fonction(std::string* resultat, std::string* nom,
                                        liste_textes* arguments) {
  auto r = prend(resultat);
  auto n = prend(nom);
  auto a = prend(arguments);
  return new zem_declaration_functions(r.get(), n.get(), a.get());
}

zem_declaration_constants* zem_constante(std::string* type, std::string* nom, std::string* valeur) {
  auto t = prend(type);
  const std::string n = texte_ou_vide(prend(nom));
  auto v = prend(valeur);
  return new zem_declaration_constants(t.get(), &n, v.get());
}

std::unique_ptr<zem_tpen_fichier> zem_cree_document(
    std::string* module, int modele, liste_textes* types, liste_variables* inputs,
    liste_variables* sensors, liste_variables* outputs, liste_variables* locals,
    liste_variables* variables, liste_progs* runs, liste_functions* functions,
    liste_constants* constants, liste_textes* actions) {
  const std::string m = texte_ou_vide(prend(module));
  const liste_textes ty = liste_ou_vide(prend(types));
  const liste_variables in = liste_ou_vide(prend(inputs));
  const liste_variables se = liste_ou_vide(prend(sensors));
  const liste_variables ou = liste_ou_vide(prend(outputs));
  const liste_variables lo = liste_ou_vide(prend(locals));
  const liste_variables va = liste_ou_vide(prend(variables));
  const liste_progs ru = liste_ou_vide(prend(runs));
  const liste_functions fu = liste_ou_vide(prend(functions));
  const liste_constants co = liste_ou_vide(prend(constants));
  const liste_textes ac = liste_ou_vide(prend(actions));
  return std::make_unique<zem_tpen_fichier>(&m, modele, &ty, &in, &se, &ou, &lo, &va, &ru, &fu, &co,
                                            &ac);
}

std::unique_ptr<zem_tpen_fichier> zem_cree_document_sans_actions(
    std::string* module, int modele, liste_textes* types, liste_variables* inputs,
    liste_variables* sensors, liste_variables* outputs, liste_variables* locals,
    liste_variables* variables, liste_progs* runs, liste_functions* functions,
    liste_constants* constants) {
  zem_avis_chargement("Construction de la table des actions a partir de celle des outputs...");
  auto* actions = new liste_textes;
  for (const zem_declaration_variables& output : *outputs) actions->push_back(output.nom());
  return zem_cree_document(module, modele, types, inputs, sensors, outputs, locals, variables, runs,
                           functions, constants, actions);
}

std::unique_ptr<zem_tpen_fichier> zem_cree_document_v0(std::string* module, int modele,
                                                       liste_variables* inputs,
                                                       liste_variables* outputs,
                                                       liste_variables* locals, liste_progs* runs) {
  return zem_cree_document(module, modele, nullptr, inputs, nullptr, outputs, locals, nullptr, runs,
                           nullptr, nullptr, nullptr);
}

void zem_installe_etats(zem_tpen_fichier& document, liste_etats* etats) {
  document.parse_etats(liste_ou_vide(prend(etats)));
}

void zem_installe_transitions(zem_tpen_fichier& document, liste_transitions* transitions) {
  document.parse_transitions(liste_ou_vide(prend(transitions)));
}

void zem_fin_chargement(zem_tpen_fichier& document) {
  document.normalise_diametre_etats();
  document.update_simple_connexite();
  document.raj_pre_post_transitions();
}

zem_tpen_etat* zem_etat(int type, std::string* nom, double x, double y, zem_run_instance* run,
                        liste_ident* actions) {
  auto n = prend(nom);
  auto r = run ? prend(run) : std::make_unique<zem_run_instance>(-1, std::string());
  auto a = prend(actions);
  return new zem_tpen_etat(type, n.get(), &x, &y, r.get(), a.get());
}

zem_run_instance* zem_instance_run(int ident, std::string* renomages) {
  return new zem_run_instance(ident, texte_ou_vide(prend(renomages)));
}

zem_tpen_transition* zem_transition(int amont, int aval, int type, liste_reels* points,
                                    zem_coord_lue x, zem_coord_lue y, int priorite,
                                    std::string* condition, liste_ident* actions) {
  auto p = prend(points);
  const double vx = zem_valeur(x);
  const double vy = zem_valeur(y);
  auto c = prend(condition);
  auto a = prend(actions);
  return new zem_tpen_transition(amont, aval, type, p.get(), &vx, &vy, priorite, c.get(), a.get());
}
