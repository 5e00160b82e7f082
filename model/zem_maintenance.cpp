// Keeping a document's tables and cross-references consistent: installing what
// the reader collected, the post-load fix-ups, and removals with renumbering.
#include <algorithm>
#include <cstddef>
#include <iostream>
#include <utility>
#include <vector>

#include "model/zem_norm.h"
#include "util/list_templates.h"

// A null list installs an empty table, which discards any states held before.
void zem_tpen_fichier::parse_etats(const liste_etats* etats) {
  parse_etats(etats ? array_convert(*etats) : liste_etats());
}

void zem_tpen_fichier::parse_transitions(const liste_transitions* transitions) {
  parse_transitions(transitions ? array_convert(*transitions) : liste_transitions());
}

// Stamping each state with the current epoch marks its action list as already normalised, so no
// recorded replacement is applied to values the reader just produced.
void zem_tpen_fichier::parse_etats(liste_etats&& etats) {
  // Nothing is registered here: the post-load sequence builds the lists.
  table_etats_ = std::move(etats);
  for (zem_tpen_etat& etat : table_etats_) etat.modif_epoque_actions(epoque_actions_);
}

void zem_tpen_fichier::parse_transitions(liste_transitions&& transitions) {
  table_transitions_ = std::move(transitions);
  for (zem_tpen_transition& tr : table_transitions_) tr.modif_epoque_actions(epoque_actions_);
}

