#include "driver/expansion.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "reader/parse.h"
#include "reader/zem_parser.h"
#include "util/Stringpp.h"
#include "util/zem_exit.h"

namespace {


std::string chemin_canonique(const std::string& file) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::canonical(file, ec);
  return ec ? std::string() : p.string();
}

// "source-->target: condition", as the transition listings show a transition.
void ecrit_ligne_transition(zem_writer& out, const zem_tpen_transition& t) {
  out << t.mon_ident_etat_amont() << "-->" << t.mon_ident_etat_aval() << ": "
      << t.receptivite_ref() << '\n';
}

}  // namespace

zem_expanseur::zem_expanseur(zem_tpen_fichier& doc, zem_writer& trace,
                             const std::string& input_file, bool traces_chargement)
    : doc_(doc), trace_(trace), traces_chargement_(traces_chargement) {
  origines_.push_back({chemin_canonique(input_file), -1});
  origine_etat_.assign(doc_.nbr_etats(), 0);
  for (const zem_declaration_variables& input : doc_.table_inputs()) noms_inputs_.insert(input.nom());
}

// ---------------------------------------------------------------------------
// Transition index

// Built when first needed: a document without run states never needs it.
void zem_expanseur::prepare_index() {
  if (index_pret_) return;
  index_pret_ = true;
  par_source_.resize(doc_.nbr_etats());
  par_cible_.resize(doc_.nbr_etats());
  for (int t = 0; t < doc_.nbr_transitions(); ++t) indexe_transition(t);
}

void zem_expanseur::indexe_transition(int t) {
  const zem_tpen_transition& tr = doc_.transitions()[t];
  int s = tr.mon_ident_etat_amont();
  if (s >= 0 && s < static_cast<int>(par_source_.size()))
    par_source_[s].push_back(t);
  else if (s >= 0)
    orphelines_source_.push_back(t);
  int c = tr.mon_ident_etat_aval();
  if (c >= 0 && c < static_cast<int>(par_cible_.size()))
    par_cible_[c].push_back(t);
  else if (c >= 0)
    orphelines_cible_.push_back(t);
}

void zem_expanseur::change_cible(int t, int cible) {
  doc_.transitions_mut()[t].modif_ident_etat_aval(cible);
  if (cible >= 0 && cible < static_cast<int>(par_cible_.size()))
    par_cible_[cible].push_back(t);
  else if (cible >= 0)
    orphelines_cible_.push_back(t);
}

namespace {
// The candidates of `liste` and `orphelines` whose field still names `etat`.
template <typename Index, typename Field>
std::vector<int> filtre(const Index& index,
                        const std::vector<int>& orphelines, const liste_transitions& table,
                        int etat, int from, int to, Field field) {
  std::vector<int> r;
  auto prend = [&](int t) {
    if (t >= from && t < to && field(table[t]) == etat) r.push_back(t);
  };
  if (etat >= 0 && etat < static_cast<int>(index.size()))
    for (int t : index[etat]) prend(t);
  for (int t : orphelines) prend(t);
  std::sort(r.begin(), r.end());
  r.erase(std::unique(r.begin(), r.end()), r.end());
  return r;
}
}  // namespace

std::vector<int> zem_expanseur::sortantes(int etat, int from, int to) {
  prepare_index();
  return filtre(par_source_, orphelines_source_, doc_.transitions(), etat, from, to,
                [](const zem_tpen_transition& t) { return t.mon_ident_etat_amont(); });
}

std::vector<int> zem_expanseur::entrantes(int etat, int from, int to) {
  prepare_index();
  return filtre(par_cible_, orphelines_cible_, doc_.transitions(), etat, from, to,
                [](const zem_tpen_transition& t) { return t.mon_ident_etat_aval(); });
}

zem_expanseur::fichier_run& zem_expanseur::fichier_de_run(const std::string& run_file) {
  // The files do not change during a run: each run file is resolved once.
  auto it = fichiers_.find(run_file);
  if (it == fichiers_.end()) {
    it = fichiers_.emplace(run_file, fichier_run()).first;
    it->second.canonique = chemin_canonique(run_file);
  }
  return it->second;
}

