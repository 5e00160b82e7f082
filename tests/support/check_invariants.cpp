/*
 * Checks, prints and builds documents for the unit tests. check_invariants goes in three stages:
 * each count against its table, then every state's leaving and entering lists against lists
 * rebuilt from the transitions' ends, then the connected components against the states and
 * transitions. dump_structure normalises the actions before printing, so it changes the document
 * it shows. document_charge builds a document from its declarations, then installs states and
 * transitions and runs the remaining post-load calls in a fixed order.
 */
#include "tests/support/check_invariants.h"

#include <cstddef>
#include <sstream>
#include <vector>

// Each element goes between brackets, with ", " before all but the first; an empty list gives
// "[]".
std::string texte_liste(const liste_ident& list) {
  std::ostringstream out;
  out << '[';
  for (std::size_t i = 0; i < list.size(); ++i) out << (i ? ", " : "") << list[i];
  out << ']';
  return out.str();
}

namespace {

// Passes only when the count equals the table size and the array pointer is null exactly when the
// table is empty.
template <typename T>
::testing::AssertionResult compte_et_table(const char* what, int count, const T* array,
                                           std::size_t size) {
  // The negative test comes first, so a count of -1 is refused instead of being cast to a huge
  // size_t that could match by chance.
  if (count < 0 || static_cast<std::size_t>(count) != size)
    return ::testing::AssertionFailure() << what << ": count " << count << " but table of " << size;
  if ((size == 0) != (array == nullptr))
    return ::testing::AssertionFailure() << what << ": array access does not match emptiness";
  return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult check_invariants(zem_tpen_fichier& doc) {
  // All seven checks are computed up front; the loop below returns the first failure in this
  // order, so a state mismatch hides any later one.
  const auto checks = {
      compte_et_table("states", doc.nbr_etats(), doc.ma_table_etats(), doc.etats().size()),
      compte_et_table("transitions", doc.nbr_transitions(), doc.ma_table_transitions(),
                      doc.transitions().size()),
      compte_et_table("inputs", doc.nbr_inputs(), doc.ma_table_inputs(), doc.table_inputs().size()),
      compte_et_table("outputs", doc.nbr_outputs(), doc.ma_table_outputs(),
                      doc.table_outputs().size()),
      compte_et_table("locals", doc.nbr_locals(), doc.ma_table_locals(), doc.table_locals().size()),
      compte_et_table("runs", doc.nbr_progs_externes(), doc.ma_table_progs_externes(),
                      doc.table_progs_externes().size()),
      compte_et_table("actions", doc.nbr_actions(), doc.ma_table_actions(),
                      doc.table_actions().size()),
  };
  for (const auto& c : checks)
    if (!static_cast<bool>(c)) return c;

  const int nb = doc.nbr_etats();
  std::vector<liste_ident> post(static_cast<std::size_t>(nb)), pre(static_cast<std::size_t>(nb));
  // Transitions are scanned by increasing index, so each rebuilt list is ascending; the state's
  // own lists must match that order, not just the same set.
  for (int j = 0; j < doc.nbr_transitions(); ++j) {
    const zem_tpen_transition& tr = doc.transitions()[static_cast<std::size_t>(j)];
    const int s = tr.mon_ident_etat_amont();
    const int t = tr.mon_ident_etat_aval();
    // Ends outside 0..nb-1 are skipped instead of indexed, so a dangling end never counts towards
    // any state's lists.
    if (s >= 0 && s < nb) post[static_cast<std::size_t>(s)].push_back(j);
    if (t >= 0 && t < nb) pre[static_cast<std::size_t>(t)].push_back(j);
  }
  for (int i = 0; i < nb; ++i) {
    const zem_tpen_etat& etat = doc.etats()[static_cast<std::size_t>(i)];
    if (etat.transitions_post_ref() != post[static_cast<std::size_t>(i)])
      return ::testing::AssertionFailure()
             << "state " << i << ": leaving list " << texte_liste(etat.transitions_post_ref())
             << ", transitions say " << texte_liste(post[static_cast<std::size_t>(i)]);
    if (etat.transitions_pre_ref() != pre[static_cast<std::size_t>(i)])
      return ::testing::AssertionFailure()
             << "state " << i << ": entering list " << texte_liste(etat.transitions_pre_ref())
             << ", transitions say " << texte_liste(pre[static_cast<std::size_t>(i)]);
  }

  // Components: identifiers that name no state may appear in them (the walk
  // goes through dangling ends), but every state appears exactly once.
  std::vector<int> composante_de(static_cast<std::size_t>(nb), -1);
  const std::vector<liste_ident>& comps = doc.composantes_connexes();
  for (std::size_t c = 0; c < comps.size(); ++c) {
    for (int id : comps[c]) {
      // Identifiers naming no state are passed over; only real states must appear exactly once.
      if (id < 0 || id >= nb) continue;
      if (composante_de[static_cast<std::size_t>(id)] != -1)
        return ::testing::AssertionFailure() << "state " << id << " is in two components";
      composante_de[static_cast<std::size_t>(id)] = static_cast<int>(c);
    }
  }
  // A slot still at -1 means that no component listed the state.
  for (int i = 0; i < nb; ++i)
    if (composante_de[static_cast<std::size_t>(i)] == -1)
      return ::testing::AssertionFailure() << "state " << i << " is in no component";
  for (int j = 0; j < doc.nbr_transitions(); ++j) {
    const zem_tpen_transition& tr = doc.transitions()[static_cast<std::size_t>(j)];
    const int s = tr.mon_ident_etat_amont();
    const int t = tr.mon_ident_etat_aval();
    // Transitions with a dangling end escape the same-component test.
    if (s >= 0 && s < nb && t >= 0 && t < nb &&
        composante_de[static_cast<std::size_t>(s)] != composante_de[static_cast<std::size_t>(t)])
      return ::testing::AssertionFailure()
             << "transition " << j << " joins states of different components";
  }
  return ::testing::AssertionSuccess();
}

std::string dump_structure(zem_tpen_fichier& doc) {
  // This runs before printing, so the actions and action lists shown are the normalised ones and
  // the caller's document is changed.
  doc.normalise_actions();
  std::ostringstream out;
  for (int i = 0; i < doc.nbr_etats(); ++i) {
    const zem_tpen_etat& e = doc.etats()[static_cast<std::size_t>(i)];
    out << "state " << i << ' ' << e.un_nom() << " kind=" << zem_kind_code(e.mon_type())
        << " run=" << e.mon_ident_run() << " actions=" << texte_liste(e.actions_ref())
        << " pre=" << texte_liste(e.transitions_pre_ref())
        << " post=" << texte_liste(e.transitions_post_ref()) << '\n';
  }
  for (int j = 0; j < doc.nbr_transitions(); ++j) {
    const zem_tpen_transition& t = doc.transitions()[static_cast<std::size_t>(j)];
    out << "trans " << j << ' ' << t.mon_ident_etat_amont() << "->" << t.mon_ident_etat_aval()
        << " kind=" << zem_kind_code(t.mon_type_trans()) << " actions=" << texte_liste(t.actions_ref())
        << " cond=" << t.receptivite_ref() << '\n';
  }
  for (int a = 0; a < doc.nbr_actions(); ++a)
    out << "action " << a << ' ' << doc.table_actions()[static_cast<std::size_t>(a)] << '\n';
  out << "components [";
  const std::vector<liste_ident>& comps = doc.composantes_connexes();
  for (std::size_t c = 0; c < comps.size(); ++c) out << (c ? ", " : "") << texte_liste(comps[c]);
  out << "]\n";
  return out.str();
}

zem_tpen_etat etat_nomme(const std::string& name, int kind, int run, const liste_ident& actions) {
  // Every built state sits at (0, 0) and has a run instance with an empty text; only the name,
  // kind, run and actions vary.
  const double x = 0.0, y = 0.0;
  const zem_run_instance instance(run, "");
  return zem_tpen_etat(kind, &name, &x, &y, &instance, &actions);
}

zem_tpen_transition transition_entre(int source, int target, const liste_ident& actions,
                                     const std::string& condition) {
  // Every built transition is a strong abort with zero label coordinates and a 0 in the third
  // number; only the ends, actions and condition vary.
  return zem_tpen_transition(source, target, zem_transition_kind::strong_abort, 0.0, 0.0, 0, condition, actions);
}

std::unique_ptr<zem_tpen_fichier> document_charge(int modele, const liste_etats& etats,
                                                  const liste_transitions& transitions,
                                                  const liste_textes& actions,
                                                  const liste_progs& runs) {
  const std::string module = "m";
  const liste_textes types;
  // The same empty list is passed for all five variable-like declaration tables.
  const liste_variables vides;
  const liste_functions functions;
  const liste_constants constants;
  auto doc =
      std::make_unique<zem_tpen_fichier>(&module, modele, &types, &vides, &vides, &vides, &vides,
                                         &vides, &runs, &functions, &constants, &actions);
  // States go in before transitions, and the pre and post lists are built last, once the
  // transitions they are drawn from are installed.
  doc->parse_etats(&etats);
  doc->parse_transitions(&transitions);
  doc->normalise_diametre_etats();
  doc->update_simple_connexite();
  doc->raj_pre_post_transitions();
  return doc;
}
