// The automaton document and its elements: states, transitions, declarations.
//
// Everything that refers to a state, a transition, an action or an external
// program does so by its index in the table of the same document (-1: none).
// Tables are vectors; appending gives the new element the old count as its
// identifier, removing one moves the later ones down and renumbers references.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/zem_kinds.h"
#include "model/zem_table.h"
#include "util/diagnostics.h"

class buffered_writer;

// An ordered list of identifiers that keeps insertion order and duplicates.
using liste_ident = std::vector<int>;
using liste_textes = std::vector<std::string>;
using liste_reels = std::vector<double>;

// A fresh default state name: 16 letters A-Z from a never-seeded generator.
std::string zem_norm_genere_nom();
// Starts the default names over, as in a new process: the next name drawn is
// the first that a run of a tool draws. A program that loads files again and
// again (the editor's server) calls it before each load, so that unnamed
// states get the names the tools give them.
void zem_norm_reinitialise_noms();

// Identifier arithmetic wraps at 32 bits, as two's complement.
inline int zem_ident_plus(int a, int b) {
  return static_cast<int>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// ---------------------------------------------------------------------------
// Declarations

class zem_declaration_variables {
 public:
  zem_declaration_variables();
  zem_declaration_variables(const std::string* type, const std::string* name);
  zem_declaration_variables(const std::string& type, const std::string& name);

  std::string nom() const { return nom_; }
  std::string typev() const { return typev_; }

  std::ostream& put_zem(std::ostream& out) const;
  void put_zem(buffered_writer& out) const;

 private:
  std::string typev_;
  std::string nom_;
};
using liste_variables = std::vector<zem_declaration_variables>;

class zem_declaration_functions {
 public:
  zem_declaration_functions();
  zem_declaration_functions(const std::string* result, const std::string* name,
                            const liste_textes* arguments);
  zem_declaration_functions(const std::string& result, const std::string& name,
                            const liste_textes& arguments);

  std::string name() const { return name_; }
  std::string result() const { return result_; }
  liste_textes arguments() const { return arguments_; }
  void name(const std::string& v) { name_ = v; }
  void result(const std::string& v) { result_ = v; }
  void arguments(const liste_textes& v) { arguments_ = v; }

  std::ostream& put_zem(std::ostream& out) const;
  void put_zem(buffered_writer& out) const;

 private:
  std::string name_;
  std::string result_;
  liste_textes arguments_;
};
using liste_functions = std::vector<zem_declaration_functions>;

class zem_declaration_constants {
 public:
  zem_declaration_constants();
  zem_declaration_constants(const std::string* type, const std::string* name,
                            const std::string* value);
  zem_declaration_constants(const std::string& type, const std::string& name,
                            const std::string& value);

  std::string typev() const { return typev_; }
  std::string name() const { return name_; }
  std::string value() const { return value_; }
  void typev(const std::string& v) { typev_ = v; }
  void name(const std::string& v) { name_ = v; }
  void value(const std::string& v) { value_ = v; }

  std::ostream& put_zem(std::ostream& out) const;
  void put_zem(buffered_writer& out) const;

 private:
  std::string typev_;
  std::string name_;
  std::string value_;
};
using liste_constants = std::vector<zem_declaration_constants>;

class zem_declaration_progs {
 public:
  zem_declaration_progs();
  // Argument order: path, file name, module name, then the interface lists.
  zem_declaration_progs(const std::string* path, const std::string* file,
                        const std::string* module, const liste_variables* inputs,
                        const liste_variables* sensors, const liste_variables* outputs);
  zem_declaration_progs(const std::string& path, const std::string& file,
                        const std::string& module, const liste_variables& inputs,
                        const liste_variables& sensors, const liste_variables& outputs);

  std::string nom_module() const { return nom_module_; }
  std::string nom_fichier() const { return nom_fichier_; }
  std::string chemin() const { return chemin_; }
  liste_variables my_inputs_list() const { return my_inputs_list_; }
  liste_variables my_outputs_list() const { return my_outputs_list_; }
  const liste_variables& my_sensors_list() const { return my_sensors_list_; }

  std::ostream& put_zem(std::ostream& out) const;
  void put_zem(buffered_writer& out) const;

 private:
  std::string nom_module_;
  std::string nom_fichier_;
  std::string chemin_;
  liste_variables my_inputs_list_;
  liste_variables my_sensors_list_;
  liste_variables my_outputs_list_;
};
using liste_progs = std::vector<zem_declaration_progs>;

// ---------------------------------------------------------------------------
// States

class zem_run_instance {
 public:
  zem_run_instance() = default;
  zem_run_instance(int ident, const std::string& renamings)
      : ident_run_(ident), renomages_(renamings) {}

  int ident() const { return ident_run_; }
  void ident(int k) { ident_run_ = k; }
  std::string renomage() const { return renomages_; }

 private:
  int ident_run_ = -1;
  std::string renomages_;
};

class zem_tpen_fichier;

class zem_tpen_etat {
 public:
  zem_tpen_etat();
  // The reader's constructor: `kind` is the number the file gives.
  zem_tpen_etat(int kind, const std::string* name, const double* x, const double* y,
                const zem_run_instance* run, const liste_ident* actions);

  zem_state_kind mon_type() const { return type_; }
  bool est_final() const { return type_ == zem_state_kind::final_state; }
  double ma_posx() const { return posx_; }
  double ma_posy() const { return posy_; }
  double mon_diametre() const { return diametre_; }
  void modif_diametre(double d) { diametre_ = d; }
  std::string mon_nom() const { return nom_; }
  const std::string& nom_ref() const { return nom_; }
  std::string mon_nom_defaut() const { return nom_defaut_; }
  std::string un_nom() const { return nom_.empty() ? nom_defaut_ : nom_; }
  std::string convert_type() const;
  int mon_ident_run() const { return instance_run_.ident(); }
  std::string mes_renomages_param_run() const { return instance_run_.renomage(); }
  liste_ident mes_transitions_pre() const { return transitions_pre_; }
  liste_ident mes_transitions_post() const { return transitions_post_; }
  const liste_ident& transitions_pre_ref() const { return transitions_pre_; }
  const liste_ident& transitions_post_ref() const { return transitions_post_; }
  liste_ident mes_actions() const { return actions_; }
  const liste_ident& actions_ref() const { return actions_; }

  void replace_nom(const std::string& name) { nom_ = name; }
  // Where a layout or an editor places the state; the name it shows when it has none.
  void modif_position(double x, double y) {
    posx_ = x;
    posy_ = y;
  }
  void modif_nom_defaut(const std::string& name) { nom_defaut_ = name; }
  void change_ident_run(int k) { instance_run_.ident(k); }
  void translate_ident_run(int n);
  // Both rebuild the action list, which reverses its order.
  void translate_ident_actions(int n);
  void replace_action(int a, int b);
  void add_post_transition(int t) { transitions_post_.push_back(t); }
  void add_pre_transition(int t) { transitions_pre_.push_back(t); }
  void sup_pre_transition(int t);
  void clear_pre_post_transitions();
  void nouveau_nom_defaut() { nom_defaut_ = zem_norm_genere_nom(); }
  void reserve_pre_post_transitions(int pre, int post) {
    transitions_pre_.reserve(static_cast<std::size_t>(pre));
    transitions_post_.reserve(static_cast<std::size_t>(post));
  }

  // Writes the state entry of an automaton file (the document is not consulted).
  void put_zem(std::ostream& out, const zem_tpen_fichier& doc) const;
  void put_zem(buffered_writer& out, const zem_tpen_fichier& doc) const;

  // Direct access for the document's own maintenance.
  liste_ident& actions_mut() { return actions_; }
  // How many document-wide action replacements the action list has seen
  // (see zem_tpen_fichier::normalise_actions_etat).
  std::uint64_t epoque_actions() const { return epoque_actions_; }
  void modif_epoque_actions(std::uint64_t e) { epoque_actions_ = e; }

 private:
  zem_state_kind type_ = zem_state_kind::normal;
  double posx_ = 0.0;
  double posy_ = 0.0;
  double diametre_ = 1.0;
  std::string nom_;
  std::string nom_defaut_;
  liste_ident transitions_post_;
  liste_ident transitions_pre_;
  zem_run_instance instance_run_;
  liste_ident actions_;
  std::uint64_t epoque_actions_ = 0;
};
using liste_etats = zem_table<zem_tpen_etat>;

// One-line dump of a state for the expansion trace.
std::ostream& operator<<(std::ostream& out, const zem_tpen_etat& etat);
buffered_writer& operator<<(buffered_writer& out, const zem_tpen_etat& etat);

// ---------------------------------------------------------------------------
// Transitions

class zem_tpen_transition {
 public:
  zem_tpen_transition() = default;
  zem_tpen_transition(int amont, int aval, double x, double y);
  // The reader's constructor: `kind` is the number the file gives.
  zem_tpen_transition(int amont, int aval, int kind, const liste_reels* points,
                      const double* x, const double* y, int priority,
                      const std::string* condition, const liste_ident* actions);
  zem_tpen_transition(int amont, int aval, zem_transition_kind kind, double x, double y,
                      int priority, const std::string& condition, const liste_ident& actions);

  zem_transition_kind mon_type_trans() const { return type_trans_; }
  int ma_priorite() const { return priorite_; }
  std::string ma_receptivite() const { return receptivite_; }
  const std::string& receptivite_ref() const { return receptivite_; }
  double posx_receptivite() const { return x_receptivite_; }
  double posy_receptivite() const { return y_receptivite_; }
  const liste_reels& mes_points() const { return points_; }
  liste_ident mes_actions() const { return actions_; }
  const liste_ident& actions_ref() const { return actions_; }
  int mon_ident_etat_amont() const { return ident_etat_amont_; }
  int mon_ident_etat_aval() const { return ident_etat_aval_; }

  void modif_type_trans(zem_transition_kind kind) { type_trans_ = kind; }
  void modif_receptivite(const std::string& condition) { receptivite_ = condition; }
  void modif_receptivite(std::string&& condition) { receptivite_ = std::move(condition); }
  void modif_ident_etat_amont(int s) { ident_etat_amont_ = s; }
  void modif_ident_etat_aval(int s) { ident_etat_aval_ = s; }
  void modif_coords_condition(double x, double y) {
    x_receptivite_ = x;
    y_receptivite_ = y;
  }
  void add_actions(const liste_ident& more);
  void add_point(double x, double y);
  // The drawn points as x, y pairs, whatever their number.
  void modif_points(liste_reels points) { points_ = std::move(points); }
  void translate_ident_etats(int n);
  // Both rebuild the action list, which reverses its order.
  void translate_ident_actions(int n);
  void replace_action(int a, int b);

  // Writes the transition entry; the kind is written for model kinds 2 and 3 only.
  void put_zem(std::ostream& out, int modele) const;
  void put_zem(buffered_writer& out, int modele) const;

  liste_ident& actions_mut() { return actions_; }
  std::uint64_t epoque_actions() const { return epoque_actions_; }
  void modif_epoque_actions(std::uint64_t e) { epoque_actions_ = e; }

 private:
  zem_transition_kind type_trans_ = zem_transition_kind::strong_abort;
  int priorite_ = 0;
  std::string receptivite_;
  double x_receptivite_ = 0.0;
  double y_receptivite_ = 0.0;
  liste_reels points_;
  liste_ident actions_;
  int ident_etat_amont_ = -1;
  int ident_etat_aval_ = -1;
  std::uint64_t epoque_actions_ = 0;
};
using liste_transitions =
    zem_table<zem_tpen_transition>;

// ---------------------------------------------------------------------------
// Document

class zem_tpen_fichier {
 public:
  zem_tpen_fichier(const std::string* module, int modele, const liste_textes* types,
                   const liste_variables* inputs, const liste_variables* sensors,
                   const liste_variables* outputs, const liste_variables* locals,
                   const liste_variables* variables, const liste_progs* runs,
                   const liste_functions* functions, const liste_constants* constants,
                   const liste_textes* actions);
  virtual ~zem_tpen_fichier() = default;
  zem_tpen_fichier& operator=(const zem_tpen_fichier&) = delete;

  // A copy of the whole document, default state names included.
  std::unique_ptr<zem_tpen_fichier> copie() const;
  // Every state draws a fresh default name, in table order, as loading the
  // same text again would.
  void renomme_par_defaut();

  virtual void select_modele(int kind) { modele_ = kind; }
  virtual int mon_modele() { return modele_; }
  virtual void def_modele(int kind) { modele_ = kind; }
  int modele() const { return modele_; }
  // The same model under its type; a number the format does not define is
  // kept as it is.
  zem_model_kind model_kind() const { return zem_model_kind_of(modele_); }
  void set_model_kind(zem_model_kind kind) { select_modele(zem_kind_code(kind)); }
  bool is_parallel() const { return zem_is_parallel(model_kind()); }
  std::string mon_nom_module() const { return nom_module_; }
  int encapsulation() const { return encapsulation_; }

  // Counts and tables.
  int nbr_etats() const { return static_cast<int>(table_etats_.size()); }
  // The table accessors hand out up-to-date action lists; etats() and
  // transitions() do not, and callers normalise what they read.
  zem_tpen_etat* ma_table_etats() {
    normalise_actions();
    return table_etats_.empty() ? nullptr : table_etats_.data();
  }
  const liste_etats& etats() const { return table_etats_; }
  liste_etats& etats_mut() { return table_etats_; }
  int nbr_transitions() const { return static_cast<int>(table_transitions_.size()); }
  zem_tpen_transition* ma_table_transitions() {
    normalise_actions();
    return table_transitions_.empty() ? nullptr : table_transitions_.data();
  }
  const liste_transitions& transitions() const { return table_transitions_; }
  liste_transitions& transitions_mut() { return table_transitions_; }
  int nbr_inputs() const { return static_cast<int>(table_inputs_.size()); }
  const zem_declaration_variables* ma_table_inputs() const { return data_or_null(table_inputs_); }
  int nbr_outputs() const { return static_cast<int>(table_outputs_.size()); }
  const zem_declaration_variables* ma_table_outputs() const { return data_or_null(table_outputs_); }
  int nbr_locals() const { return static_cast<int>(table_locals_.size()); }
  const zem_declaration_variables* ma_table_locals() const { return data_or_null(table_locals_); }
  int nbr_progs_externes() const { return static_cast<int>(table_progs_externes_.size()); }
  const zem_declaration_progs* ma_table_progs_externes() const {
    return data_or_null(table_progs_externes_);
  }
  int nbr_actions() const { return static_cast<int>(table_actions_.size()); }
  const std::string* ma_table_actions() const { return data_or_null(table_actions_); }

  // Tables without accessors of their own in the file's vocabulary.
  const liste_textes& table_types() const { return table_types_; }
  const liste_variables& table_inputs() const { return table_inputs_; }
  const liste_variables& table_sensors() const { return table_sensors_; }
  const liste_variables& table_outputs() const { return table_outputs_; }
  const liste_variables& table_locals() const { return table_locals_; }
  const liste_variables& table_variables() const { return table_variables_; }
  const liste_progs& table_progs_externes() const { return table_progs_externes_; }
  const liste_functions& table_functions() const { return table_functions_; }
  const liste_constants& table_constants() const { return table_constants_; }
  const liste_textes& table_actions() const { return table_actions_; }

  // Lookups by identifier: an identifier outside the table gives "?" and is
  // reported to `sink`, when one is given.
  std::string nom_output(int i, zem_diagnostic_sink* sink = nullptr) const;
  std::string nom_module_prog_externe(int i, zem_diagnostic_sink* sink = nullptr) const;
  std::string nom_fichier_prog_externe(int i, zem_diagnostic_sink* sink = nullptr) const;
  std::string chemin_prog_externe(int i, zem_diagnostic_sink* sink = nullptr) const;
  std::string action(int i, zem_diagnostic_sink* sink = nullptr) const;

  // Appends: the new element gets the old count as its identifier.
  void add_fin_etat(const zem_tpen_etat& etat) { add_fin_etat(zem_tpen_etat(etat)); }
  void add_fin_transition(const zem_tpen_transition& transition) {
    add_fin_transition(zem_tpen_transition(transition));
  }
  // The same, taking the element over (a copy from a document that goes away).
  void add_fin_etat(zem_tpen_etat&& etat);
  void add_fin_transition(zem_tpen_transition&& transition);
  void add_fin_input(const zem_declaration_variables& input) { table_inputs_.push_back(input); }
  void add_fin_local(const zem_declaration_variables& local) { table_locals_.push_back(local); }
  void add_fin_output(const zem_declaration_variables& output) { table_outputs_.push_back(output); }
  void add_fin_action(const std::string& action) { table_actions_.push_back(action); }
  void add_fin_progs_externes(const zem_declaration_progs& run) {
    table_progs_externes_.push_back(run);
  }

  // Connected components of the state graph. They are read by nothing but
  // tests, so appends only mark them stale; they are recomputed when read.
  void update_simple_connexite();
  const std::vector<liste_ident>& composantes_connexes();

  // Installing what the reader collected, and the post-load operations.
  void parse_etats(const liste_etats* etats);
  void parse_transitions(const liste_transitions* transitions);
  // The same, taking over the reader's lists instead of copying them.
  void parse_etats(liste_etats&& etats);
  void parse_transitions(liste_transitions&& transitions);
  void set_encapsulation() { encapsulation_ = 1; }
  void normalise_diametre_etats();
  void raj_pre_post_transitions();

  // Removals and action replacement.
  // An identifier outside the table removes nothing (reported to `sink`).
  void sup_etat(int k, zem_diagnostic_sink* sink = nullptr);
  void sup_output(int k);
  void sup_action(int k);
  void replace_action(int a, int b);
  // Removes at once the actions flagged (`retirees` as long as the table or
  // shorter) from the table and from every action list, and renumbers the
  // others; an identifier outside the table stays as it is.
  void sup_actions(const std::vector<char>& retirees);
  // Gives action k another text (an identifier outside the table changes nothing).
  void modif_action(int k, const std::string& text) {
    if (k >= 0 && k < nbr_actions()) table_actions_[static_cast<std::size_t>(k)] = text;
  }
  void vide_locals() { table_locals_.clear(); }

  // Removes at once the states and the transitions flagged (each flag vector
  // as long as its table), closing the gaps, and renumbers the remaining
  // state identifiers as removing the flagged states one by one from the
  // highest down would: an identifier v >= 0 falls by the number of removed
  // states below it. Then rebuilds the entering and leaving lists.
  void sup_etats_transitions(const std::vector<char>& etats_retires,
                             const std::vector<char>& transitions_retirees);

  // Every replacement of an action rewrites every action list of the
  // document and reverses it. Doing that eagerly makes each fold cost the
  // whole document, so replacements are recorded instead, and a list is
  // brought up to date when it is read: its values are followed through the
  // replacements made since its epoch, and it is reversed once per
  // replacement. These bring one list, or all of them, up to date.
  void normalise_actions_etat(int k);
  void normalise_actions_transition(int t);
  void normalise_actions();

  // Writes the document as an automaton file named `file`, with `module` as its name,
  // through the file-writing layer (io/file_write.h): an old file of that name keeps
  // its bytes until the new one is whole. Returns false when the file could not be
  // opened or written.
  bool put_zem(const std::string& file, const std::string& module);
  // The same text on a stream (used by put_zem and by tests).
  void put_zem(std::ostream& out, const std::string& module);
  void put_zem(buffered_writer& out, const std::string& module);

 private:
  // Only through copie(), which says what it does with the default names.
  zem_tpen_fichier(const zem_tpen_fichier&) = default;

  template <typename T>
  static const T* data_or_null(const std::vector<T>& v) {
    return v.empty() ? nullptr : v.data();
  }
  void internal_raj_pre_post_transitions();
  void calcule_composantes();
  int noeud_courant(int valeur);
  int nouveau_noeud(int valeur);
  int racine(int noeud);
  int resout(std::uint64_t epoque, int valeur);
  void normalise(liste_ident& actions, std::uint64_t epoque);

  liste_etats table_etats_;
  liste_transitions table_transitions_;
  std::vector<liste_ident> composantes_connexes_;
  bool composantes_a_jour_ = true;
  liste_textes table_types_;
  liste_variables table_inputs_;
  liste_variables table_outputs_;
  liste_variables table_locals_;
  liste_variables table_variables_;
  liste_variables table_sensors_;
  liste_progs table_progs_externes_;
  liste_functions table_functions_;
  liste_constants table_constants_;
  liste_textes table_actions_;
  std::string nom_module_;
  int modele_ = 0;
  int encapsulation_ = 0;

  // Recorded action replacements. Each value that was ever replaced has a
  // history of nodes, one per stretch of epochs; a replacement of a by b
  // joins a's current node to b's, so everything that named a then follows
  // b from that epoch on (and whatever b becomes later).
  std::uint64_t epoque_actions_ = 0;
  std::uint64_t epoque_normalisee_ = 0;  // every list is current as of this epoch
  std::vector<int> parent_;              // -1 for a root
  std::vector<int> valeur_;              // the value a root stands for
  std::unordered_map<int, std::vector<std::pair<std::uint64_t, int>>> histoire_;
};
