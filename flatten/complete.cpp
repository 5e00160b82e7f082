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
// react (a `reaction`); wrapping it in a level gives the ways the enclosing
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
std::string and_not(const std::string& g, const std::string& c) {
  return "(" + g + ") and not (" + c + ")";
}

std::string and_text(const std::string& g, const std::string& c) {
  return "(" + g + ") and (" + c + ")";
}

// A conjunction that starts empty (true).
std::string conj_not(const std::string& g, const std::string& c) {
  return g.empty() ? "not (" + c + ")" : and_not(g, c);
}

class complete : public strategy {
 public:
  void enter(context& x, int i, const counts& c, const copy_counts& cp) override;
  void leave(context& x, int i, const counts& c, const copy_counts& cp) override;
  void without_automaton(context& x, int i) override;
  std::vector<char> terminations(context& x) override;

 private:
  // A run state's leaving transitions: what its automaton's reaction is
  // wrapped in.
  struct level {
    int state;                  // the expanded run state
    std::vector<int> strong;    // strong aborts, table order
    std::vector<int> suspensions;
    std::vector<int> weak;     // weak aborts
    int termination_of = -1;   // the normal termination taken, -1: handed up
    int parent = -1;           // the level around this one
  };
  // One way a state may react: the transition it becomes in the result.
  struct reaction {
    std::string guard;
    liste_ident actions;
    int target;
    bool terminates;  // its automaton terminates by it
    zem_transition_kind type;
    int origin;                // the transition rewritten in place, -1: a new one
    double x, y;               // condition position of a new transition
    std::vector<int> entering;         // run states whose entry it still has to perform
    zem_transition_origin provenance;  // when it is recorded
  };

  int build_level(context& x, int i, const counts& c);
  void apply_levels(context& x, int u, int from, int to, int level_index);
  void apply_level(context& x, const level& n, std::vector<reaction>& reactions, std::string& stay);
  void write_moves(context& x, int u, std::vector<reaction>& reactions);
  void add_entry(context& x, reaction& m, int v);
  bool enters_final(const context& x, int t) const;

  std::vector<level> levels_;
  std::vector<int> state_level_;  // level around each unexpanded run state, -1: none
  // Transitions that enter a run state in the hierarchy but not in the
  // result (a bent or aborted step): its automaton's entry is added to them
  // when it is expanded.
  std::unordered_map<int, std::vector<int>> deferred_entries_;
  // Whether a re-wired transition entered a final state before it was re-wired.
  std::unordered_map<int, bool> final_target_;
  // Whether a transition written at the levels terminates the top automaton
  // (-1: not written there).
  std::vector<signed char> terminates_;
};

std::vector<char> complete::terminations(context& x) {
  std::vector<char> r(static_cast<std::size_t>(x.doc.nbr_transitions()), 0);
  for (int t = 0; t < x.doc.nbr_transitions(); ++t) {
    const std::size_t k = static_cast<std::size_t>(t);
    r[k] =
        k < terminates_.size() && terminates_[k] != -1 ? terminates_[k] != 0 : enters_final(x, t);
  }
  return r;
}

bool complete::enters_final(const context& x, int t) const {
  auto it = final_target_.find(t);
  if (it != final_target_.end()) return it->second;
  const int c = x.doc.transitions()[t].mon_ident_etat_aval();
  return x.valid_state(c) && x.doc.etats()[c].est_final();
}

// `m` enters v in the hierarchy but goes elsewhere in the result.
void complete::add_entry(context& x, reaction& m, int v) {
  if (!x.valid_state(v)) return;
  x.add_entry_actions(m.actions, x.state_actions(v), {});
  if (x.doc.etats()[v].mon_ident_run() != -1) m.entering.push_back(v);
}

// ---------------------------------------------------------------------------
// Entering the run state

