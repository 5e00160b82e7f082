// The expansion of run states, shared by both flattenings.
//
// The context visits the states in table order and, for every run state met
// (including those that earlier expansions appended), loads its automaton,
// merges the declarations, appends a copy of its states and transitions, and
// re-wires the transitions that enter it to the initial sub-state. What
// happens to the transitions that leave it is the strategy's: the default
// flattening (standard.cpp) or the complete one (complete.cpp). The states
// that became useless are removed at the end, in one pass.
//
// Internal to the flattening library; flatten/flatten.h is its interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "flatten/flatten.h"
#include "model/zem_norm.h"
#include "util/diagnostics.h"
#include "util/zem_writer.h"

namespace zem_flattening {

// Closes the gaps that a removal left: drops the entries of `table` whose
// place is marked in `removed` (a mask shorter than the table keeps the
// rest), keeping the others in order, as the removal closed the document's.
template <class T>
void close_gaps(std::vector<T>& table, const std::vector<char>& removed) {
  std::size_t j = 0;
  for (std::size_t k = 0; k < table.size(); ++k) {
    if (k < removed.size() && removed[k]) continue;
    if (j != k) table[j] = std::move(table[k]);
    ++j;
  }
  table.resize(j);
}

// A run that cannot go on: the expansion stops with this status.
struct arret {
  zem_flatten_status status;
  zem_diagnostic diagnostic;
};

// Counts of the document at the top of a visit.
struct comptes {
  int S0, T0, A0, P0, O0;
};

// Counts after the copy of a sub-automaton, and its initial sub-state.
struct copie {
  int S1 = 0, T1 = 0;
  int initial = -1;
  liste_ident actions_initiales;  // of the sub-automaton's initial transition
  // The local signals the sub-automaton declares, by their instance names
  // (complete flattening): new at each entry.
  std::vector<std::string> locaux;
};

// Local signals (locals.cpp). Under the complete flattening every local
// signal of every instance gets a name of its own, its instance name, in
// the conditions and emissions of the automata in its scope; once the
// whole hierarchy is flat, the conditions are decided on what each
// transition emits. The action that marks where an instance is entered
// anew: emissions of it that come after, in a transition's actions and in
// its target's entry, go to the new instance, which nobody reads.
std::string zem_marqueur_local(const std::string& instance);
// The instance an action text emits or marks, or empty.
std::string_view zem_local_emis(std::string_view texte);
std::string_view zem_local_marque(std::string_view texte);

class contexte;

// What a flattening does around the copy of a run state's automaton.
class strategie {
 public:
  virtual ~strategie() = default;
  // The automaton of run state i is copied in; the transitions that enter i
  // are not re-wired yet.
  virtual void entree(contexte&, int /*i*/, const comptes&, const copie&) {}
  // The transitions that leave i, once its entering ones are re-wired.
  virtual void sorties(contexte& x, int i, const comptes& c, const copie& cp) = 0;
  // The run file of i does not load: i stays a plain state.
  virtual void sans_automate(contexte&, int /*i*/) {}
  // Once every run state is expanded: for each transition of the document,
  // whether taking it terminates the top automaton (it enters one of its
  // final states, or a termination is handed up to it). Only the complete
  // flattening knows; the product of parallel regions needs it.
  virtual std::vector<char> terminaisons(contexte&) { return {}; }
};

class contexte {
 public:
  // `fichier` is the file the document was loaded from: a run of that file
  // (or of a file a state was copied from) is a cycle. With `provenance`,
  // where every element comes from is recorded there as the work goes.
  contexte(zem_tpen_fichier& doc, zem_writer& trace, zem_diagnostic_sink& sink,
           const zem_flatten_options& options, const std::string& fichier,
           zem_provenance* provenance);
  // The flattening of a region's automaton `doc`, loaded from `fichier`, for
  // the product of a parallel automaton flattened by `parent`: its expansion
  // record is `expansion` (the region's run), and the parallel automaton
  // came in through origin `origine` of `parent`. Expansion numbers, loaded
  // files and the recursion rule are shared with `parent`.
  contexte(zem_tpen_fichier& doc, contexte& parent, const std::string& fichier, int expansion,
           int origine, const std::string& region, zem_provenance* provenance);