std::unique_ptr<zem_tpen_fichier> zem_expanseur::charge(const std::string& run_file,
                                                       fichier_run& f) {
  // A load depends on nothing but the bytes of the file, which do not change
  // during a run. A file loaded again leaves the trace of its first load in
  // place rather than writing the same text over it, and from its third load
  // on it is copied from the second, when loading it said nothing on standard
  // error: the copy prints the same line and draws the same default names.
  if (f.charge) {
    std::cout << "reading " << run_file << std::endl;
    std::unique_ptr<zem_tpen_fichier> sub = f.charge->copie();
    sub->renomme_par_defaut();
    return sub;
  }
  const bool trace = traces_chargement_ && !f.trace_ecrite;
  f.trace_ecrite = f.trace_ecrite || trace;
  const unsigned long avis = zem_avis_chargement();
  std::unique_ptr<zem_tpen_fichier> sub =
      parse(run_file, zem_parse_options{.announce = true, .trace = trace});
  if (sub && zem_avis_chargement() == avis && ++f.chargements == 2) f.charge = sub->copie();
  return sub;
}

std::string zem_expanseur::nom_cible(int t) const {
  // A missing or out-of-range target is written as nothing.
  return etat_valide(t) ? doc_.etats()[t].mon_nom() : std::string();
}

// ---------------------------------------------------------------------------
// Visit loop

void zem_expanseur::boucle_visite() {
  for (int i = 0; i < doc_.nbr_etats(); ++i) {
    const comptes c{doc_.nbr_etats(), doc_.nbr_transitions(), doc_.nbr_actions(),
                    doc_.nbr_progs_externes(), doc_.nbr_outputs()};
    if (doc_.etats()[i].mon_ident_run() != -1) expanse_etat(i, c);
  }
}

bool zem_expanseur::est_cycle(int i, const std::string& fichier) const {
  if (fichier.empty()) return false;  // a missing file cannot close a cycle
  for (int o = origine_etat_[i]; o >= 0; o = origines_[o].parent)
    if (origines_[o].fichier == fichier) return true;
  return false;
}

void zem_expanseur::expanse_etat(int i, const comptes& c) {
  prepare_index();
  const int K = doc_.etats()[i].mon_ident_run();
  // Each lookup once, in the order the trace line names them: an identifier
  // outside the runs table reports once per lookup.
  const std::string module = doc_.nom_module_prog_externe(K);
  const std::string chemin = doc_.chemin_prog_externe(K);
  const std::string fichier = doc_.nom_fichier_prog_externe(K);
  const std::string run_file = chemin + "/" + fichier + ".zem";
  trace_ << "find RUN for state ident: " << K << ": " << doc_.etats()[i].un_nom()
         << "  --> expanding " << module << "from " << run_file << " ..." << '\n';

  fichier_run& f = fichier_de_run(run_file);
  const std::string& fichier_canonique = f.canonique;
  if (est_cycle(i, fichier_canonique)) {
    // Loading it again would append a new copy of the same run state at every
    // visit, without end.
    std::cerr << "ERROR: recursive RUN of " << run_file << " in state "
              << doc_.etats()[i].un_nom() << " Stop process ..." << std::endl;
    zem_exit(1);
  }

  doc_.etats_mut()[i].change_ident_run(-1);
  std::unique_ptr<zem_tpen_fichier> sub = charge(run_file, f);
  if (!sub) {
    const std::string ligne = "file " + run_file + " not found: skipping ...";
    trace_ << ligne << '\n';
    std::cerr << ligne << std::endl;
    if (complet_) etat_sans_automate(i);
    return;
  }
  ++compteur_;

  fusionne_declarations(*sub);
  const copie cp = copie_etats_transitions(i, K, *sub, fichier_canonique, c);
  sub.reset();  // nothing reads the sub-automaton any more
  if (complet_) entree_complete(i, K, c, cp);
  recable_entrees(i, K, c, cp);
  if (complet_)
    traite_sorties_complet(i, c, cp);
  else
    traite_sorties(i, c, cp);
  complete_declarations(c);
}

// ---------------------------------------------------------------------------
// Declarations