void complete::enter(context& x, int i, const counts& c, const copy_counts& cp) {
  zem_tpen_fichier& doc = x.doc;
  const liste_ident own = x.state_actions(i);
  liste_ident entry = own;
  entry.insert(entry.end(), cp.initial_actions.begin(), cp.initial_actions.end());
  for (int V : x.incoming(i, 0, c.T0)) {
    final_target_.emplace(V, doc.etats()[i].est_final());
    if (entry.empty() && cp.locals.empty()) continue;
    doc.normalise_actions_transition(V);
    x.add_entry_actions(doc.transitions_mut()[V].actions_mut(), entry, cp.locals);
    x.trace << "entree de " << doc.etats()[i].mon_nom() << "(" << i
            << ") portee par la transition " << V << '\n';
  }

  // The steps that entered i without staying there: what they performed of
  // i itself was added when they were made; the automaton's entry now.
  auto it = deferred_entries_.find(i);
  if (it == deferred_entries_.end()) return;
  const std::vector<int> deferred = std::move(it->second);
  deferred_entries_.erase(it);
  if (cp.initial == -1) return;  // an automaton that cannot be entered
  const liste_ident init = x.state_actions(cp.initial);
  const bool init_run = doc.etats()[cp.initial].mon_ident_run() != -1;
  for (int X : deferred) {
    doc.normalise_actions_transition(X);
    liste_ident plus = cp.initial_actions;
    plus.insert(plus.end(), init.begin(), init.end());
    x.add_entry_actions(doc.transitions_mut()[X].actions_mut(), plus, cp.locals);
    if (init_run) deferred_entries_[cp.initial].push_back(X);
    x.trace << "entree de " << doc.etats()[i].mon_nom() << "(" << i
            << ") completee sur la transition " << X << '\n';
  }
}

// ---------------------------------------------------------------------------
// Levels

int complete::build_level(context& x, int i, const counts& c) {
  zem_tpen_fichier& doc = x.doc;
  level n;
  n.state = i;
  n.parent = i < static_cast<int>(state_level_.size()) ? state_level_[i] : -1;
  for (int W : x.outgoing(i, 0, c.T0)) {
    const zem_tpen_transition& w = doc.transitions()[W];
    switch (w.mon_type_trans()) {
      case zem_transition_kind::strong_abort:
        n.strong.push_back(W);
        break;
      case zem_transition_kind::suspension:
        n.suspensions.push_back(W);
        break;
      case zem_transition_kind::weak_abort:
        n.weak.push_back(W);
        break;
      case zem_transition_kind::normal_termination:
        if (n.termination_of != -1) {
          x.trace << "terminaison normale " << W << " ignoree: la premiere est prise" << '\n';
        } else if (!x.valid_state(w.mon_ident_etat_aval())) {
          x.sink.warning("ERREUR: terminaison normale sans etat cible depuis l'etat: " +
                         doc.etats()[i].mon_nom());
        } else {
          n.termination_of = W;
        }
        break;
      default:
        x.sink.warning("ERREUR: transition : " + doc.etats()[i].mon_nom() + " --> " +
                       x.target_name(w.mon_ident_etat_aval()) + " de type inconnue ...");
        break;
    }
  }
  x.trace << "niveau de l'etat " << doc.etats()[i].mon_nom() << "(" << i << "): STRONG "
          << n.strong.size() << ", SUSPEND " << n.suspensions.size() << ", WEAK " << n.weak.size()
          << ", terminaison ";
  if (n.termination_of == -1)
    x.trace << "remontee";
  else
    x.trace << "vers " << x.target_name(doc.transitions()[n.termination_of].mon_ident_etat_aval());
  x.trace << '\n';
  levels_.push_back(std::move(n));
  return static_cast<int>(levels_.size()) - 1;
}

void complete::leave(context& x, int i, const counts& c, const copy_counts& cp) {
  zem_tpen_fichier& doc = x.doc;
  const int level_index = build_level(x, i, c);
  bool absorbed = false;  // some level takes a normal termination
  for (int n = level_index; n != -1; n = levels_[n].parent)
    if (levels_[n].termination_of != -1) absorbed = true;

  // Final states whose every entry a termination takes elsewhere go, unless
  // the run state is entered through them. Decided before any transition is
  // bent.
  std::vector<char> removed_state(static_cast<std::size_t>(cp.S1 - c.S0), 0);
  for (int s = c.S0; s < cp.S1; ++s) {
    if (!doc.etats()[s].est_final()) continue;
    const bool entered = !x.incoming(s, c.T0, cp.T1).empty();
    if (!entered && levels_[level_index].termination_of != -1)
      x.sink.warning(
          "ERREUR: aucune transition de type \" terminaison normale \" trouvee pour l'etat "
          "final: " +
          doc.etats()[s].mon_nom());
    if (absorbed && entered && x.incoming(s, 0, c.T0).empty()) {
      removed_state[static_cast<std::size_t>(s - c.S0)] = 1;
      x.schedule_removal(s);
      x.trace << "           etat: " << doc.etats()[s].mon_nom() << "(" << s << ")"
              << " a supprimer" << '\n';
    }
  }

  if (state_level_.size() < static_cast<std::size_t>(cp.S1)) state_level_.resize(cp.S1, -1);
  for (int s = c.S0; s < cp.S1; ++s) {
    if (removed_state[static_cast<std::size_t>(s - c.S0)]) continue;
    if (doc.etats()[s].mon_ident_run() != -1) {
      state_level_[s] = level_index;
      x.trace << "    - " << doc.etats()[s].mon_nom() << ", niveaux transmis" << '\n';
      continue;
    }
    x.trace << "    - " << doc.etats()[s].mon_nom() << ", " << '\n';
    apply_levels(x, s, c.T0, cp.T1, level_index);
  }

  x.schedule_removal(i);
  x.trace << "           etat expanse: " << doc.etats()[i].mon_nom() << "(" << i << ")"
          << " a supprimer" << '\n';
}

