// The automaton document and its elements: construction, reading, appends,
// identifier translation and the connected components of the state graph.
#include "model/zem_norm.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <unordered_map>
#include <utility>

#include "util/list_templates.h"

// ---------------------------------------------------------------------------
// Default names

namespace {

// The classic portable generator, never seeded, so that the default names of a
// run are the same from one run to the next and on every platform. Its values
// lie in 0..32767, which keeps the letters within A..Z. One per thread: the
// tools have one, and a server that reads documents on several threads makes
// states on each without a data race.
thread_local std::uint32_t g_graine = 1;

int zem_norm_aleatoire() {
  g_graine = g_graine * 1103515245u + 12345u;
  return static_cast<int>((g_graine / 65536u) % 32768u);
}

// A null argument of the pointer constructors stands for the default value.
template <typename T>
T copie_ou(const T* value, const T& otherwise) {
  return value ? *value : otherwise;
}

// Walks the list from its end and maps every element, so the result comes out
// in reverse order; callers rely on that order.
template <typename F>
void reconstruit_inverse(liste_ident& list, F f) {
  liste_ident rebuilt;
  rebuilt.reserve(list.size());
  for (auto it = list.rbegin(); it != list.rend(); ++it) rebuilt.push_back(f(*it));
  list.swap(rebuilt);
}

}  // namespace

void zem_norm_reinitialise_noms() { g_graine = 1; }

std::string zem_norm_genere_nom() {
  std::string name;
  name.reserve(16);
  for (int i = 0; i < 16; ++i) {
    const int r = zem_norm_aleatoire();
    const int k = static_cast<int>(r * 26.0 / 32768.0);
    name.push_back(static_cast<char>('A' + k));
  }
  return name;
}

// ---------------------------------------------------------------------------
// Declarations

zem_declaration_variables::zem_declaration_variables() : typev_("?"), nom_("?") {}

zem_declaration_variables::zem_declaration_variables(const std::string* type,
                                                     const std::string* name)
    : typev_(copie_ou(type, std::string("?"))), nom_(copie_ou(name, std::string("?"))) {}

zem_declaration_variables::zem_declaration_variables(const std::string& type,
                                                     const std::string& name)
    : typev_(type), nom_(name) {}

zem_declaration_functions::zem_declaration_functions() : name_("?"), result_("?") {}

zem_declaration_functions::zem_declaration_functions(const std::string* result,
                                                     const std::string* name,
                                                     const liste_textes* arguments)
    : name_(copie_ou(name, std::string("?"))),
      result_(copie_ou(result, std::string("?"))),
      arguments_(copie_ou(arguments, liste_textes())) {}

zem_declaration_functions::zem_declaration_functions(const std::string& result,
                                                     const std::string& name,
                                                     const liste_textes& arguments)
    : name_(name), result_(result), arguments_(arguments) {}

zem_declaration_constants::zem_declaration_constants() : typev_("?"), name_("?"), value_("?") {}

zem_declaration_constants::zem_declaration_constants(const std::string* type,
                                                     const std::string* name,
                                                     const std::string* value)
    : typev_(copie_ou(type, std::string("?"))),
      name_(copie_ou(name, std::string("?"))),
      value_(copie_ou(value, std::string("?"))) {}

zem_declaration_constants::zem_declaration_constants(const std::string& type,
                                                     const std::string& name,
                                                     const std::string& value)
    : typev_(type), name_(name), value_(value) {}

zem_declaration_progs::zem_declaration_progs()
    : nom_module_("?"), nom_fichier_("?"), chemin_("?") {}

zem_declaration_progs::zem_declaration_progs(const std::string* path, const std::string* file,
                                             const std::string* module,
                                             const liste_variables* inputs,
                                             const liste_variables* sensors,
                                             const liste_variables* outputs)
    : nom_module_(copie_ou(module, std::string("?"))),
      nom_fichier_(copie_ou(file, std::string("?"))),
      chemin_(copie_ou(path, std::string("?"))),
      my_inputs_list_(copie_ou(inputs, liste_variables())),
      my_sensors_list_(copie_ou(sensors, liste_variables())),
      my_outputs_list_(copie_ou(outputs, liste_variables())) {}

zem_declaration_progs::zem_declaration_progs(const std::string& path, const std::string& file,
                                             const std::string& module,
                                             const liste_variables& inputs,
                                             const liste_variables& sensors,
                                             const liste_variables& outputs)
    : nom_module_(module),
      nom_fichier_(file),
      chemin_(path),
      my_inputs_list_(inputs),
      my_sensors_list_(sensors),
      my_outputs_list_(outputs) {}

// ---------------------------------------------------------------------------
// States