  // The complete flattening of the document: a parallel top automaton is
  // first made the product of its regions, then every run state is
  // expanded and the useless states removed. Returns which transitions of
  // the result terminate the top automaton (as strategie::terminaisons).
  std::vector<char> aplatit(strategie& s);
  // Once the hierarchy is flat: the local signals decided, their emissions
  // taken out of the actions. False, with `erreur` set, for a hierarchy with
  // a causality error in a reachable state of the result.
  bool resout_locaux(zem_diagnostic& erreur);
  bool a_des_locaux() const { return !racine_->instances_.empty(); }
  // Appends to `liste` (a step's actions) the entry actions `plus` that the
  // same step performs. Its emissions into an instance the step enters anew
  // (one of `nouveaux`, or one `liste` marks already) become that
  // instance's marker, which emits nothing anyone reads; the instances of
  // `nouveaux` are marked.
  void ajoute_actions_entree(liste_ident& liste, const liste_ident& plus,
                             const std::vector<std::string>& nouveaux);
  // The instance names of the locals declared by the automaton that came
  // in through origin `origine`.
  const std::vector<std::string>& locaux_propres(int origine) const {
    return origines_[static_cast<std::size_t>(origine)].propres;
  }
  // Those of the top automaton.
  const std::vector<std::string>& locaux_du_sommet() const { return locaux_propres(origine_sommet_); }
  // A parallel top automaton becomes the product of its regions (complete
  // flattening only; nothing happens otherwise).
  void produit_au_sommet();

  // Visits the states in table order and expands every run state met.
  // Throws `arret` when a run cannot be expanded.
  void boucle_visite(strategie& s);
  // Removes the expanded run states and the absorbed final states, with the
  // two transition listings around the removal.
  // `terminaisons`, when given, follows the transitions' renumbering.
  void phase_suppression(std::vector<char>* terminaisons = nullptr);

  // --- What the strategies share -------------------------------------------

  zem_tpen_fichier& doc;
  zem_writer& trace;
  zem_diagnostic_sink& sink;

  bool etat_valide(int s) const { return s >= 0 && s < doc.nbr_etats(); }
  // A target's name for a message; a missing or out-of-range one is empty.
  std::string nom_cible(int t) const;

  // Transitions whose source (respectively target) currently is `etat`, with
  // an identifier in [from, to), in increasing order.
  std::vector<int> sortantes(int etat, int from, int to);
  std::vector<int> entrantes(int etat, int from, int to);
  // Re-targets transition t (the entering lists of the states are the
  // caller's to edit).
  void change_cible(int t, int cible);
  // Appends a transition made by the flattening, with where it comes from.
  int ajoute_transition(zem_tpen_transition&& t, zem_transition_origin origine);

  // Schedules state s for the removal phase.
  void a_supprimer(int s) { a_supprimer_.push_back(s); }

  // Up-to-date action lists.
  liste_ident actions_transition(int t);
  liste_ident actions_etat(int s);

  // Provenance, when it is recorded (all of these do nothing otherwise).
  bool suit_provenance() const { return provenance_ != nullptr; }
  // The element of a file a state, or a transition, stands for.
  zem_element_ref ref_etat(int s) const;
  zem_element_ref ref_transition(int t) const;
  const zem_transition_origin& origine_transition(int t) const;
  void note_changement(int t, zem_change_kind kind, zem_element_ref by);
  void remplace_origine(int t, zem_transition_origin origine);