// A run state whose file does not load is a plain state of its automaton:
// its transitions are ordinary, and the levels around it apply to them.
void complete::without_automaton(context& x, int i) {
  deferred_entries_.erase(i);
  if (i >= static_cast<int>(state_level_.size()) || state_level_[i] == -1) return;
  const int level_index = state_level_[i];
  state_level_[i] = -1;
  x.trace << "    - " << x.doc.etats()[i].mon_nom() << ", etat simple" << '\n';
  apply_levels(x, i, 0, x.doc.nbr_transitions(), level_index);
}

void complete::apply_levels(context& x, int u, int from, int to, int level_index) {
  std::vector<reaction> reactions;
  std::string stay;  // no transition of u is taken
  for (int Y : x.outgoing(u, from, to)) {
    const zem_tpen_transition& y = x.doc.transitions()[Y];
    reaction m;
    m.guard = y.receptivite_ref();
    m.target = y.mon_ident_etat_aval();
    m.terminates = enters_final(x, Y);
    m.type = y.mon_type_trans();
    m.origin = Y;
    m.x = y.posx_receptivite();
    m.y = y.posy_receptivite();
    m.actions = x.transition_actions(Y);
    if (x.tracks_provenance()) m.provenance = x.transition_origin_of(Y);
    stay = conj_not(stay, m.guard);
    reactions.push_back(std::move(m));
  }
  for (int n = level_index; n != -1; n = levels_[n].parent)
    apply_level(x, levels_[n], reactions, stay);
  write_moves(x, u, reactions);
}

