// Complete flattening (-full).
//
// The reaction of a run state q that runs B is, in this order: a strong abort
// of q; else a suspension of q (B frozen); else B reacts, and then a weak
// abort of q is taken after it; else, if B terminated, q's first normal
// termination; else the termination is handed up. A flat automaton has no
// such order, so every step is turned into guards.
//
// The leaving transitions of q make one level. The states are expanded from
// the top down, so when q is expanded the run states of B are not: a copied
// run state r only records the level of q (and those around q), and the
// transitions that leave r stay as they are until r is expanded and its own
// level goes inside the recorded ones. A copied plain state u gets every
// level around it at once: each transition of u is one way its automaton may
// react (a "mouvement"); wrapping it in a level gives the ways the enclosing
// automaton may react, and so on up to the top. The transition of u itself
// stays as the path that no abort takes; the other paths are new transitions.
//
// Entering a run state performs its entry actions and those of its
// automaton's initial transition: a transition that is re-wired to the
// initial sub-state carries them. A step that enters a state the result
// skips (a final state absorbed by a termination, the target of an inner
// step that a weak abort cuts short) carries that state's entry actions;
// when that state is a run state not yet expanded, the rest of its entry is
// added when it is.
#include <iostream>
#include <utility>

#include "driver/expansion.h"

namespace {


// Guards are built the way the strong aborts have always been written:
// "(a) and not (b)", nested to the left.
std::string et_non(const std::string& g, const std::string& c) {
  return "(" + g + ") and not (" + c + ")";
}

std::string et(const std::string& g, const std::string& c) { return "(" + g + ") and (" + c + ")"; }

// A conjunction that starts empty (true).
std::string conj_non(const std::string& g, const std::string& c) {
  return g.empty() ? "not (" + c + ")" : et_non(g, c);
}

}  // namespace

liste_ident zem_expanseur::actions_transition(int t) {
  doc_.normalise_actions_transition(t);
  return doc_.transitions()[t].mes_actions();
}

liste_ident zem_expanseur::actions_etat(int s) {
  doc_.normalise_actions_etat(s);
  return doc_.etats()[s].mes_actions();
}

bool zem_expanseur::entre_final(int t) const {
  auto it = cible_finale_.find(t);
  if (it != cible_finale_.end()) return it->second;
  const int c = doc_.transitions()[t].mon_ident_etat_aval();
  return etat_valide(c) && doc_.etats()[c].mon_type() == zem_state_kind::final_state;
}

// `m` enters v in the hierarchy but goes elsewhere in the result.
void zem_expanseur::ajoute_entree(mouvement& m, int v) {
  if (!etat_valide(v)) return;
  const liste_ident a = actions_etat(v);
  m.actions.insert(m.actions.end(), a.begin(), a.end());
  if (doc_.etats()[v].mon_ident_run() != -1) m.entrees.push_back(v);
}

// ---------------------------------------------------------------------------
// Entering the run state

void zem_expanseur::entree_complete(int i, int K, const comptes& c, const copie& cp) {
  (void)K;
  const liste_ident propres = actions_etat(i);
  liste_ident entree = propres;
  entree.insert(entree.end(), cp.actions_initiales.begin(), cp.actions_initiales.end());
  for (int V : entrantes(i, 0, c.T0)) {
    cible_finale_.emplace(V, doc_.etats()[i].mon_type() == zem_state_kind::final_state);
    if (entree.empty()) continue;
    doc_.normalise_actions_transition(V);
    doc_.transitions_mut()[V].add_actions(entree);
    trace_ << "entree de " << doc_.etats()[i].mon_nom() << "(" << i << ") portee par la transition "
           << V << '\n';
  }

  // The steps that entered i without staying there: what they performed of
  // i itself was added when they were made; the automaton's entry now.
  auto it = entrees_differees_.find(i);
  if (it == entrees_differees_.end()) return;
  const std::vector<int> differees = std::move(it->second);
  entrees_differees_.erase(it);
  if (cp.initial == -1) return;  // an automaton that cannot be entered
  const liste_ident init = actions_etat(cp.initial);
  const bool init_run = doc_.etats()[cp.initial].mon_ident_run() != -1;
  for (int X : differees) {
    doc_.normalise_actions_transition(X);
    doc_.transitions_mut()[X].add_actions(cp.actions_initiales);
    doc_.transitions_mut()[X].add_actions(init);
    if (init_run) entrees_differees_[cp.initial].push_back(X);
    trace_ << "entree de " << doc_.etats()[i].mon_nom() << "(" << i
           << ") completee sur la transition " << X << '\n';
  }
}

// ---------------------------------------------------------------------------
// Levels