void zem_expanseur::fusionne_declarations(const zem_tpen_fichier& sub) {
  for (const zem_declaration_variables& input : sub.table_inputs())
    if (noms_inputs_.insert(input.nom()).second) doc_.add_fin_input(input);
  for (const zem_declaration_variables& local : sub.table_locals()) doc_.add_fin_local(local);
  for (const zem_declaration_variables& output : sub.table_outputs()) doc_.add_fin_output(output);
  for (const zem_declaration_progs& run : sub.table_progs_externes())
    doc_.add_fin_progs_externes(run);
  for (const std::string& action : sub.table_actions()) doc_.add_fin_action(action);
}

void zem_expanseur::complete_declarations(const comptes& c) {
  // Actions: an appended action whose text an earlier action already has is
  // folded into the first such earlier action. The folds are made in the
  // order of the earlier action, then of the appended one.
  {
    const liste_textes& actions = doc_.table_actions();
    std::unordered_map<std::string, int> premiere;
    for (int s = 0; s < c.A0; ++s) premiere.emplace(actions[s], s);
    std::vector<std::pair<int, int>> plis;  // (earlier action, appended action)
    for (int k = c.A0; k < doc_.nbr_actions(); ++k) {
      auto it = premiere.find(actions[k]);
      if (it != premiere.end()) plis.emplace_back(it->second, k);
    }
    std::sort(plis.begin(), plis.end());
    std::vector<int> retirees;  // appended actions already folded, by first index
    for (const auto& [s, k] : plis) {
      int decalage = 0;
      for (int r : retirees)
        if (r < k) ++decalage;
      const int courant = k - decalage;
      doc_.replace_action(courant, s);
      doc_.sup_action(courant);
      retirees.push_back(k);
    }
  }
  // Outputs are referred to by name only: appended duplicates just go.
  {
    std::unordered_set<std::string> noms;
    for (int s = 0; s < c.O0; ++s) noms.insert(doc_.table_outputs()[s].nom());
    for (int k = c.O0; k < doc_.nbr_outputs();) {
      if (noms.count(doc_.table_outputs()[k].nom()) != 0)
        doc_.sup_output(k);
      else
        ++k;
    }
  }
}

// ---------------------------------------------------------------------------
// Copy and re-wiring

zem_expanseur::copie zem_expanseur::copie_etats_transitions(int i, int K, zem_tpen_fichier& sub,
                                                            const std::string& fichier_canonique,
                                                            const comptes& c) {
  copie cp;
  const std::string prefixe = sub.mon_nom_module() + "_ins" + unslong2S(compteur_) + "_";
  const int origine = static_cast<int>(origines_.size());
  origines_.push_back({fichier_canonique, origine_etat_[i]});

  for (zem_tpen_etat& etat : sub.etats_mut()) {
    etat.translate_ident_actions(c.A0);
    etat.translate_ident_run(c.P0);
    etat.replace_nom(prefixe + etat.un_nom());
    etat.clear_pre_post_transitions();
    doc_.add_fin_etat(std::move(etat));
    origine_etat_.push_back(origine);
  }
  cp.S1 = doc_.nbr_etats();
  par_source_.resize(cp.S1);
  par_cible_.resize(cp.S1);

  bool initiale_vue = false;
  const int nb_sous_etats = sub.nbr_etats();
  for (zem_tpen_transition& tr : sub.transitions_mut()) {
    tr.translate_ident_actions(c.A0);
    if (tr.mon_ident_etat_amont() == -1) {
      if (initiale_vue) {
        std::cerr << "ERROR: Several initial states in " << doc_.nom_module_prog_externe(K)
                  << " Stop process ..." << std::endl;
        zem_exit(1);
      }
      initiale_vue = true;
      const int cible = tr.mon_ident_etat_aval();
      // A target outside the sub-automaton designates no state.
      if (cible >= 0 && cible < nb_sous_etats) {
        cp.initial = c.S0 + cible;
        cp.actions_initiales = tr.mes_actions();
        doc_.normalise_actions_etat(cp.initial);
        trace_ << "detection sous-etat initial " << cp.initial << ": "
               << doc_.etats()[cp.initial] << '\n';
      }
      continue;
    }
    trace_ << "transcription transition: " << tr.mon_ident_etat_amont() << "-->"
           << tr.mon_ident_etat_aval() << ": " << tr.receptivite_ref() << '\n';
    tr.translate_ident_etats(c.S0);
    doc_.add_fin_transition(std::move(tr));
    indexe_transition(doc_.nbr_transitions() - 1);
  }
  cp.T1 = doc_.nbr_transitions();
  return cp;
}

