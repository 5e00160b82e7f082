/*
 * Exercises the document that holds one automaton and its declarations. The tests cover building
 * it from declaration lists, accessors that check an identifier and report to an optional
 * diagnostic sink, appending states, transitions and declarations, the connected components of its
 * state graph, and the model kind as stored and as the writer's header names it. Helpers used here
 * build documents from named states and transitions, dump the structure as text and check the
 * document's invariants after each change. The component walk is also matched against a quadratic
 * reference walk on random graphs, including after appends and removals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <deque>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/zem_norm.h"
#include "tests/support/check_invariants.h"

namespace {

// Every test variable is a bool, so tests can name one by its name alone.
zem_declaration_variables var(const std::string& name) {
  return zem_declaration_variables("bool", name);
}

// Every table gets an empty list. One empty variable list serves inputs, sensors, outputs, locals
// and variables, and one empty text list serves types and actions.
std::unique_ptr<zem_tpen_fichier> document_vide(int modele) {
  const std::string module = "mod";
  const liste_textes none;
  const liste_variables vars;
  const liste_progs runs;
  const liste_functions functions;
  const liste_constants constants;
  return std::make_unique<zem_tpen_fichier>(&module, modele, &none, &vars, &vars, &vars, &vars,
                                            &vars, &runs, &functions, &constants, &none);
}

// With nothing declared, the getters that return table pointers give nullptr rather than an empty
// array, the list getters give empty containers, and encapsulation starts at 0.
TEST(Document, EmptyListsGiveAnEmptyDocument) {
  auto doc = document_vide(3);
  EXPECT_EQ(doc->mon_nom_module(), "mod");
  EXPECT_EQ(doc->mon_modele(), 3);
  EXPECT_EQ(doc->encapsulation(), 0);
  EXPECT_EQ(doc->nbr_etats(), 0);
  EXPECT_EQ(doc->ma_table_etats(), nullptr);
  EXPECT_EQ(doc->nbr_transitions(), 0);
  EXPECT_EQ(doc->ma_table_transitions(), nullptr);
  EXPECT_EQ(doc->ma_table_inputs(), nullptr);
  EXPECT_EQ(doc->ma_table_outputs(), nullptr);
  EXPECT_EQ(doc->ma_table_locals(), nullptr);
  EXPECT_EQ(doc->ma_table_progs_externes(), nullptr);
  EXPECT_EQ(doc->ma_table_actions(), nullptr);
  EXPECT_TRUE(doc->table_types().empty());
  EXPECT_TRUE(doc->table_sensors().empty());
  EXPECT_TRUE(doc->table_variables().empty());
  EXPECT_TRUE(doc->table_functions().empty());
  EXPECT_TRUE(doc->table_constants().empty());
  EXPECT_TRUE(doc->composantes_connexes().empty());
  EXPECT_TRUE(check_invariants(*doc));
}

// Each list given to the constructor lands in the table of that name. The noms lambda joins names
// with a trailing space, so order and count are checked in one comparison: inputs i1 and i2 give
// "i1 i2 ".
TEST(Document, ConstructorPutsEachListInItsTable) {
  const std::string module = "net";
  const liste_textes types = {"t1", "t2"};
  const liste_variables inputs = {var("i1"), var("i2")};
  const liste_variables sensors = {var("s1")};
  const liste_variables outputs = {var("o1"), var("o2"), var("o3")};
  const liste_variables locals = {var("l1")};
  const liste_variables variables = {var("v1"), var("v2")};
  const liste_progs runs = {zem_declaration_progs("p", "f", "m", {}, {}, {})};
  const liste_functions functions = {zem_declaration_functions("int", "fn", {"int"})};
  const liste_constants constants = {zem_declaration_constants("int", "c", "1")};
  const liste_textes actions = {"a0", "a1"};
  // A model number above 3 is kept as given.
  zem_tpen_fichier doc(&module, 7, &types, &inputs, &sensors, &outputs, &locals, &variables, &runs,
                       &functions, &constants, &actions);
  auto noms = [](const liste_variables& l) {
    std::string s;
    for (const auto& v : l) s += v.nom() + ' ';
    return s;
  };
  EXPECT_EQ(doc.modele(), 7);
  EXPECT_EQ(doc.table_types(), types);
  EXPECT_EQ(noms(doc.table_inputs()), "i1 i2 ");
  EXPECT_EQ(noms(doc.table_sensors()), "s1 ");
  EXPECT_EQ(noms(doc.table_outputs()), "o1 o2 o3 ");
  EXPECT_EQ(noms(doc.table_locals()), "l1 ");
  EXPECT_EQ(noms(doc.table_variables()), "v1 v2 ");
  EXPECT_EQ(doc.nbr_inputs(), 2);
  EXPECT_EQ(doc.nbr_outputs(), 3);
  EXPECT_EQ(doc.nbr_locals(), 1);
  EXPECT_EQ(doc.nbr_progs_externes(), 1);
  EXPECT_EQ(doc.table_functions()[0].name(), "fn");
  EXPECT_EQ(doc.table_constants()[0].name(), "c");
  EXPECT_EQ(doc.table_actions(), actions);
  EXPECT_EQ(doc.nbr_actions(), 2);
  EXPECT_TRUE(check_invariants(doc));
}

// Both setters are called through a reference to the document type, and each one sets the number
// that mon_modele then reports.
TEST(Document, ModelKindThroughTheVirtualOperations) {
  auto doc = document_vide(3);
  zem_tpen_fichier& ref = *doc;
  ref.select_modele(0);
  EXPECT_EQ(ref.mon_modele(), 0);
  ref.def_modele(2);
  EXPECT_EQ(ref.mon_modele(), 2);
}

// Valid identifiers return the stored text. The cases table then drives each accessor through a
// member-function pointer, with identifiers just outside the range (-1 and the count) and at the
// int limits.
TEST(Document, AccessorsByIdentifier) {
  const std::string module = "mod";
  const liste_textes none;
  const liste_variables vars;
  const liste_variables outputs = {var("o0"), var("o1")};
  const liste_progs runs = {zem_declaration_progs("dir", "file", "sub", {}, {}, {})};
  const liste_functions functions;
  const liste_constants constants;
  const liste_textes actions = {"x := 1", "y := 2"};
  const zem_tpen_fichier doc(&module, 0, &none, &vars, &vars, &outputs, &vars, &vars, &runs,
                             &functions, &constants, &actions);

  EXPECT_EQ(doc.nom_output(1), "o1");
  EXPECT_EQ(doc.nom_module_prog_externe(0), "sub");
  EXPECT_EQ(doc.nom_fichier_prog_externe(0), "file");
  EXPECT_EQ(doc.chemin_prog_externe(0), "dir");
  EXPECT_EQ(doc.action(1), "y := 2");

  struct cas {
    std::string (zem_tpen_fichier::*accessor)(int, zem_diagnostic_sink*) const;
    const char* name;
    int count;
  };
  const cas cases[] = {
      {&zem_tpen_fichier::nom_output, "nom_output", 2},
      {&zem_tpen_fichier::nom_module_prog_externe, "nom_module_prog_externe", 1},
      {&zem_tpen_fichier::nom_fichier_prog_externe, "nom_fichier_prog_externe", 1},
      {&zem_tpen_fichier::chemin_prog_externe, "chemin_prog_externe", 1},
      {&zem_tpen_fichier::action, "action", 2},
  };
  for (const cas& c : cases) {
    for (int i : {-1, c.count, INT_MIN, INT_MAX}) {
      zem_diagnostic_list err;
      // An out-of-range identifier gives "?" and writes exactly one two-line message to the sink
      // naming the accessor and the identifier; INT_MIN is printed as its full negative value.
      EXPECT_EQ((doc.*c.accessor)(i, &err), "?") << c.name << ' ' << i;
      EXPECT_EQ(err.text(), std::string("PROBLEME DANS L'UTILISATION DE '") + c.name +
                                "()':\nIDENT " + std::to_string(i) + " HORS LIMITE\n");
      // Without a sink it is said nowhere.
      capture_cerr quiet;
      // With a null sink the call still gives "?", and quiet.str() must stay empty, so no message
      // is printed anywhere in the sink's place.
      EXPECT_EQ((doc.*c.accessor)(i, nullptr), "?");
      EXPECT_EQ(quiet.str(), "");
    }
  }
}

// The appended state takes the next index, 2, and keeps its kind of 2. With no transition touching
// it, the dump shows it as a component of its own.
TEST(Document, AppendingStates) {
  auto doc = document_charge(0, {etat_nomme("A"), etat_nomme("B")}, {transition_entre(0, 1)});
  doc->add_fin_etat(etat_nomme("C", 2));
  EXPECT_EQ(doc->nbr_etats(), 3);
  EXPECT_EQ(dump_structure(*doc),
            "state 0 A kind=1 run=-1 actions=[] pre=[] post=[0]\n"
            "state 1 B kind=1 run=-1 actions=[] pre=[0] post=[]\n"
            "state 2 C kind=2 run=-1 actions=[] pre=[] post=[]\n"
            "trans 0 0->1 kind=1 actions=[] cond=\n"
            "components [[0, 1], [2]]\n");
  EXPECT_TRUE(check_invariants(*doc));

  // The lists of the appended state are stored as given.
  zem_tpen_etat d = etat_nomme("D");
  d.add_pre_transition(0);
  doc->add_fin_etat(d);
  // D keeps pre=[0] even though transition 0 ends at state 1, so the append takes the lists
  // without comparing them with the transitions.
  EXPECT_EQ(doc->etats()[3].mes_transitions_pre(), liste_ident{0});
}

// Every transition is stored, but only ends that name one of the four states enter a state's
// lists. So 2->5 registers only on C's post list, -3->0 only on A's pre list, and the loop 3->3
// appears in both of D's lists. The components place each dangling identifier next to the state it
// touches, while -1 joins nothing, so B stands alone.
TEST(Document, AppendingTransitionsRegistersValidEndsOnly) {
  liste_etats four;
  for (const char* n : {"A", "B", "C", "D"}) four.push_back(etat_nomme(n));
  auto doc = document_charge(0, four, {});
  doc->add_fin_transition(transition_entre(2, 5));
  doc->add_fin_transition(transition_entre(-1, 1));
  doc->add_fin_transition(transition_entre(-3, 0));
  doc->add_fin_transition(transition_entre(3, INT_MIN));
  doc->add_fin_transition(transition_entre(3, 3));
  EXPECT_EQ(dump_structure(*doc),
            "state 0 A kind=1 run=-1 actions=[] pre=[2] post=[]\n"
            "state 1 B kind=1 run=-1 actions=[] pre=[1] post=[]\n"
            "state 2 C kind=1 run=-1 actions=[] pre=[] post=[0]\n"
            "state 3 D kind=1 run=-1 actions=[] pre=[4] post=[3, 4]\n"
            "trans 0 2->5 kind=1 actions=[] cond=\n"
            "trans 1 -1->1 kind=1 actions=[] cond=\n"
            "trans 2 -3->0 kind=1 actions=[] cond=\n"
            "trans 3 3->-2147483648 kind=1 actions=[] cond=\n"
            "trans 4 3->3 kind=1 actions=[] cond=\n"
            "components [[0, -3], [1], [2, 5], [3, -2147483648]]\n");
  EXPECT_TRUE(check_invariants(*doc));
}

// Nothing checks for duplicates on append: two outputs named o and two identical actions are both
// counted.
TEST(Document, AppendingDeclarationsStoresDuplicates) {
  auto doc = document_vide(0);
  doc->add_fin_output(var("o"));
  doc->add_fin_output(var("o"));
  doc->add_fin_input(var("i"));
  doc->add_fin_local(var("l"));
  doc->add_fin_action("a");
  doc->add_fin_action("a");
  doc->add_fin_progs_externes(zem_declaration_progs("p", "f", "m", {}, {}, {}));
  EXPECT_EQ(doc->nbr_outputs(), 2);
  EXPECT_EQ(doc->nom_output(1), "o");
  EXPECT_EQ(doc->nbr_inputs(), 1);
  EXPECT_EQ(doc->nbr_locals(), 1);
  EXPECT_EQ(doc->nbr_actions(), 2);
  EXPECT_EQ(doc->nom_module_prog_externe(0), "m");
  EXPECT_TRUE(check_invariants(*doc));
}

// Each component prints through texte_liste, giving for example "[0, 2][1]", so a whole partition
// is compared as one string.
std::string composantes(zem_tpen_fichier& doc) {
  std::string s;
  for (const liste_ident& c : doc.composantes_connexes()) s += texte_liste(c);
  return s;
}

// Each case loads the same five states with a different transition list. In the first case the
// walk from 0 finds predecessor 3 (via 3->0), then successors 2 and 1, then 2's predecessor 4,
// giving [0, 3, 2, 1, 4].
TEST(Components, WalkOrder) {
  liste_etats states;
  for (int i = 0; i < 5; ++i) states.push_back(etat_nomme("S" + std::to_string(i)));
  struct cas {
    const char* what;
    liste_transitions transitions;
    const char* expected;
  };
  const cas cases[] = {
      // Predecessors before successors, each in transition order.
      {"breadth first",
       {transition_entre(0, 2), transition_entre(3, 0), transition_entre(0, 1),
        transition_entre(4, 2)},
       "[0, 3, 2, 1, 4]"},
      {"initial transitions and loops join nothing",
       {transition_entre(-1, 0), transition_entre(1, 1), transition_entre(2, -1),
        transition_entre(3, 4)},
       "[0][1][2][3, 4]"},
      // Identifiers that name no state are walked through.
      {"dangling ends",
       {transition_entre(0, 7), transition_entre(2, 7), transition_entre(-5, 1)},
       "[0, 7, 2][1, -5][3][4]"},
      {"no transitions", {}, "[0][1][2][3][4]"},
  };
  // In the dangling case, the walk from 0 reaches 7 and then 7's other predecessor 2, giving [0,
  // 7, 2]. The -5 in -5->1 is not -1, so it joins B's component.
  for (const cas& c : cases) {
    auto doc = document_charge(0, states, c.transitions);
    EXPECT_EQ(composantes(*doc), c.expected) << c.what;
    EXPECT_TRUE(check_invariants(*doc)) << c.what;
  }
}

// The walk as the components are defined, step by step, quadratic: the
// document's own indexed walk must give exactly the same lists.
std::vector<liste_ident> composantes_de_reference(const zem_tpen_fichier& doc) {
  std::vector<liste_ident> result;
  // visited and queue are plain lists searched linearly. That makes the walk quadratic, but it
  // leans on no index the document keeps.
  liste_ident visited;
  const liste_transitions& trs = doc.transitions();
  auto contains = [](const auto& l, int v) { return std::find(l.begin(), l.end(), v) != l.end(); };
  for (int i = 0; i < doc.nbr_etats(); ++i) {
    // Only identifiers 0 to nbr_etats-1 start a walk, and one already placed starts none. Dangling
    // identifiers can be reached inside a walk but never begin one.
    if (contains(visited, i)) continue;
    std::deque<int> queue = {i};
    liste_ident component;
    while (!queue.empty()) {
      const int s = queue.front();
      queue.pop_front();
      component.push_back(s);
      // A state counts as visited when it is dequeued, and take also refuses one still waiting in
      // the queue, so no identifier enters a component twice.
      visited.push_back(s);
      auto take = [&](int p) {
        if (!contains(visited, p) && !contains(queue, p)) queue.push_back(p);
      };
      // Predecessors are taken before successors, each in transition order, and an end of -1 is
      // never followed. The document's walk must use the same order for the lists to compare
      // equal.
      for (const auto& t : trs)
        if (t.mon_ident_etat_amont() != -1 && t.mon_ident_etat_aval() == s)
          take(t.mon_ident_etat_amont());
      for (const auto& t : trs)
        if (t.mon_ident_etat_aval() != -1 && t.mon_ident_etat_amont() == s)
          take(t.mon_ident_etat_aval());
    }
    result.push_back(component);
  }
  return result;
}

// Graphs have 0 to 12 states and 0 to 20 transitions, with ends from -3 to nb+2 that mix valid
// states, -1, other negatives and identifiers past the last state. The fixed seed makes a failing
// round repeatable.
TEST(Components, MatchTheStepByStepWalkOnRandomGraphs) {
  std::mt19937 gen(12345);
  for (int round = 0; round < 300; ++round) {
    const int nb = std::uniform_int_distribution<int>(0, 12)(gen);
    const int nt = std::uniform_int_distribution<int>(0, 20)(gen);
    // Mostly valid states, some -1, some dangling identifiers on both sides.
    std::uniform_int_distribution<int> end(-3, nb + 2);
    liste_etats states;
    for (int i = 0; i < nb; ++i) states.push_back(etat_nomme("S"));
    liste_transitions transitions;
    for (int j = 0; j < nt; ++j) transitions.push_back(transition_entre(end(gen), end(gen)));
    auto doc = document_charge(0, states, transitions);
    ASSERT_EQ(doc->composantes_connexes(), composantes_de_reference(*doc)) << "round " << round;

    // Appends and removals keep them exact as well.
    if (nb > 0) {
      // These steps run only when there is a state, since removal needs a valid index. Components
      // are compared after each change, so a cache left stale by the append or by sup_etat fails
      // the round.
      doc->add_fin_transition(transition_entre(end(gen), end(gen)));
      ASSERT_EQ(doc->composantes_connexes(), composantes_de_reference(*doc)) << "round " << round;
      doc->sup_etat(std::uniform_int_distribution<int>(0, nb - 1)(gen));
      ASSERT_EQ(doc->composantes_connexes(), composantes_de_reference(*doc)) << "round " << round;
      ASSERT_TRUE(check_invariants(*doc)) << "round " << round;
    }
  }
}

// A new state forms a component of its own, and the transition 2->0 merges C into A's component.
TEST(Components, AppendsKeepThemCurrent) {
  auto doc = document_charge(0, {etat_nomme("A"), etat_nomme("B")}, {});
  EXPECT_EQ(composantes(*doc), "[0][1]");
  doc->add_fin_etat(etat_nomme("C"));
  EXPECT_EQ(composantes(*doc), "[0][1][2]");
  doc->add_fin_transition(transition_entre(2, 0));
  EXPECT_EQ(composantes(*doc), "[0, 2][1]");
  // A state appended while the components wait to be recomputed is counted once.
  doc->add_fin_etat(etat_nomme("D"));
  EXPECT_EQ(composantes(*doc), "[0, 2][1][3]");
  EXPECT_TRUE(check_invariants(*doc));
}

// ---------------------------------------------------------------------------
// Model kinds

struct ModelKindCase {
  int code;
  bool known;
  bool stores_kinds;  // and sizes run states
  bool parallel;
  const char* header;  // as the writer names it
};

// Every model the format names, and numbers it does not: what the file keeps
// of each, read from the document and from what the writer writes.
TEST(ModelKind, WhatEachModelStores) {
  // Codes 0 to 3 are the named models: only 1 is parallel, and only 2 and 3 store transition
  // kinds. The unknown codes 4 and -2 get a number in the header instead of a name.
  const ModelKindCase cases[] = {
      {0, true, false, false, "Name: m : basic_model:;"},
      {1, true, false, true, "Name: m : par_automata_model:;"},
      {2, true, true, false, "Name: m : marvo_model:;"},
      {3, true, true, false, "Name: m : synccharts_model:;"},
      {4, false, false, false, "Name: m : 3;"},
      {-2, false, false, false, "Name: m : -2;"},
  };
  for (const ModelKindCase& c : cases) {
    SCOPED_TRACE("model " + std::to_string(c.code));
    const zem_model_kind kind = zem_model_kind_of(c.code);
    EXPECT_EQ(zem_kind_code(kind), c.code);
    EXPECT_EQ(zem_known_kind(kind), c.known);
    EXPECT_EQ(zem_stores_transition_kinds(kind), c.stores_kinds);
    // Storing transition kinds and sizing run states are checked against the same column, so for
    // these codes the two always agree.
    EXPECT_EQ(zem_sizes_run_states(kind), c.stores_kinds);
    EXPECT_EQ(zem_is_parallel(kind), c.parallel);

    auto doc = document_vide(c.code);
    EXPECT_EQ(doc->model_kind(), kind);
    EXPECT_EQ(doc->is_parallel(), c.parallel);

    // The header names the model, and a transition's kind is written only
    // where the model stores it.
    doc->add_fin_transition(
        zem_tpen_transition(0, 0, zem_transition_kind::suspension, 1, 2, 0, "", {}));
    // The search for " Type: 2 " in the written text must succeed exactly where the case says
    // kinds are stored. Only the first line is compared with the header.
    std::ostringstream out;
    doc->put_zem(out, "m");
    const std::string text = out.str();
    EXPECT_EQ(text.substr(0, text.find('\n')), c.header);
    EXPECT_EQ(text.find(" Type: 2 ") != std::string::npos, c.stores_kinds) << text;
  }
}

// The English accessors are the stored number under its type: setting a kind
// goes through select_modele, and a number the format does not name survives.
TEST(ModelKind, AccessorsKeepTheStoredNumber) {
  // Code 7 names no model, yet model_kind gives back 7. Setting an enum value stores its number,
  // and def_modele(-5) shows that an unnamed number survives and counts as not parallel.
  auto doc = document_vide(7);
  EXPECT_EQ(zem_kind_code(doc->model_kind()), 7);
  doc->set_model_kind(zem_model_kind::basic);
  EXPECT_EQ(doc->mon_modele(), 0);
  doc->set_model_kind(zem_model_kind::parallel_automata);
  EXPECT_EQ(doc->modele(), 1);
  EXPECT_TRUE(doc->is_parallel());
  doc->def_modele(-5);
  EXPECT_EQ(doc->model_kind(), zem_model_kind_of(-5));
  EXPECT_FALSE(doc->is_parallel());
}

// Of the state codes -1 through 4, only 1 and 2 are known kinds.
TEST(StateKind, KnownKinds) {
  for (int code = -1; code <= 4; ++code)
    EXPECT_EQ(zem_known_kind(zem_state_kind_of(code)), code == 1 || code == 2) << code;
}

}  // namespace