int zem_expanseur::construit_niveau(int i, const comptes& c) {
  niveau n;
  n.etat = i;
  n.parent = i < static_cast<int>(niveau_etat_.size()) ? niveau_etat_[i] : -1;
  for (int W : sortantes(i, 0, c.T0)) {
    const zem_tpen_transition& w = doc_.transitions()[W];
    switch (w.mon_type_trans()) {
      case zem_transition_kind::strong_abort:
        n.fortes.push_back(W);
        break;
      case zem_transition_kind::suspension:
        n.suspensions.push_back(W);
        break;
      case zem_transition_kind::weak_abort:
        n.faibles.push_back(W);
        break;
      case zem_transition_kind::normal_termination:
        if (n.terminaison != -1) {
          trace_ << "terminaison normale " << W << " ignoree: la premiere est prise" << '\n';
        } else if (!etat_valide(w.mon_ident_etat_aval())) {
          std::cerr << "ERREUR: terminaison normale sans etat cible depuis l'etat: "
                    << doc_.etats()[i].mon_nom() << std::endl;
        } else {
          n.terminaison = W;
        }
        break;
      default:
        std::cerr << "ERREUR: transition : " << doc_.etats()[i].mon_nom() << " --> "
                  << nom_cible(w.mon_ident_etat_aval()) << " de type inconnue ..." << std::endl;
        break;
    }
  }
  trace_ << "niveau de l'etat " << doc_.etats()[i].mon_nom() << "(" << i << "): STRONG "
         << n.fortes.size() << ", SUSPEND " << n.suspensions.size() << ", WEAK "
         << n.faibles.size() << ", terminaison ";
  if (n.terminaison == -1)
    trace_ << "remontee";
  else
    trace_ << "vers " << nom_cible(doc_.transitions()[n.terminaison].mon_ident_etat_aval());
  trace_ << '\n';
  niveaux_.push_back(std::move(n));
  return static_cast<int>(niveaux_.size()) - 1;
}

void zem_expanseur::traite_sorties_complet(int i, const comptes& c, const copie& cp) {
  const int niv = construit_niveau(i, c);
  bool absorbe = false;  // some level takes a normal termination
  for (int n = niv; n != -1; n = niveaux_[n].parent)
    if (niveaux_[n].terminaison != -1) absorbe = true;

  // Final states whose every entry a termination takes elsewhere go, unless
  // the run state is entered through them. Decided before any transition is
  // bent.
  std::vector<char> retire(static_cast<std::size_t>(cp.S1 - c.S0), 0);
  for (int s = c.S0; s < cp.S1; ++s) {
    if (doc_.etats()[s].mon_type() != zem_state_kind::final_state) continue;
    const bool entre = !entrantes(s, c.T0, cp.T1).empty();
    if (!entre && niveaux_[niv].terminaison != -1)
      std::cerr << "ERREUR: aucune transition de type \" terminaison normale \" trouvee pour "
                   "l'etat final: "
                << doc_.etats()[s].mon_nom() << std::endl;
    if (absorbe && entre && entrantes(s, 0, c.T0).empty()) {
      retire[static_cast<std::size_t>(s - c.S0)] = 1;
      a_supprimer_.push_back(s);
      trace_ << "           etat: " << doc_.etats()[s].mon_nom() << "(" << s << ")"
             << " a supprimer" << '\n';
    }
  }

  if (niveau_etat_.size() < static_cast<std::size_t>(cp.S1)) niveau_etat_.resize(cp.S1, -1);
  for (int s = c.S0; s < cp.S1; ++s) {
    if (retire[static_cast<std::size_t>(s - c.S0)]) continue;
    if (doc_.etats()[s].mon_ident_run() != -1) {
      niveau_etat_[s] = niv;
      trace_ << "    - " << doc_.etats()[s].mon_nom() << ", niveaux transmis" << '\n';
      continue;
    }
    trace_ << "    - " << doc_.etats()[s].mon_nom() << ", " << '\n';
    applique_niveaux(s, c.T0, cp.T1, niv);
  }

  a_supprimer_.push_back(i);
  trace_ << "           etat expanse: " << doc_.etats()[i].mon_nom() << "(" << i << ")"
         << " a supprimer" << '\n';
}

// A run state whose file does not load is a plain state of its automaton:
// its transitions are ordinary, and the levels around it apply to them.
void zem_expanseur::etat_sans_automate(int i) {
  entrees_differees_.erase(i);
  if (i >= static_cast<int>(niveau_etat_.size()) || niveau_etat_[i] == -1) return;
  const int niv = niveau_etat_[i];
  niveau_etat_[i] = -1;
  trace_ << "    - " << doc_.etats()[i].mon_nom() << ", etat simple" << '\n';
  applique_niveaux(i, 0, doc_.nbr_transitions(), niv);
}

void zem_expanseur::applique_niveaux(int u, int from, int to, int niv) {
  std::vector<mouvement> mouvements;
  std::string immobile;  // no transition of u is taken
  for (int Y : sortantes(u, from, to)) {
    const zem_tpen_transition& y = doc_.transitions()[Y];
    mouvement m;
    m.garde = y.receptivite_ref();
    m.cible = y.mon_ident_etat_aval();
    m.termine = entre_final(Y);
    m.type = y.mon_type_trans();
    m.origine = Y;
    m.x = y.posx_receptivite();
    m.y = y.posy_receptivite();
    m.actions = actions_transition(Y);
    immobile = conj_non(immobile, m.garde);
    mouvements.push_back(std::move(m));
  }
  for (int n = niv; n != -1; n = niveaux_[n].parent)
    applique_niveau(niveaux_[n], mouvements, immobile);
  ecrit_mouvements(u, mouvements);
}