void zem_expanseur::recable_entrees(int i, int K, const comptes& c, const copie& cp) {
  const std::vector<int> entrees = entrantes(i, 0, c.T0);
  if (entrees.empty()) return;
  if (cp.initial == -1) {
    // The transitions that enter the run state would have nowhere to go.
    std::cerr << "ERROR: No initial state in " << doc_.nom_module_prog_externe(K)
              << " Stop process ..." << std::endl;
    zem_exit(1);
  }
  const int init = cp.initial;
  // The dumps show the action lists.
  doc_.normalise_actions_etat(i);
  doc_.normalise_actions_etat(init);
  for (int V : entrees) {
    const zem_tpen_transition& tr = doc_.transitions()[V];
    const int source = tr.mon_ident_etat_amont();
    trace_ << "recablage transition: " << V << ":" << source << " --> "
           << tr.mon_ident_etat_aval() << "       avant --> etat: " << i << ": "
           << doc_.etats()[i] << '\n';
    trace_ << "       avant --> etat: " << init << ": " << doc_.etats()[init] << '\n';
    change_cible(V, init);
    doc_.etats_mut()[i].sup_pre_transition(V);
    doc_.etats_mut()[init].add_pre_transition(V);
    trace_ << " en: " << source << " --> " << init << '\n';
    trace_ << "       apres --> etat: " << i << ": " << doc_.etats()[i] << '\n';
    trace_ << "       apres --> etat: " << init << ": " << doc_.etats()[init] << '\n';
  }
}

// ---------------------------------------------------------------------------
// Transitions leaving the run state

void zem_expanseur::traite_sorties(int i, const comptes& c, const copie& cp) {
  for (int W : sortantes(i, 0, c.T0)) {
    const zem_tpen_transition& w = doc_.transitions()[W];
    switch (w.mon_type_trans()) {
      case zem_transition_kind::normal_termination:
        terminaison_normale(i, W, c, cp);
        break;
      case zem_transition_kind::strong_abort:
        transition_forte(W, c, cp);
        break;
      case zem_transition_kind::weak_abort:
        std::cerr << "ERREUR: expansion transition type WEAK : " << doc_.etats()[i].mon_nom()
                  << " --> " << nom_cible(w.mon_ident_etat_aval()) << " non implementee ..."
                  << std::endl;
        break;
      default:
        std::cerr << "ERREUR: transition : " << doc_.etats()[i].mon_nom() << " --> "
                  << nom_cible(w.mon_ident_etat_aval()) << " de type inconnue ..." << std::endl;
        break;
    }
  }
  a_supprimer_.push_back(i);
  trace_ << "           etat expanse: " << doc_.etats()[i].mon_nom() << "(" << i << ")"
         << " a supprimer" << '\n';
}

