// The complete flattening (skelvo -full).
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
#include <unordered_map>
#include <utility>

#include "flatten/expansion.h"

namespace zem_flattening {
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

class complete : public strategie {
 public:
  void entree(contexte& x, int i, const comptes& c, const copie& cp) override;
  void sorties(contexte& x, int i, const comptes& c, const copie& cp) override;
  void sans_automate(contexte& x, int i) override;
  std::vector<char> terminaisons(contexte& x) override;

 private:
  // A run state's leaving transitions: what its automaton's reaction is
  // wrapped in.
  struct niveau {
    int etat;                  // the expanded run state
    std::vector<int> fortes;   // strong aborts, table order
    std::vector<int> suspensions;
    std::vector<int> faibles;  // weak aborts
    int terminaison = -1;      // the normal termination taken, -1: handed up
    int parent = -1;           // the level around this one
  };
  // One way a state may react: the transition it becomes in the result.
  struct mouvement {
    std::string garde;
    liste_ident actions;
    int cible;
    bool termine;              // its automaton terminates by it
    zem_transition_kind type;
    int origine;               // the transition rewritten in place, -1: a new one
    double x, y;               // condition position of a new transition
    std::vector<int> entrees;  // run states whose entry it still has to perform
    zem_transition_origin provenance;  // when it is recorded
  };

  int construit_niveau(contexte& x, int i, const comptes& c);
  void applique_niveaux(contexte& x, int u, int from, int to, int niv);
  void applique_niveau(contexte& x, const niveau& n, std::vector<mouvement>& mouvements,
                       std::string& immobile);
  void ecrit_mouvements(contexte& x, int u, std::vector<mouvement>& mouvements);
  void ajoute_entree(contexte& x, mouvement& m, int v);
  bool entre_final(const contexte& x, int t) const;

