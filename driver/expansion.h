// Flattening of a loaded automaton: every run state is replaced by a copy of
// the automaton it runs, the transitions around it are re-wired by their kind,
// and the states that became useless are removed at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/zem_norm.h"
#include "util/zem_writer.h"

class zem_expanseur {
 public:
  // `input_file` is the file the document was loaded from: a run of that file
  // (or of a file a state was copied from) is a cycle and stops the tool.
  // A disabled `trace` writes no trace and skips the work done only for it;
  // `traces_chargement` false loads the run files without their load traces.
  zem_expanseur(zem_tpen_fichier& doc, zem_writer& trace, const std::string& input_file,
                bool traces_chargement = true);

  // Visits the states in table order and expands every run state met,
  // including the run states that earlier expansions appended.
  void boucle_visite();

  // Removes the expanded run states and the absorbed final states, with the
  // two transition listings around the removal.
  void phase_suppression();

 private:
  // Counts of the main document at the top of a visit.
  struct comptes {
    int S0, T0, A0, P0, O0;
  };
  // Counts after the copy of a sub-automaton, and its initial sub-state.
  struct copie {
    int S1 = 0, T1 = 0;
    int initial = -1;
  };

  void expanse_etat(int i, const comptes& c);
  void fusionne_declarations(const zem_tpen_fichier& sub);
  copie copie_etats_transitions(int i, int K, zem_tpen_fichier& sub,
                                const std::string& fichier_canonique, const comptes& c);
  void recable_entrees(int i, int K, const comptes& c, const copie& cp);
  void traite_sorties(int i, const comptes& c, const copie& cp);
  void terminaison_normale(int i, int W, const comptes& c, const copie& cp);
  void transition_forte(int W, const comptes& c, const copie& cp);
  void complete_declarations(const comptes& c);

  // `fichier` is the canonical path of the run file (empty when it has none).
  bool est_cycle(int i, const std::string& fichier) const;
  std::string nom_cible(int t) const;
  // What is known of a run file, by its name as the runs table gives it.
  struct fichier_run {
    std::string canonique;      // canonical path, empty when it has none
    bool trace_ecrite = false;  // its load trace is written
    int chargements = 0;        // loads that went without a notice
    std::unique_ptr<zem_tpen_fichier> charge;  // the document as loaded, once loaded twice
  };
  fichier_run& fichier_de_run(const std::string& run_file);
  // The run file's document, loaded or copied from an earlier load.
  std::unique_ptr<zem_tpen_fichier> charge(const std::string& run_file, fichier_run& f);
  bool etat_valide(int s) const { return s >= 0 && s < doc_.nbr_etats(); }

  // Transitions whose source (respectively target) currently is `etat`, with
  // an identifier in [from, to), in increasing order.
  std::vector<int> sortantes(int etat, int from, int to);
  std::vector<int> entrantes(int etat, int from, int to);
  void prepare_index();
  void indexe_transition(int t);
  void change_cible(int t, int cible);

  zem_tpen_fichier& doc_;
  zem_writer& trace_;
  bool traces_chargement_;
  std::uint32_t compteur_ = 0;
  std::vector<int> a_supprimer_;
  std::unordered_set<std::string> noms_inputs_;  // inputs are merged once per name
  std::unordered_map<std::string, fichier_run> fichiers_;

  // Where each state came from: an entry of `origines_` (file, parent).
  struct origine {
    std::string fichier;  // canonical path, empty when unknown
    int parent;
  };
  std::vector<origine> origines_;
  std::vector<int, zem_table_allocator<int>> origine_etat_;

  // Transitions by the state they leave or enter, for identifiers that were
  // states when the transition was indexed; the others wait in the orphan
  // lists. Entries may be stale: readers check the transition's field.
  using index_etats = std::vector<std::vector<int>, zem_table_allocator<std::vector<int>>>;
  index_etats par_source_;
  index_etats par_cible_;
  bool index_pret_ = false;
  std::vector<int> orphelines_source_;
  std::vector<int> orphelines_cible_;
};

// The removal phase: lists the transitions, removes the scheduled states (each
// once, from the highest index down) with the transitions attached to them,
// and lists the transitions again, all on `trace`.
void supprime_etats_inutiles(zem_tpen_fichier& doc, const std::vector<int>& a_supprimer,
                             zem_writer& trace);
void supprime_etats_inutiles(zem_tpen_fichier& doc, const std::vector<int>& a_supprimer,
                             std::ostream& trace);