void zem_expanseur::applique_niveau(const niveau& n, std::vector<mouvement>& mouvements,
                                    std::string& immobile) {
  struct sortie {
    std::string condition;
    liste_ident actions;
    int cible;
    bool finale;
    double x, y;
  };
  auto lit = [&](int W) {
    const zem_tpen_transition& w = doc_.transitions()[W];
    return sortie{w.ma_receptivite(), actions_transition(W), w.mon_ident_etat_aval(),
                  entre_final(W), w.posx_receptivite(), w.posy_receptivite()};
  };
  std::vector<sortie> fortes, faibles;
  std::vector<std::string> suspensions;
  for (int W : n.fortes) fortes.push_back(lit(W));
  for (int W : n.faibles) faibles.push_back(lit(W));
  for (int W : n.suspensions) suspensions.push_back(doc_.transitions()[W].ma_receptivite());

  std::vector<mouvement> r;
  for (const sortie& f : fortes)
    r.push_back({f.condition, f.actions, f.cible, f.finale, zem_transition_kind::strong_abort, -1, f.x, f.y, {}});

  for (mouvement& m : mouvements) {
    // The automaton reacts: no strong abort, no suspension.
    std::string g = std::move(m.garde);
    for (const sortie& f : fortes) g = et_non(g, f.condition);
    for (const std::string& p : suspensions) g = et_non(g, p);
    // A weak abort taken after this step: its state is entered, then left.
    for (const sortie& w : faibles) {
      mouvement a{et(g, w.condition), m.actions, w.cible, w.finale, zem_transition_kind::weak_abort, -1, w.x, w.y,
                  m.entrees};
      ajoute_entree(a, m.cible);
      a.actions.insert(a.actions.end(), w.actions.begin(), w.actions.end());
      r.push_back(std::move(a));
    }
    for (const sortie& w : faibles) g = et_non(g, w.condition);
    m.garde = std::move(g);
    if (m.termine && n.terminaison != -1) {
      // Bent over to the termination's target, through the final state.
      const sortie t = lit(n.terminaison);
      ajoute_entree(m, m.cible);
      m.actions.insert(m.actions.end(), t.actions.begin(), t.actions.end());
      m.cible = t.cible;
      m.termine = t.finale;
    }
    // Otherwise a termination is handed up: m.termine stays.
    r.push_back(std::move(m));
  }

  // A weak abort when the automaton does not move.
  for (const sortie& w : faibles) {
    std::string g = w.condition;
    for (const sortie& f : fortes) g = et_non(g, f.condition);
    for (const std::string& p : suspensions) g = et_non(g, p);
    if (!immobile.empty()) g = et(g, immobile);
    r.push_back({g, w.actions, w.cible, w.finale, zem_transition_kind::weak_abort, -1, w.x, w.y, {}});
  }

  // The enclosing automaton does not move: no strong abort, and either a
  // suspension or no step and no weak abort.
  std::string reste = immobile;
  for (const sortie& w : faibles) reste = conj_non(reste, w.condition);
  if (!suspensions.empty() && !reste.empty()) {
    std::string ou;
    for (const std::string& p : suspensions) ou += (ou.empty() ? "(" : " or (") + p + ")";
    reste = ou + " or (" + reste + ")";
  }
  for (const sortie& f : fortes) reste = conj_non(reste, f.condition);
  immobile = std::move(reste);
  mouvements = std::move(r);
}

void zem_expanseur::ecrit_mouvements(int u, std::vector<mouvement>& mouvements) {
  for (mouvement& m : mouvements) {
    int t = m.origine;
    if (t >= 0) {
      zem_tpen_transition& y = doc_.transitions_mut()[t];
      const int avant = y.mon_ident_etat_aval();
      y.modif_receptivite(m.garde);
      doc_.normalise_actions_transition(t);
      y.actions_mut() = std::move(m.actions);
      if (m.cible != avant) {
        change_cible(t, m.cible);
        if (etat_valide(avant)) doc_.etats_mut()[avant].sup_pre_transition(t);
        if (etat_valide(m.cible)) doc_.etats_mut()[m.cible].add_pre_transition(t);
      }
      trace_ << "         gardee " << t << ": " << u << "-->" << m.cible << ": " << m.garde
             << '\n';
    } else {
      zem_tpen_transition n(u, m.cible, m.type, m.x, m.y, 0, m.garde, m.actions);
      if (u == m.cible) {
        // A loop: drawn as a small loop on the state, as the strong copies are.
        const double x = doc_.etats()[u].ma_posx();
        const double y = doc_.etats()[u].ma_posy();
        n.add_point(x + 1, y + 1);
        n.add_point(x + 1, y - 1);
        n.modif_coords_condition(x + 1, y);
      }
      doc_.add_fin_transition(std::move(n));
      t = doc_.nbr_transitions() - 1;
      indexe_transition(t);
      trace_ << "         creee " << t << ": " << u << "-->" << m.cible << ": " << m.garde
             << '\n';
    }
    for (int v : m.entrees) entrees_differees_[v].push_back(t);
  }
}