// For models that size run states, a run state's diameter is its module name's length divided by
// 3.4, but at least 1. A 17-character name gives 5, and a 3-character one gives 0.88, which is
// raised to 1. States with run identifier -1 keep the diameter they have.
void zem_tpen_fichier::normalise_diametre_etats() {
  if (!zem_sizes_run_states(model_kind())) {
    for (zem_tpen_etat& etat : table_etats_) etat.modif_diametre(1.0);
    return;
  }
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

// Rebuilds every state's pre list (transitions entering it) and post list (transitions leaving it)
// from the transition ends. Filling in transition order keeps each list ascending. An end outside
// 0..nb-1, including -1, adds nothing. Any change that moves state or transition indices needs
// this rebuild afterwards.
void zem_tpen_fichier::internal_raj_pre_post_transitions() {
  const int nb = nbr_etats();
  const int nt = nbr_transitions();
  // Each list is sized once: a count first, then the fill.
  std::vector<std::pair<int, int>> degres(static_cast<std::size_t>(nb));  // (post, pre)
  for (const zem_tpen_transition& tr : table_transitions_) {
    const int s = tr.mon_ident_etat_amont();
    const int t = tr.mon_ident_etat_aval();
    if (s >= 0 && s < nb) ++degres[static_cast<std::size_t>(s)].first;
    if (t >= 0 && t < nb) ++degres[static_cast<std::size_t>(t)].second;
  }
  for (int k = 0; k < nb; ++k) {
    zem_tpen_etat& etat = table_etats_[static_cast<std::size_t>(k)];
    etat.clear_pre_post_transitions();
    etat.reserve_pre_post_transitions(degres[static_cast<std::size_t>(k)].second,
                                      degres[static_cast<std::size_t>(k)].first);
  }
  for (int j = 0; j < nt; ++j) {
    const zem_tpen_transition& tr = table_transitions_[static_cast<std::size_t>(j)];
    const int s = tr.mon_ident_etat_amont();
    const int t = tr.mon_ident_etat_aval();
    if (s >= 0 && s < nb) table_etats_[static_cast<std::size_t>(s)].add_post_transition(j);
    if (t >= 0 && t < nb) table_etats_[static_cast<std::size_t>(t)].add_pre_transition(j);
  }
}

void zem_tpen_fichier::sup_etat(int k, zem_diagnostic_sink* sink) {
  const int nb = nbr_etats();
  if (k < 0 || k >= nb) {
    if (sink != nullptr) sink->error("ERROR in zem_tpen_fichier::sup_etat: out of range");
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
    // Compaction in place: m counts the marked transitions seen so far, and each kept one moves
    // down by m. With marks on 1 and 3 of five transitions, 0 stays, 2 moves to 1, 4 moves to 2,
    // and three remain.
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

  // Ends above the removed state shift down by one to follow the erase; other ends stay as they
  // are.
  for (zem_tpen_transition& tr : table_transitions_) {
    const int s = tr.mon_ident_etat_amont();
    const int t = tr.mon_ident_etat_aval();
    if (s > k) tr.modif_ident_etat_amont(s - 1);
    if (t > k) tr.modif_ident_etat_aval(t - 1);
  }

  // Transition indices moved in the compaction, so every list is rebuilt. The components are left
  // for the next reader to recompute.
  internal_raj_pre_post_transitions();
  composantes_a_jour_ = false;
}

void zem_tpen_fichier::sup_output(int k) {
  if (k < 0 || k >= nbr_outputs()) return;
  table_outputs_.erase(table_outputs_.begin() + static_cast<std::ptrdiff_t>(k));
}

// No list is touched here. Linking a's current node under b's makes every list stamped before this
// epoch that holds a resolve to whatever b resolves to. The epoch advances even when a equals b,
// so the order still flips.
void zem_tpen_fichier::replace_action(int a, int b) {
  // Every action list of the document is rebuilt by a replacement, which
  // reverses it; that is one more epoch for every list.
  ++epoque_actions_;
  if (a == b) return;
  const int noeud_a = noeud_courant(a);
  const int noeud_b = noeud_courant(b);
  parent_[static_cast<std::size_t>(noeud_a)] = noeud_b;
  // Lists made or brought up to date from now on that hold a mean a itself.
  histoire_[a].emplace_back(epoque_actions_, nouveau_noeud(a));
}

// Shifts actions k+1..nb-1 down by one, recording one replacement per step. Each step advances the
// epoch, so the parity of nb-1-k decides whether older lists come out reversed. An out-of-range k
// does nothing.
void zem_tpen_fichier::sup_action(int k) {
  const int nb = nbr_actions();
  if (k < 0 || k >= nb) return;
  // One replacement per later action moves its references down by one.
  for (int j = k; j < nb - 1; ++j) {
    replace_action(j + 1, j);
    table_actions_[static_cast<std::size_t>(j)] = table_actions_[static_cast<std::size_t>(j) + 1];
  }
  table_actions_.pop_back();
}

// All lists are first brought to the current epoch, so the old-to-new map can be applied to plain
// values. Example with four actions and action 1 removed: the map is 0, -1, 1, 2, and the list 3,
// 1, 0, 7 becomes 2, 0, 7. Values outside the old table, such as 7, are kept. Actions past the end
// of `retirees` are kept.
void zem_tpen_fichier::sup_actions(const std::vector<char>& retirees) {
  normalise_actions();
  const std::size_t n = table_actions_.size();
  std::vector<int> nouveau(n, -1);
  std::size_t j = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (k < retirees.size() && retirees[k]) continue;
    nouveau[k] = static_cast<int>(j);
    if (j != k) table_actions_[j] = std::move(table_actions_[k]);
    ++j;
  }
  table_actions_.resize(j);
  auto refait = [&](liste_ident& liste) {
    std::size_t garde = 0;
    for (int a : liste) {
      const bool dedans = a >= 0 && static_cast<std::size_t>(a) < n;
      if (dedans && nouveau[static_cast<std::size_t>(a)] < 0) continue;
      liste[garde++] = dedans ? nouveau[static_cast<std::size_t>(a)] : a;
    }
    liste.resize(garde);
  };
  for (zem_tpen_etat& e : table_etats_) refait(e.actions_mut());
  for (zem_tpen_transition& t : table_transitions_) refait(t.actions_mut());
}

// Removes the marked transitions, then the marked states, and renumbers the ends of the
// transitions that remain. Marks missing past the end of either vector count as kept.
void zem_tpen_fichier::sup_etats_transitions(const std::vector<char>& etats_retires,
                                             const std::vector<char>& transitions_retirees) {
  const std::size_t nb_t = table_transitions_.size();
  std::size_t garde = 0;
  for (std::size_t t = 0; t < nb_t; ++t) {
    if (t < transitions_retirees.size() && transitions_retirees[t]) continue;
    if (garde != t) table_transitions_[garde] = std::move(table_transitions_[t]);
    ++garde;
  }
  table_transitions_.resize(garde);

  // retires_avant[v]: how many removed states have an identifier below v.
  const std::size_t nb_e = table_etats_.size();
  // Example with five states and states 1 and 3 removed: retires_avant is 0, 0, 1, 1, 2, 2, so end
  // 4 becomes 2 and end 2 becomes 1. An end at or past the old count subtracts the total removed,
  // and negative ends stay as they are.
  std::vector<int> retires_avant(nb_e + 1, 0);
  garde = 0;
  for (std::size_t e = 0; e < nb_e; ++e) {
    const bool retire = e < etats_retires.size() && etats_retires[e];
    retires_avant[e + 1] = retires_avant[e] + (retire ? 1 : 0);
    if (retire) continue;
    if (garde != e) table_etats_[garde] = std::move(table_etats_[e]);
    ++garde;
  }
  table_etats_.resize(garde);

  const auto renumerote = [&](int v) {
    if (v < 0) return v;
    const std::size_t u = static_cast<std::size_t>(v);
    return v - retires_avant[u < nb_e ? u : nb_e];
  };
  for (zem_tpen_transition& tr : table_transitions_) {
    tr.modif_ident_etat_amont(renumerote(tr.mon_ident_etat_amont()));
    tr.modif_ident_etat_aval(renumerote(tr.mon_ident_etat_aval()));
  }
  internal_raj_pre_post_transitions();
  composantes_a_jour_ = false;
}

// ---------------------------------------------------------------------------
// Recorded replacements

int zem_tpen_fichier::nouveau_noeud(int valeur) {
  parent_.push_back(-1);
  valeur_.push_back(valeur);
  return static_cast<int>(parent_.size()) - 1;
}

// The first time a value is met, it gets a node whose stretch starts at epoch 0. This way resout
// always finds an entry at or before any epoch it is asked about.
int zem_tpen_fichier::noeud_courant(int valeur) {
  std::vector<std::pair<std::uint64_t, int>>& h = histoire_[valeur];
  if (h.empty()) {
    const int n = nouveau_noeud(valeur);
    histoire_[valeur].emplace_back(0, n);
    return n;
  }
  return h.back().second;
}

// Finds the root, then points every node on the way straight at it, so later lookups along the
// same chain take one step.
int zem_tpen_fichier::racine(int noeud) {
  int r = noeud;
  while (parent_[static_cast<std::size_t>(r)] >= 0) r = parent_[static_cast<std::size_t>(r)];
  while (noeud != r) {
    const int suivant = parent_[static_cast<std::size_t>(noeud)];
    parent_[static_cast<std::size_t>(noeud)] = r;
    noeud = suivant;
  }
  return r;
}

// Example: with the history (0, n0), (5, n1), epoch 3 picks n0, and epoch 5 or later picks n1. The
// entry at epoch 0 keeps the decrement after upper_bound inside the history.
int zem_tpen_fichier::resout(std::uint64_t epoque, int valeur) {
  const auto it = histoire_.find(valeur);
  if (it == histoire_.end()) return valeur;  // never replaced
  const std::vector<std::pair<std::uint64_t, int>>& h = it->second;
  // The stretch that was current at `epoque`: the last one starting at or before it.
  auto pos = std::upper_bound(h.begin(), h.end(), epoque,
                              [](std::uint64_t e, const std::pair<std::uint64_t, int>& entree) {
                                return e < entree.first;
                              });
  --pos;
  return valeur_[static_cast<std::size_t>(racine(pos->second))];
}

// Each epoch since the list's stamp counts as one reversal, so only an odd count changes the
// order. A list stamped at 4 and read at 7 is three steps behind and is reversed.
void zem_tpen_fichier::normalise(liste_ident& actions, std::uint64_t epoque) {
  for (int& v : actions) v = resout(epoque, v);
  if (((epoque_actions_ - epoque) & 1U) != 0) std::reverse(actions.begin(), actions.end());
}

// A list already at the current epoch is skipped. Otherwise it is resolved and restamped, so the
// same replacements are never applied twice.
void zem_tpen_fichier::normalise_actions_etat(int k) {
  if (k < 0 || k >= nbr_etats()) return;
  zem_tpen_etat& etat = table_etats_[static_cast<std::size_t>(k)];
  if (etat.epoque_actions() == epoque_actions_) return;
  normalise(etat.actions_mut(), etat.epoque_actions());
  etat.modif_epoque_actions(epoque_actions_);
}

void zem_tpen_fichier::normalise_actions_transition(int t) {
  if (t < 0 || t >= nbr_transitions()) return;
  zem_tpen_transition& tr = table_transitions_[static_cast<std::size_t>(t)];
  if (tr.epoque_actions() == epoque_actions_) return;
  normalise(tr.actions_mut(), tr.epoque_actions());
  tr.modif_epoque_actions(epoque_actions_);
}

// epoque_normalisee_ lets a second call at the same epoch skip the walk over every state and
// transition.
void zem_tpen_fichier::normalise_actions() {
  if (epoque_normalisee_ == epoque_actions_) return;
  for (int k = 0; k < nbr_etats(); ++k) normalise_actions_etat(k);
  for (int t = 0; t < nbr_transitions(); ++t) normalise_actions_transition(t);
  epoque_normalisee_ = epoque_actions_;
}
