// Keeping a document's tables and cross-references consistent: installing what
// the reader collected, the post-load fix-ups, and removals with renumbering.
#include <cstddef>
#include <iostream>
#include <utility>
#include <vector>

#include "model/zem_norm.h"
#include "util/list_templates.h"

void zem_tpen_fichier::parse_etats(const liste_etats* etats) {
  // Nothing is registered here: the post-load sequence builds the lists.
  if (etats)
    table_etats_ = array_convert(*etats);
  else
    table_etats_.clear();
}

void zem_tpen_fichier::parse_transitions(const liste_transitions* transitions) {
  if (transitions)
    table_transitions_ = array_convert(*transitions);
  else
    table_transitions_.clear();
}

void zem_tpen_fichier::normalise_diametre_etats() {
  if (modele_ != 2 && modele_ != 3) {
    for (zem_tpen_etat& etat : table_etats_) etat.modif_diametre(1.0);
    return;
  }
  // Marvo and SyncCharts drawings size a run state after the module it runs.
  const int nb_runs = nbr_progs_externes();
  for (zem_tpen_etat& etat : table_etats_) {
    const int r = etat.mon_ident_run();
    if (r == -1) continue;
    if (r < 0 || r >= nb_runs) {
      // A run that is not declared has no name to size the drawing by.
      etat.modif_diametre(1.0);
      continue;
    }
    const double d = static_cast<double>(
                         table_progs_externes_[static_cast<std::size_t>(r)].nom_module().size()) /
                     3.4;
    etat.modif_diametre(d > 1.0 ? d : 1.0);
  }
}

void zem_tpen_fichier::raj_pre_post_transitions() { internal_raj_pre_post_transitions(); }

void zem_tpen_fichier::internal_raj_pre_post_transitions() {
  for (zem_tpen_etat& etat : table_etats_) etat.clear_pre_post_transitions();
  const int nb = nbr_etats();
  const int nt = nbr_transitions();
  for (int j = 0; j < nt; ++j) {
    const zem_tpen_transition& tr = table_transitions_[static_cast<std::size_t>(j)];
    const int s = tr.mon_ident_etat_amont();
    const int t = tr.mon_ident_etat_aval();
    if (s >= 0 && s < nb) table_etats_[static_cast<std::size_t>(s)].add_post_transition(j);
    if (t >= 0 && t < nb) table_etats_[static_cast<std::size_t>(t)].add_pre_transition(j);
  }
}

void zem_tpen_fichier::sup_etat(int k) {
  const int nb = nbr_etats();
  if (k < 0 || k >= nb) {
    std::cerr << "ERROR in zem_tpen_fichier::sup_etat: out of range" << std::endl;
    return;
  }
  const std::size_t kk = static_cast<std::size_t>(k);

  // The transitions removed are those the state's lists name, whatever their
  // ends say now: callers that re-wire a transition take it out of the lists.
  if (!table_transitions_.empty()) {
    const int nt = nbr_transitions();
    std::vector<char> marque(table_transitions_.size(), 0);
    auto marque_liste = [&](const liste_ident& liste) {
      for (int j : liste)
        if (j >= 0 && j < nt) marque[static_cast<std::size_t>(j)] = 1;
    };
    marque_liste(table_etats_[kk].transitions_post_ref());
    marque_liste(table_etats_[kk].transitions_pre_ref());
    std::size_t m = 0;
    for (std::size_t i = 0; i < table_transitions_.size(); ++i) {
      if (marque[i]) {
        ++m;
      } else if (m > 0) {
        table_transitions_[i - m] = std::move(table_transitions_[i]);
      }
    }
    table_transitions_.resize(table_transitions_.size() - m);
  }

  table_etats_.erase(table_etats_.begin() + static_cast<std::ptrdiff_t>(kk));

  for (zem_tpen_transition& tr : table_transitions_) {
    const int s = tr.mon_ident_etat_amont();
    const int t = tr.mon_ident_etat_aval();
    if (s > k) tr.modif_ident_etat_amont(s - 1);
    if (t > k) tr.modif_ident_etat_aval(t - 1);
  }

  internal_raj_pre_post_transitions();
  composantes_a_jour_ = false;
}

void zem_tpen_fichier::sup_output(int k) {
  if (k < 0 || k >= nbr_outputs()) return;
  table_outputs_.erase(table_outputs_.begin() + static_cast<std::ptrdiff_t>(k));
}

void zem_tpen_fichier::replace_action(int a, int b) {
  for (zem_tpen_etat& etat : table_etats_) etat.replace_action(a, b);
  for (zem_tpen_transition& tr : table_transitions_) tr.replace_action(a, b);
}

void zem_tpen_fichier::sup_action(int k) {
  const int nb = nbr_actions();
  if (k < 0 || k >= nb) return;
  // One replacement per later action moves its references down by one; each
  // replacement rebuilds every action list, which reverses it.
  for (int j = k; j < nb - 1; ++j) {
    replace_action(j + 1, j);
    table_actions_[static_cast<std::size_t>(j)] = table_actions_[static_cast<std::size_t>(j) + 1];
  }
  table_actions_.pop_back();
}