zem_tpen_etat::zem_tpen_etat() : nom_defaut_(zem_norm_genere_nom()) {}

zem_tpen_etat::zem_tpen_etat(int kind, const std::string* name, const double* x, const double* y,
                             const zem_run_instance* run, const liste_ident* actions)
    : type_(zem_state_kind_of(kind)),
      posx_(copie_ou(x, 0.0)),
      posy_(copie_ou(y, 0.0)),
      diametre_(1.0),
      nom_(copie_ou(name, std::string())),
      nom_defaut_(zem_norm_genere_nom()),
      instance_run_(copie_ou(run, zem_run_instance())),
      actions_(copie_ou(actions, liste_ident())) {}

std::string zem_tpen_etat::convert_type() const {
  switch (type_) {
    case zem_state_kind::normal:
      return "NS";
    case zem_state_kind::final_state:
      return "FS";
  }
  return std::string();
}

void zem_tpen_etat::translate_ident_run(int n) {
  const int run = instance_run_.ident();
  if (run != -1) instance_run_.ident(zem_ident_plus(run, n));
}

void zem_tpen_etat::translate_ident_actions(int n) {
  reconstruit_inverse(actions_, [n](int e) { return zem_ident_plus(e, n); });
}

void zem_tpen_etat::replace_action(int a, int b) {
  reconstruit_inverse(actions_, [a, b](int e) { return e == a ? b : e; });
}

void zem_tpen_etat::sup_pre_transition(int t) { std::erase(transitions_pre_, t); }

void zem_tpen_etat::clear_pre_post_transitions() {
  transitions_pre_.clear();
  transitions_post_.clear();
}

// ---------------------------------------------------------------------------
// Transitions

zem_tpen_transition::zem_tpen_transition(int amont, int aval, double x, double y)
    : x_receptivite_(x), y_receptivite_(y), ident_etat_amont_(amont), ident_etat_aval_(aval) {}

zem_tpen_transition::zem_tpen_transition(int amont, int aval, int kind, const liste_reels* points,
                                         const double* x, const double* y, int priority,
                                         const std::string* condition, const liste_ident* actions)
    : type_trans_(zem_transition_kind_of(kind)),
      priorite_(priority),
      receptivite_(copie_ou(condition, std::string())),
      x_receptivite_(copie_ou(x, 0.0)),
      y_receptivite_(copie_ou(y, 0.0)),
      points_(copie_ou(points, liste_reels())),
      actions_(copie_ou(actions, liste_ident())),
      ident_etat_amont_(amont),
      ident_etat_aval_(aval) {}

zem_tpen_transition::zem_tpen_transition(int amont, int aval, zem_transition_kind kind, double x,
                                         double y, int priority, const std::string& condition,
                                         const liste_ident& actions)
    : type_trans_(kind),
      priorite_(priority),
      receptivite_(condition),
      x_receptivite_(x),
      y_receptivite_(y),
      actions_(actions),
      ident_etat_amont_(amont),
      ident_etat_aval_(aval) {}

void zem_tpen_transition::add_actions(const liste_ident& more) {
  actions_.insert(actions_.end(), more.begin(), more.end());
}

void zem_tpen_transition::add_point(double x, double y) {
  // A path built this way has at most two points; a longer path read from a
  // file is left alone.
  if (points_.size() == 0 || points_.size() == 2) {
    points_.push_back(x);
    points_.push_back(y);
  }
}

void zem_tpen_transition::translate_ident_etats(int n) {
  if (ident_etat_amont_ != -1) ident_etat_amont_ = zem_ident_plus(ident_etat_amont_, n);
  if (ident_etat_aval_ != -1) ident_etat_aval_ = zem_ident_plus(ident_etat_aval_, n);
}

void zem_tpen_transition::translate_ident_actions(int n) {
  reconstruit_inverse(actions_, [n](int e) { return zem_ident_plus(e, n); });
}

void zem_tpen_transition::replace_action(int a, int b) {
  reconstruit_inverse(actions_, [a, b](int e) { return e == a ? b : e; });
}

// ---------------------------------------------------------------------------
// Document

zem_tpen_fichier::zem_tpen_fichier(const std::string* module, int modele, const liste_textes* types,
                                   const liste_variables* inputs, const liste_variables* sensors,
                                   const liste_variables* outputs, const liste_variables* locals,
                                   const liste_variables* variables, const liste_progs* runs,
                                   const liste_functions* functions,
                                   const liste_constants* constants, const liste_textes* actions)
    : nom_module_(copie_ou(module, std::string())), modele_(modele) {
  if (types) table_types_ = array_convert(*types);
  if (inputs) table_inputs_ = array_convert(*inputs);
  if (sensors) table_sensors_ = array_convert(*sensors);
  if (outputs) table_outputs_ = array_convert(*outputs);
  if (locals) table_locals_ = array_convert(*locals);
  if (variables) table_variables_ = array_convert(*variables);
  if (runs) table_progs_externes_ = array_convert(*runs);
  if (functions) table_functions_ = array_convert(*functions);
  if (constants) table_constants_ = array_convert(*constants);
  if (actions) table_actions_ = array_convert(*actions);
}

