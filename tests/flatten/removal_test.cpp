// The removal phase removes every scheduled state in one pass; its trace and
// its result must be those of removing the states one by one, from the
// highest index down, with sup_etat.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "flatten/removal.h"
#include "model/zem_norm.h"
#include "tests/support/check_invariants.h"

namespace {

// Writes one transition as "source-->target: condition". The one-pass phase must print exactly
// this format, because both tests compare traces as text.
void ligne(std::ostream& out, const zem_tpen_transition& t) {
  out << t.mon_ident_etat_amont() << "-->" << t.mon_ident_etat_aval() << ": "
      << t.ma_receptivite() << '\n';
}

// The phase done the plain way: scan and sup_etat for every state.
void une_par_une(zem_tpen_fichier& doc, std::vector<int> etats, std::ostream& trace) {
  trace << "liste des transitions" << '\n';
  for (const auto& t : doc.transitions()) ligne(trace, t);
  // Duplicates go and the order runs from the highest index down. Each sup_etat then removes a
  // state whose index the earlier removals have not shifted, and a state scheduled twice is
  // removed once.
  std::sort(etats.begin(), etats.end());
  etats.erase(std::unique(etats.begin(), etats.end()), etats.end());
  std::reverse(etats.begin(), etats.end());
  trace << "supression des " << etats.size() << " etats devenus inutile ..." << '\n';
  for (int k : etats) {
    trace << "  --> " << doc.etats()[k].mon_nom() << "(" << k << ")" << '\n';
    // The transitions touching k are listed before sup_etat drops them. A transition already gone
    // with a higher state is not listed again.
    for (const auto& t : doc.transitions())
      if (t.mon_ident_etat_amont() == k || t.mon_ident_etat_aval() == k) {
        trace << "suppression transition ";
        ligne(trace, t);
      }
    doc.sup_etat(k);
  }
  trace << '\n' << "liste des transitions apres suppressions etats" << '\n';
  for (const auto& t : doc.transitions()) ligne(trace, t);
}

// Builds a document from the seed alone, so two calls with one seed give equal documents.
// Endpoints are drawn from -2 to nb_e+2, so some lie outside the states.
std::unique_ptr<zem_tpen_fichier> document_au_hasard(unsigned seed) {
  std::mt19937 gen(seed);
  auto tirage = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
  const int nb_e = tirage(1, 10);
  liste_etats etats;
  for (int k = 0; k < nb_e; ++k) etats.push_back(etat_nomme("S" + std::to_string(k)));
  liste_transitions transitions;
  const int nb_t = tirage(0, 16);
  for (int t = 0; t < nb_t; ++t)
    transitions.push_back(transition_entre(tirage(-2, nb_e + 2), tirage(-2, nb_e + 2), {},
                                           "c" + std::to_string(t)));
  auto doc = document_charge(0, etats, transitions);
  // Lists edited by hand, as the expansion does when it re-targets a
  // transition, and sometimes left out of step with the fields.
  for (int n = tirage(0, 3); n > 0; --n) {
    const int t = tirage(0, std::max(0, nb_t - 1));
    if (nb_t == 0) break;
    const int de = doc->transitions()[t].mon_ident_etat_aval();
    const int vers = tirage(-1, nb_e - 1);
    doc->transitions_mut()[t].modif_ident_etat_aval(vers);
    // Each list edit happens only sometimes, so the pre and post lists can disagree with the
    // transitions' fields. A post index may also fall outside the transitions (-3 to nb_t+3).
    if (de >= 0 && de < nb_e && tirage(0, 3) != 0) doc->etats_mut()[de].sup_pre_transition(t);
    if (vers >= 0 && tirage(0, 3) != 0) doc->etats_mut()[vers].add_pre_transition(t);
    if (tirage(0, 4) == 0) doc->etats_mut()[tirage(0, nb_e - 1)].add_post_transition(tirage(-3, nb_t + 3));
  }
  return doc;
}

}  // namespace

TEST(Removal, OnePassMatchesOneByOne) {
  for (unsigned seed = 1; seed <= 500; ++seed) {
    // This is a generator separate from the documents' own. It draws up to five scheduled indices,
    // possibly none and possibly repeated.
    std::mt19937 gen(seed * 7919U);
    auto a = document_au_hasard(seed);
    auto b = document_au_hasard(seed);
    std::vector<int> etats;
    for (int n = std::uniform_int_distribution<int>(0, 5)(gen); n > 0; --n)
      etats.push_back(std::uniform_int_distribution<int>(0, a->nbr_etats() - 1)(gen));

    std::ostringstream attendu, obtenu;
    une_par_une(*a, etats, attendu);
    // The two documents start equal. Only the way they are removed differs.
    remove_useless_states(*b, etats, obtenu);
    ASSERT_EQ(obtenu.str(), attendu.str()) << "seed " << seed;
    // Matching traces alone would not show that the states and lists left behind agree, so the
    // whole structures are compared too.
    ASSERT_EQ(dump_structure(*b), dump_structure(*a)) << "seed " << seed;
  }
}

TEST(Removal, RenumbersBehindTheRemovedStates) {
  // 0 -> 1 -> 2 -> 3, with states 1 and 2 scheduled (2 twice).
  auto doc = document_charge(0, {etat_nomme("A"), etat_nomme("B"), etat_nomme("C"), etat_nomme("D")},
                             {transition_entre(-1, 0), transition_entre(0, 1, {}, "x"),
                              transition_entre(1, 2, {}, "y"), transition_entre(2, 3, {}, "z"),
                              transition_entre(3, 0, {}, "w")});
  std::ostringstream trace;
  // Removing C(2) first drops 1-->2 and 2-->3. B(1) then drops 0-->1. D moves from 3 to 1, so
  // 3-->0 now reads 1-->0.
  remove_useless_states(*doc, {2, 1, 2}, trace);
  EXPECT_EQ(trace.str(),
            "liste des transitions\n"
            "-1-->0: \n0-->1: x\n1-->2: y\n2-->3: z\n3-->0: w\n"
            "supression des 2 etats devenus inutile ...\n"
            "  --> C(2)\n"
            "suppression transition 1-->2: y\n"
            "suppression transition 2-->3: z\n"
            "  --> B(1)\n"
            "suppression transition 0-->1: x\n"
            "\n"
            "liste des transitions apres suppressions etats\n"
            "-1-->0: \n1-->0: w\n");
  // The renumbered lists must still agree with the transitions' fields.
  EXPECT_TRUE(check_invariants(*doc));
}
