// The document records action replacements and brings each action list up to
// date when it is read. These tests hold it against the plain rule: every
// replacement rewrites every action list of the document, which reverses it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "model/zem_norm.h"
#include "tests/support/check_invariants.h"

namespace {

// The action lists of a document, rewritten eagerly.
struct reference {
  // One expected action list per state and per transition, in the order they were appended to the
  // document.
  std::vector<liste_ident> etats;
  std::vector<liste_ident> transitions;
  // Size of the action table; sup_action uses it to reject indices and to know how many later
  // actions shift down.
  int nb_actions = 0;

  // Walks the list from the back, so every call reverses it even when a never occurs: {4, 7, 9}
  // with 7 replaced by 2 becomes {9, 2, 4}.
  static void rebuild(liste_ident& l, int a, int b) {
    liste_ident r;
    for (auto it = l.rbegin(); it != l.rend(); ++it) r.push_back(*it == a ? b : *it);
    l = r;
  }
  void replace_action(int a, int b) {
    for (auto& l : etats) rebuild(l, a, b);
    for (auto& l : transitions) rebuild(l, a, b);
  }
  // An out-of-range k changes nothing. Otherwise each later action moves down one by its own
  // replacement, and each replacement reverses every list. With 4 actions and k = 1 that is two
  // passes, so order comes back and references to k then name the action that followed it.
  void sup_action(int k) {
    if (k < 0 || k >= nb_actions) return;
    for (int j = k; j < nb_actions - 1; ++j) replace_action(j + 1, j);
    --nb_actions;
  }
};

// States' lists come first, then " |", then transitions' lists, matching the reference's text so
// both can be compared as one string.
std::string toutes_les_listes(zem_tpen_fichier& doc) {
  std::string s;
  zem_tpen_etat* etats = doc.ma_table_etats();
  for (int k = 0; k < doc.nbr_etats(); ++k) s += texte_liste(etats[k].mes_actions());
  s += " |";
  zem_tpen_transition* transitions = doc.ma_table_transitions();
  for (int t = 0; t < doc.nbr_transitions(); ++t) s += texte_liste(transitions[t].mes_actions());
  return s;
}

std::string toutes_les_listes(const reference& ref) {
  std::string s;
  for (const auto& l : ref.etats) s += texte_liste(l);
  s += " |";
  for (const auto& l : ref.transitions) s += texte_liste(l);
  return s;
}

}  // namespace

// Each seed replays 60 random edits on the document and on the eager reference. Single lists are
// compared when read, and all lists every 20 steps and at the end.
TEST(LazyActions, RandomSequencesMatchTheEagerRule) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::mt19937 gen(seed);
    // Both bounds are inclusive.
    auto tirage = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };

    const liste_textes actions = {"a0", "a1", "a2", "a3", "a4"};
    auto doc = document_charge(3, {}, {}, actions);
    reference ref;
    ref.nb_actions = static_cast<int>(actions.size());

    auto liste_au_hasard = [&]() {
      liste_ident l;
      const int n = tirage(0, 4);
      // Identifiers run from -2 to three past the table, so lists also hold references that name
      // no action.
      for (int k = 0; k < n; ++k) l.push_back(tirage(-2, ref.nb_actions + 3));
      return l;
    };

    for (int step = 0; step < 60; ++step) {
      switch (tirage(0, 7)) {
        case 0: {
          const liste_ident l = liste_au_hasard();
          // The extra arguments give kind 1 and no run.
          doc->add_fin_etat(etat_nomme("S", 1, -1, l));
          ref.etats.push_back(l);
          break;
        }
        case 1: {
          const liste_ident l = liste_au_hasard();
          doc->add_fin_transition(transition_entre(-1, 0, l));
          ref.transitions.push_back(l);
          break;
        }
        case 2: {
          // a and b may fall one outside the table on either side; the reference reverses every
          // list either way.
          const int a = tirage(-1, ref.nb_actions + 1);
          const int b = tirage(-1, ref.nb_actions + 1);
          doc->replace_action(a, b);
          ref.replace_action(a, b);
          break;
        }
        // Removal is drawn twice as often as any other edit.
        case 3:
        case 4: {
          const int k = tirage(-1, ref.nb_actions);
          doc->sup_action(k);
          ref.sup_action(k);
          break;
        }
        case 5:
          // A new action rewrites no list, so the reference only grows its count.
          doc->add_fin_action("new");
          ++ref.nb_actions;
          break;
        case 6: {
          // What the expansion does: read one list, then append to it.
          if (ref.transitions.empty()) break;
          const int t = tirage(0, static_cast<int>(ref.transitions.size()) - 1);
          const liste_ident more = liste_au_hasard();
          // Normalising first brings the list up to date, so replacements recorded earlier do not
          // touch the appended identifiers; the reference therefore appends them unchanged.
          doc->normalise_actions_transition(t);
          doc->transitions_mut()[t].add_actions(more);
          ref.transitions[t].insert(ref.transitions[t].end(), more.begin(), more.end());
          break;
        }
        default: {
          if (ref.etats.empty()) break;
          const int k = tirage(0, static_cast<int>(ref.etats.size()) - 1);
          // After normalisation, reading through actions_ref must give the eager list for that
          // state.
          doc->normalise_actions_etat(k);
          ASSERT_EQ(texte_liste(doc->etats()[k].actions_ref()), texte_liste(ref.etats[k]))
              << "seed " << seed << " step " << step;
          break;
        }
      }
      if (step % 20 == 19) {
        ASSERT_EQ(toutes_les_listes(*doc), toutes_les_listes(ref)) << "seed " << seed;
      }
    }
    // The action count must follow the same additions and removals.
    ASSERT_EQ(doc->nbr_actions(), ref.nb_actions);
    ASSERT_EQ(toutes_les_listes(*doc), toutes_les_listes(ref)) << "seed " << seed;
  }
}

TEST(LazyActions, ListsSurviveStateRemoval) {
  // With four actions, removing action 1 makes two replacements, turning B's [3] into [2].
  // Removing A then takes its only transition with it.
  auto doc = document_charge(0, {etat_nomme("A", 1, -1, {2, 1}), etat_nomme("B", 1, -1, {3})},
                             {transition_entre(0, 1, {1, 3})}, {"a0", "a1", "a2", "a3"});
  doc->sup_action(1);  // two replacements: lists keep their order
  doc->sup_etat(0);    // moves B down before its list was read
  // B's one-entry list holds no 0, so this replacement leaves it at [2].
  doc->replace_action(0, 2);
  EXPECT_EQ(dump_structure(*doc),
            "state 0 B kind=1 run=-1 actions=[2] pre=[] post=[]\n"
            "action 0 a0\n"
            "action 1 a2\n"
            "action 2 a3\n"
            "components [[0]]\n");
}