namespace {

// Both lines name the accessor and the identifier, so that a reference to a
// missing declaration can be traced back from the output.
void signale_hors_limite(const char* accessor, int i, zem_diagnostic_sink* sink) {
  if (sink == nullptr) return;
  sink->error(std::string("PROBLEME DANS L'UTILISATION DE '") + accessor + "()':");
  sink->error("IDENT " + std::to_string(i) + " HORS LIMITE");
}

// One text of element i of a table, or "?" with the two error lines when i
// is outside it.
template <typename T, typename Lire>
std::string lit_par_ident(const std::vector<T>& table, int i, const char* accessor,
                          zem_diagnostic_sink* sink, Lire lire) {
  if (i < 0 || static_cast<std::size_t>(i) >= table.size()) {
    signale_hors_limite(accessor, i, sink);
    return "?";
  }
  return lire(table[static_cast<std::size_t>(i)]);
}

}  // namespace

std::string zem_tpen_fichier::nom_output(int i, zem_diagnostic_sink* sink) const {
  return lit_par_ident(table_outputs_, i, "nom_output", sink,
                       [](const zem_declaration_variables& v) { return v.nom(); });
}

std::string zem_tpen_fichier::nom_module_prog_externe(int i, zem_diagnostic_sink* sink) const {
  return lit_par_ident(table_progs_externes_, i, "nom_module_prog_externe", sink,
                       [](const zem_declaration_progs& r) { return r.nom_module(); });
}

std::string zem_tpen_fichier::nom_fichier_prog_externe(int i, zem_diagnostic_sink* sink) const {
  return lit_par_ident(table_progs_externes_, i, "nom_fichier_prog_externe", sink,
                       [](const zem_declaration_progs& r) { return r.nom_fichier(); });
}

std::string zem_tpen_fichier::chemin_prog_externe(int i, zem_diagnostic_sink* sink) const {
  return lit_par_ident(table_progs_externes_, i, "chemin_prog_externe", sink,
                       [](const zem_declaration_progs& r) { return r.chemin(); });
}

std::string zem_tpen_fichier::action(int i, zem_diagnostic_sink* sink) const {
  return lit_par_ident(table_actions_, i, "action", sink, [](const std::string& a) { return a; });
}

void zem_tpen_fichier::add_fin_etat(zem_tpen_etat&& etat) {
  const int n = nbr_etats();
  table_etats_.push_back(std::move(etat));
  // Its action list holds values of now.
  table_etats_.back().modif_epoque_actions(epoque_actions_);
  // A new state starts as a component of its own; when the components are
  // stale the next reading recomputes them all anyway.
  if (composantes_a_jour_) composantes_connexes_.push_back(liste_ident{n});
}

void zem_tpen_fichier::add_fin_transition(zem_tpen_transition&& transition) {
  const int n = nbr_transitions();
  table_transitions_.push_back(std::move(transition));
  zem_tpen_transition& ajoutee = table_transitions_.back();
  ajoutee.modif_epoque_actions(epoque_actions_);
  const int nb = nbr_etats();
  const int s = ajoutee.mon_ident_etat_amont();
  const int t = ajoutee.mon_ident_etat_aval();
  if (s >= 0 && s < nb) table_etats_[static_cast<std::size_t>(s)].add_post_transition(n);
  if (t >= 0 && t < nb) table_etats_[static_cast<std::size_t>(t)].add_pre_transition(n);
  // Recomputing on every append would make an expansion quadratic; nothing
  // but a reader of the components needs them, so they wait until read.
  composantes_a_jour_ = false;
}

// ---------------------------------------------------------------------------
// Connected components

std::unique_ptr<zem_tpen_fichier> zem_tpen_fichier::copie() const {
  return std::unique_ptr<zem_tpen_fichier>(new zem_tpen_fichier(*this));
}

void zem_tpen_fichier::renomme_par_defaut() {
  for (zem_tpen_etat& etat : table_etats_) etat.nouveau_nom_defaut();
}

void zem_tpen_fichier::update_simple_connexite() {
  // Only tests read the components: they are computed when read, not at
  // every load.
  composantes_a_jour_ = false;
}

const std::vector<liste_ident>& zem_tpen_fichier::composantes_connexes() {
  if (!composantes_a_jour_) calcule_composantes();
  return composantes_connexes_;
}

