#include "flatten/expansion.h"

#include "reader/run_files.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "flatten/removal.h"
#include "reader/parse.h"
#include "reader/run_files.h"
#include "util/Stringpp.h"

namespace zem_flattening {

contexte::contexte(zem_tpen_fichier& d, zem_writer& t, zem_diagnostic_sink& s,
                   const zem_flatten_options& options, const std::string& fichier,
                   zem_provenance* provenance)
    : doc(d), trace(t), sink(s), options_(options), racine_(this), provenance_(provenance) {
  origines_.push_back(
      {zem_file_identity(zem_parse_path(fichier, options.directory)), -1, fichier, {}, 0, {}, {}});
  origine_etat_.assign(doc.nbr_etats(), 0);
  for (const zem_declaration_variables& input : doc.table_inputs()) noms_inputs_.insert(input.nom());
  renomme_locaux(doc, 0, 0);
  if (provenance_ != nullptr) {
    zem_provenance& p = *provenance_;
    p = zem_provenance{};
    p.top_file = fichier;
    zem_expansion_record top;
    top.file = fichier;
    top.module = doc.mon_nom_module();
    p.expansions.push_back(std::move(top));
    p.states.reserve(static_cast<std::size_t>(doc.nbr_etats()));
    for (int s = 0; s < doc.nbr_etats(); ++s)
      p.states.push_back({{0, s}, doc.etats()[s].un_nom(), {}});
    p.transitions.reserve(static_cast<std::size_t>(doc.nbr_transitions()));
    for (int k = 0; k < doc.nbr_transitions(); ++k)
      p.transitions.push_back({zem_transition_how::file, {0, k}, {}, {}, {}, {}});
    expansions_ = &p.expansions;
  }
}

contexte::contexte(zem_tpen_fichier& d, contexte& parent, const std::string& fichier,
                   int expansion, int origine, const std::string& region,
                   zem_provenance* provenance)
    : doc(d),
      trace(parent.trace),
      sink(parent.sink),
      options_(parent.options_),
      racine_(parent.racine_),
      provenance_(parent.provenance_ != nullptr ? provenance : nullptr) {
  expansion_sommet_ = expansion;
  origines_ = parent.origines_;
  const int o = static_cast<int>(origines_.size());
  origines_.push_back({racine_->fichier_de_run(fichier).canonique, origine, fichier, region,
                       doc.mon_nom_module().size() + 4 +
                           unslong2S(static_cast<unsigned long>(expansion)).size() + 1, {}, {}});
  origine_etat_.assign(doc.nbr_etats(), o);
  for (const zem_declaration_variables& input : doc.table_inputs()) noms_inputs_.insert(input.nom());
  origine_sommet_ = o;
  renomme_locaux(doc, o, static_cast<std::uint32_t>(expansion));
  if (provenance_ != nullptr) {
    zem_provenance& p = *provenance_;
    p = zem_provenance{};
    p.complete = true;
    for (int s = 0; s < doc.nbr_etats(); ++s)
      p.states.push_back({{expansion, s}, doc.etats()[s].un_nom(), {}});
    for (int k = 0; k < doc.nbr_transitions(); ++k)
      p.transitions.push_back({zem_transition_how::file, {expansion, k}, {}, {}, {}, {}});
    expansions_ = racine_->expansions_;
  }
  // Its states are named as those of any copy: <module>_ins<N>_<name>.
  const std::string prefixe =
      doc.mon_nom_module() + "_ins" + unslong2S(static_cast<unsigned long>(expansion)) + "_";
  for (zem_tpen_etat& etat : doc.etats_mut()) etat.replace_nom(prefixe + etat.un_nom());
}

std::vector<char> contexte::aplatit(strategie& s) {
  produit_au_sommet();
  boucle_visite(s);
  std::vector<char> terminaisons = s.terminaisons(*this);
  phase_suppression(&terminaisons);
  return terminaisons;
}

void contexte::stop(zem_flatten_status status, zem_diagnostic_code code,
                    const std::string& message, std::string detail) {
  zem_diagnostic d{zem_severity::error, code, message, {}, 0, 0, std::move(detail)};
  sink.report(d);
  throw arret{status, std::move(d)};
}

// ---------------------------------------------------------------------------
// Transition index

// Built when first needed: a document without run states never needs it.
void contexte::prepare_index() {
  if (index_pret_) return;
  index_pret_ = true;
  par_source_.resize(doc.nbr_etats());
  par_cible_.resize(doc.nbr_etats());
  for (int t = 0; t < doc.nbr_transitions(); ++t) indexe_transition(t);
}

void contexte::indexe_transition(int t) {
  const zem_tpen_transition& tr = doc.transitions()[t];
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

void contexte::change_cible(int t, int cible) {
  doc.transitions_mut()[t].modif_ident_etat_aval(cible);
  if (cible >= 0 && cible < static_cast<int>(par_cible_.size()))
    par_cible_[cible].push_back(t);
  else if (cible >= 0)
    orphelines_cible_.push_back(t);
}

int contexte::ajoute_transition(zem_tpen_transition&& t, zem_transition_origin origine) {
  doc.add_fin_transition(std::move(t));
  const int k = doc.nbr_transitions() - 1;
  indexe_transition(k);
  if (provenance_ != nullptr) provenance_->transitions.push_back(std::move(origine));
  return k;
}

namespace {
// The candidates of `liste` and `orphelines` whose field still names `etat`.
template <typename Index, typename Field>
std::vector<int> filtre(const Index& index, const std::vector<int>& orphelines,
                        const liste_transitions& table, int etat, int from, int to, Field field) {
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

std::vector<int> contexte::sortantes(int etat, int from, int to) {
  prepare_index();
  return filtre(par_source_, orphelines_source_, doc.transitions(), etat, from, to,
                [](const zem_tpen_transition& t) { return t.mon_ident_etat_amont(); });
}

std::vector<int> contexte::entrantes(int etat, int from, int to) {
  prepare_index();
  return filtre(par_cible_, orphelines_cible_, doc.transitions(), etat, from, to,
                [](const zem_tpen_transition& t) { return t.mon_ident_etat_aval(); });
}

std::string contexte::nom_cible(int t) const {
  // A missing or out-of-range target is written as nothing.
  return etat_valide(t) ? doc.etats()[t].mon_nom() : std::string();
}

liste_ident contexte::actions_transition(int t) {
  doc.normalise_actions_transition(t);
  return doc.transitions()[t].mes_actions();
}

liste_ident contexte::actions_etat(int s) {
  doc.normalise_actions_etat(s);
  return doc.etats()[s].mes_actions();
}

// ---------------------------------------------------------------------------
// Provenance

zem_element_ref contexte::ref_etat(int s) const {
  if (provenance_ == nullptr || s < 0 || s >= static_cast<int>(provenance_->states.size()))
    return {};
  return provenance_->states[static_cast<std::size_t>(s)].from;
}

zem_element_ref contexte::ref_transition(int t) const {
  if (provenance_ == nullptr || t < 0 || t >= static_cast<int>(provenance_->transitions.size()))
    return {};
  // A transition the flattening made stands for the one it was made from.
  const zem_transition_origin& o = provenance_->transitions[static_cast<std::size_t>(t)];
  return o.how == zem_transition_how::file ? o.from : o.by;
}

const zem_transition_origin& contexte::origine_transition(int t) const {
  return provenance_->transitions[static_cast<std::size_t>(t)];
}

void contexte::note_changement(int t, zem_change_kind kind, zem_element_ref by) {
  if (provenance_ == nullptr) return;
  provenance_->transitions[static_cast<std::size_t>(t)].changes.push_back({kind, by});
}

void contexte::remplace_origine(int t, zem_transition_origin origine) {
  if (provenance_ == nullptr) return;
  provenance_->transitions[static_cast<std::size_t>(t)] = std::move(origine);
}

// ---------------------------------------------------------------------------
// Run files

contexte::fichier_run& contexte::fichier_de_run(const std::string& run_file) {
  // The files do not change during a run: each run file is resolved once.
  auto it = fichiers_.find(run_file);
  if (it == fichiers_.end()) {
    it = fichiers_.emplace(run_file, fichier_run()).first;
    it->second.canonique = zem_file_identity(zem_parse_path(run_file, options_.directory));
  }
  return it->second;
}

std::unique_ptr<zem_tpen_fichier> contexte::charge(const std::string& run_file, fichier_run& f) {
  // A load depends on nothing but the bytes of the file, which do not change
  // during a run. A file loaded again leaves the trace of its first load in
  // place rather than writing the same text over it, and from its third load
  // on it is copied from the second, when loading it said nothing but its
  // progress line: the copy says the same line and draws the same default
  // names.
  if (f.charge) {
    if (options_.announce_loads)
      sink.progress("reading " + run_file, zem_diagnostic_code::reading);
    std::unique_ptr<zem_tpen_fichier> sub = f.charge->copie();
    sub->renomme_par_defaut();
    return sub;
  }
  const bool trace_chargement = options_.trace_loads && !f.trace_ecrite;
  f.trace_ecrite = f.trace_ecrite || trace_chargement;
  zem_parse_result r = parse(
      run_file,
      zem_parse_options{options_.announce_loads, trace_chargement, options_.directory}, sink);
  if (r.status == zem_parse_status::read_failed) {
    // The reader has reported it: the run cannot go on.
    throw arret{zem_flatten_status::read_failed, r.stop};
  }
  if (r.document && r.notices == 0 && ++f.chargements == 2) f.charge = r.document->copie();
  return std::move(r.document);
}

// ---------------------------------------------------------------------------
// Visit loop

void contexte::boucle_visite(strategie& s) {
  for (int i = 0; i < doc.nbr_etats(); ++i) {
    const comptes c{doc.nbr_etats(), doc.nbr_transitions(), doc.nbr_actions(),
                    doc.nbr_progs_externes(), doc.nbr_outputs()};
    if (doc.etats()[i].mon_ident_run() != -1) expanse_etat(i, s, c);
  }
}

std::string contexte::nom_original(int s) const {
  const std::string nom = doc.etats()[s].un_nom();
  const std::size_t prefixe = origines_[origine_etat_[s]].prefixe;
  return prefixe <= nom.size() ? nom.substr(prefixe) : nom;
}

bool contexte::est_cycle(int origine, const std::string& fichier) const {
  if (fichier.empty()) return false;  // a missing file cannot close a cycle
  for (int o = origine; o >= 0; o = origines_[o].parent)
    if (origines_[o].fichier == fichier) return true;
  return false;
}

void contexte::verifie_cycle(int origine, const std::string& etat_original,
                             const std::string& fichier_canonique, const std::string& run_file,
                             const std::string& nom_etat) {
  if (!est_cycle(origine, fichier_canonique)) return;
  // Loading it again would append a new copy of the same run state at every
  // visit, without end.
  // Named as everywhere: from the file run again down to this state.
  std::vector<zem_run_link> chaine;
  std::string etat = etat_original;
  for (int o = origine; o >= 0; o = origines_[o].parent) {
    chaine.insert(chaine.begin(), {origines_[o].nom, etat});
    if (origines_[o].fichier == fichier_canonique) break;
    etat = origines_[o].etat;
  }
  stop(zem_flatten_status::cannot_expand, zem_diagnostic_code::recursive_run,
       "ERROR: recursive RUN of " + run_file + " in state " + nom_etat + " Stop process ...",
       zem_describe_run_chain(chaine, run_file));
}

void contexte::expanse_etat(int i, strategie& s, const comptes& c) {
  prepare_index();
  const int K = doc.etats()[i].mon_ident_run();
  // Each lookup once, in the order the trace line names them: an identifier
  // outside the runs table reports once per lookup.
  const std::string module = doc.nom_module_prog_externe(K, &sink);
  const std::string chemin = doc.chemin_prog_externe(K, &sink);
  const std::string fichier = doc.nom_fichier_prog_externe(K, &sink);
  const std::string run_file = chemin + "/" + fichier + ".zem";
  trace << "find RUN for state ident: " << K << ": " << doc.etats()[i].un_nom()
        << "  --> expanding " << module << "from " << run_file << " ..." << '\n';

  fichier_run& f = racine_->fichier_de_run(run_file);
  const std::string fichier_canonique = f.canonique;
  verifie_cycle(origine_etat_[i], nom_original(i), fichier_canonique, run_file,
                doc.etats()[i].un_nom());

  doc.etats_mut()[i].change_ident_run(-1);
  std::unique_ptr<zem_tpen_fichier> sub = racine_->charge(run_file, f);
  if (!sub) {
    const std::string ligne = "file " + run_file + " not found: skipping ...";
    trace << ligne << '\n';
    sink.warning(ligne);
    s.sans_automate(*this, i);
    return;
  }
  const std::uint32_t numero = ++racine_->compteur_;

  const int origine = static_cast<int>(origines_.size());
  origines_.push_back(
      {fichier_canonique, origine_etat_[i], run_file, nom_original(i),
       sub->mon_nom_module().size() + 4 + unslong2S(numero).size() + 1, {}, {}});
  if (provenance_ != nullptr) {
    zem_expansion_record e;
    e.id = static_cast<int>(numero);
    e.parent = ref_etat(i).expansion;
    e.run_state = ref_etat(i);
    e.run_state_name = provenance_->states[static_cast<std::size_t>(i)].name;
    e.file = run_file;
    e.module = sub->mon_nom_module();
    e.number = numero;
    expansions_->push_back(std::move(e));
  }
  renomme_locaux(*sub, origine, numero);

  // A parallel automaton is run as the product of its regions.
  if (options_.mode == zem_flatten_mode::complete && sub->modele() == 1)
    produit(*sub, run_file, static_cast<int>(numero), origine);

  fusionne_declarations(*sub);
  copie cp = copie_etats_transitions(i, K, *sub, origine, c, numero);
  cp.locaux = origines_[static_cast<std::size_t>(origine)].propres;
  sub.reset();  // nothing reads the sub-automaton any more
  s.entree(*this, i, c, cp);
  recable_entrees(i, K, c, cp);
  s.sorties(*this, i, c, cp);
  complete_declarations(c);
}

// ---------------------------------------------------------------------------
// Declarations

void contexte::fusionne_declarations(const zem_tpen_fichier& sub) {
  for (const zem_declaration_variables& input : sub.table_inputs())
    if (noms_inputs_.insert(input.nom()).second) doc.add_fin_input(input);
  for (const zem_declaration_variables& local : sub.table_locals()) doc.add_fin_local(local);
  for (const zem_declaration_variables& output : sub.table_outputs()) doc.add_fin_output(output);
  for (const zem_declaration_progs& run : sub.table_progs_externes())
    doc.add_fin_progs_externes(run);
  for (const std::string& action : sub.table_actions()) doc.add_fin_action(action);
}

void contexte::complete_declarations(const comptes& c) {
  // Actions: an appended action whose text an earlier action already has is
  // folded into the first such earlier action. The folds are made in the
  // order of the earlier action, then of the appended one.
  {
    const liste_textes& actions = doc.table_actions();
    std::unordered_map<std::string, int> premiere;
    for (int s = 0; s < c.A0; ++s) premiere.emplace(actions[s], s);
    std::vector<std::pair<int, int>> plis;  // (earlier action, appended action)
    for (int k = c.A0; k < doc.nbr_actions(); ++k) {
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
      doc.replace_action(courant, s);
      doc.sup_action(courant);
      retirees.push_back(k);
    }
  }
  // Outputs are referred to by name only: appended duplicates just go.
  {
    std::unordered_set<std::string> noms;
    for (int s = 0; s < c.O0; ++s) noms.insert(doc.table_outputs()[s].nom());
    for (int k = c.O0; k < doc.nbr_outputs();) {
      if (noms.count(doc.table_outputs()[k].nom()) != 0)
        doc.sup_output(k);
      else
        ++k;
    }
  }
}

// ---------------------------------------------------------------------------
// Copy and re-wiring

copie contexte::copie_etats_transitions(int i, int K, zem_tpen_fichier& sub, int origine,
                                        const comptes& c, std::uint32_t numero) {
  copie cp;
  const std::string prefixe = sub.mon_nom_module() + "_ins" + unslong2S(numero) + "_";
  const int expansion = static_cast<int>(numero);

  int k = 0;
  const bool produit = !produit_etats_.empty();
  for (zem_tpen_etat& etat : sub.etats_mut()) {
    if (provenance_ != nullptr) {
      if (produit)
        provenance_->states.push_back(std::move(produit_etats_[static_cast<std::size_t>(k++)]));
      else
        provenance_->states.push_back({{expansion, k++}, etat.un_nom(), {}});
    }
    etat.translate_ident_actions(c.A0);
    etat.translate_ident_run(c.P0);
    etat.replace_nom(prefixe + etat.un_nom());
    etat.clear_pre_post_transitions();
    doc.add_fin_etat(std::move(etat));
    origine_etat_.push_back(origine);
  }
  cp.S1 = doc.nbr_etats();
  par_source_.resize(cp.S1);
  par_cible_.resize(cp.S1);

  bool initiale_vue = false;
  const int nb_sous_etats = sub.nbr_etats();
  int index = -1;
  for (zem_tpen_transition& tr : sub.transitions_mut()) {
    ++index;
    tr.translate_ident_actions(c.A0);
    if (tr.mon_ident_etat_amont() == -1) {
      if (initiale_vue) {
        stop(zem_flatten_status::cannot_expand, zem_diagnostic_code::expansion,
             "ERROR: Several initial states in " + doc.nom_module_prog_externe(K, &sink) +
                 " Stop process ...");
      }
      initiale_vue = true;
      const int cible = tr.mon_ident_etat_aval();
      // A target outside the sub-automaton designates no state.
      if (cible >= 0 && cible < nb_sous_etats) {
        cp.initial = c.S0 + cible;
        cp.actions_initiales = tr.mes_actions();
        doc.normalise_actions_etat(cp.initial);
        trace << "detection sous-etat initial " << cp.initial << ": " << doc.etats()[cp.initial]
              << '\n';
      }
      continue;
    }
    trace << "transcription transition: " << tr.mon_ident_etat_amont() << "-->"
          << tr.mon_ident_etat_aval() << ": " << tr.receptivite_ref() << '\n';
    tr.translate_ident_etats(c.S0);
    zem_transition_origin o{zem_transition_how::file, {expansion, index}, {}, {}, {}, {}};
    if (static_cast<std::size_t>(index) < produit_transitions_.size())
      o = std::move(produit_transitions_[static_cast<std::size_t>(index)]);
    ajoute_transition(std::move(tr), std::move(o));
  }
  produit_etats_.clear();
  produit_transitions_.clear();
  cp.T1 = doc.nbr_transitions();
  (void)i;
  return cp;
}

void contexte::recable_entrees(int i, int K, const comptes& c, const copie& cp) {
  const std::vector<int> entrees = entrantes(i, 0, c.T0);
  if (entrees.empty()) return;
  if (cp.initial == -1) {
    // The transitions that enter the run state would have nowhere to go.
    stop(zem_flatten_status::cannot_expand, zem_diagnostic_code::expansion,
         "ERROR: No initial state in " + doc.nom_module_prog_externe(K, &sink) +
             " Stop process ...");
  }
  const int init = cp.initial;
  // The dumps show the action lists.
  doc.normalise_actions_etat(i);
  doc.normalise_actions_etat(init);
  const zem_element_ref par = ref_etat(i);
  for (int V : entrees) {
    const zem_tpen_transition& tr = doc.transitions()[V];
    const int source = tr.mon_ident_etat_amont();
    trace << "recablage transition: " << V << ":" << source << " --> " << tr.mon_ident_etat_aval()
          << "       avant --> etat: " << i << ": " << doc.etats()[i] << '\n';
    trace << "       avant --> etat: " << init << ": " << doc.etats()[init] << '\n';
    change_cible(V, init);
    note_changement(V, zem_change_kind::entry, par);
    doc.etats_mut()[i].sup_pre_transition(V);
    doc.etats_mut()[init].add_pre_transition(V);
    trace << " en: " << source << " --> " << init << '\n';
    trace << "       apres --> etat: " << i << ": " << doc.etats()[i] << '\n';
    trace << "       apres --> etat: " << init << ": " << doc.etats()[init] << '\n';
  }
}

// ---------------------------------------------------------------------------
// Removal

void contexte::phase_suppression(std::vector<char>* terminaisons) {
  zem_removed retires;
  const bool suit = provenance_ != nullptr || terminaisons != nullptr;
  supprime_etats_inutiles(doc, a_supprimer_, trace, suit ? &retires : nullptr);
  if (!suit) return;
  // The provenance follows the tables as the removal closed their gaps.
  if (terminaisons != nullptr) close_gaps(*terminaisons, retires.transitions);
  if (provenance_ == nullptr) return;
  close_gaps(provenance_->states, retires.states);
  close_gaps(provenance_->transitions, retires.transitions);
}

}  // namespace zem_flattening
