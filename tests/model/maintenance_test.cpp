/*
 * Builds small documents with document_charge, edits them by removing states, outputs and actions
 * or replacing actions, and compares the text of dump_structure. That text lists states with their
 * pre and post transitions, transitions with their ends, actions and connected components.
 * check_invariants runs after most edits. Action references are read only after normalise_actions,
 * because replacements are recorded and applied when lists are read.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "model/zem_norm.h"
#include "tests/support/check_invariants.h"

namespace {

// States A, B, C; transitions 0: A->B, 1: B->C, 2: initial -> A.
std::unique_ptr<zem_tpen_fichier> trois_etats() {
  // Model 0. The conditions x and y let the dump show which transition survives an edit.
  return document_charge(
      0, {etat_nomme("A"), etat_nomme("B"), etat_nomme("C")},
      {transition_entre(0, 1, {}, "x"), transition_entre(1, 2, {}, "y"), transition_entre(-1, 0)});
}

TEST(Maintenance, PostLoadSequenceBuildsListsAndComponents) {
  auto doc = trois_etats();
  // Pre and post lists come from the transition ends, and all three states form one component.
  EXPECT_EQ(dump_structure(*doc),
            "state 0 A kind=1 run=-1 actions=[] pre=[2] post=[0]\n"
            "state 1 B kind=1 run=-1 actions=[] pre=[0] post=[1]\n"
            "state 2 C kind=1 run=-1 actions=[] pre=[1] post=[]\n"
            "trans 0 0->1 kind=1 actions=[] cond=x\n"
            "trans 1 1->2 kind=1 actions=[] cond=y\n"
            "trans 2 -1->0 kind=1 actions=[] cond=\n"
            "components [[0, 1, 2]]\n");
  EXPECT_TRUE(check_invariants(*doc));
}

TEST(Maintenance, InstallingCopiesWithoutRegistering) {
  const liste_etats states = {etat_nomme("A"), etat_nomme("B")};
  const liste_transitions transitions = {transition_entre(0, 1)};
  auto doc = document_charge(0, {}, {});
  // parse_etats and parse_transitions install the given lists but leave pre and post lists empty
  // until raj_pre_post_transitions runs.
  doc->parse_etats(&states);
  doc->parse_transitions(&transitions);
  EXPECT_EQ(doc->nbr_etats(), 2);
  EXPECT_EQ(doc->nbr_transitions(), 1);
  EXPECT_EQ(doc->etats()[1].mon_nom(), "B");
  EXPECT_TRUE(doc->etats()[0].mes_transitions_post().empty());
  doc->raj_pre_post_transitions();
  EXPECT_EQ(doc->etats()[0].mes_transitions_post(), liste_ident{0});
  EXPECT_EQ(states[0].mes_transitions_post().size(), 0u);  // the caller's list is not touched
}

TEST(Maintenance, RebuildingListsReplacesWhateverTheyHeld) {
  auto doc = document_charge(0, {etat_nomme("A"), etat_nomme("B")},
                             {transition_entre(1, 1), transition_entre(0, 9),
                              transition_entre(-2, 1), transition_entre(0, 1)});
  // These stale entries must be discarded by the rebuild.
  doc->etats_mut()[0].add_pre_transition(42);
  doc->etats_mut()[1].add_post_transition(0);
  // Expected result: A's post list holds 1 and 3, B's self loop 0 sits in both of B's lists, and
  // end 9 registers nowhere, yet 9 and -2 still appear in the component.
  doc->raj_pre_post_transitions();
  EXPECT_EQ(dump_structure(*doc),
            "state 0 A kind=1 run=-1 actions=[] pre=[] post=[1, 3]\n"
            "state 1 B kind=1 run=-1 actions=[] pre=[0, 2, 3] post=[0]\n"
            "trans 0 1->1 kind=1 actions=[] cond=\n"
            "trans 1 0->9 kind=1 actions=[] cond=\n"
            "trans 2 -2->1 kind=1 actions=[] cond=\n"
            "trans 3 0->1 kind=1 actions=[] cond=\n"
            "components [[0, 9, 1, -2]]\n");
  EXPECT_TRUE(check_invariants(*doc));
}

// Expected after removing B from trois_etats: both of B's transitions go, the entry transition
// becomes number 0, C moves to 1 and the states no longer connect.
const char kApresSupEtat1[] =
    "state 0 A kind=1 run=-1 actions=[] pre=[0] post=[]\n"
    "state 1 C kind=1 run=-1 actions=[] pre=[] post=[]\n"
    "trans 0 -1->0 kind=1 actions=[] cond=\n"
    "components [[0], [1]]\n";

TEST(Maintenance, RemovingAStateRemovesItsTransitions) {
  auto doc = trois_etats();
  doc->sup_etat(1);
  EXPECT_EQ(dump_structure(*doc), kApresSupEtat1);
  EXPECT_TRUE(check_invariants(*doc));
}

TEST(Maintenance, RemovalFollowsTheListsNotTheEnds) {
  // A transition re-wired away from B and taken out of its list survives.
  auto doc = trois_etats();
  // Transition 0 is re-ended at C and its list entry moves with it, so B's lists no longer name
  // it.
  doc->ma_table_transitions()[0].modif_ident_etat_aval(2);
  doc->ma_table_etats()[1].sup_pre_transition(0);
  doc->ma_table_etats()[2].add_pre_transition(0);
  // Only transition 1, still in B's post list, is removed; C drops to index 1 and transition 0's
  // end follows it.
  doc->sup_etat(1);
  EXPECT_EQ(dump_structure(*doc),
            "state 0 A kind=1 run=-1 actions=[] pre=[1] post=[0]\n"
            "state 1 C kind=1 run=-1 actions=[] pre=[0] post=[]\n"
            "trans 0 0->1 kind=1 actions=[] cond=x\n"
            "trans 1 -1->0 kind=1 actions=[] cond=\n"
            "components [[0, 1]]\n");
  EXPECT_TRUE(check_invariants(*doc));

  // One still ending at B but missing from its lists survives too, and then
  // names the state that followed B.
  doc = trois_etats();
  // Transition 0 keeps its end at 1. Only ends above the removed state are renumbered, so that end
  // now names C.
  doc->ma_table_etats()[1].sup_pre_transition(0);
  doc->sup_etat(1);
  EXPECT_EQ(dump_structure(*doc),
            "state 0 A kind=1 run=-1 actions=[] pre=[1] post=[0]\n"
            "state 1 C kind=1 run=-1 actions=[] pre=[0] post=[]\n"
            "trans 0 0->1 kind=1 actions=[] cond=x\n"
            "trans 1 -1->0 kind=1 actions=[] cond=\n"
            "components [[0, 1]]\n");
  EXPECT_TRUE(check_invariants(*doc));
}

TEST(Maintenance, RemovalIgnoresUnknownAndRepeatedListEntries) {
  auto doc = trois_etats();
  zem_tpen_etat& b = doc->ma_table_etats()[1];
  // Out-of-range and negative entries are skipped, and repeating 0 and 1 in B's lists removes each
  // transition once, so the result matches a plain removal.
  b.add_post_transition(99);
  b.add_post_transition(INT_MIN);
  b.add_pre_transition(-1);
  b.add_pre_transition(0);
  b.add_pre_transition(1);
  doc->sup_etat(1);
  EXPECT_EQ(dump_structure(*doc), kApresSupEtat1);
  EXPECT_TRUE(check_invariants(*doc));
}

TEST(Maintenance, RemovalRenumbersEveryEndAboveTheState) {
  auto doc = document_charge(0, {etat_nomme("A"), etat_nomme("B"), etat_nomme("C")},
                             {transition_entre(2, 100), transition_entre(-7, 2),
                              transition_entre(1, 0), transition_entre(-1, 1)});
  // Only A's transition goes; every end above A falls by one, dangling ones
  // included, while negative ends stay.
  doc->sup_etat(0);
  // Transition 2 (1->0) goes. 2->100 becomes 1->99, -7->2 becomes -7->1 and -1->1 becomes -1->0,
  // and the remaining transitions are numbered 0 to 2.
  EXPECT_EQ(dump_structure(*doc),
            "state 0 B kind=1 run=-1 actions=[] pre=[2] post=[]\n"
            "state 1 C kind=1 run=-1 actions=[] pre=[1] post=[0]\n"
            "trans 0 1->99 kind=1 actions=[] cond=\n"
            "trans 1 -7->1 kind=1 actions=[] cond=\n"
            "trans 2 -1->0 kind=1 actions=[] cond=\n"
            "components [[0], [1, -7, 99]]\n");
  EXPECT_TRUE(check_invariants(*doc));
}

TEST(Maintenance, RemovingAStateOutOfRangeChangesNothing) {
  for (int k : {3, -1, INT_MIN, INT_MAX}) {
    auto doc = trois_etats();
    const std::string before = dump_structure(*doc);
    zem_diagnostic_list err;
    // Each index outside 0 to 2 reports one error and leaves the dump identical.
    doc->sup_etat(k, &err);
    EXPECT_EQ(err.text(), "ERROR in zem_tpen_fichier::sup_etat: out of range\n") << k;
    EXPECT_EQ(dump_structure(*doc), before) << k;
  }
}

TEST(Maintenance, RemovingStatesFromTheHighestDown) {
  liste_etats states;
  for (const char* n : {"A", "B", "C", "D", "E"}) states.push_back(etat_nomme(n));
  auto doc =
      document_charge(0, states,
                      {transition_entre(-1, 0), transition_entre(0, 1), transition_entre(1, 4),
                       transition_entre(4, 3), transition_entre(3, 0), transition_entre(2, 2)});
  // Going from the highest index down keeps each later index naming the state it named in the
  // original list. D's transition 3->0 ends up as 1->0.
  for (int k : {4, 2, 1}) {
    doc->sup_etat(k);
    ASSERT_TRUE(check_invariants(*doc)) << k;
  }
  EXPECT_EQ(dump_structure(*doc),
            "state 0 A kind=1 run=-1 actions=[] pre=[0, 1] post=[]\n"
            "state 1 D kind=1 run=-1 actions=[] pre=[] post=[1]\n"
            "trans 0 -1->0 kind=1 actions=[] cond=\n"
            "trans 1 1->0 kind=1 actions=[] cond=\n"
            "components [[0, 1]]\n");
}

TEST(Maintenance, RemovingOutputs) {
  const std::string module = "m";
  const liste_textes none;
  const liste_variables vars;
  const liste_variables outputs = {zem_declaration_variables("bool", "o0"),
                                   zem_declaration_variables("bool", "o1"),
                                   zem_declaration_variables("bool", "o2")};
  const liste_progs runs;
  const liste_functions functions;
  const liste_constants constants;
  // The full constructor takes every table by pointer; the same empty lists fill each slot the
  // test does not use.
  zem_tpen_fichier doc(&module, 0, &none, &vars, &vars, &outputs, &vars, &vars, &runs, &functions,
                       &constants, &none);
  auto noms = [&doc] {
    std::string s;
    for (const auto& v : doc.table_outputs()) s += v.nom() + ' ';
    return s;
  };
  // Out-of-range indices leave the table unchanged; removing index 1 twice drops o1, then o2.
  for (int k : {-1, 3, INT_MIN}) doc.sup_output(k);
  EXPECT_EQ(noms(), "o0 o1 o2 ");
  doc.sup_output(1);
  EXPECT_EQ(noms(), "o0 o2 ");
  doc.sup_output(1);
  EXPECT_EQ(noms(), "o0 ");
  EXPECT_TRUE(check_invariants(doc));
}

TEST(Maintenance, DiameterNormalisation) {
  liste_progs runs;
  for (const char* m : {"abc", "abcd", "0123456789", "seventeen_bytes__"})
    runs.push_back(zem_declaration_progs("p", "f", m, {}, {}, {}));
  liste_etats states;
  // Runs 0 to 3 exist, -1 means no run, and 9 and -4 are out of range; every state starts at
  // diameter 2.5.
  for (int run : {0, 1, 2, 3, -1, 9, -4}) {
    states.push_back(etat_nomme("S", 1, run));
    states.back().modif_diametre(2.5);
  }
  // For models 2 and 3, the run's third text sets the diameter. Lengths 4 and 10 give length over
  // 3.4, the 3-byte text gives 1.0 and the 17-byte text gives 5.0. No run keeps 2.5 and unknown
  // runs give 1.0. Every other model resets the diameter to 1.0.
  const double sized[] = {1.0, 4 / 3.4, 10 / 3.4, 5.0, 2.5, 1.0, 1.0};
  for (int modele : {-1, 0, 1, 2, 3, 4}) {
    auto doc = document_charge(modele, states, {}, {}, runs);
    for (std::size_t i = 0; i < states.size(); ++i) {
      const double expected = (modele == 2 || modele == 3) ? sized[i] : 1.0;
      EXPECT_DOUBLE_EQ(doc->etats()[i].mon_diametre(), expected)
          << "model " << modele << " state " << i;
    }
  }
}

// References to actions in states and transitions, as text.
std::string references(zem_tpen_fichier& doc) {
  // Brings every action list up to date before actions_ref is read.
  doc.normalise_actions();
  std::string s;
  for (const auto& e : doc.etats()) s += texte_liste(e.actions_ref());
  s += " |";
  for (const auto& t : doc.transitions()) s += texte_liste(t.actions_ref());
  s += " |";
  for (const auto& a : doc.table_actions()) s += ' ' + a;
  return s;
}

std::unique_ptr<zem_tpen_fichier> avec_actions(const liste_ident& a, const liste_ident& b,
                                               const liste_ident& t0, const liste_ident& t1) {
  // Transitions A->B and B->A carry t0 and t1, and the table holds four actions.
  return document_charge(0, {etat_nomme("A", 1, -1, a), etat_nomme("B", 1, -1, b)},
                         {transition_entre(0, 1, t0), transition_entre(1, 0, t1)},
                         {"a0", "a1", "a2", "a3"});
}

TEST(Maintenance, ReplacingAnActionReversesEveryList) {
  auto doc = avec_actions({1, 2, 1}, {}, {2, 3}, {1});
  // Replacing 1 by 0 reverses every list: [1, 2, 1] becomes [0, 2, 0] and [2, 3] becomes [3, 2].
  doc->replace_action(1, 0);
  EXPECT_EQ(references(*doc), "[0, 2, 0][] |[3, 2][0] | a0 a1 a2 a3");
  // Replacing an absent action still reverses, so [3, 2] returns to [2, 3]; palindromes and
  // one-entry lists look unchanged.
  doc->replace_action(7, 8);
  EXPECT_EQ(references(*doc), "[0, 2, 0][] |[2, 3][0] | a0 a1 a2 a3");
  EXPECT_TRUE(check_invariants(*doc));
}

TEST(Maintenance, RemovingAnAction) {
  struct cas {
    const char* what;
    int k;
    liste_ident state, transition;
    const char* expected;
  };
  const cas cases[] = {
      // Two steps: [3, 1] -> [1, 3] -> [2, 1]; the reference to the removed
      // action now names the one that followed it.
      {"two steps", 1, {3, 1}, {1, 9, -2, 3}, "[2, 1][] |[1, 9, -2, 2][] | a0 a2 a3"},
      {"three steps reverse", 0, {1, 2, 3, 9}, {0}, "[9, 2, 1, 0][] |[0][] | a1 a2 a3"},
      {"last action touches no list", 3, {3, 1}, {0, 2}, "[3, 1][] |[0, 2][] | a0 a1 a2"},
      {"below the table", -1, {3, 1}, {0, 2}, "[3, 1][] |[0, 2][] | a0 a1 a2 a3"},
      {"past the table", 4, {3, 1}, {0, 2}, "[3, 1][] |[0, 2][] | a0 a1 a2 a3"},
      {"far past the table", INT_MAX, {3, 1}, {0, 2}, "[3, 1][] |[0, 2][] | a0 a1 a2 a3"},
  };
  // Removing action 0 of four makes three replacements: [1, 2, 3, 9] becomes [9, 3, 2, 0], then
  // [0, 1, 3, 9], then [9, 2, 1, 0]. An odd count leaves lists reversed.
  for (const cas& c : cases) {
    auto doc = avec_actions(c.state, {}, c.transition, {});
    doc->sup_action(c.k);
    EXPECT_EQ(references(*doc), c.expected) << c.what;
    EXPECT_TRUE(check_invariants(*doc)) << c.what;
  }
}

TEST(Maintenance, FoldingAnAppendedDuplicateAction) {
  // What a merge does with an appended action equal to an older one: redirect,
  // then remove; the later actions move down.
  auto doc = avec_actions({3}, {1}, {2, 3}, {});
  // Redirecting 2 to 0 turns [2, 3] into [3, 0]. Removing 2 then moves a3 down with one more
  // reversal, so the lists read [2], [1] and [0, 2].
  doc->replace_action(2, 0);
  doc->sup_action(2);
  EXPECT_EQ(references(*doc), "[2][1] |[0, 2][] | a0 a1 a3");
}

}  // namespace
