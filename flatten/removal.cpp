#include "flatten/removal.h"

#include <algorithm>
#include <functional>

namespace {

// "source-->target: condition", as the transition listings show a transition.
void ecrit_ligne_transition(zem_writer& out, const zem_tpen_transition& t) {
  out << t.mon_ident_etat_amont() << "-->" << t.mon_ident_etat_aval() << ": "
      << t.receptivite_ref() << '\n';
}

}  // namespace

void supprime_etats_inutiles(zem_tpen_fichier& doc, const std::vector<int>& a_supprimer,
                             std::ostream& trace) {
  zem_writer sortie(trace);
  supprime_etats_inutiles(doc, a_supprimer, sortie);
}

void supprime_etats_inutiles(zem_tpen_fichier& doc, const std::vector<int>& a_supprimer,
                             zem_writer& trace, zem_removed* removed) {
  const bool trace_active = trace.enabled();
  trace << "liste des transitions" << '\n';
  if (trace_active)
    for (const zem_tpen_transition& t : doc.transitions()) ecrit_ligne_transition(trace, t);

  // A state scheduled twice (an absorbed final state that was itself
  // expanded later) is removed once. From the highest index down, a removal
  // never moves a state still waiting.
  std::vector<int> etats = a_supprimer;
  std::sort(etats.begin(), etats.end(), std::greater<int>());
  etats.erase(std::unique(etats.begin(), etats.end()), etats.end());
  trace << "supression des " << etats.size() << " etats devenus inutile ..." << '\n';

  if (!etats.empty()) {
    // The states are removed in one pass at the end; the trace shows each
    // step as removing them one after the other would. At step j the states
    // etats[0..j-1] are gone, so an identifier v shows as v minus the number
    // of those below it.
    const int nb_e = doc.nbr_etats();
    const int nb_t = doc.nbr_transitions();
    const liste_transitions& table = doc.transitions();
    std::vector<int> rang(static_cast<std::size_t>(nb_e), -1);
    for (std::size_t j = 0; j < etats.size(); ++j) rang[static_cast<std::size_t>(etats[j])] = static_cast<int>(j);
    // The transitions that touch each scheduled state, in table order.
    std::vector<std::vector<int>> touchent(etats.size());
    for (int t = 0; t < nb_t; ++t) {
      const int s = table[static_cast<std::size_t>(t)].mon_ident_etat_amont();
      const int c = table[static_cast<std::size_t>(t)].mon_ident_etat_aval();
      if (s >= 0 && s < nb_e && rang[static_cast<std::size_t>(s)] >= 0)
        touchent[static_cast<std::size_t>(rang[static_cast<std::size_t>(s)])].push_back(t);
      if (c != s && c >= 0 && c < nb_e && rang[static_cast<std::size_t>(c)] >= 0)
        touchent[static_cast<std::size_t>(rang[static_cast<std::size_t>(c)])].push_back(t);
    }

    std::vector<char> transition_retiree(static_cast<std::size_t>(nb_t), 0);
    std::vector<char> etat_retire(static_cast<std::size_t>(nb_e), 0);
    for (std::size_t j = 0; j < etats.size(); ++j) {
      const int k = etats[j];
      const auto montre = [&](int v) {
        if (v < 0) return v;
        const auto au_dessus = std::partition_point(etats.begin(), etats.end(),
                                                    [v](int e) { return e >= v; });
        const int nb_au_dessus = static_cast<int>(au_dessus - etats.begin());
        const int deja = static_cast<int>(j);
        return v - (deja - std::min(deja, nb_au_dessus));
      };
      trace << "  --> " << doc.etats()[static_cast<std::size_t>(k)].mon_nom() << "(" << k << ")"
            << '\n';
      for (int t : touchent[j]) {
        if (!trace_active) break;
        if (transition_retiree[static_cast<std::size_t>(t)]) continue;
        const zem_tpen_transition& tr = table[static_cast<std::size_t>(t)];
        trace << "suppression transition " << montre(tr.mon_ident_etat_amont()) << "-->"
              << montre(tr.mon_ident_etat_aval()) << ": " << tr.receptivite_ref() << '\n';
      }
      if (j == 0) {
        // The first removal takes the transitions that the state's own lists
        // name; every later one sees lists rebuilt from the transitions.
        const zem_tpen_etat& etat = doc.etats()[static_cast<std::size_t>(k)];
        for (const liste_ident* liste : {&etat.transitions_post_ref(), &etat.transitions_pre_ref()})
          for (int t : *liste)
            if (t >= 0 && t < nb_t) transition_retiree[static_cast<std::size_t>(t)] = 1;
      } else {
        for (int t : touchent[j]) transition_retiree[static_cast<std::size_t>(t)] = 1;
      }
      etat_retire[static_cast<std::size_t>(k)] = 1;
    }
    doc.sup_etats_transitions(etat_retire, transition_retiree);
    if (removed != nullptr) {
      removed->states = std::move(etat_retire);
      removed->transitions = std::move(transition_retiree);
    }
  }

  trace << '\n' << "liste des transitions apres suppressions etats" << '\n';
  if (trace_active)
    for (const zem_tpen_transition& t : doc.transitions()) ecrit_ligne_transition(trace, t);
}