// Breadth-first walk from the smallest state not yet reached; at each state the
// predecessors come first, then the successors, each in transition order.
// Identifiers that name no state (but are not -1) are walked like states, so
// two states joined through such an identifier share a component, but they
// never start one. Adjacency is indexed once so the walk is linear.
void zem_tpen_fichier::calcule_composantes() {
  const int nb = nbr_etats();
  const std::size_t nb_states = table_etats_.size();

  // Node numbers: a state is its own identifier; any other identifier met as
  // an end of a transition gets the next free number.
  std::unordered_map<int, std::size_t> autres;
  std::vector<int> ident_of;  // identifiers of the extra nodes, by number - nb
  auto noeud = [&](int id) -> std::size_t {
    if (id >= 0 && id < nb) return static_cast<std::size_t>(id);
    auto [it, inserted] = autres.try_emplace(id, nb_states + ident_of.size());
    if (inserted) ident_of.push_back(id);
    return it->second;
  };

  // Edges in transition order: a predecessor edge target <- source and a
  // successor edge source -> target, as the walk reads them.
  struct arc {
    std::size_t from;
    int to;
  };
  std::vector<arc> preds;
  std::vector<arc> succs;
  preds.reserve(table_transitions_.size());
  succs.reserve(table_transitions_.size());
  for (const zem_tpen_transition& tr : table_transitions_) {
    const int s = tr.mon_ident_etat_amont();
    const int t = tr.mon_ident_etat_aval();
    if (s != -1 && t != -1) {
      // Both ends are real: t has predecessor s, s has successor t.
      preds.push_back({noeud(t), s});
      succs.push_back({noeud(s), t});
    }
    // A transition with -1 at one end contributes nothing: the walk takes the
    // source only when it is not -1 and the target only when it is not -1, and
    // it never stands on -1 itself.
  }
  const std::size_t nb_nodes = nb_states + ident_of.size();

  // Compressed adjacency, keeping transition order inside each node.
  auto compresse = [nb_nodes](const std::vector<arc>& arcs, std::vector<std::size_t>& debut,
                              std::vector<int>& voisins) {
    debut.assign(nb_nodes + 1, 0);
    for (const arc& a : arcs) ++debut[a.from + 1];
    for (std::size_t i = 0; i < nb_nodes; ++i) debut[i + 1] += debut[i];
    voisins.assign(arcs.size(), 0);
    std::vector<std::size_t> pos(debut.begin(), debut.end() - 1);
    for (const arc& a : arcs) voisins[pos[a.from]++] = a.to;
  };
  std::vector<std::size_t> debut_pred, debut_succ;
  std::vector<int> voisins_pred, voisins_succ;
  compresse(preds, debut_pred, voisins_pred);
  compresse(succs, debut_succ, voisins_succ);

  // An identifier is never queued twice: once in the queue it stays either
  // there or among the visited ones.
  std::vector<char> vu(nb_nodes, 0);
  std::vector<liste_ident> result;
  std::vector<int> file;
  for (int i = 0; i < nb; ++i) {
    if (vu[static_cast<std::size_t>(i)]) continue;
    liste_ident composante;
    file.clear();
    file.push_back(i);
    vu[static_cast<std::size_t>(i)] = 1;
    for (std::size_t tete = 0; tete < file.size(); ++tete) {
      const int s = file[tete];
      composante.push_back(s);
      const std::size_t ns = noeud(s);
      auto visite = [&](const std::vector<std::size_t>& debut, const std::vector<int>& voisins) {
        for (std::size_t k = debut[ns]; k < debut[ns + 1]; ++k) {
          const int p = voisins[k];
          const std::size_t np = noeud(p);
          if (!vu[np]) {
            vu[np] = 1;
            file.push_back(p);
          }
        }
      };
      visite(debut_pred, voisins_pred);
      visite(debut_succ, voisins_succ);
    }
    result.push_back(std::move(composante));
  }
  composantes_connexes_ = std::move(result);
  composantes_a_jour_ = true;
}

// ---------------------------------------------------------------------------
// Kinds

std::string zem_kind_name(zem_transition_kind k) {
  switch (k) {
    case zem_transition_kind::weak_abort:
      return "weak abort";
    case zem_transition_kind::strong_abort:
      return "strong abort";
    case zem_transition_kind::suspension:
      return "suspension";
    case zem_transition_kind::normal_termination:
      return "normal termination";
  }
  return "kind " + std::to_string(zem_kind_code(k));
}

std::string zem_kind_name(zem_state_kind k) {
  switch (k) {
    case zem_state_kind::normal:
      return "normal state";
    case zem_state_kind::final_state:
      return "final state";
  }
  return "state of kind " + std::to_string(zem_kind_code(k));
}
