#include "flatten/removal.h"

#include <algorithm>
#include <functional>

namespace {

// "source-->target: condition", as the transition listings show a transition.
void write_transition_line(zem_writer& out, const zem_tpen_transition& t) {
  out << t.mon_ident_etat_amont() << "-->" << t.mon_ident_etat_aval() << ": "
      << t.receptivite_ref() << '\n';
}

}  // namespace

void remove_useless_states(zem_tpen_fichier& doc, const std::vector<int>& to_remove,
                           std::ostream& trace) {
  zem_writer out(trace);
  remove_useless_states(doc, to_remove, out);
}

void remove_useless_states(zem_tpen_fichier& doc, const std::vector<int>& to_remove,
                           zem_writer& trace, zem_removed* removed) {
  const bool trace_active = trace.enabled();
  trace << "liste des transitions" << '\n';
  if (trace_active)
    for (const zem_tpen_transition& t : doc.transitions()) write_transition_line(trace, t);

  // A state scheduled twice (an absorbed final state that was itself
  // expanded later) is removed once. From the highest index down, a removal
  // never moves a state still waiting.
  std::vector<int> states = to_remove;
  std::sort(states.begin(), states.end(), std::greater<int>());
  states.erase(std::unique(states.begin(), states.end()), states.end());
  trace << "supression des " << states.size() << " etats devenus inutile ..." << '\n';

  if (!states.empty()) {
    // The states are removed in one pass at the end; the trace shows each
    // step as removing them one after the other would. At step j the states
    // `states[0..j-1]` are gone, so an identifier v shows as v minus the number
    // of those below it.
    const int state_count = doc.nbr_etats();
    const int transition_count = doc.nbr_transitions();
    const liste_transitions& table = doc.transitions();
    std::vector<int> rank(static_cast<std::size_t>(state_count), -1);
    for (std::size_t j = 0; j < states.size(); ++j)
      rank[static_cast<std::size_t>(states[j])] = static_cast<int>(j);
    // The transitions that touch each scheduled state, in table order.
    std::vector<std::vector<int>> touching(states.size());
    for (int t = 0; t < transition_count; ++t) {
      const int s = table[static_cast<std::size_t>(t)].mon_ident_etat_amont();
      const int c = table[static_cast<std::size_t>(t)].mon_ident_etat_aval();
      if (s >= 0 && s < state_count && rank[static_cast<std::size_t>(s)] >= 0)
        touching[static_cast<std::size_t>(rank[static_cast<std::size_t>(s)])].push_back(t);
      if (c != s && c >= 0 && c < state_count && rank[static_cast<std::size_t>(c)] >= 0)
        touching[static_cast<std::size_t>(rank[static_cast<std::size_t>(c)])].push_back(t);
    }

    std::vector<char> transition_removed(static_cast<std::size_t>(transition_count), 0);
    std::vector<char> state_removed(static_cast<std::size_t>(state_count), 0);
    for (std::size_t j = 0; j < states.size(); ++j) {
      const int k = states[j];
      const auto show = [&](int v) {
        if (v < 0) return v;
        const auto above =
            std::partition_point(states.begin(), states.end(), [v](int e) { return e >= v; });
        const int count_above = static_cast<int>(above - states.begin());
        const int already = static_cast<int>(j);
        return v - (already - std::min(already, count_above));
      };
      trace << "  --> " << doc.etats()[static_cast<std::size_t>(k)].mon_nom() << "(" << k << ")"
            << '\n';
      for (int t : touching[j]) {
        if (!trace_active) break;
        if (transition_removed[static_cast<std::size_t>(t)]) continue;
        const zem_tpen_transition& tr = table[static_cast<std::size_t>(t)];
        trace << "suppression transition " << show(tr.mon_ident_etat_amont()) << "-->"
              << show(tr.mon_ident_etat_aval()) << ": " << tr.receptivite_ref() << '\n';
      }
      if (j == 0) {
        // The first removal takes the transitions that the state's own lists
        // name; every later one sees lists rebuilt from the transitions.
        const zem_tpen_etat& state = doc.etats()[static_cast<std::size_t>(k)];
        for (const liste_ident* list :
             {&state.transitions_post_ref(), &state.transitions_pre_ref()})
          for (int t : *list)
            if (t >= 0 && t < transition_count) transition_removed[static_cast<std::size_t>(t)] = 1;
      } else {
        for (int t : touching[j]) transition_removed[static_cast<std::size_t>(t)] = 1;
      }
      state_removed[static_cast<std::size_t>(k)] = 1;
    }
    doc.sup_etats_transitions(state_removed, transition_removed);
    if (removed != nullptr) {
      removed->states = std::move(state_removed);
      removed->transitions = std::move(transition_removed);
    }
  }

  trace << '\n' << "liste des transitions apres suppressions etats" << '\n';
  if (trace_active)
    for (const zem_tpen_transition& t : doc.transitions()) write_transition_line(trace, t);
}