  std::vector<niveau> niveaux_;
  std::vector<int> niveau_etat_;  // level around each unexpanded run state, -1: none
  // Transitions that enter a run state in the hierarchy but not in the
  // result (a bent or aborted step): its automaton's entry is added to them
  // when it is expanded.
  std::unordered_map<int, std::vector<int>> entrees_differees_;
  // Whether a re-wired transition entered a final state before it was re-wired.
  std::unordered_map<int, bool> cible_finale_;
  // Whether a transition written at the levels terminates the top automaton
  // (-1: not written there).
  std::vector<signed char> termine_;
};

std::vector<char> complete::terminaisons(contexte& x) {
  std::vector<char> r(static_cast<std::size_t>(x.doc.nbr_transitions()), 0);
  for (int t = 0; t < x.doc.nbr_transitions(); ++t) {
    const std::size_t k = static_cast<std::size_t>(t);
    r[k] = k < termine_.size() && termine_[k] != -1 ? termine_[k] != 0 : entre_final(x, t);
  }
  return r;
}

bool complete::entre_final(const contexte& x, int t) const {
  auto it = cible_finale_.find(t);
  if (it != cible_finale_.end()) return it->second;
  const int c = x.doc.transitions()[t].mon_ident_etat_aval();
  return x.etat_valide(c) && x.doc.etats()[c].est_final();
}

// `m` enters v in the hierarchy but goes elsewhere in the result.
void complete::ajoute_entree(contexte& x, mouvement& m, int v) {
  if (!x.etat_valide(v)) return;
  x.ajoute_actions_entree(m.actions, x.actions_etat(v), {});
  if (x.doc.etats()[v].mon_ident_run() != -1) m.entrees.push_back(v);
}

// ---------------------------------------------------------------------------
// Entering the run state

void complete::entree(contexte& x, int i, const comptes& c, const copie& cp) {
  zem_tpen_fichier& doc = x.doc;
  const liste_ident propres = x.actions_etat(i);
  liste_ident entree = propres;
  entree.insert(entree.end(), cp.actions_initiales.begin(), cp.actions_initiales.end());
  for (int V : x.entrantes(i, 0, c.T0)) {
    cible_finale_.emplace(V, doc.etats()[i].est_final());
    if (entree.empty() && cp.locaux.empty()) continue;
    doc.normalise_actions_transition(V);
    x.ajoute_actions_entree(doc.transitions_mut()[V].actions_mut(), entree, cp.locaux);
    x.trace << "entree de " << doc.etats()[i].mon_nom() << "(" << i
            << ") portee par la transition " << V << '\n';
  }

  // The steps that entered i without staying there: what they performed of
  // i itself was added when they were made; the automaton's entry now.
  auto it = entrees_differees_.find(i);
  if (it == entrees_differees_.end()) return;
  const std::vector<int> differees = std::move(it->second);
  entrees_differees_.erase(it);
  if (cp.initial == -1) return;  // an automaton that cannot be entered
  const liste_ident init = x.actions_etat(cp.initial);
  const bool init_run = doc.etats()[cp.initial].mon_ident_run() != -1;
  for (int X : differees) {
    doc.normalise_actions_transition(X);
    liste_ident plus = cp.actions_initiales;
    plus.insert(plus.end(), init.begin(), init.end());
    x.ajoute_actions_entree(doc.transitions_mut()[X].actions_mut(), plus, cp.locaux);
    if (init_run) entrees_differees_[cp.initial].push_back(X);
    x.trace << "entree de " << doc.etats()[i].mon_nom() << "(" << i
            << ") completee sur la transition " << X << '\n';
  }
}

// ---------------------------------------------------------------------------
// Levels

int complete::construit_niveau(contexte& x, int i, const comptes& c) {
  zem_tpen_fichier& doc = x.doc;
  niveau n;
  n.etat = i;
  n.parent = i < static_cast<int>(niveau_etat_.size()) ? niveau_etat_[i] : -1;
  for (int W : x.sortantes(i, 0, c.T0)) {
    const zem_tpen_transition& w = doc.transitions()[W];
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
          x.trace << "terminaison normale " << W << " ignoree: la premiere est prise" << '\n';
        } else if (!x.etat_valide(w.mon_ident_etat_aval())) {
          x.sink.warning("ERREUR: terminaison normale sans etat cible depuis l'etat: " +
                         doc.etats()[i].mon_nom());
        } else {
          n.terminaison = W;
        }
        break;
      default:
        x.sink.warning("ERREUR: transition : " + doc.etats()[i].mon_nom() + " --> " +
                       x.nom_cible(w.mon_ident_etat_aval()) + " de type inconnue ...");
        break;
    }
  }
  x.trace << "niveau de l'etat " << doc.etats()[i].mon_nom() << "(" << i << "): STRONG "
          << n.fortes.size() << ", SUSPEND " << n.suspensions.size() << ", WEAK "
          << n.faibles.size() << ", terminaison ";
  if (n.terminaison == -1)
    x.trace << "remontee";
  else
    x.trace << "vers " << x.nom_cible(doc.transitions()[n.terminaison].mon_ident_etat_aval());
  x.trace << '\n';
  niveaux_.push_back(std::move(n));
  return static_cast<int>(niveaux_.size()) - 1;
}

void complete::sorties(contexte& x, int i, const comptes& c, const copie& cp) {
  zem_tpen_fichier& doc = x.doc;
  const int niv = construit_niveau(x, i, c);
  bool absorbe = false;  // some level takes a normal termination
  for (int n = niv; n != -1; n = niveaux_[n].parent)
    if (niveaux_[n].terminaison != -1) absorbe = true;

  // Final states whose every entry a termination takes elsewhere go, unless
  // the run state is entered through them. Decided before any transition is
  // bent.
  std::vector<char> retire(static_cast<std::size_t>(cp.S1 - c.S0), 0);
  for (int s = c.S0; s < cp.S1; ++s) {
    if (!doc.etats()[s].est_final()) continue;
    const bool entre = !x.entrantes(s, c.T0, cp.T1).empty();
    if (!entre && niveaux_[niv].terminaison != -1)
      x.sink.warning(
          "ERREUR: aucune transition de type \" terminaison normale \" trouvee pour l'etat "
          "final: " +
          doc.etats()[s].mon_nom());
    if (absorbe && entre && x.entrantes(s, 0, c.T0).empty()) {
      retire[static_cast<std::size_t>(s - c.S0)] = 1;
      x.a_supprimer(s);
      x.trace << "           etat: " << doc.etats()[s].mon_nom() << "(" << s << ")"
              << " a supprimer" << '\n';
    }
  }

  if (niveau_etat_.size() < static_cast<std::size_t>(cp.S1)) niveau_etat_.resize(cp.S1, -1);
  for (int s = c.S0; s < cp.S1; ++s) {
    if (retire[static_cast<std::size_t>(s - c.S0)]) continue;
    if (doc.etats()[s].mon_ident_run() != -1) {
      niveau_etat_[s] = niv;
      x.trace << "    - " << doc.etats()[s].mon_nom() << ", niveaux transmis" << '\n';
      continue;
    }
    x.trace << "    - " << doc.etats()[s].mon_nom() << ", " << '\n';
    applique_niveaux(x, s, c.T0, cp.T1, niv);
  }

  x.a_supprimer(i);
  x.trace << "           etat expanse: " << doc.etats()[i].mon_nom() << "(" << i << ")"
          << " a supprimer" << '\n';
}