void complete::apply_level(context& x, const level& n, std::vector<reaction>& reactions,
                           std::string& stay) {
  struct leaving {
    std::string condition;
    liste_ident actions;
    int target;
    bool is_final;
    double x, y;
    zem_element_ref ref;
  };
  auto read = [&](int W) {
    const zem_tpen_transition& w = x.doc.transitions()[W];
    return leaving{w.ma_receptivite(),  x.transition_actions(W), w.mon_ident_etat_aval(),
                   enters_final(x, W),  w.posx_receptivite(),    w.posy_receptivite(),
                   x.transition_ref(W)};
  };
  std::vector<leaving> strong, weak;
  std::vector<std::string> suspensions;
  for (int W : n.strong) strong.push_back(read(W));
  for (int W : n.weak) weak.push_back(read(W));
  for (int W : n.suspensions) suspensions.push_back(x.doc.transitions()[W].ma_receptivite());
  const bool tracked = x.tracks_provenance();
  const zem_element_ref state = x.state_ref(n.state);
  // What a new transition made at this level stands for.
  auto made_by = [&](zem_transition_how how, const leaving& par, const reaction* step) {
    zem_transition_origin o;
    if (!tracked) return o;
    o.how = how;
    o.by = par.ref;
    if (step != nullptr) {
      const zem_transition_origin& p = step->provenance;
      o.from = p.how == zem_transition_how::file ? p.from : p.by;
    }
    return o;
  };

  std::vector<reaction> r;
  for (const leaving& f : strong)
    r.push_back({f.condition,
                 f.actions,
                 f.target,
                 f.is_final,
                 zem_transition_kind::strong_abort,
                 -1,
                 f.x,
                 f.y,
                 {},
                 made_by(zem_transition_how::strong_abort, f, nullptr)});

  for (reaction& m : reactions) {
    // The automaton reacts: no strong abort, no suspension.
    std::string g = std::move(m.guard);
    for (const leaving& f : strong) g = and_not(g, f.condition);
    for (const std::string& p : suspensions) g = and_not(g, p);
    // A weak abort taken after this step: its state is entered, then left.
    for (const leaving& w : weak) {
      reaction a{and_text(g, w.condition), m.actions, w.target, w.is_final,
                 zem_transition_kind::weak_abort, -1, w.x, w.y, m.entering,
                 made_by(zem_transition_how::weak_abort, w, &m)};
      add_entry(x, a, m.target);
      a.actions.insert(a.actions.end(), w.actions.begin(), w.actions.end());
      r.push_back(std::move(a));
    }
    for (const leaving& w : weak) g = and_not(g, w.condition);
    m.guard = std::move(g);
    if (m.terminates && n.termination_of != -1) {
      // Bent over to the termination's target, through the final state.
      const leaving t = read(n.termination_of);
      add_entry(x, m, m.target);
      m.actions.insert(m.actions.end(), t.actions.begin(), t.actions.end());
      m.target = t.target;
      m.terminates = t.is_final;
      if (tracked) m.provenance.changes.push_back({zem_change_kind::termination, t.ref});
    }
    // Otherwise a termination is handed up: m.terminates stays.
    r.push_back(std::move(m));
  }

  // A weak abort when the automaton does not move.
  for (const leaving& w : weak) {
    std::string g = w.condition;
    for (const leaving& f : strong) g = and_not(g, f.condition);
    for (const std::string& p : suspensions) g = and_not(g, p);
    if (!stay.empty()) g = and_text(g, stay);
    r.push_back({g, w.actions, w.target, w.is_final, zem_transition_kind::weak_abort, -1, w.x, w.y,
                 {}, made_by(zem_transition_how::weak_abort_idle, w, nullptr)});
  }

  // The enclosing automaton does not move: no strong abort, and either a
  // suspension or no step and no weak abort.
  std::string rest = stay;
  for (const leaving& w : weak) rest = conj_not(rest, w.condition);
  if (!suspensions.empty() && !rest.empty()) {
    std::string either;
    for (const std::string& p : suspensions) either += (either.empty() ? "(" : " or (") + p + ")";
    rest = either + " or (" + rest + ")";
  }
  for (const leaving& f : strong) rest = conj_not(rest, f.condition);
  stay = std::move(rest);
  if (tracked)
    for (reaction& m : r) m.provenance.changes.push_back({zem_change_kind::level, state});
  reactions = std::move(r);
}

void complete::write_moves(context& x, int u, std::vector<reaction>& reactions) {
  zem_tpen_fichier& doc = x.doc;
  for (reaction& m : reactions) {
    int t = m.origin;
    if (t >= 0) {
      zem_tpen_transition& y = doc.transitions_mut()[t];
      const int before = y.mon_ident_etat_aval();
      y.modif_receptivite(m.guard);
      doc.normalise_actions_transition(t);
      y.actions_mut() = std::move(m.actions);
      if (m.target != before) {
        x.retarget(t, m.target);
        if (x.valid_state(before)) doc.etats_mut()[before].sup_pre_transition(t);
        if (x.valid_state(m.target)) doc.etats_mut()[m.target].add_pre_transition(t);
      }
      x.replace_origin(t, std::move(m.provenance));
      x.trace << "         gardee " << t << ": " << u << "-->" << m.target << ": " << m.guard
              << '\n';
    } else {
      zem_tpen_transition n(u, m.target, m.type, m.x, m.y, 0, m.guard, m.actions);
      if (u == m.target) {
        // A loop: drawn as a small loop on the state, as the strong copies are.
        const double px = doc.etats()[u].ma_posx();
        const double py = doc.etats()[u].ma_posy();
        n.add_point(px + 1, py + 1);
        n.add_point(px + 1, py - 1);
        n.modif_coords_condition(px + 1, py);
      }
      if (x.tracks_provenance()) m.provenance.state = x.state_ref(u);
      t = x.add_transition(std::move(n), std::move(m.provenance));
      x.trace << "         creee " << t << ": " << u << "-->" << m.target << ": " << m.guard
              << '\n';
    }
    for (int v : m.entering) deferred_entries_[v].push_back(t);
    if (terminates_.size() <= static_cast<std::size_t>(t))
      terminates_.resize(static_cast<std::size_t>(t) + 1, -1);
    terminates_[static_cast<std::size_t>(t)] = m.terminates ? 1 : 0;
  }
}

}  // namespace

std::unique_ptr<strategy> complete_strategy() { return std::make_unique<complete>(); }

}  // namespace zem_flattening
