// The default flattening of the transitions that leave a run state.
//
// A normal termination bends the transitions into the copied final states
// over to its target, with its actions; a strong abort leaves every copied
// state that is not final and guards their transitions with its negated
// condition. Weak aborts, suspensions and other kinds are reported and
// dropped with the run state.
#include "flatten/expansion.h"

namespace zem_flattening {
namespace {

class standard : public strategy {
 public:
  void leave(context& x, int i, const counts& c, const copy_counts& cp) override {
    zem_tpen_fichier& doc = x.doc;
    for (int W : x.outgoing(i, 0, c.T0)) {
      const zem_tpen_transition& w = doc.transitions()[W];
      switch (w.mon_type_trans()) {
        case zem_transition_kind::normal_termination:
          normal_termination_of(x, i, W, c, cp);
          break;
        case zem_transition_kind::strong_abort:
          strong_transition(x, W, c, cp);
          break;
        case zem_transition_kind::weak_abort:
          x.sink.warning("ERREUR: expansion transition type WEAK : " + doc.etats()[i].mon_nom() +
                         " --> " + x.target_name(w.mon_ident_etat_aval()) + " non implementee ...");
          break;
        default:
          x.sink.warning("ERREUR: transition : " + doc.etats()[i].mon_nom() + " --> " +
                         x.target_name(w.mon_ident_etat_aval()) + " de type inconnue ...");
          break;
      }
    }
    x.schedule_removal(i);
    x.trace << "           etat expanse: " << doc.etats()[i].mon_nom() << "(" << i << ")"
            << " a supprimer" << '\n';
  }

 private:
  static void normal_termination_of(context& x, int i, int W, const counts& c,
                                    const copy_counts& cp) {
    zem_tpen_fichier& doc = x.doc;
    x.trace << "normal terminaison a tester sur tous les etats: " << '\n';
    for (int s = c.S0; s < cp.S1; ++s) {
      x.trace << "    - " << doc.etats()[s].mon_nom() << ", " << '\n';
      const int target = doc.transitions()[W].mon_ident_etat_aval();
      if (doc.etats()[s].mon_ident_run() != -1) {
        // When s is expanded in its turn, this transition carries the
        // termination further down.
        zem_tpen_transition handdown(s, target, 0.0, 0.0);
        handdown.modif_type_trans(zem_transition_kind::normal_termination);
        x.add_transition(std::move(handdown), {zem_transition_how::termination_handdown, {},
                                             x.transition_ref(W), x.state_ref(s), {}, {}});
      }
      if (!doc.etats()[s].est_final()) continue;

      x.trace << "         etat " << doc.etats()[s].mon_nom() << " identifie comme FINAL" << '\n';
      const std::vector<int> entering = x.incoming(s, c.T0, cp.T1);
      if (entering.empty()) {
        x.sink.warning(
            "ERREUR: aucune transition de type \" terminaison normale \" trouvee pour l'etat "
            "final: " +
            doc.etats()[s].mon_nom());
        continue;
      }
      // A final state that the run state is entered through (its initial
      // sub-state, re-wired above) must stay, with what enters it.
      const bool state_guard = !x.incoming(s, 0, c.T0).empty();
      if (!x.valid_state(target)) {
        // Nowhere to bend the transitions to: keep the final state as it is.
        x.sink.warning("ERREUR: terminaison normale sans etat cible depuis l'etat: " +
                       doc.etats()[i].mon_nom());
        continue;
      }
      doc.normalise_actions_transition(W);
      const liste_ident actions = doc.transitions()[W].mes_actions();
      const zem_element_ref par = x.transition_ref(W);
      for (int Y : entering) {
        x.retarget(Y, target);
        x.note_change(Y, zem_change_kind::termination, par);
        doc.normalise_actions_transition(Y);
        doc.transitions_mut()[Y].add_actions(actions);
        doc.etats_mut()[s].sup_pre_transition(Y);
        doc.etats_mut()[target].add_pre_transition(Y);
      }
      if (state_guard) continue;
      x.schedule_removal(s);
      x.trace << "           etat: " << doc.etats()[s].mon_nom() << "(" << s << ")"
              << " a supprimer" << '\n';
    }
  }

  static void strong_transition(context& x, int W, const counts& c, const copy_counts& cp) {
    zem_tpen_fichier& doc = x.doc;
    doc.normalise_actions_transition(W);
    const std::string condition = doc.transitions()[W].ma_receptivite();
    const zem_element_ref par = x.transition_ref(W);
    x.trace << "transition type STRONG: " << '\n';
    for (int s = c.S0; s < cp.S1; ++s) {
      if (doc.etats()[s].est_final()) continue;
      x.trace << "    - " << doc.etats()[s].mon_nom() << ", " << '\n';
      const zem_tpen_transition& w = doc.transitions()[W];
      zem_tpen_transition abandon(s, w.mon_ident_etat_aval(), zem_transition_kind::strong_abort,
                                  w.posx_receptivite(), w.posy_receptivite(), 0, condition,
                                  w.mes_actions());
      if (s == w.mon_ident_etat_aval()) {
        // A loop on the run state: draw it as a small loop on the initial sub-state.
        const double px = doc.etats()[s].ma_posx();
        const double py = doc.etats()[s].ma_posy();
        abandon.add_point(px + 1, py + 1);
        abandon.add_point(px + 1, py - 1);
        abandon.modif_coords_condition(px + 1, py);
      }
      for (int Y : x.outgoing(s, c.T0, cp.T1)) {
        zem_tpen_transition& y = doc.transitions_mut()[Y];
        // "(y) and not (condition)", built in one piece: on deep hierarchies
        // these conditions are long, and every level rewrites them.
        const std::string& guard = y.receptivite_ref();
        std::string new_condition;
        new_condition.reserve(guard.size() + condition.size() + 13);
        new_condition.append("(").append(guard).append(") and not (").append(condition).append(")");
        y.modif_receptivite(std::move(new_condition));
        x.note_change(Y, zem_change_kind::strong_guard, par);
      }
      x.add_transition(std::move(abandon),
                       {zem_transition_how::strong_abort, {}, par, x.state_ref(s), {}, {}});
    }
  }
};

}  // namespace

std::unique_ptr<strategy> standard_strategy() { return std::make_unique<standard>(); }

}  // namespace zem_flattening