// A run state whose file does not load is a plain state of its automaton:
// its transitions are ordinary, and the levels around it apply to them.
void complete::sans_automate(contexte& x, int i) {
  entrees_differees_.erase(i);
  if (i >= static_cast<int>(niveau_etat_.size()) || niveau_etat_[i] == -1) return;
  const int niv = niveau_etat_[i];
  niveau_etat_[i] = -1;
  x.trace << "    - " << x.doc.etats()[i].mon_nom() << ", etat simple" << '\n';
  applique_niveaux(x, i, 0, x.doc.nbr_transitions(), niv);
}

void complete::applique_niveaux(contexte& x, int u, int from, int to, int niv) {
  std::vector<mouvement> mouvements;
  std::string immobile;  // no transition of u is taken
  for (int Y : x.sortantes(u, from, to)) {
    const zem_tpen_transition& y = x.doc.transitions()[Y];
    mouvement m;
    m.garde = y.receptivite_ref();
    m.cible = y.mon_ident_etat_aval();
    m.termine = entre_final(x, Y);
    m.type = y.mon_type_trans();
    m.origine = Y;
    m.x = y.posx_receptivite();
    m.y = y.posy_receptivite();
    m.actions = x.actions_transition(Y);
    if (x.suit_provenance()) m.provenance = x.origine_transition(Y);
    immobile = conj_non(immobile, m.garde);
    mouvements.push_back(std::move(m));
  }
  for (int n = niv; n != -1; n = niveaux_[n].parent)
    applique_niveau(x, niveaux_[n], mouvements, immobile);
  ecrit_mouvements(x, u, mouvements);
}

