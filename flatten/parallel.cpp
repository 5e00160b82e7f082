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
constexpr int kActionOutsideTable = 1 << 30;

using instant_set = zem_condition_sets::set;

// One way a region may move from one of its flat states.
struct choice {
  instant_set when;
  std::string condition;  // as one operand of "and" (empty: true)
  liste_ident actions;  // in the product's table, the target's entry included
  int target;
  bool terminates;
  zem_element_ref ref;
  std::vector<int> emits;  // the parallel automaton's own locals it emits, as variables
};

struct region {
  std::string name;
  std::string file_name;  // its name in the parallel automaton's file
  bool is_final = false;
  liste_ident entry_actions;               // its own entry actions (the parallel automaton's table)
  std::unique_ptr<zem_tpen_fichier> flat;  // null: a plain region
  std::vector<char> terminates;            // per transition of flat
  zem_provenance origins;
  int expansion = -1;      // the region's run, in the map
  int initial = -1;        // initial state of flat; -1: it cannot be entered
  liste_ident initial_actions;             // actions of its initial transition (product's table)
  std::vector<std::string> locals;         // the locals its automaton declares (instance names)
  std::vector<std::vector<int>> outgoing;  // transitions of flat by source
  // Prepared when a product state first needs them.
  std::vector<char> ready;
  std::vector<std::vector<choice>> moves;
  std::vector<instant_set> stay;
  std::vector<std::string> stay_text;
};

// States of the product, each a row of `width` codes (one per region: its
// flat state times two, plus one when done), found by their row.
class product_table {
 public:
  explicit product_table(std::size_t width)
      : width_(width), index_(16, row_hash{this}, row_equal{this}) {}

  std::size_t width() const { return width_; }
  std::size_t size() const { return width_ == 0 ? count_ : codes_.size() / width_; }
  const int* row(int k) const { return codes_.data() + static_cast<std::size_t>(k) * width_; }

  // The state of `row`, added when new; `is_new` says whether it was.
  int find_row(const std::vector<int>& row, bool& is_new) {
    const int k = static_cast<int>(size());
    codes_.insert(codes_.end(), row.begin(), row.end());
    if (width_ == 0) ++count_;
    auto [it, add] = index_.insert(k);
    is_new = add;
    if (!add) {
      codes_.resize(codes_.size() - width_);
      if (width_ == 0) --count_;
    }
    return *it;
  }

 private:
  struct row_hash {
    const product_table* t;
    std::size_t operator()(int k) const {
      std::size_t h = 0x9E3779B97F4A7C15ULL;
      const int* l = t->row(k);
      for (std::size_t r = 0; r < t->width_; ++r)
        h = (h ^ static_cast<std::size_t>(static_cast<unsigned>(l[r]))) * 0x100000001B3ULL;
      return h;
    }
  };
  struct row_equal {
    const product_table* t;
    bool operator()(int a, int b) const {
      const int* la = t->row(a);
      const int* lb = t->row(b);
      for (std::size_t r = 0; r < t->width_; ++r)
        if (la[r] != lb[r]) return false;
      return true;
    }
  };
  std::size_t width_;
  std::size_t count_ = 0;
  std::vector<int> codes_;
  std::unordered_set<int, row_hash, row_equal> index_;
};

}  // namespace

