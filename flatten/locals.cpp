// Local signals in the complete flattening.
//
// A local signal is present in an instant exactly when it is emitted in it,
// and an instant's reaction is the one that is coherent over the locals its
// conditions read (docs/semantics.md, "Local signals"). Every instance of a
// local (a file that declares it, once per run of that file) gets a name of
// its own when its file is loaded: NAME__l<N>, N the run's expansion number
// (0 for the top file), written into the conditions and emissions of the
// automata in its scope, so that an inner declaration hides an outer one
// and two runs of one file have separate locals. The flattening then goes
// on as for any signal. Entering an automaton that declares locals makes
// them new: a marker action says so on the transitions that enter it, and
// what it emits into them after the marker (its initial actions, the entry
// of its initial state) is seen by nobody.
//
// Once everything is flat, each transition t of a state has its condition
// c_t and the instances E_t it emits. It is coherent where c_t holds with
// each local present exactly when in E_t; staying is coherent where no
// c_t holds with every local absent. A reachable state with an instant in
// which nothing is coherent, or in which coherent outcomes differ in the
// locals the state reads, is a causality error; otherwise each condition
// becomes c_t decided on E_t (it then reads no local) and the emissions of
// locals, which are not outputs, leave the actions.
#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "flatten/conditions.h"
#include "flatten/expansion.h"