void complete::applique_niveau(contexte& x, const niveau& n, std::vector<mouvement>& mouvements,
                               std::string& immobile) {
  struct sortie {
    std::string condition;
    liste_ident actions;
    int cible;
    bool finale;
    double x, y;
    zem_element_ref ref;
  };
  auto lit = [&](int W) {
    const zem_tpen_transition& w = x.doc.transitions()[W];
    return sortie{w.ma_receptivite(),        x.actions_transition(W), w.mon_ident_etat_aval(),
                  entre_final(x, W),         w.posx_receptivite(),    w.posy_receptivite(),
                  x.ref_transition(W)};
  };
  std::vector<sortie> fortes, faibles;
  std::vector<std::string> suspensions;
  for (int W : n.fortes) fortes.push_back(lit(W));
  for (int W : n.faibles) faibles.push_back(lit(W));
  for (int W : n.suspensions) suspensions.push_back(x.doc.transitions()[W].ma_receptivite());
  const bool suivi = x.suit_provenance();
  const zem_element_ref etat = x.ref_etat(n.etat);
  // What a new transition made at this level stands for.
  auto faite = [&](zem_transition_how how, const sortie& par, const mouvement* pas) {
    zem_transition_origin o;
    if (!suivi) return o;
    o.how = how;
    o.by = par.ref;
    if (pas != nullptr) {
      const zem_transition_origin& p = pas->provenance;
      o.from = p.how == zem_transition_how::file ? p.from : p.by;
    }
    return o;
  };

  std::vector<mouvement> r;
  for (const sortie& f : fortes)
    r.push_back({f.condition, f.actions, f.cible, f.finale, zem_transition_kind::strong_abort, -1,
                 f.x, f.y, {}, faite(zem_transition_how::strong_abort, f, nullptr)});

  for (mouvement& m : mouvements) {
    // The automaton reacts: no strong abort, no suspension.
    std::string g = std::move(m.garde);
    for (const sortie& f : fortes) g = et_non(g, f.condition);
    for (const std::string& p : suspensions) g = et_non(g, p);
    // A weak abort taken after this step: its state is entered, then left.
    for (const sortie& w : faibles) {
      mouvement a{et(g, w.condition), m.actions, w.cible, w.finale,
                  zem_transition_kind::weak_abort, -1, w.x, w.y, m.entrees,
                  faite(zem_transition_how::weak_abort, w, &m)};
      ajoute_entree(x, a, m.cible);
      a.actions.insert(a.actions.end(), w.actions.begin(), w.actions.end());
      r.push_back(std::move(a));
    }
    for (const sortie& w : faibles) g = et_non(g, w.condition);
    m.garde = std::move(g);
    if (m.termine && n.terminaison != -1) {
      // Bent over to the termination's target, through the final state.
      const sortie t = lit(n.terminaison);
      ajoute_entree(x, m, m.cible);
      m.actions.insert(m.actions.end(), t.actions.begin(), t.actions.end());
      m.cible = t.cible;
      m.termine = t.finale;
      if (suivi) m.provenance.changes.push_back({zem_change_kind::termination, t.ref});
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
    r.push_back({g, w.actions, w.cible, w.finale, zem_transition_kind::weak_abort, -1, w.x, w.y,
                 {}, faite(zem_transition_how::weak_abort_idle, w, nullptr)});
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
  if (suivi)
    for (mouvement& m : r) m.provenance.changes.push_back({zem_change_kind::level, etat});
  mouvements = std::move(r);
}

void complete::ecrit_mouvements(contexte& x, int u, std::vector<mouvement>& mouvements) {
  zem_tpen_fichier& doc = x.doc;
  for (mouvement& m : mouvements) {
    int t = m.origine;
    if (t >= 0) {
      zem_tpen_transition& y = doc.transitions_mut()[t];
      const int avant = y.mon_ident_etat_aval();
      y.modif_receptivite(m.garde);
      doc.normalise_actions_transition(t);
      y.actions_mut() = std::move(m.actions);
      if (m.cible != avant) {
        x.change_cible(t, m.cible);
        if (x.etat_valide(avant)) doc.etats_mut()[avant].sup_pre_transition(t);
        if (x.etat_valide(m.cible)) doc.etats_mut()[m.cible].add_pre_transition(t);
      }
      x.remplace_origine(t, std::move(m.provenance));
      x.trace << "         gardee " << t << ": " << u << "-->" << m.cible << ": " << m.garde
              << '\n';
    } else {
      zem_tpen_transition n(u, m.cible, m.type, m.x, m.y, 0, m.garde, m.actions);
      if (u == m.cible) {
        // A loop: drawn as a small loop on the state, as the strong copies are.
        const double px = doc.etats()[u].ma_posx();
        const double py = doc.etats()[u].ma_posy();
        n.add_point(px + 1, py + 1);
        n.add_point(px + 1, py - 1);
        n.modif_coords_condition(px + 1, py);
      }
      if (x.suit_provenance()) m.provenance.state = x.ref_etat(u);
      t = x.ajoute_transition(std::move(n), std::move(m.provenance));
      x.trace << "         creee " << t << ": " << u << "-->" << m.cible << ": " << m.garde
              << '\n';
    }
    for (int v : m.entrees) entrees_differees_[v].push_back(t);
    if (termine_.size() <= static_cast<std::size_t>(t))
      termine_.resize(static_cast<std::size_t>(t) + 1, -1);
    termine_[static_cast<std::size_t>(t)] = m.termine ? 1 : 0;
  }
}

}  // namespace

std::unique_ptr<strategie> strategie_complete() { return std::make_unique<complete>(); }

}  // namespace zem_flattening