void context::product(zem_tpen_fichier& par, const std::string& file, int expansion, int origin) {
  const bool tracked = provenance_ != nullptr;
  trace << "automate parallele " << file << ": " << par.nbr_etats() << " regions" << '\n';

  // --- The regions, each flattened --------------------------------------
  std::vector<region> regions(static_cast<std::size_t>(par.nbr_etats()));
  // The top automaton of a region's flattening has its states' names
  // prefixed already; the map names them as in their file.
  const std::size_t prefix = &par == &doc ? origins_.back().prefix : 0;
  for (int r = 0; r < par.nbr_etats(); ++r) {
    region& g = regions[static_cast<std::size_t>(r)];
    par.normalise_actions_etat(r);
    const zem_tpen_etat& state = par.etats()[r];
    g.name = state.un_nom();
    g.file_name = prefix <= g.name.size() ? g.name.substr(prefix) : g.name;
    g.is_final = state.est_final();
    g.entry_actions = state.mes_actions();
    const int K = state.mon_ident_run();
    if (K == -1) continue;
    const std::string module = par.nom_module_prog_externe(K, &sink);
    const std::string path = par.chemin_prog_externe(K, &sink);
    const std::string file_name = par.nom_fichier_prog_externe(K, &sink);
    const std::string run_file = path + "/" + file_name + ".zem";
    trace << "find RUN for region ident: " << K << ": " << g.name << "  --> expanding " << module
          << "from " << run_file << " ..." << '\n';
    run_file_info& f = root_->info_of(run_file);
    check_cycle(origin, g.file_name, f.canonical, run_file, g.name);
    std::unique_ptr<zem_tpen_fichier> sub = root_->load(run_file, f);
    if (!sub) {
      // A plain region, as a run state whose file does not load.
      const std::string row = "file " + run_file + " not found: skipping ...";
      trace << row << '\n';
      sink.warning(row);
      continue;
    }
    const std::uint32_t number = ++root_->counter_;
    if (tracked) {
      zem_expansion_record e;
      e.id = static_cast<int>(number);
      e.parent = expansion;
      e.run_state = {expansion, r};
      e.run_state_name = g.file_name;
      e.file = run_file;
      e.module = sub->mon_nom_module();
      e.number = number;
      expansions_->push_back(std::move(e));
    }
    g.expansion = static_cast<int>(number);
    context y(*sub, *this, run_file, g.expansion, origin, g.file_name, &g.origins);
    std::unique_ptr<strategy> complete = complete_strategy();
    g.terminates = y.flatten(*complete);
    g.locals = y.top_locals();
    int initial_actions = 0;
    for (const zem_tpen_transition& t : sub->transitions())
      if (t.mon_ident_etat_amont() == -1) {
        ++initial_actions;
        if (t.mon_ident_etat_aval() >= 0 && t.mon_ident_etat_aval() < sub->nbr_etats())
          g.initial = t.mon_ident_etat_aval();
      }
    if (initial_actions > 1)
      stop(zem_flatten_status::cannot_expand, zem_diagnostic_code::expansion,
           "ERROR: Several initial states in " + module + " Stop process ...");
    g.outgoing.resize(static_cast<std::size_t>(sub->nbr_etats()));
    for (int t = 0; t < sub->nbr_transitions(); ++t) {
      const int s = sub->transitions()[t].mon_ident_etat_amont();
      if (s >= 0 && s < sub->nbr_etats()) g.outgoing[static_cast<std::size_t>(s)].push_back(t);
    }
    g.ready.assign(static_cast<std::size_t>(sub->nbr_etats()), 0);
    g.moves.resize(static_cast<std::size_t>(sub->nbr_etats()));
    g.stay.assign(static_cast<std::size_t>(sub->nbr_etats()), zem_condition_sets::all);
    g.stay_text.resize(static_cast<std::size_t>(sub->nbr_etats()));
    g.flat = std::move(sub);
  }

  // --- The product's declarations: the regions' merged into the parallel
  // automaton's, actions by their text -------------------------------------
  std::unordered_map<std::string, int> actions;
  for (int a = 0; a < par.nbr_actions(); ++a) actions.emplace(par.table_actions()[a], a);
  auto to_product = [&](const zem_tpen_fichier& d, const liste_ident& ids, liste_ident& into) {
    for (int a : ids) {
      if (a < 0 || a >= d.nbr_actions()) {
        into.push_back(kActionOutsideTable);
        continue;
      }
      const std::string& text = d.table_actions()[a];
      auto [it, is_new] = actions.try_emplace(text, par.nbr_actions());
      if (is_new) par.add_fin_action(text);
      into.push_back(it->second);
    }
  };
  // An entry performed by a step that enters anew the instances `fresh_set`:
  // its emissions into them become their markers.
  auto to_product_entry = [&](const zem_tpen_fichier& d, const liste_ident& ids, liste_ident& into,
                              const std::unordered_set<std::string>& fresh_set) {
    for (int a : ids) {
      const std::string_view e = a >= 0 && a < d.nbr_actions()
                                     ? zem_local_emitted(d.table_actions()[a])
                                     : std::string_view();
      if (e.empty() || fresh_set.count(std::string(e)) == 0) {
        to_product(d, {a}, into);
        continue;
      }
      const std::string text = zem_local_marker(std::string(e));
      auto [it, is_new] = actions.try_emplace(text, par.nbr_actions());
      if (is_new) par.add_fin_action(text);
      into.push_back(it->second);
    }
  };
  auto marked = [&](const zem_tpen_fichier& d, const liste_ident& ids) {
    std::unordered_set<std::string> r;
    for (int a : ids)
      if (a >= 0 && a < d.nbr_actions()) {
        const std::string_view m = zem_local_marked(d.table_actions()[a]);
        if (!m.empty()) r.emplace(m);
      }
    return r;
  };
  {
    std::unordered_set<std::string> inputs, outputs;
    for (const zem_declaration_variables& v : par.table_inputs()) inputs.insert(v.nom());
    for (const zem_declaration_variables& v : par.table_outputs()) outputs.insert(v.nom());
    for (region& g : regions) {
      if (!g.flat) continue;
      const zem_tpen_fichier& d = *g.flat;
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
    if (!g.flat || g.initial == -1) continue;
    zem_tpen_fichier& d = *g.flat;
    for (int t = 0; t < d.nbr_transitions(); ++t) {
      if (d.transitions()[t].mon_ident_etat_amont() != -1) continue;
      d.normalise_actions_transition(t);
      to_product_entry(d, d.transitions()[t].actions_ref(), g.initial_actions,
                       {g.locals.begin(), g.locals.end()});
    }
    d.normalise_actions_etat(g.initial);
    to_product_entry(d, d.etats()[g.initial].actions_ref(), g.initial_actions,
                     {g.locals.begin(), g.locals.end()});
  }

  zem_condition_sets conditions;
  // The parallel automaton's own locals: once every region that can emit
  // one has chosen its move, the local is decided, and a combination that
  // reads it otherwise than the moves chosen emit it (nor, for the stay of
  // the whole state, as absent) can never be coherent: it is left out. The
  // resolution of the locals, once everything is flat, would drop it; what
  // it reads of the transitions left is the same.
  const std::vector<std::string>& own = own_locals(origin);
  std::unordered_map<std::string, int> own_variable;
  for (const std::string& l : own) own_variable.emplace(l, conditions.signal(l));
  // decides[r]: the locals that region r is the last to be able to emit.
  std::vector<std::vector<int>> decides(regions.size());
  std::vector<signed char> values, absent;
  if (!own.empty()) {
    std::unordered_map<int, int> last;
    for (const auto& [l, v] : own_variable) last.emplace(v, -1);
    for (std::size_t r = 0; r < regions.size(); ++r) {
      const region& g = regions[r];
      if (!g.flat) continue;
      auto see = [&](const zem_tpen_fichier& d, int a) {
        if (a < 0 || a >= d.nbr_actions()) return;
        auto it = own_variable.find(std::string(zem_local_emitted(d.table_actions()[a])));
        if (it != own_variable.end()) last[it->second] = static_cast<int>(r);
      };
      g.flat->normalise_actions();
      for (const zem_tpen_transition& t : g.flat->transitions())
        for (int a : t.actions_ref()) see(*g.flat, a);
      for (const zem_tpen_etat& e : g.flat->etats())
        for (int a : e.actions_ref()) see(*g.flat, a);
    }
    for (const auto& [v, r] : last) {
      if (values.size() <= static_cast<std::size_t>(v)) {
        values.resize(static_cast<std::size_t>(v) + 1, -1);
        absent.resize(static_cast<std::size_t>(v) + 1, -1);
      }
      absent[static_cast<std::size_t>(v)] = 0;
      if (r == -1)
        values[static_cast<std::size_t>(v)] = 0;
      else
        decides[static_cast<std::size_t>(r)].push_back(v);
    }
  }
  // The moves of region g from flat state s.
  auto prepare = [&](region& g, int s) {
    const std::size_t k = static_cast<std::size_t>(s);
    if (g.ready[k]) return;
    g.ready[k] = 1;
    zem_tpen_fichier& d = *g.flat;
    std::vector<std::string> negations;
    for (int t : g.outgoing[k]) {
      const zem_tpen_transition& tr = d.transitions()[t];
      const std::string& text = tr.receptivite_ref();
      const instant_set when = conditions.of(text);
      g.stay[k] = conditions.conj(g.stay[k], conditions.neg(when));
      negations.push_back(zem_condition_not(text.empty() ? "()" : text));
      const int target = tr.mon_ident_etat_aval();
      // A transition to no state cannot be taken.
      if (target < 0 || target >= d.nbr_etats()) continue;
      choice c{when, zem_condition_and({text}), {}, target,
              g.terminates[static_cast<std::size_t>(t)] != 0, {}, {}};
      d.normalise_actions_transition(t);
      to_product(d, tr.actions_ref(), c.actions);
      d.normalise_actions_etat(target);
      if (!has_locals())
        to_product(d, d.etats()[target].actions_ref(), c.actions);
      else
        to_product_entry(d, d.etats()[target].actions_ref(), c.actions,
                         marked(d, tr.actions_ref()));
      for (int a : c.actions) {
        if (a < 0 || a >= par.nbr_actions()) continue;
        const std::string_view e = zem_local_emitted(par.table_actions()[a]);
        if (e.empty()) continue;
        auto it = own_variable.find(std::string(e));
        if (it != own_variable.end()) c.emits.push_back(it->second);
      }
      if (tracked) {
        const zem_transition_origin& o = g.origins.transitions[static_cast<std::size_t>(t)];
        c.ref = o.how == zem_transition_how::file ? o.from : o.by;
      }
      g.moves[k].push_back(std::move(c));
    }
    g.stay_text[k] = zem_condition_and(negations);
  };

  // --- Exploration from the initial combination ---------------------------
  const std::size_t n = regions.size();
  product_table states(n);
  std::vector<int> row(n);
  bool enterable = true;
  for (std::size_t r = 0; r < n; ++r) {
    const region& g = regions[r];
    if (!g.flat)
      row[r] = g.is_final ? 1 : 0;
    else if (g.initial == -1)
      enterable = false;
    else
      row[r] = 2 * g.initial;
  }

  struct product_state {
    std::string name;
    bool final;
  };
  struct product_transition {
    int source, target;
    std::string condition;
    liste_ident actions;
    std::vector<zem_element_ref> parts;
  };
  std::vector<product_state> fresh;
  std::vector<product_transition> transitions;
  std::vector<zem_state_origin> state_origins;

  auto name_row = [&](const std::vector<int>& l) {
    std::string name;
    bool all_done = true;
    std::vector<zem_region_origin> o;
    for (std::size_t r = 0; r < n; ++r) {
      const region& g = regions[r];
      const bool done_region = (l[r] & 1) != 0;
      all_done = all_done && done_region;
      if (!name.empty()) name += "__";
      if (!g.flat) {
        name += g.name;
        if (tracked)
          o.push_back({{expansion, static_cast<int>(r)}, {expansion, static_cast<int>(r)},
                       g.file_name, done_region, {}});
        continue;
      }
      const int s = l[r] >> 1;
      name += g.flat->etats()[s].un_nom();
      if (done_region) name += "_done";
      if (tracked) {
        const zem_state_origin& so = g.origins.states[static_cast<std::size_t>(s)];
        o.push_back({{expansion, static_cast<int>(r)}, so.from, so.name, done_region, so.regions});
      }
    }
    // Without a region, the one state is named after the parallel automaton.
    if (n == 0) name = par.mon_nom_module();
    fresh.push_back({name, all_done && n > 0});
    if (tracked) state_origins.push_back({{expansion, -1}, name, std::move(o)});
  };

  if (enterable) {
    bool is_new = false;
    states.find_row(row, is_new);
    name_row(row);
  }
  std::vector<int> target(n);
  std::vector<const choice*> taken(n, nullptr);
  for (int source = 0; enterable && source < static_cast<int>(states.size()); ++source) {
    const std::vector<int> start(states.row(source), states.row(source) + n);
    // One choice per region, region after region; `when` is where the
    // choices made so far hold together.
    auto extend = [&](auto& self, std::size_t r, instant_set when, int moving) -> void {
      if (r == n) {
        if (moving == 0) return;
        product_transition t{source, -1, {}, {}, {}};
        // Every part is one operand of "and" already.
        auto add = [&](const std::string& part) {
          if (part.empty()) return;
          if (!t.condition.empty()) t.condition += " and ";
          t.condition += part;
        };
        for (std::size_t q = 0; q < n; ++q) {
          const region& g = regions[q];
          if (taken[q] != nullptr) {
            add(taken[q]->condition);
            t.actions.insert(t.actions.end(), taken[q]->actions.begin(), taken[q]->actions.end());
            if (tracked) t.parts.push_back(taken[q]->ref);
          } else if (g.flat && (start[q] & 1) == 0) {
            add(g.stay_text[static_cast<std::size_t>(start[q] >> 1)]);
          }
        }
        bool is_new = false;
        t.target = states.find_row(target, is_new);
        if (is_new) name_row(target);
        transitions.push_back(std::move(t));
        return;
      }
      region& g = regions[r];
      if (!g.flat || (start[r] & 1) != 0) {
        target[r] = start[r];
        taken[r] = nullptr;
        self(self, r + 1, when, moving);
        return;
      }
      const int s = start[r] >> 1;
      prepare(g, s);
      for (const choice& c : g.moves[static_cast<std::size_t>(s)]) {
        const instant_set e = conditions.conj(when, c.when);
        if (e == zem_condition_sets::none) continue;
        target[r] = 2 * c.target + (c.terminates ? 1 : 0);
        taken[r] = &c;
        self(self, r + 1, e, moving + 1);
      }
      const instant_set e = conditions.conj(when, g.stay[static_cast<std::size_t>(s)]);
      if (e == zem_condition_sets::none) return;
      target[r] = start[r];
      taken[r] = nullptr;
      self(self, r + 1, e, moving);
    };
    // The same, for a parallel automaton with locals of its own: `when` is
    // where the choices hold together with the locals decided so far as the
    // choices emit them, `without` where they hold with every local absent; a
    // combination goes on while either is not empty.
    auto extend_locals = [&](auto& self, std::size_t r, instant_set when, instant_set without,
                             int moving) -> void {
      if (r == n) {
        extend(extend, n, when, moving);
        return;
      }
      region& g = regions[r];
      auto go_on = [&](instant_set q, instant_set z, int b) {
        std::vector<std::pair<int, signed char>> before;
        for (int v : decides[r]) {
          bool emitted = false;
          for (std::size_t k = 0; k <= r && !emitted; ++k)
            if (taken[k] != nullptr)
              emitted = std::find(taken[k]->emits.begin(), taken[k]->emits.end(), v) !=
                        taken[k]->emits.end();
          before.emplace_back(v, values[static_cast<std::size_t>(v)]);
          values[static_cast<std::size_t>(v)] = emitted ? 1 : 0;
        }
        if (!decides[r].empty()) q = conditions.restrict(q, values);
        if (q != zem_condition_sets::none || z != zem_condition_sets::none)
          self(self, r + 1, q, z, b);
        for (auto it = before.rbegin(); it != before.rend(); ++it)
          values[static_cast<std::size_t>(it->first)] = it->second;
      };
      if (!g.flat || (start[r] & 1) != 0) {
        target[r] = start[r];
        taken[r] = nullptr;
        go_on(when, without, moving);
        return;
      }
      const int s = start[r] >> 1;
      prepare(g, s);
      for (const choice& c : g.moves[static_cast<std::size_t>(s)]) {
        const instant_set q = conditions.conj(when, conditions.restrict(c.when, values));
        const instant_set z = conditions.conj(without, conditions.restrict(c.when, absent));
        if (q == zem_condition_sets::none && z == zem_condition_sets::none) continue;
        target[r] = 2 * c.target + (c.terminates ? 1 : 0);
        taken[r] = &c;
        go_on(q, z, moving + 1);
      }
      const instant_set im = g.stay[static_cast<std::size_t>(s)];
      const instant_set q = conditions.conj(when, conditions.restrict(im, values));
      const instant_set z = conditions.conj(without, conditions.restrict(im, absent));
      if (q == zem_condition_sets::none && z == zem_condition_sets::none) return;
      target[r] = start[r];
      taken[r] = nullptr;
      go_on(q, z, moving);
    };
    if (own.empty())
      extend(extend, 0, zem_condition_sets::all, 0);
    else
      extend_locals(extend_locals, 0, conditions.restrict(zem_condition_sets::all, values),
                    zem_condition_sets::all, 0);
  }
  trace << "produit de " << file << ": " << fresh.size() << " etats, " << transitions.size()
        << " transitions" << '\n';

  // --- The parallel automaton becomes the product -------------------------
  par.sup_etats_transitions(std::vector<char>(static_cast<std::size_t>(par.nbr_etats()), 1),
                            std::vector<char>(static_cast<std::size_t>(par.nbr_transitions()), 1));
  const double step = 150.0;
  for (std::size_t k = 0; k < fresh.size(); ++k) {
    const double x = 100.0 + step * static_cast<double>(k % 10);
    const double y = 100.0 + step * static_cast<double>(k / 10);
    const zem_run_instance no_instance;
    const liste_ident without;
    par.add_fin_etat(zem_tpen_etat(
        zem_kind_code(fresh[k].final ? zem_state_kind::final_state : zem_state_kind::normal),
        &fresh[k].name, &x, &y, &no_instance, &without));
  }
  auto position = [&](int s) {
    return std::pair<double, double>(par.etats()[s].ma_posx(), par.etats()[s].ma_posy());
  };
  product_transitions_.clear();
  if (!fresh.empty()) {
    liste_ident entry;
    for (const region& g : regions) {
      entry.insert(entry.end(), g.entry_actions.begin(), g.entry_actions.end());
      entry.insert(entry.end(), g.initial_actions.begin(), g.initial_actions.end());
    }
    const auto [x, y] = position(0);
    par.add_fin_transition(zem_tpen_transition(-1, 0, zem_transition_kind::strong_abort, x - 20,
                                               y - 20, 0, std::string(), entry));
    if (tracked) product_transitions_.emplace_back();
  }
  for (product_transition& t : transitions) {
    const auto [x0, y0] = position(t.source);
    const auto [x1, y1] = position(t.target);
    zem_tpen_transition tr(t.source, t.target, zem_transition_kind::strong_abort, (x0 + x1) / 2,
                           (y0 + y1) / 2, 0, t.condition, t.actions);
    if (t.source == t.target) {
      tr.add_point(x0 + 1, y0 + 1);
      tr.add_point(x0 + 1, y0 - 1);
      tr.modif_coords_condition(x0 + 1, y0);
    }
    par.add_fin_transition(std::move(tr));
    if (tracked) {
      zem_transition_origin o;
      if (!t.parts.empty()) o.from = t.parts.front();
      o.parts = std::move(t.parts);
      product_transitions_.push_back(std::move(o));
    }
  }
  product_states_ = std::move(state_origins);
  // A flat automaton of the hierarchical kind (-basic makes it basic).
  par.set_model_kind(zem_model_kind::synccharts);
}

void context::product_at_top() {
  if (options_.mode != zem_flatten_mode::complete || !doc.is_parallel()) return;
  const std::string file = origins_.back().name;
  product(doc, file, top_expansion_, static_cast<int>(origins_.size()) - 1);
  state_origin_.assign(static_cast<std::size_t>(doc.nbr_etats()),
                       static_cast<int>(origins_.size()) - 1);
  if (provenance_ != nullptr) {
    provenance_->states = std::move(product_states_);
    provenance_->transitions = std::move(product_transitions_);
  }
  product_states_.clear();
  product_transitions_.clear();
}

}  // namespace zem_flattening
