// The complete flattening of a parallel automaton: the product of its
// regions.
//
// Each region that runs an automaton is flattened completely first (to any
// depth, parallel automata inside it included), which gives a flat
// automaton and, for each of its transitions, whether taking it terminates
// the region's automaton. The regions are then composed synchronously. A
// state of the product is, for every region, its flat state and whether it
// is done; from it, every region that is not done either takes one of its
// transitions or stays (none of its transitions is enabled), and a product
// transition is one choice per region, not all of them staying: its
// condition is the conjunction of the choices', its actions all the moving
// regions' (with the entry actions of the states they enter), and a region
// becomes done when its transition terminates its automaton. A state where
// every region is done is final, so that entering it is the termination of
// the parallel automaton, which the levels above then treat as any other.
// Only what the initial combination reaches is built, and combinations whose
// conditions contradict each other are left out (flatten/conditions.h).
//
// Plain regions do nothing: a final one is done from the start, another
// never is. The parallel automaton's own transitions are never taken.
#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "flatten/conditions.h"
#include "flatten/expansion.h"
#include "util/Stringpp.h"

namespace zem_flattening {
namespace {

// An action number that stays outside every table, for an action that
// cannot be performed (it was outside its own table).
constexpr int kActionHorsTable = 1 << 30;

using ensemble = zem_condition_sets::set;

// One way a region may move from one of its flat states.
struct choix {
  ensemble quand;
  std::string condition;  // as one operand of "and" (empty: true)
  liste_ident actions;  // in the product's table, the target's entry included
  int cible;
  bool termine;
  zem_element_ref ref;
  std::vector<int> emet;  // the parallel automaton's own locals it emits, as variables
};

struct region {
  std::string nom;
  std::string nom_fichier;  // its name in the parallel automaton's file
  bool finale = false;
  liste_ident entree;  // its own entry actions (the parallel automaton's table)
  std::unique_ptr<zem_tpen_fichier> plat;  // null: a plain region
  std::vector<char> termine;               // per transition of plat
  zem_provenance origines;
  int expansion = -1;      // the region's run, in the map
  int initial = -1;        // initial state of plat; -1: it cannot be entered
  liste_ident initiales;   // actions of its initial transition (product's table)
  std::vector<std::string> locaux;  // the locals its automaton declares (instance names)
  std::vector<std::vector<int>> sortantes;  // transitions of plat by source
  // Prepared when a product state first needs them.
  std::vector<char> pret;
  std::vector<std::vector<choix>> mouvements;
  std::vector<ensemble> immobile;
  std::vector<std::string> immobile_texte;
};

// States of the product, each a row of `largeur` codes (one per region: its
// flat state times two, plus one when done), found by their row.
class table_produit {
 public:
  explicit table_produit(std::size_t largeur)
      : largeur_(largeur), index_(16, hache{this}, egal{this}) {}

  std::size_t largeur() const { return largeur_; }
  std::size_t size() const { return largeur_ == 0 ? nombre_ : codes_.size() / largeur_; }
  const int* ligne(int k) const { return codes_.data() + static_cast<std::size_t>(k) * largeur_; }

  // The state of `ligne`, added when new; `nouveau` says whether it was.
  int trouve(const std::vector<int>& ligne, bool& nouveau) {
    const int k = static_cast<int>(size());
    codes_.insert(codes_.end(), ligne.begin(), ligne.end());
    if (largeur_ == 0) ++nombre_;
    auto [it, ajoute] = index_.insert(k);
    nouveau = ajoute;
    if (!ajoute) {
      codes_.resize(codes_.size() - largeur_);
      if (largeur_ == 0) --nombre_;
    }
    return *it;
  }

