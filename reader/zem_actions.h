// The work behind the grammar actions of the automaton file parser.
//
// Every value that an action builds lives on the heap until the production
// that consumes it; the functions here take ownership of the pointers they
// are given (they delete them) and hand back a new value, so that each action
// stays one line and nothing is left behind, whichever way the parse ends.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "model/zem_norm.h"

// The text of a token, where the scanner holds it (a plain value, for the
// parse stack).
struct zem_token {
  const char* data;
  std::size_t size;
  std::string_view view() const { return {data, size}; }
  operator std::string_view() const { return view(); }
};

// A coordinate as read: its value and the text it was read from, which the
// trace repeats once the coordinate has found its place.
struct zem_coord_lue {
  double valeur;
  zem_token texte;
};

// The standard decimal conversion of an integer text, saturated to the int
// range instead of overflowing.
int zem_atoi(std::string_view texte);

// ---------------------------------------------------------------------------
// Lists: a new empty list, a list of one element, an element appended.

template <typename L>
L* zem_liste_vide() {
  return new L;
}

template <typename L, typename T>
L* zem_liste_un(T* element) {
  std::unique_ptr<T> pris(element);
  auto* liste = new L;
  liste->push_back(std::move(*pris));
  return liste;
}

template <typename L, typename T>
L* zem_ajoute(L* liste, T* element) {
  std::unique_ptr<T> pris(element);
  liste->push_back(std::move(*pris));
  return liste;
}

liste_ident* zem_ajoute_ident(liste_ident* liste, int ident);
liste_reels* zem_ajoute_point(liste_reels* liste, zem_coord_lue x, zem_coord_lue y);

// ---------------------------------------------------------------------------
// Token values.

// The model given as a number: n, or n + 1 for a positive n (the numbering of
// old files starts the kinds one lower than the keywords).
int zem_modele_numerique(std::string_view texte);
// A model keyword: its text has been traced, its code is fixed.
int zem_modele_mot_cle(std::string_view texte, int code);
// A word.
std::string* zem_texte(std::string_view texte);
// A quoted text without its quotes.
std::string* zem_sans_guillemets(std::string_view texte);
// An identifier.
int zem_ident(std::string_view texte);
// Coordinates read from an integer or a real number.
zem_coord_lue zem_coord_entiere(zem_token texte);
zem_coord_lue zem_coord_reelle(zem_token texte);
double zem_valeur(zem_coord_lue coord);

// ---------------------------------------------------------------------------
// Declarations.

zem_declaration_variables* zem_variable(std::string* type, std::string* nom);
// A run in the current form; null interface lists stand for empty ones.
zem_declaration_progs* zem_run(std::string* chemin, std::string* fichier, std::string* module,
                               liste_variables* inputs, liste_variables* sensors,
                               liste_variables* outputs);
// A run given by a single text: split at its last "/" into path and file name.
zem_declaration_progs* zem_run_chemin_seul(std::string* texte, std::string* module);
zem_declaration_functions* zem_fonction(std::string* resultat, std::string* nom,
                                        liste_textes* arguments);
// A constant; a null name stands for an unnamed constant.
zem_declaration_constants* zem_constante(std::string* type, std::string* nom, std::string* valeur);

// ---------------------------------------------------------------------------
// The document.

std::unique_ptr<zem_tpen_fichier> zem_cree_document(
    std::string* module, int modele, liste_textes* types, liste_variables* inputs,
    liste_variables* sensors, liste_variables* outputs, liste_variables* locals,
    liste_variables* variables, liste_progs* runs, liste_functions* functions,
    liste_constants* constants, liste_textes* actions);
// Files older than the action section: the actions are the outputs' names.
std::unique_ptr<zem_tpen_fichier> zem_cree_document_sans_actions(
    std::string* module, int modele, liste_textes* types, liste_variables* inputs,
    liste_variables* sensors, liste_variables* outputs, liste_variables* locals,
    liste_variables* variables, liste_progs* runs, liste_functions* functions,
    liste_constants* constants);
// The first form: inputs, outputs, locals and runs only.
std::unique_ptr<zem_tpen_fichier> zem_cree_document_v0(std::string* module, int modele,
                                                       liste_variables* inputs,
                                                       liste_variables* outputs,
                                                       liste_variables* locals, liste_progs* runs);

void zem_installe_etats(zem_tpen_fichier& document, liste_etats* etats);
void zem_installe_transitions(zem_tpen_fichier& document, liste_transitions* transitions);
// Once the whole file is read: diameters, components, entering and leaving lists.
void zem_fin_chargement(zem_tpen_fichier& document);

// ---------------------------------------------------------------------------
// States and transitions.

// A null run stands for "runs nothing"; null actions for none.
zem_tpen_etat* zem_etat(int type, std::string* nom, double x, double y, zem_run_instance* run,
                        liste_ident* actions);
// A null renaming text stands for the empty one.
zem_run_instance* zem_instance_run(int ident, std::string* renomages);
zem_tpen_transition* zem_transition(int amont, int aval, int type, liste_reels* points,
                                    zem_coord_lue x, zem_coord_lue y, int priorite,
                                    std::string* condition, liste_ident* actions);