void zem_expanseur::terminaison_normale(int i, int W, const comptes& c, const copie& cp) {
  trace_ << "normal terminaison a tester sur tous les etats: " << '\n';
  for (int s = c.S0; s < cp.S1; ++s) {
    trace_ << "    - " << doc_.etats()[s].mon_nom() << ", " << '\n';
    const int cible = doc_.transitions()[W].mon_ident_etat_aval();
    if (doc_.etats()[s].mon_ident_run() != -1) {
      // When s is expanded in its turn, this transition carries the
      // termination further down.
      zem_tpen_transition fin(s, cible, 0.0, 0.0);
      fin.modif_type_trans(zem_transition_kind::normal_termination);
      doc_.add_fin_transition(std::move(fin));
      indexe_transition(doc_.nbr_transitions() - 1);
    }
    if (doc_.etats()[s].mon_type() != zem_state_kind::final_state) continue;

    trace_ << "         etat " << doc_.etats()[s].mon_nom() << " identifie comme FINAL" << '\n';
    const std::vector<int> entrees = entrantes(s, c.T0, cp.T1);
    if (entrees.empty()) {
      std::cerr << "ERREUR: aucune transition de type \" terminaison normale \" trouvee pour "
                   "l'etat final: "
                << doc_.etats()[s].mon_nom() << std::endl;
      continue;
    }
    // A final state that the run state is entered through (its initial
    // sub-state, re-wired above) must stay, with what enters it.
    const bool garde_etat = !entrantes(s, 0, c.T0).empty();
    if (!etat_valide(cible)) {
      // Nowhere to bend the transitions to: keep the final state as it is.
      std::cerr << "ERREUR: terminaison normale sans etat cible depuis l'etat: "
                << doc_.etats()[i].mon_nom() << std::endl;
      continue;
    }
    doc_.normalise_actions_transition(W);
    const liste_ident actions = doc_.transitions()[W].mes_actions();
    for (int Y : entrees) {
      change_cible(Y, cible);
      doc_.normalise_actions_transition(Y);
      doc_.transitions_mut()[Y].add_actions(actions);
      doc_.etats_mut()[s].sup_pre_transition(Y);
      doc_.etats_mut()[cible].add_pre_transition(Y);
    }
    if (garde_etat) continue;
    a_supprimer_.push_back(s);
    trace_ << "           etat: " << doc_.etats()[s].mon_nom() << "(" << s << ")"
           << " a supprimer" << '\n';
  }
}

void zem_expanseur::transition_forte(int W, const comptes& c, const copie& cp) {
  doc_.normalise_actions_transition(W);
  const std::string condition = doc_.transitions()[W].ma_receptivite();
  trace_ << "transition type STRONG: " << '\n';
  for (int s = c.S0; s < cp.S1; ++s) {
    if (doc_.etats()[s].mon_type() == zem_state_kind::final_state) continue;
    trace_ << "    - " << doc_.etats()[s].mon_nom() << ", " << '\n';
    const zem_tpen_transition& w = doc_.transitions()[W];
    zem_tpen_transition abandon(s, w.mon_ident_etat_aval(), zem_transition_kind::strong_abort, w.posx_receptivite(),
                                w.posy_receptivite(), 0, condition, w.mes_actions());
    if (s == w.mon_ident_etat_aval()) {
      // A loop on the run state: draw it as a small loop on the initial sub-state.
      const double x = doc_.etats()[s].ma_posx();
      const double y = doc_.etats()[s].ma_posy();
      abandon.add_point(x + 1, y + 1);
      abandon.add_point(x + 1, y - 1);
      abandon.modif_coords_condition(x + 1, y);
    }
    for (int Y : sortantes(s, c.T0, cp.T1)) {
      zem_tpen_transition& y = doc_.transitions_mut()[Y];
      // "(y) and not (condition)", built in one piece: on deep hierarchies
      // these conditions are long, and every level rewrites them.
      const std::string& garde = y.receptivite_ref();
      std::string nouvelle;
      nouvelle.reserve(garde.size() + condition.size() + 13);
      nouvelle.append("(").append(garde).append(") and not (").append(condition).append(")");
      y.modif_receptivite(std::move(nouvelle));
    }
    doc_.add_fin_transition(std::move(abandon));
    indexe_transition(doc_.nbr_transitions() - 1);
  }
}

// ---------------------------------------------------------------------------
// Removal

void zem_expanseur::phase_suppression() { supprime_etats_inutiles(doc_, a_supprimer_, trace_); }

void supprime_etats_inutiles(zem_tpen_fichier& doc, const std::vector<int>& a_supprimer,
                             std::ostream& trace) {
  zem_writer sortie(trace);
  supprime_etats_inutiles(doc, a_supprimer, sortie);
}

void supprime_etats_inutiles(zem_tpen_fichier& doc, const std::vector<int>& a_supprimer,
                             zem_writer& trace) {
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
  }

  trace << '\n' << "liste des transitions apres suppressions etats" << '\n';
  if (trace_active)
    for (const zem_tpen_transition& t : doc.transitions()) ecrit_ligne_transition(trace, t);
}