 private:
  struct hache {
    const table_produit* t;
    std::size_t operator()(int k) const {
      std::size_t h = 0x9E3779B97F4A7C15ULL;
      const int* l = t->ligne(k);
      for (std::size_t r = 0; r < t->largeur_; ++r)
        h = (h ^ static_cast<std::size_t>(static_cast<unsigned>(l[r]))) * 0x100000001B3ULL;
      return h;
    }
  };
  struct egal {
    const table_produit* t;
    bool operator()(int a, int b) const {
      const int* la = t->ligne(a);
      const int* lb = t->ligne(b);
      for (std::size_t r = 0; r < t->largeur_; ++r)
        if (la[r] != lb[r]) return false;
      return true;
    }
  };
  std::size_t largeur_;
  std::size_t nombre_ = 0;
  std::vector<int> codes_;
  std::unordered_set<int, hache, egal> index_;
};

}  // namespace

void contexte::produit(zem_tpen_fichier& par, const std::string& fichier, int expansion,
                       int origine) {
  const bool suivi = provenance_ != nullptr;
  trace << "automate parallele " << fichier << ": " << par.nbr_etats() << " regions" << '\n';

  // --- The regions, each flattened --------------------------------------
  std::vector<region> regions(static_cast<std::size_t>(par.nbr_etats()));
  // The top automaton of a region's flattening has its states' names
  // prefixed already; the map names them as in their file.
  const std::size_t prefixe = &par == &doc ? origines_.back().prefixe : 0;
  for (int r = 0; r < par.nbr_etats(); ++r) {
    region& g = regions[static_cast<std::size_t>(r)];
    par.normalise_actions_etat(r);
    const zem_tpen_etat& etat = par.etats()[r];
    g.nom = etat.un_nom();
    g.nom_fichier = prefixe <= g.nom.size() ? g.nom.substr(prefixe) : g.nom;
    g.finale = etat.est_final();
    g.entree = etat.mes_actions();
    const int K = etat.mon_ident_run();
    if (K == -1) continue;
    const std::string module = par.nom_module_prog_externe(K, &sink);
    const std::string chemin = par.chemin_prog_externe(K, &sink);
    const std::string nom_fichier = par.nom_fichier_prog_externe(K, &sink);
    const std::string run_file = chemin + "/" + nom_fichier + ".zem";
    trace << "find RUN for region ident: " << K << ": " << g.nom << "  --> expanding " << module
          << "from " << run_file << " ..." << '\n';
    fichier_run& f = racine_->fichier_de_run(run_file);
    verifie_cycle(origine, g.nom_fichier, f.canonique, run_file, g.nom);
    std::unique_ptr<zem_tpen_fichier> sub = racine_->charge(run_file, f);
    if (!sub) {
      // A plain region, as a run state whose file does not load.
      const std::string ligne = "file " + run_file + " not found: skipping ...";
      trace << ligne << '\n';
      sink.warning(ligne);
      continue;
    }
    const std::uint32_t numero = ++racine_->compteur_;
    if (suivi) {
      zem_expansion_record e;
      e.id = static_cast<int>(numero);
      e.parent = expansion;
      e.run_state = {expansion, r};
      e.run_state_name = g.nom_fichier;
      e.file = run_file;
      e.module = sub->mon_nom_module();
      e.number = numero;
      expansions_->push_back(std::move(e));
    }
    g.expansion = static_cast<int>(numero);
    contexte y(*sub, *this, run_file, g.expansion, origine, g.nom_fichier, &g.origines);
    std::unique_ptr<strategie> complete = strategie_complete();
    g.termine = y.aplatit(*complete);
    g.locaux = y.locaux_du_sommet();
    int initiales = 0;
    for (const zem_tpen_transition& t : sub->transitions())
      if (t.mon_ident_etat_amont() == -1) {
        ++initiales;
        if (t.mon_ident_etat_aval() >= 0 && t.mon_ident_etat_aval() < sub->nbr_etats())
          g.initial = t.mon_ident_etat_aval();
      }
    if (initiales > 1)
      stop(zem_flatten_status::cannot_expand, zem_diagnostic_code::expansion,
           "ERROR: Several initial states in " + module + " Stop process ...");
    g.sortantes.resize(static_cast<std::size_t>(sub->nbr_etats()));
    for (int t = 0; t < sub->nbr_transitions(); ++t) {
      const int s = sub->transitions()[t].mon_ident_etat_amont();
      if (s >= 0 && s < sub->nbr_etats()) g.sortantes[static_cast<std::size_t>(s)].push_back(t);
    }
    g.pret.assign(static_cast<std::size_t>(sub->nbr_etats()), 0);
    g.mouvements.resize(static_cast<std::size_t>(sub->nbr_etats()));
    g.immobile.assign(static_cast<std::size_t>(sub->nbr_etats()), zem_condition_sets::all);
    g.immobile_texte.resize(static_cast<std::size_t>(sub->nbr_etats()));
    g.plat = std::move(sub);
  }

  // --- The product's declarations: the regions' merged into the parallel
  // automaton's, actions by their text -------------------------------------
  std::unordered_map<std::string, int> actions;
  for (int a = 0; a < par.nbr_actions(); ++a) actions.emplace(par.table_actions()[a], a);
  auto interne = [&](const zem_tpen_fichier& d, const liste_ident& ids, liste_ident& vers) {
    for (int a : ids) {
      if (a < 0 || a >= d.nbr_actions()) {
        vers.push_back(kActionHorsTable);
        continue;
      }
      const std::string& texte = d.table_actions()[a];
      auto [it, nouveau] = actions.try_emplace(texte, par.nbr_actions());
      if (nouveau) par.add_fin_action(texte);
      vers.push_back(it->second);
    }
  };
  // An entry performed by a step that enters anew the instances `neufs`:
  // its emissions into them become their markers.
  auto interne_entree = [&](const zem_tpen_fichier& d, const liste_ident& ids, liste_ident& vers,
                            const std::unordered_set<std::string>& neufs) {
    for (int a : ids) {
      const std::string_view e =
          a >= 0 && a < d.nbr_actions() ? zem_local_emis(d.table_actions()[a]) : std::string_view();
      if (e.empty() || neufs.count(std::string(e)) == 0) {
        interne(d, {a}, vers);
        continue;
      }
      const std::string texte = zem_marqueur_local(std::string(e));
      auto [it, nouveau] = actions.try_emplace(texte, par.nbr_actions());
      if (nouveau) par.add_fin_action(texte);
      vers.push_back(it->second);
    }
  };
  auto marques = [&](const zem_tpen_fichier& d, const liste_ident& ids) {
    std::unordered_set<std::string> r;
    for (int a : ids)
      if (a >= 0 && a < d.nbr_actions()) {
        const std::string_view m = zem_local_marque(d.table_actions()[a]);
        if (!m.empty()) r.emplace(m);
      }
    return r;
  };
  {
    std::unordered_set<std::string> inputs, outputs;
    for (const zem_declaration_variables& v : par.table_inputs()) inputs.insert(v.nom());
    for (const zem_declaration_variables& v : par.table_outputs()) outputs.insert(v.nom());
    for (region& g : regions) {
      if (!g.plat) continue;
      const zem_tpen_fichier& d = *g.plat;
      for (const zem_declaration_variables& v : d.table_inputs())
        if (inputs.insert(v.nom()).second) par.add_fin_input(v);
      for (const zem_declaration_variables& v : d.table_locals()) par.add_fin_local(v);
      for (const zem_declaration_variables& v : d.table_outputs())
        if (outputs.insert(v.nom()).second) par.add_fin_output(v);
      for (const zem_declaration_progs& run : d.table_progs_externes())
        par.add_fin_progs_externes(run);
    }
  }
  for (region& g : regions) {
    if (!g.plat || g.initial == -1) continue;
    zem_tpen_fichier& d = *g.plat;
    for (int t = 0; t < d.nbr_transitions(); ++t) {
      if (d.transitions()[t].mon_ident_etat_amont() != -1) continue;
      d.normalise_actions_transition(t);
      interne_entree(d, d.transitions()[t].actions_ref(), g.initiales,
                     {g.locaux.begin(), g.locaux.end()});
    }
    d.normalise_actions_etat(g.initial);
    interne_entree(d, d.etats()[g.initial].actions_ref(), g.initiales,
                   {g.locaux.begin(), g.locaux.end()});
  }

  zem_condition_sets conditions;
  // The parallel automaton's own locals: once every region that can emit
  // one has chosen its move, the local is decided, and a combination that
  // reads it otherwise than the moves chosen emit it (nor, for the stay of
  // the whole state, as absent) can never be coherent: it is left out. The
  // resolution of the locals, once everything is flat, would drop it; what
  // it reads of the transitions left is the same.
  const std::vector<std::string>& propres = locaux_propres(origine);
  std::unordered_map<std::string, int> variable_propre;
  for (const std::string& l : propres) variable_propre.emplace(l, conditions.signal(l));
  // decides[r]: the locals that region r is the last to be able to emit.
  std::vector<std::vector<int>> decides(regions.size());
  std::vector<signed char> valeurs, absents;
  if (!propres.empty()) {
    std::unordered_map<int, int> dernier;
    for (const auto& [l, v] : variable_propre) dernier.emplace(v, -1);
    for (std::size_t r = 0; r < regions.size(); ++r) {
      const region& g = regions[r];
      if (!g.plat) continue;
      auto voit = [&](const zem_tpen_fichier& d, int a) {
        if (a < 0 || a >= d.nbr_actions()) return;
        auto it = variable_propre.find(std::string(zem_local_emis(d.table_actions()[a])));
        if (it != variable_propre.end()) dernier[it->second] = static_cast<int>(r);
      };
      g.plat->normalise_actions();
      for (const zem_tpen_transition& t : g.plat->transitions())
        for (int a : t.actions_ref()) voit(*g.plat, a);
      for (const zem_tpen_etat& e : g.plat->etats())
        for (int a : e.actions_ref()) voit(*g.plat, a);
    }
    for (const auto& [v, r] : dernier) {
      if (valeurs.size() <= static_cast<std::size_t>(v)) {
        valeurs.resize(static_cast<std::size_t>(v) + 1, -1);
        absents.resize(static_cast<std::size_t>(v) + 1, -1);
      }
      absents[static_cast<std::size_t>(v)] = 0;
      if (r == -1)
        valeurs[static_cast<std::size_t>(v)] = 0;
      else
        decides[static_cast<std::size_t>(r)].push_back(v);
    }
  }
  // The moves of region g from flat state s.
  auto prepare = [&](region& g, int s) {
    const std::size_t k = static_cast<std::size_t>(s);
    if (g.pret[k]) return;
    g.pret[k] = 1;
    zem_tpen_fichier& d = *g.plat;
    std::vector<std::string> non;
    for (int t : g.sortantes[k]) {
      const zem_tpen_transition& tr = d.transitions()[t];
      const std::string& texte = tr.receptivite_ref();
      const ensemble quand = conditions.of(texte);
      g.immobile[k] = conditions.conj(g.immobile[k], conditions.neg(quand));
      non.push_back(zem_condition_not(texte.empty() ? "()" : texte));
      const int cible = tr.mon_ident_etat_aval();
      // A transition to no state cannot be taken.
      if (cible < 0 || cible >= d.nbr_etats()) continue;
      choix c{quand, zem_condition_and({texte}), {}, cible,
              g.termine[static_cast<std::size_t>(t)] != 0, {}, {}};
      d.normalise_actions_transition(t);
      interne(d, tr.actions_ref(), c.actions);
      d.normalise_actions_etat(cible);
      if (!a_des_locaux())
        interne(d, d.etats()[cible].actions_ref(), c.actions);
      else
        interne_entree(d, d.etats()[cible].actions_ref(), c.actions, marques(d, tr.actions_ref()));
      for (int a : c.actions) {
        if (a < 0 || a >= par.nbr_actions()) continue;
        const std::string_view e = zem_local_emis(par.table_actions()[a]);
        if (e.empty()) continue;
        auto it = variable_propre.find(std::string(e));
        if (it != variable_propre.end()) c.emet.push_back(it->second);
      }
      if (suivi) {
        const zem_transition_origin& o = g.origines.transitions[static_cast<std::size_t>(t)];
        c.ref = o.how == zem_transition_how::file ? o.from : o.by;
      }
      g.mouvements[k].push_back(std::move(c));
    }
    g.immobile_texte[k] = zem_condition_and(non);
  };

  // --- Exploration from the initial combination ---------------------------
  const std::size_t n = regions.size();
  table_produit etats(n);
  std::vector<int> ligne(n);
  bool entrable = true;
  for (std::size_t r = 0; r < n; ++r) {
    const region& g = regions[r];
    if (!g.plat)
      ligne[r] = g.finale ? 1 : 0;
    else if (g.initial == -1)
      entrable = false;
    else
      ligne[r] = 2 * g.initial;
  }

  struct etat_produit {
    std::string nom;
    bool final;
  };
  struct transition_produit {
    int source, cible;
    std::string condition;
    liste_ident actions;
    std::vector<zem_element_ref> parts;
  };
  std::vector<etat_produit> nouveaux;
  std::vector<transition_produit> transitions;
  std::vector<zem_state_origin> origines_etats;

  auto nomme = [&](const std::vector<int>& l) {
    std::string nom;
    bool tous = true;
    std::vector<zem_region_origin> o;
    for (std::size_t r = 0; r < n; ++r) {
      const region& g = regions[r];
      const bool fait = (l[r] & 1) != 0;
      tous = tous && fait;
      if (!nom.empty()) nom += "__";
      if (!g.plat) {
        nom += g.nom;
        if (suivi)
          o.push_back({{expansion, static_cast<int>(r)}, {expansion, static_cast<int>(r)},
                       g.nom_fichier, fait, {}});
        continue;
      }
      const int s = l[r] >> 1;
      nom += g.plat->etats()[s].un_nom();
      if (fait) nom += "_done";
      if (suivi) {
        const zem_state_origin& so = g.origines.states[static_cast<std::size_t>(s)];
        o.push_back({{expansion, static_cast<int>(r)}, so.from, so.name, fait, so.regions});
      }
    }
    // Without a region, the one state is named after the parallel automaton.
    if (n == 0) nom = par.mon_nom_module();
    nouveaux.push_back({nom, tous && n > 0});
    if (suivi) origines_etats.push_back({{expansion, -1}, nom, std::move(o)});
  };

  if (entrable) {
    bool nouveau = false;
    etats.trouve(ligne, nouveau);
    nomme(ligne);
  }
  std::vector<int> cible(n);
  std::vector<const choix*> pris(n, nullptr);
  for (int source = 0; entrable && source < static_cast<int>(etats.size()); ++source) {
    const std::vector<int> depart(etats.ligne(source), etats.ligne(source) + n);
    // One choice per region, region after region; `quand` is where the
    // choices made so far hold together.
    auto etend = [&](auto& self, std::size_t r, ensemble quand, int bougent) -> void {
      if (r == n) {
        if (bougent == 0) return;
        transition_produit t{source, -1, {}, {}, {}};
        // Every part is one operand of "and" already.
        auto ajoute = [&](const std::string& partie) {
          if (partie.empty()) return;
          if (!t.condition.empty()) t.condition += " and ";
          t.condition += partie;
        };
        for (std::size_t q = 0; q < n; ++q) {
          const region& g = regions[q];
          if (pris[q] != nullptr) {
            ajoute(pris[q]->condition);
            t.actions.insert(t.actions.end(), pris[q]->actions.begin(), pris[q]->actions.end());
            if (suivi) t.parts.push_back(pris[q]->ref);
          } else if (g.plat && (depart[q] & 1) == 0) {
            ajoute(g.immobile_texte[static_cast<std::size_t>(depart[q] >> 1)]);
          }
        }
        bool nouveau = false;
        t.cible = etats.trouve(cible, nouveau);
        if (nouveau) nomme(cible);
        transitions.push_back(std::move(t));
        return;
      }
      region& g = regions[r];
      if (!g.plat || (depart[r] & 1) != 0) {
        cible[r] = depart[r];
        pris[r] = nullptr;
        self(self, r + 1, quand, bougent);
        return;
      }
      const int s = depart[r] >> 1;
      prepare(g, s);
      for (const choix& c : g.mouvements[static_cast<std::size_t>(s)]) {
        const ensemble e = conditions.conj(quand, c.quand);
        if (e == zem_condition_sets::none) continue;
        cible[r] = 2 * c.cible + (c.termine ? 1 : 0);
        pris[r] = &c;
        self(self, r + 1, e, bougent + 1);
      }
      const ensemble e = conditions.conj(quand, g.immobile[static_cast<std::size_t>(s)]);
      if (e == zem_condition_sets::none) return;
      cible[r] = depart[r];
      pris[r] = nullptr;
      self(self, r + 1, e, bougent);
    };
    // The same, for a parallel automaton with locals of its own: `quand` is
    // where the choices hold together with the locals decided so far as the
    // choices emit them, `sans` where they hold with every local absent; a
    // combination goes on while either is not empty.
    auto etend_locaux = [&](auto& self, std::size_t r, ensemble quand, ensemble sans,
                            int bougent) -> void {
      if (r == n) {
        etend(etend, n, quand, bougent);
        return;
      }
      region& g = regions[r];
      auto suite = [&](ensemble q, ensemble z, int b) {
        std::vector<std::pair<int, signed char>> avant;
        for (int v : decides[r]) {
          bool emis = false;
          for (std::size_t k = 0; k <= r && !emis; ++k)
            if (pris[k] != nullptr)
              emis = std::find(pris[k]->emet.begin(), pris[k]->emet.end(), v) != pris[k]->emet.end();
          avant.emplace_back(v, valeurs[static_cast<std::size_t>(v)]);
          valeurs[static_cast<std::size_t>(v)] = emis ? 1 : 0;
        }
        if (!decides[r].empty()) q = conditions.restrict(q, valeurs);
        if (q != zem_condition_sets::none || z != zem_condition_sets::none)
          self(self, r + 1, q, z, b);
        for (auto it = avant.rbegin(); it != avant.rend(); ++it)
          valeurs[static_cast<std::size_t>(it->first)] = it->second;
      };
      if (!g.plat || (depart[r] & 1) != 0) {
        cible[r] = depart[r];
        pris[r] = nullptr;
        suite(quand, sans, bougent);
        return;
      }
      const int s = depart[r] >> 1;
      prepare(g, s);
      for (const choix& c : g.mouvements[static_cast<std::size_t>(s)]) {
        const ensemble q = conditions.conj(quand, conditions.restrict(c.quand, valeurs));
        const ensemble z = conditions.conj(sans, conditions.restrict(c.quand, absents));
        if (q == zem_condition_sets::none && z == zem_condition_sets::none) continue;
        cible[r] = 2 * c.cible + (c.termine ? 1 : 0);
        pris[r] = &c;
        suite(q, z, bougent + 1);
      }
      const ensemble im = g.immobile[static_cast<std::size_t>(s)];
      const ensemble q = conditions.conj(quand, conditions.restrict(im, valeurs));
      const ensemble z = conditions.conj(sans, conditions.restrict(im, absents));
      if (q == zem_condition_sets::none && z == zem_condition_sets::none) return;
      cible[r] = depart[r];
      pris[r] = nullptr;
      suite(q, z, bougent);
    };
    if (propres.empty())
      etend(etend, 0, zem_condition_sets::all, 0);
    else
      etend_locaux(etend_locaux, 0, conditions.restrict(zem_condition_sets::all, valeurs),
                   zem_condition_sets::all, 0);
  }
  trace << "produit de " << fichier << ": " << nouveaux.size() << " etats, "
        << transitions.size() << " transitions" << '\n';

  // --- The parallel automaton becomes the product -------------------------
  par.sup_etats_transitions(std::vector<char>(static_cast<std::size_t>(par.nbr_etats()), 1),
                            std::vector<char>(static_cast<std::size_t>(par.nbr_transitions()), 1));
  const double pas = 150.0;
  for (std::size_t k = 0; k < nouveaux.size(); ++k) {
    const double x = 100.0 + pas * static_cast<double>(k % 10);
    const double y = 100.0 + pas * static_cast<double>(k / 10);
    const zem_run_instance aucun;
    const liste_ident sans;
    par.add_fin_etat(zem_tpen_etat(zem_kind_code(nouveaux[k].final ? zem_state_kind::final_state
                                                                   : zem_state_kind::normal),
                                   &nouveaux[k].nom, &x, &y, &aucun, &sans));
  }
  auto position = [&](int s) {
    return std::pair<double, double>(par.etats()[s].ma_posx(), par.etats()[s].ma_posy());
  };
  produit_transitions_.clear();
  if (!nouveaux.empty()) {
    liste_ident entree;
    for (const region& g : regions) {
      entree.insert(entree.end(), g.entree.begin(), g.entree.end());
      entree.insert(entree.end(), g.initiales.begin(), g.initiales.end());
    }
    const auto [x, y] = position(0);
    par.add_fin_transition(zem_tpen_transition(-1, 0, zem_transition_kind::strong_abort, x - 20,
                                                y - 20, 0, std::string(), entree));
    if (suivi) produit_transitions_.emplace_back();
  }
  for (transition_produit& t : transitions) {
    const auto [x0, y0] = position(t.source);
    const auto [x1, y1] = position(t.cible);
    zem_tpen_transition tr(t.source, t.cible, zem_transition_kind::strong_abort,
                           (x0 + x1) / 2, (y0 + y1) / 2, 0, t.condition, t.actions);
    if (t.source == t.cible) {
      tr.add_point(x0 + 1, y0 + 1);
      tr.add_point(x0 + 1, y0 - 1);
      tr.modif_coords_condition(x0 + 1, y0);
    }
    par.add_fin_transition(std::move(tr));
    if (suivi) {
      zem_transition_origin o;
      if (!t.parts.empty()) o.from = t.parts.front();
      o.parts = std::move(t.parts);
      produit_transitions_.push_back(std::move(o));
    }
  }
  produit_etats_ = std::move(origines_etats);
  // A flat automaton of the hierarchical kind (-basic makes it basic).
  par.select_modele(3);
}

void contexte::produit_au_sommet() {
  if (options_.mode != zem_flatten_mode::complete || doc.modele() != 1) return;
  const std::string fichier = origines_.back().nom;
  produit(doc, fichier, expansion_sommet_, static_cast<int>(origines_.size()) - 1);
  origine_etat_.assign(static_cast<std::size_t>(doc.nbr_etats()),
                       static_cast<int>(origines_.size()) - 1);
  if (provenance_ != nullptr) {
    provenance_->states = std::move(produit_etats_);
    provenance_->transitions = std::move(produit_transitions_);
  }
  produit_etats_.clear();
  produit_transitions_.clear();
}

}  // namespace zem_flattening
