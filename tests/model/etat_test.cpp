/*
 * Tests the state type: what its constructors set, how default names are drawn and carried by
 * copies, and how names, run identifiers, pre/post transition lists and action lists change. It
 * also checks how the kind converts to text. Action-list rebuilding is checked on states and
 * transitions side by side from one table, so both types are held to the same reversing rule.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <iostream>
#include <string>

#include "model/zem_norm.h"
#include "tests/support/check_invariants.h"

namespace {

// Accepts only 'A' to 'Z'; an empty string passes because the loop never runs.
bool lettres_majuscules(const std::string& name) {
  for (char c : name)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

// A fresh state has an empty name, so un_nom falls back to the drawn default name; it also has no
// run (-1), diameter 1 and empty lists.
TEST(Etat, DefaultStateHoldsDefaultsAndADrawnName) {
  const zem_tpen_etat e;
  EXPECT_EQ(e.mon_type(), zem_state_kind::normal);
  EXPECT_EQ(e.mon_nom(), "");
  EXPECT_EQ(e.mon_nom_defaut().size(), 16u);
  EXPECT_TRUE(lettres_majuscules(e.mon_nom_defaut())) << e.mon_nom_defaut();
  EXPECT_EQ(e.un_nom(), e.mon_nom_defaut());
  EXPECT_EQ(e.ma_posx(), 0.0);
  EXPECT_EQ(e.ma_posy(), 0.0);
  EXPECT_EQ(e.mon_diametre(), 1.0);
  EXPECT_EQ(e.mon_ident_run(), -1);
  EXPECT_EQ(e.mes_renomages_param_run(), "");
  EXPECT_TRUE(e.mes_transitions_pre().empty());
  EXPECT_TRUE(e.mes_transitions_post().empty());
  EXPECT_TRUE(e.mes_actions().empty());
}

TEST(Etat, DefaultNamesStayWithinTheAlphabet) {
  // Letters past 'Z' would show a generator whose range is larger than the
  // computation expects.
  for (int i = 0; i < 2000; ++i) {
    const std::string name = zem_norm_genere_nom();
    ASSERT_EQ(name.size(), 16u);
    ASSERT_TRUE(lettres_majuscules(name)) << name;
  }
}

// Default names appear in written files (a copied state without a name is
// named after its default name), so a fresh process must always draw the same
// ones, and only the default and full constructors may draw. The statement
// runs in a freshly started copy of this test program.
TEST(EtatDeathTest, FreshProcessDrawsTheSameNames) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In this fresh process the draws go in order: a direct draw, then the default constructor. The
  // copy and the assignment both take by_default's name, so the assigned state's own third draw is
  // overwritten. etat_nomme then makes the fourth draw.
  EXPECT_EXIT(
      {
        const std::string first = zem_norm_genere_nom();
        const zem_tpen_etat by_default;
        const zem_tpen_etat copy(by_default);
        zem_tpen_etat assigned;  // draws the third name
        assigned = by_default;
        const zem_tpen_etat full = etat_nomme("X");
        std::cerr << first << ' ' << by_default.mon_nom_defaut() << ' ' << copy.mon_nom_defaut()
                  << ' ' << assigned.mon_nom_defaut() << ' ' << full.mon_nom_defaut() << std::endl;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^NEINYESFMDCKHJZN TQTUVDQIJXNKPUYW TQTUVDQIJXNKPUYW TQTUVDQIJXNKPUYW UTYAITGPBYIBLXOD\n$");
  // This second fresh process makes two direct draws before etat_nomme, so its name is the third
  // draw, the one the assigned state above lost.
  EXPECT_EXIT(
      {
        zem_norm_genere_nom();
        zem_norm_genere_nom();
        const zem_tpen_etat third = etat_nomme("X");
        std::cerr << third.mon_nom_defaut() << std::endl;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^WRTPKJFVKMZDFYTK\n$");
}

TEST(Etat, FullConstructorCopiesItsArguments) {
  const std::string name = "Idle";
  const double x = 12.5, y = -3.0;
  const zem_run_instance run(4, "a/b");
  const liste_ident actions = {3, 1, 3};
  // Kind 2 comes back as final_state; each argument is given by pointer and read into the state.
  const zem_tpen_etat e(2, &name, &x, &y, &run, &actions);
  EXPECT_EQ(e.mon_type(), zem_state_kind::final_state);
  EXPECT_EQ(e.mon_nom(), "Idle");
  EXPECT_EQ(e.un_nom(), "Idle");
  EXPECT_EQ(e.ma_posx(), 12.5);
  EXPECT_EQ(e.ma_posy(), -3.0);
  EXPECT_EQ(e.mon_diametre(), 1.0);
  EXPECT_EQ(e.mon_ident_run(), 4);
  EXPECT_EQ(e.mes_renomages_param_run(), "a/b");
  EXPECT_EQ(e.mes_actions(), (liste_ident{3, 1, 3}));
  EXPECT_TRUE(e.mes_transitions_pre().empty());
  EXPECT_TRUE(e.mes_transitions_post().empty());
  EXPECT_EQ(e.mon_nom_defaut().size(), 16u);

  // A null action-list pointer leaves the state with no actions.
  const zem_tpen_etat no_actions(1, &name, &x, &y, &run, nullptr);
  EXPECT_TRUE(no_actions.mes_actions().empty());
}

TEST(Etat, NamesAndDefaultNames) {
  zem_tpen_etat e;
  const std::string drawn = e.mon_nom_defaut();
  // Setting a name never changes the default name, and setting it back to empty makes un_nom
  // return the drawn one again.
  e.replace_nom("N");
  EXPECT_EQ(e.mon_nom(), "N");
  EXPECT_EQ(e.un_nom(), "N");
  EXPECT_EQ(e.mon_nom_defaut(), drawn);
  e.replace_nom("");
  EXPECT_EQ(e.un_nom(), drawn);

  e.add_pre_transition(3);
  e.add_post_transition(4);
  // Copy construction and assignment both carry the source's default name and transition lists
  // instead of drawing new ones.
  const zem_tpen_etat copy(e);
  EXPECT_EQ(copy.mon_nom_defaut(), drawn);
  zem_tpen_etat assigned;
  assigned = e;
  EXPECT_EQ(assigned.mon_nom_defaut(), drawn);
  EXPECT_EQ(assigned.mes_transitions_pre(), liste_ident{3});
  EXPECT_EQ(assigned.mes_transitions_post(), liste_ident{4});
}

TEST(Etat, RunIdentifier) {
  // The extra arguments give kind 1 and run 2, so translating by 5 gives 7.
  zem_tpen_etat e = etat_nomme("S", 1, 2);
  e.translate_ident_run(5);
  EXPECT_EQ(e.mon_ident_run(), 7);
  e.change_ident_run(-1);
  EXPECT_EQ(e.mon_ident_run(), -1);
  // A state without a run (-1) stays at -1 when translated.
  e.translate_ident_run(5);
  EXPECT_EQ(e.mon_ident_run(), -1);
  // Identifier arithmetic wraps instead of overflowing.
  e.change_ident_run(INT_MAX);
  e.translate_ident_run(1);
  EXPECT_EQ(e.mon_ident_run(), INT_MIN);
}

// One row of the rebuilding table. With translate set, n_or_a is the offset added to each
// identifier; otherwise every n_or_a is replaced by b. after is the expected list: {0, 1}
// translated by 3 reads back as {4, 3}.
struct cas_liste {
  const char* what;
  liste_ident before;
  bool translate;  // else replace a by b
  int n_or_a;
  int b;
  liste_ident after;
};

// The same rebuilding serves states and transitions: every call reverses.
const cas_liste kCasListes[] = {
    {"translate reverses", {0, 1}, true, 3, 0, {4, 3}},
    {"translate by 0 still reverses", {4, 3}, true, 0, 0, {3, 4}},
    {"translate three", {4, 7, 9}, true, 10, 0, {19, 17, 14}},
    {"translate empty", {}, true, 10, 0, {}},
    {"translate wraps", {INT_MAX, -1}, true, 1, 0, {0, INT_MIN}},
    {"replace middle", {4, 7, 9}, false, 7, 2, {9, 2, 4}},
    {"replace every occurrence", {1, 2, 1}, false, 1, 0, {0, 2, 0}},
    {"replace absent still reverses", {2, 3}, false, 1, 0, {3, 2}},
    {"replace in empty", {}, false, 1, 0, {}},
};

TEST(Etat, ActionListsAreRebuiltInReverse) {
  for (const cas_liste& c : kCasListes) {
    // The same list seeds a state and a transition, so both rebuilds are checked against one
    // expected row.
    zem_tpen_etat e = etat_nomme("S", 1, -1, c.before);
    zem_tpen_transition t = transition_entre(0, 1, c.before);
    if (c.translate) {
      e.translate_ident_actions(c.n_or_a);
      t.translate_ident_actions(c.n_or_a);
    } else {
      e.replace_action(c.n_or_a, c.b);
      t.replace_action(c.n_or_a, c.b);
    }
    EXPECT_EQ(e.mes_actions(), c.after) << c.what;
    EXPECT_EQ(t.mes_actions(), c.after) << c.what;
  }
}

TEST(Etat, TransitionLists) {
  zem_tpen_etat e;
  for (int t : {4, 6, 4}) e.add_pre_transition(t);
  e.add_post_transition(1);
  // Removing an absent identifier leaves the list as it was; removing 4 next drops both of its
  // occurrences.
  e.sup_pre_transition(5);
  EXPECT_EQ(e.mes_transitions_pre(), (liste_ident{4, 6, 4}));
  e.sup_pre_transition(4);
  EXPECT_EQ(e.mes_transitions_pre(), liste_ident{6});
  EXPECT_EQ(e.mes_transitions_post(), liste_ident{1});
  // Clearing empties the pre and post lists together.
  e.clear_pre_post_transitions();
  EXPECT_TRUE(e.mes_transitions_pre().empty());
  EXPECT_TRUE(e.mes_transitions_post().empty());
}

TEST(Etat, ConvertType) {
  const struct {
    int kind;
    const char* text;
  } cases[] = {{1, "NS"}, {2, "FS"}, {0, ""}, {3, ""}, {-1, ""}};
  for (const auto& c : cases) EXPECT_EQ(etat_nomme("S", c.kind).convert_type(), c.text) << c.kind;
}

}  // namespace
