/*
 * Tests zem_tpen_transition's constructors, accessors and modifiers. Each test builds a transition
 * in one of four ways, calls one group of methods, then reads every field back through the
 * getters. The four ways are the default constructor, the four-argument constructor, the value
 * constructor and the pointer-taking constructor also used for read data. The last test puts a
 * transition inside a document and shows that changing its target does not update the states'
 * transition lists.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "model/zem_norm.h"
#include "tests/support/check_invariants.h"

namespace {

// With no arguments, both state ids are -1, the kind is strong_abort, and the text, position,
// points and actions are empty or zero.
TEST(Transition, DefaultTransition) {
  const zem_tpen_transition t;
  EXPECT_EQ(t.mon_type_trans(), zem_transition_kind::strong_abort);
  EXPECT_EQ(t.ma_priorite(), 0);
  EXPECT_EQ(t.ma_receptivite(), "");
  EXPECT_EQ(t.posx_receptivite(), 0.0);
  EXPECT_EQ(t.posy_receptivite(), 0.0);
  EXPECT_TRUE(t.mes_points().empty());
  EXPECT_TRUE(t.mes_actions().empty());
  EXPECT_EQ(t.mon_ident_etat_amont(), -1);
  EXPECT_EQ(t.mon_ident_etat_aval(), -1);
}

TEST(Transition, FourArgumentConstructor) {
  // The four-argument form sets only the two state ids and the condition position; kind, priority,
  // condition, points and actions take the default values.
  const zem_tpen_transition t(3, 4, 10.5, 20.0);
  EXPECT_EQ(t.mon_ident_etat_amont(), 3);
  EXPECT_EQ(t.mon_ident_etat_aval(), 4);
  EXPECT_EQ(t.mon_type_trans(), zem_transition_kind::strong_abort);
  EXPECT_EQ(t.ma_priorite(), 0);
  EXPECT_EQ(t.ma_receptivite(), "");
  EXPECT_EQ(t.posx_receptivite(), 10.5);
  EXPECT_EQ(t.posy_receptivite(), 20.0);
  EXPECT_TRUE(t.mes_points().empty());
  EXPECT_TRUE(t.mes_actions().empty());
}

TEST(Transition, ValueConstructor) {
  const zem_tpen_transition t(1, 2, zem_transition_kind::strong_abort, 3.0, 4.0, 0, "a and b", liste_ident{1, 2});
  EXPECT_EQ(t.mon_ident_etat_amont(), 1);
  EXPECT_EQ(t.mon_ident_etat_aval(), 2);
  EXPECT_EQ(t.mon_type_trans(), zem_transition_kind::strong_abort);
  EXPECT_EQ(t.ma_priorite(), 0);
  EXPECT_EQ(t.ma_receptivite(), "a and b");
  EXPECT_EQ(t.posx_receptivite(), 3.0);
  EXPECT_EQ(t.posy_receptivite(), 4.0);
  EXPECT_EQ(t.mes_actions(), (liste_ident{1, 2}));
  EXPECT_TRUE(t.mes_points().empty());
  // A priority other than zero is passed through unchanged, here 5 with the normal_termination
  // kind.
  EXPECT_EQ(zem_tpen_transition(1, 2, zem_transition_kind::normal_termination, 0.0, 0.0, 5, "", {}).ma_priorite(), 5);
}

TEST(Transition, ReaderConstructor) {
  const liste_reels points = {1, 2, 3, 4, 5, 6};
  const double x = 7.5, y = 8.5;
  const std::string condition = "go";
  const liste_ident actions = {2, 0};
  // The kind arrives as a plain int: 3 gives normal_termination. Every other field is copied from
  // what its pointer points to, and an upstream id of -1 is accepted.
  const zem_tpen_transition t(-1, 0, 3, &points, &x, &y, -1, &condition, &actions);
  EXPECT_EQ(t.mon_ident_etat_amont(), -1);
  EXPECT_EQ(t.mon_ident_etat_aval(), 0);
  EXPECT_EQ(t.mon_type_trans(), zem_transition_kind::normal_termination);
  EXPECT_EQ(t.mes_points(), points);
  EXPECT_EQ(t.posx_receptivite(), 7.5);
  EXPECT_EQ(t.posy_receptivite(), 8.5);
  EXPECT_EQ(t.ma_priorite(), -1);
  EXPECT_EQ(t.ma_receptivite(), "go");
  EXPECT_EQ(t.mes_actions(), actions);

  // A null pointer for points, coordinates, condition or actions leaves that field empty or zero
  // instead of being read.
  const zem_tpen_transition bare(0, 1, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
  EXPECT_TRUE(bare.mes_points().empty());
  EXPECT_TRUE(bare.mes_actions().empty());
  EXPECT_EQ(bare.ma_receptivite(), "");
  EXPECT_EQ(bare.posx_receptivite(), 0.0);
}

TEST(Transition, TranslateStates) {
  zem_tpen_transition t(2, 3, 0.0, 0.0);
  // The offset is added to both ids: 2 + 10 = 12 and 3 + 10 = 13.
  t.translate_ident_etats(10);
  EXPECT_EQ(t.mon_ident_etat_amont(), 12);
  EXPECT_EQ(t.mon_ident_etat_aval(), 13);
  zem_tpen_transition initial(-1, 0, 0.0, 0.0);
  // An upstream id of -1 stays -1 while the downstream id is still shifted, 0 + 10 = 10.
  initial.translate_ident_etats(10);
  EXPECT_EQ(initial.mon_ident_etat_amont(), -1);
  EXPECT_EQ(initial.mon_ident_etat_aval(), 10);
  zem_tpen_transition far(INT_MAX, -1, 0.0, 0.0);
  // INT_MAX + 2 wraps round to INT_MIN + 1, while the -1 downstream id is left as it is.
  far.translate_ident_etats(2);
  EXPECT_EQ(far.mon_ident_etat_amont(), INT_MIN + 1);
  EXPECT_EQ(far.mon_ident_etat_aval(), -1);
}

TEST(Transition, AddPointGivesAtMostTwoPoints) {
  zem_tpen_transition t;
  // add_point stores at most two points (four reals), so the third call, (5, 6), is dropped.
  t.add_point(1, 2);
  t.add_point(3, 4);
  t.add_point(5, 6);
  EXPECT_EQ(t.mes_points(), (liste_reels{1, 2, 3, 4}));

  // A path read from a file with an odd count or more points is left alone.
  for (const liste_reels& read : {liste_reels{9}, liste_reels{1, 2, 3, 4, 5, 6}}) {
    zem_tpen_transition r(0, 1, 1, &read, nullptr, nullptr, 0, nullptr, nullptr);
    // The list of 1 value and the list of 6 values both come back unchanged after add_point(7, 8).
    r.add_point(7, 8);
    EXPECT_EQ(r.mes_points(), read);
  }
}

TEST(Transition, ActionsAppendThenReverse) {
  zem_tpen_transition t = transition_entre(0, 1, {1, 2});
  // add_actions appends at the end, so {1, 2} becomes {1, 2, 7}.
  t.add_actions({7});
  EXPECT_EQ(t.mes_actions(), (liste_ident{1, 2, 7}));
  // translate_ident_actions reverses the list and adds the offset. With offset 0, {1, 2, 7}
  // becomes {7, 2, 1}. With offset 3 that list turns back to {1, 2, 7} and then becomes {4, 5,
  // 10}.
  t.translate_ident_actions(0);
  EXPECT_EQ(t.mes_actions(), (liste_ident{7, 2, 1}));
  t.translate_ident_actions(3);
  EXPECT_EQ(t.mes_actions(), (liste_ident{4, 5, 10}));
  zem_tpen_transition u = transition_entre(0, 1, {2, 5, 2, 6});
  // replace_action also reverses the list: each 2 in {2, 5, 2, 6} becomes 0, giving {0, 5, 0, 6},
  // which comes back as {6, 0, 5, 0}.
  u.replace_action(2, 0);
  EXPECT_EQ(u.mes_actions(), (liste_ident{6, 0, 5, 0}));
}

TEST(Transition, ModifiersChangeOnlyTheirField) {
  zem_tpen_transition t = transition_entre(0, 1, {}, "a");
  t.modif_type_trans(zem_transition_kind::normal_termination);
  t.modif_receptivite("b");
  t.modif_ident_etat_amont(5);
  t.modif_ident_etat_aval(6);
  t.modif_coords_condition(1.5, 2.5);
  EXPECT_EQ(t.mon_type_trans(), zem_transition_kind::normal_termination);
  EXPECT_EQ(t.ma_receptivite(), "b");
  EXPECT_EQ(t.mon_ident_etat_amont(), 5);
  EXPECT_EQ(t.mon_ident_etat_aval(), 6);
  EXPECT_EQ(t.posx_receptivite(), 1.5);
  EXPECT_EQ(t.posy_receptivite(), 2.5);
  // None of the modifiers changes the priority, which is still the default 0.
  EXPECT_EQ(t.ma_priorite(), 0);
}

// Re-targeting a transition inside a document leaves the lists to the caller.
TEST(Transition, RetargetingDoesNotTouchTheDocumentLists) {
  auto doc = document_charge(0, {etat_nomme("A"), etat_nomme("B"), etat_nomme("C")},
                             {transition_entre(0, 1)});
  // After the change, transition 0 points to C, yet B still lists it as incoming and C's list
  // stays empty.
  doc->ma_table_transitions()[0].modif_ident_etat_aval(2);
  EXPECT_EQ(doc->etats()[1].mes_transitions_pre(), liste_ident{0});
  EXPECT_TRUE(doc->etats()[2].mes_transitions_pre().empty());
}

}  // namespace