 private:
  void expanse_etat(int i, strategie& s, const comptes& c);
  // The recursion rule: `fichier` (canonical) is run from a state named
  // `etat` of the automaton that came in through origin `origine`; stops
  // the run when that file is one of those the state lies in.
  void verifie_cycle(int origine, const std::string& etat, const std::string& fichier,
                     const std::string& run_file, const std::string& nom_etat);
  // parallel.cpp: `par`, a parallel automaton loaded from `fichier` through
  // origin `origine` and expansion `expansion`, becomes the product of its
  // regions, in place; the origins of its new states and transitions wait
  // in produit_etats_ and produit_transitions_ for the copy.
  void produit(zem_tpen_fichier& par, const std::string& fichier, int expansion, int origine);
  void fusionne_declarations(const zem_tpen_fichier& sub);
  // Complete flattening: the scope of origin `origine` (its parent's, then
  // the locals `d` declares, instance `numero`), and `d`'s conditions and
  // emissions rewritten to the instance names in scope.
  void renomme_locaux(zem_tpen_fichier& d, int origine, std::uint32_t numero);
  // `numero` is the expansion's number (its copied states' names and map
  // entries).
  copie copie_etats_transitions(int i, int K, zem_tpen_fichier& sub, int origine_nouvelle,
                                const comptes& c, std::uint32_t numero);
  void recable_entrees(int i, int K, const comptes& c, const copie& cp);
  void complete_declarations(const comptes& c);
  [[noreturn]] void stop(zem_flatten_status status, zem_diagnostic_code code,
                         const std::string& message, std::string detail = {});

  // `fichier` is the canonical path of the run file (empty when it has none).
  // Whether `fichier` is one of the files of origin `origine` and those above.
  bool est_cycle(int origine, const std::string& fichier) const;
  // What is known of a run file, by its name as the runs table gives it.
  struct fichier_run {
    std::string canonique;      // canonical path, empty when it has none
    bool trace_ecrite = false;  // its load trace is written
    int chargements = 0;        // loads that went without a notice
    std::unique_ptr<zem_tpen_fichier> charge;  // the document as loaded, once loaded twice
  };
  fichier_run& fichier_de_run(const std::string& run_file);
  // The run file's document, loaded or copied from an earlier load; null
  // when it does not load.
  std::unique_ptr<zem_tpen_fichier> charge(const std::string& run_file, fichier_run& f);

  void prepare_index();
  void indexe_transition(int t);

  const zem_flatten_options& options_;
  // The flattening that started this one (itself, at the top): expansion
  // numbers and the files loaded are its.
  contexte* racine_;
  int expansion_sommet_ = 0;  // the expansion record of the top automaton
  int origine_sommet_ = 0;    // the origin of the top automaton's states
  std::uint32_t compteur_ = 0;
  std::vector<int> a_supprimer_;
  std::unordered_set<std::string> noms_inputs_;  // inputs are merged once per name
  std::unordered_map<std::string, fichier_run> fichiers_;
  std::vector<std::string> instances_;  // every local instance named (the root's)

  // Where each state came from: an entry of `origines_` (file, parent).
  struct origine {
    std::string fichier;  // canonical path, empty when unknown
    int parent;
    std::string nom;   // the file as named
    std::string etat;  // the run state whose expansion loaded it, by its name in its file
    std::size_t prefixe = 0;  // length of the prefix its copied states' names got
    // Complete flattening: the local signals in scope, (name, instance
    // name), later ones hiding earlier ones; those its automaton declares.
    std::vector<std::pair<std::string, std::string>> portee;
    std::vector<std::string> propres;
  };
  // The name state s has in the file it was copied from.
  std::string nom_original(int s) const;
  std::vector<origine> origines_;
  zem_table<int> origine_etat_;

  // Transitions by the state they leave or enter, for identifiers that were
  // states when the transition was indexed; the others wait in the orphan
  // lists. Entries may be stale: readers check the transition's field.
  using index_etats = zem_table<std::vector<int>>;
  index_etats par_source_;
  index_etats par_cible_;
  bool index_pret_ = false;
  std::vector<int> orphelines_source_;
  std::vector<int> orphelines_cible_;

  zem_provenance* provenance_;
  std::vector<zem_expansion_record>* expansions_ = nullptr;  // the top's, when recorded
  // Origins of the elements of a product, for its copy (parallel.cpp).
  std::vector<zem_state_origin> produit_etats_;
  std::vector<zem_transition_origin> produit_transitions_;
};

// The default flattening: strong aborts and normal terminations leaving a
// run state are carried over; weak aborts and suspensions are reported and
// dropped.
std::unique_ptr<strategie> strategie_standard();
// The complete flattening: every kind, entry actions and terminations with
// their actions through nested run states.
std::unique_ptr<strategie> strategie_complete();

}  // namespace zem_flattening