namespace zem_flattening {

namespace {

bool caractere_nom(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool mot_reserve(std::string_view w) {
  return w == "and" || w == "or" || w == "not" || w == "true" || w == "false";
}

// "emit", spaces, a name, and nothing else but spaces: the name, or empty.
std::string_view nom_emis(std::string_view t) {
  if (t.size() <= 4 || t.substr(0, 4) != "emit" || t[4] != ' ') return {};
  std::size_t i = 4;
  while (i < t.size() && t[i] == ' ') ++i;
  std::size_t j = i;
  while (j < t.size() && t[j] != ' ') ++j;
  std::size_t k = j;
  while (k < t.size() && t[k] == ' ') ++k;
  if (k != t.size() || j == i) return {};
  const std::string_view nom = t.substr(i, j - i);
  for (char c : nom)
    if (!caractere_nom(c)) return {};
  return mot_reserve(nom) ? std::string_view() : nom;
}

constexpr char kMarqueur = '\x01';

}  // namespace

std::string zem_marqueur_local(const std::string& instance) { return kMarqueur + instance; }

std::string_view zem_local_marque(std::string_view texte) {
  if (texte.empty() || texte.front() != kMarqueur) return {};
  return texte.substr(1);
}

std::string_view zem_local_emis(std::string_view texte) { return nom_emis(texte); }

// ---------------------------------------------------------------------------
// Instance names

void contexte::renomme_locaux(zem_tpen_fichier& d, int o, std::uint32_t numero) {
  if (options_.mode != zem_flatten_mode::complete) return;
  origine& og = origines_[static_cast<std::size_t>(o)];
  if (og.parent >= 0) og.portee = origines_[static_cast<std::size_t>(og.parent)].portee;
  for (const zem_declaration_variables& v : d.table_locals()) {
    const std::string instance = v.nom() + "__l" + std::to_string(numero);
    if (std::find(og.propres.begin(), og.propres.end(), instance) != og.propres.end()) continue;
    og.portee.emplace_back(v.nom(), instance);
    og.propres.push_back(instance);
    racine_->instances_.push_back(instance);
  }
  if (og.portee.empty()) return;
  auto instance_de = [&](std::string_view nom) -> const std::string* {
    for (auto it = og.portee.rbegin(); it != og.portee.rend(); ++it)
      if (it->first == nom) return &it->second;
    return nullptr;
  };
  for (int a = 0; a < d.nbr_actions(); ++a) {
    const std::string_view nom = nom_emis(d.table_actions()[static_cast<std::size_t>(a)]);
    if (nom.empty()) continue;
    if (const std::string* i = instance_de(nom)) d.modif_action(a, "emit " + *i);
  }
  for (zem_tpen_transition& t : d.transitions_mut()) {
    const std::string& texte = t.receptivite_ref();
    std::string r;
    bool change = false;
    std::size_t k = 0;
    while (k < texte.size()) {
      if (!caractere_nom(texte[k])) {
        r += texte[k++];
        continue;
      }
      std::size_t fin = k;
      while (fin < texte.size() && caractere_nom(texte[fin])) ++fin;
      const std::string_view mot = std::string_view(texte).substr(k, fin - k);
      const std::string* i = mot_reserve(mot) ? nullptr : instance_de(mot);
      if (i != nullptr) {
        r += *i;
        change = true;
      } else {
        r += mot;
      }
      k = fin;
    }
    if (change) t.modif_receptivite(std::move(r));
  }
}

void contexte::ajoute_actions_entree(liste_ident& liste, const liste_ident& plus,
                                    const std::vector<std::string>& nouveaux) {
  if (!a_des_locaux()) {
    liste.insert(liste.end(), plus.begin(), plus.end());
    return;
  }
  auto texte = [&](int a) -> std::string_view {
    return a >= 0 && a < doc.nbr_actions() ? std::string_view(doc.table_actions()[static_cast<std::size_t>(a)])
                                           : std::string_view();
  };
  std::unordered_set<std::string> neufs(nouveaux.begin(), nouveaux.end());
  for (int a : liste) {
    const std::string_view m = zem_local_marque(texte(a));
    if (!m.empty()) neufs.emplace(m);
  }
  std::unordered_map<std::string, int> marqueurs;
  auto marqueur = [&](const std::string& instance) {
    auto [it, nouveau] = marqueurs.try_emplace(instance, -1);
    if (nouveau) {
      const std::string t = zem_marqueur_local(instance);
      for (int a = 0; a < doc.nbr_actions() && it->second == -1; ++a)
        if (doc.table_actions()[static_cast<std::size_t>(a)] == t) it->second = a;
      if (it->second == -1) {
        doc.add_fin_action(t);
        it->second = doc.nbr_actions() - 1;
      }
    }
    return it->second;
  };
  for (const std::string& l : nouveaux) {
    bool deja = false;
    for (int a : liste) deja = deja || zem_local_marque(texte(a)) == l;
    if (!deja) liste.push_back(marqueur(l));
  }
  for (int a : plus) {
    const std::string_view e = zem_local_emis(texte(a));
    if (!e.empty() && neufs.count(std::string(e)) != 0)
      liste.push_back(marqueur(std::string(e)));
    else
      liste.push_back(a);
  }
}

// ---------------------------------------------------------------------------
// Resolution

namespace {

// A state of the result as a person reads a configuration: the run states
// above it, then its name; the regions of a product between brackets.
std::string region_texte(const zem_provenance& p, const zem_region_origin& r, int base);

std::string noms_sous(const zem_provenance& p, int expansion, int base) {
  std::string r;
  const std::vector<int> tout = p.chain(expansion);
  const std::vector<int> dessus = p.chain(base);
  for (std::size_t k = dessus.size(); k < tout.size(); ++k)
    r += p.expansions[static_cast<std::size_t>(tout[k])].run_state_name + " > ";
  return r;
}

std::string regions_texte(const zem_provenance& p, const std::vector<zem_region_origin>& regions,
                          int base) {
  std::string r = "[";
  for (std::size_t k = 0; k < regions.size(); ++k)
    r += (k ? " | " : "") + region_texte(p, regions[k], base);
  return r + "]";
}

std::string region_texte(const zem_provenance& p, const zem_region_origin& r, int base) {
  std::string t;
  if (r.from == r.region) {
    t = r.name;  // a plain region
  } else {
    t = noms_sous(p, r.from.expansion, base);
    t += r.regions.empty() ? r.name : regions_texte(p, r.regions, r.from.expansion);
  }
  if (r.done) t += " (done)";
  return t;
}

std::string configuration_texte(const zem_provenance& p, int s) {
  if (s < 0 || s >= static_cast<int>(p.states.size())) return {};
  const zem_state_origin& o = p.states[static_cast<std::size_t>(s)];
  std::string t = noms_sous(p, o.from.expansion, 0);
  return t + (o.regions.empty() ? o.name : regions_texte(p, o.regions, o.from.expansion));
}

std::string liste_noms(const std::vector<std::string>& noms) {
  std::string r;
  for (std::size_t i = 0; i < noms.size(); ++i)
    r += (i == 0 ? "" : i + 1 == noms.size() ? " and " : ", ") + noms[i];
  return r;
}

// The name a person wrote: the instance name without its suffix.
std::string nom_local(const std::string& instance) {
  const std::size_t k = instance.rfind("__l");
  return k == std::string::npos ? instance : instance.substr(0, k);
}

}  // namespace

bool contexte::resout_locaux(zem_diagnostic& erreur) {
  if (!a_des_locaux()) return true;
  doc.normalise_actions();
  const std::vector<std::string>& instances = racine_->instances_;
  zem_condition_sets ens;
  std::unordered_map<std::string, int> var_de;  // instance -> variable
  std::vector<char> est_local;                  // by variable
  for (const std::string& i : instances) {
    const int v = ens.signal(i);
    var_de.emplace(i, v);
    if (est_local.size() <= static_cast<std::size_t>(v)) est_local.resize(v + 1, 0);
    est_local[static_cast<std::size_t>(v)] = 1;
  }
  // What each action is: 0 an ordinary one, 1 + v an emission of local v,
  // -(1 + v) a marker of v.
  const int na = doc.nbr_actions();
  std::vector<int> genre(static_cast<std::size_t>(na), 0);
  for (int a = 0; a < na; ++a) {
    const std::string& texte = doc.table_actions()[static_cast<std::size_t>(a)];
    const std::string_view m = zem_local_marque(texte);
    if (!m.empty()) {
      auto it = var_de.find(std::string(m));
      genre[static_cast<std::size_t>(a)] = it == var_de.end() ? -(1 << 30) : -(1 + it->second);
      continue;
    }
    const std::string_view e = nom_emis(texte);
    if (e.empty()) continue;
    auto it = var_de.find(std::string(e));
    if (it != var_de.end()) genre[static_cast<std::size_t>(a)] = 1 + it->second;
  }
  auto genre_de = [&](int a) { return a >= 0 && a < na ? genre[static_cast<std::size_t>(a)] : 0; };

  const int ns = doc.nbr_etats();
  const int nt = doc.nbr_transitions();
  struct decision {
    std::vector<int> emis;  // variables of the locals it emits, sorted
    zem_condition_sets::set coherent, sans;  // decided on its emissions; on none
  };
  std::vector<decision> d(static_cast<std::size_t>(nt));
  std::vector<std::vector<int>> sortantes(static_cast<std::size_t>(ns));
  int initiale = -1;
  for (int t = 0; t < nt; ++t) {
    const zem_tpen_transition& tr = doc.transitions()[t];
    const int s = tr.mon_ident_etat_amont();
    const int c = tr.mon_ident_etat_aval();
    if (s == -1) {
      if (initiale == -1 && c >= 0 && c < ns) initiale = c;
      continue;
    }
    if (s < 0 || s >= ns) continue;
    sortantes[static_cast<std::size_t>(s)].push_back(t);
    decision& x = d[static_cast<std::size_t>(t)];
    std::unordered_set<int> nouveaux;
    for (int a : tr.actions_ref()) {
      const int g = genre_de(a);
      if (g < 0) nouveaux.insert(-g - 1);
      if (g > 0) x.emis.push_back(g - 1);
    }
    if (c >= 0 && c < ns)
      for (int a : doc.etats()[c].actions_ref()) {
        const int g = genre_de(a);
        if (g > 0 && nouveaux.count(g - 1) == 0) x.emis.push_back(g - 1);
      }
    std::sort(x.emis.begin(), x.emis.end());
    x.emis.erase(std::unique(x.emis.begin(), x.emis.end()), x.emis.end());
    const zem_condition_sets::set cond = ens.of(tr.receptivite_ref());
    std::vector<signed char> valeurs(est_local.size(), -1);
    for (std::size_t v = 0; v < est_local.size(); ++v)
      if (est_local[v]) valeurs[v] = 0;
    x.sans = ens.restrict(cond, valeurs);
    for (int v : x.emis) valeurs[static_cast<std::size_t>(v)] = 1;
    x.coherent = ens.restrict(cond, valeurs);
  }

  // The instants of state s that are causality errors, and the locals it reads.
  auto erreurs = [&](int s, std::vector<int>& lus, zem_condition_sets::set& aucune) {
    lus.clear();
    for (int t : sortantes[static_cast<std::size_t>(s)])
      for (int v : ens.support(ens.of(doc.transitions()[t].receptivite_ref())))
        if (static_cast<std::size_t>(v) < est_local.size() && est_local[static_cast<std::size_t>(v)])
          lus.push_back(v);
    std::sort(lus.begin(), lus.end());
    lus.erase(std::unique(lus.begin(), lus.end()), lus.end());
    aucune = zem_condition_sets::none;
    if (lus.empty()) return zem_condition_sets::none;
    std::vector<std::pair<std::vector<int>, zem_condition_sets::set>> par_ensemble;
    zem_condition_sets::set reste = zem_condition_sets::all;  // staying is coherent
    for (int t : sortantes[static_cast<std::size_t>(s)]) {
      const decision& x = d[static_cast<std::size_t>(t)];
      reste = ens.conj(reste, ens.neg(x.sans));
      if (x.coherent == zem_condition_sets::none) continue;
      std::vector<int> cle;
      for (int v : x.emis)
        if (std::binary_search(lus.begin(), lus.end(), v)) cle.push_back(v);
      bool vu = false;
      for (auto& [e, ou] : par_ensemble)
        if (e == cle) ou = ens.disj(ou, x.coherent), vu = true;
      if (!vu) par_ensemble.emplace_back(cle, x.coherent);
    }
    if (reste != zem_condition_sets::none) {
      bool vu = false;
      for (auto& [e, ou] : par_ensemble)
        if (e.empty()) ou = ens.disj(ou, reste), vu = true;
      if (!vu) par_ensemble.emplace_back(std::vector<int>{}, reste);
    }
    zem_condition_sets::set couvert = zem_condition_sets::none, deux = zem_condition_sets::none;
    for (std::size_t i = 0; i < par_ensemble.size(); ++i) {
      couvert = ens.disj(couvert, par_ensemble[i].second);
      for (std::size_t j = i + 1; j < par_ensemble.size(); ++j)
        deux = ens.disj(deux, ens.conj(par_ensemble[i].second, par_ensemble[j].second));
    }
    aucune = ens.neg(couvert);
    return ens.disj(aucune, deux);
  };

  // The reachable states, nearest first; the first with an error is reported.
  std::vector<char> atteint(static_cast<std::size_t>(ns), 0);
  std::deque<int> file;
  if (initiale >= 0) {
    atteint[static_cast<std::size_t>(initiale)] = 1;
    file.push_back(initiale);
  }
  std::vector<int> lus;
  while (!file.empty()) {
    const int s = file.front();
    file.pop_front();
    zem_condition_sets::set aucune = zem_condition_sets::none;
    const zem_condition_sets::set e = erreurs(s, lus, aucune);
    if (e != zem_condition_sets::none) {
      // An instant that shows it: the signals set present on one path.
      std::vector<signed char> instant(est_local.size(), 0);
      std::vector<std::string> presents;
      for (const auto& [v, on] : ens.witness(e)) {
        if (instant.size() <= static_cast<std::size_t>(v)) instant.resize(v + 1, 0);
        instant[static_cast<std::size_t>(v)] = on ? 1 : 0;
        if (on) presents.push_back(ens.name(v));
      }
      std::sort(presents.begin(), presents.end());
      const bool sans_reaction = ens.holds(aucune, instant);
      std::vector<std::string> noms;
      for (int v : lus) noms.push_back(nom_local(ens.name(v)));
      // Why: for each valuation of the locals read, what the reaction emits of them.
      std::string pourquoi;
      const std::size_t n = lus.size();
      if (n > 8) {
        pourquoi = std::to_string(n) + " local signals read: too many to list every valuation";
      } else {
        for (std::size_t masque = (std::size_t{1} << n); masque-- > 0;) {
          std::vector<std::string> on, off;
          std::vector<signed char> val = instant;
          for (std::size_t i = 0; i < n; ++i) {
            const bool present = (masque >> (n - 1 - i)) & 1;
            (present ? on : off).push_back(noms[i]);
            const std::size_t v = static_cast<std::size_t>(lus[i]);
            if (val.size() <= v) val.resize(v + 1, 0);
            val[v] = present ? 1 : 0;
          }
          std::vector<std::vector<std::string>> emissions;
          bool bouge = false;
          for (int t : sortantes[static_cast<std::size_t>(s)]) {
            if (!ens.holds(ens.of(doc.transitions()[t].receptivite_ref()), val)) continue;
            bouge = true;
            std::vector<std::string> em;
            for (std::size_t i = 0; i < n; ++i)
              if (std::binary_search(d[static_cast<std::size_t>(t)].emis.begin(),
                                     d[static_cast<std::size_t>(t)].emis.end(), lus[i]))
                em.push_back(noms[i]);
            if (std::find(emissions.begin(), emissions.end(), em) == emissions.end())
              emissions.push_back(em);
          }
          if (!bouge) emissions.emplace_back();  // it stays
          std::string clause = "with ";
          if (!on.empty()) clause += liste_noms(on) + " present";
          if (!on.empty() && !off.empty()) clause += " and ";
          if (!off.empty()) clause += liste_noms(off) + " absent";
          if (n == 1 && emissions.size() == 1) {
            const bool emet = !emissions[0].empty();
            clause += pourquoi.empty()
                          ? std::string(" the reaction ") + (emet ? "emits " : "does not emit ") +
                                noms[0]
                          : std::string(" it ") + (emet ? "does" : "does not");
          } else {
            clause += " the reaction ";
            for (std::size_t k = 0; k < emissions.size(); ++k)
              clause += (k ? ", or " : "") + (emissions[k].empty()
                                                  ? std::string("emits none of them")
                                                  : "emits " + liste_noms(emissions[k]));
          }
          pourquoi += (pourquoi.empty() ? "" : "; ") + clause;
        }
      }
      const std::string ou = provenance_ != nullptr ? configuration_texte(*provenance_, s)
                                                    : doc.etats()[s].un_nom();
      const std::string message =
          "ERROR: causality error in " + ou + " at instant {" + liste_noms(presents) + "}: " +
          (sans_reaction ? "no reaction" : "the reaction is not determined by its signals") +
          " (local signals read: " + liste_noms(noms) + "): " + pourquoi;
      erreur = {zem_severity::error, zem_diagnostic_code::causality, message, {}, 0, 0, ou};
      return false;
    }
    for (int t : sortantes[static_cast<std::size_t>(s)]) {
      if (d[static_cast<std::size_t>(t)].coherent == zem_condition_sets::none) continue;
      const int c = doc.transitions()[t].mon_ident_etat_aval();
      if (c < 0 || c >= ns || atteint[static_cast<std::size_t>(c)]) continue;
      atteint[static_cast<std::size_t>(c)] = 1;
      file.push_back(c);
    }
  }

  // The result: conditions decided, transitions that can never be taken
  // gone, emissions of locals and markers out of the actions.
  std::vector<char> retirees(static_cast<std::size_t>(nt), 0);
  for (int t = 0; t < nt; ++t) {
    zem_tpen_transition& tr = doc.transitions_mut()[t];
    if (tr.mon_ident_etat_amont() == -1) continue;
    const decision& x = d[static_cast<std::size_t>(t)];
    int constante = -1;
    std::string texte = zem_condition_substitute(
        tr.receptivite_ref(),
        [&](std::string_view nom) {
          auto it = var_de.find(std::string(nom));
          if (it == var_de.end()) return -1;
          return std::binary_search(x.emis.begin(), x.emis.end(), it->second) ? 1 : 0;
        },
        constante);
    if (constante == 0 || x.coherent == zem_condition_sets::none) {
      retirees[static_cast<std::size_t>(t)] = 1;
      continue;
    }
    tr.modif_receptivite(std::move(texte));
  }
  // States that only transitions never coherent reached go with them (those
  // that nothing reached before stay, as the flattening keeps them).
  std::vector<char> avant(static_cast<std::size_t>(ns), 0);
  if (initiale >= 0) {
    avant[static_cast<std::size_t>(initiale)] = 1;
    file.push_back(initiale);
  }
  while (!file.empty()) {
    const int s = file.front();
    file.pop_front();
    for (int t : sortantes[static_cast<std::size_t>(s)]) {
      const int c = doc.transitions()[t].mon_ident_etat_aval();
      if (c < 0 || c >= ns || avant[static_cast<std::size_t>(c)]) continue;
      avant[static_cast<std::size_t>(c)] = 1;
      file.push_back(c);
    }
  }
  std::vector<char> etats(static_cast<std::size_t>(ns), 0);
  for (int s = 0; s < ns; ++s) {
    const std::size_t k = static_cast<std::size_t>(s);
    etats[k] = avant[k] && !atteint[k];
  }
  for (int t = 0; t < nt; ++t) {
    const zem_tpen_transition& tr = doc.transitions()[t];
    const int s = tr.mon_ident_etat_amont();
    const int c = tr.mon_ident_etat_aval();
    if ((s >= 0 && s < ns && etats[static_cast<std::size_t>(s)]) ||
        (c >= 0 && c < ns && etats[static_cast<std::size_t>(c)]))
      retirees[static_cast<std::size_t>(t)] = 1;
  }
  doc.sup_etats_transitions(etats, retirees);
  if (provenance_ != nullptr) {
    close_gaps(provenance_->transitions, retirees);
    close_gaps(provenance_->states, etats);
  }
  std::vector<char> actions(static_cast<std::size_t>(na), 0);
  for (int a = 0; a < na; ++a) actions[static_cast<std::size_t>(a)] = genre[static_cast<std::size_t>(a)] != 0;
  doc.sup_actions(actions);
  doc.vide_locals();
  trace << "signaux locaux: " << instances.size() << " instances resolues, "
        << std::count(retirees.begin(), retirees.end(), 1) << " transitions et "
        << std::count(etats.begin(), etats.end(), 1) << " etats retires" << '\n';
  return true;
}

}  // namespace zem_flattening
