#include "layout/scene.h"

#include <cmath>
#include <unordered_map>

namespace {

std::string action_texts(const zem_tpen_fichier& doc, const liste_ident& ids) {
  std::string r;
  for (int a : ids) {
    if (!r.empty()) r += ", ";
    if (a >= 0 && a < doc.nbr_actions()) {
      r += doc.table_actions()[static_cast<std::size_t>(a)];
    } else {
      r += "?action " + std::to_string(a);
    }
  }
  return r;
}

std::vector<std::string> signal_names(const liste_variables& list) {
  std::vector<std::string> r;
  r.reserve(list.size());
  for (const zem_declaration_variables& v : list) {
    r.push_back(v.typev().empty() ? v.nom() : v.nom() + ": " + v.typev());
  }
  return r;
}

// A file coordinate that is not a number is drawn at 0.
double drawable(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

std::string draw_transition::label_text() const {
  if (actions.empty()) return condition;
  if (condition.empty()) return "/ " + actions;
  return condition + " / " + actions;
}

bool draw_split_copied_name(const std::string& name, std::string* module,
                            unsigned long* expansion, std::string* rest) {
  // The module name is a word, so it is not empty; the mark is "_ins", digits, "_".
  for (std::size_t at = name.find("_ins", 1); at != std::string::npos;
       at = name.find("_ins", at + 1)) {
    std::size_t d = at + 4;
    std::size_t digits_end = d;
    while (digits_end < name.size() && name[digits_end] >= '0' && name[digits_end] <= '9')
      ++digits_end;
    if (digits_end == d || digits_end >= name.size() || name[digits_end] != '_') continue;
    if (digits_end - d > 9) continue;  // not an expansion counter of a real run
    if (module) *module = name.substr(0, at);
    if (expansion) *expansion = std::stoul(name.substr(d, digits_end - d));
    if (rest) *rest = name.substr(digits_end + 1);
    return true;
  }
  return false;
}

bool draw_provenance_fits(const zem_tpen_fichier& doc, const zem_provenance& provenance, std::string* why) {
  const std::size_t n = static_cast<std::size_t>(doc.nbr_etats());
  if (provenance.states.size() != n) {
    *why = "the map has " + std::to_string(provenance.states.size()) + " states, the file " + std::to_string(n);
    return false;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const zem_state_origin& o = provenance.states[i];
    if (o.from.index < 0) continue;  // a state of a product of regions: named by its regions
    const int e = o.from.expansion;
    if (e < 0 || e >= static_cast<int>(provenance.expansions.size())) {
      *why = "state " + std::to_string(i) + " comes from an expansion the map lacks";
      return false;
    }
    const zem_expansion_record& x = provenance.expansions[static_cast<std::size_t>(e)];
    const std::string expected =
        e == 0 ? o.name : x.module + "_ins" + std::to_string(x.number) + "_" + o.name;
    const std::string& name = doc.etats()[i].un_nom();
    if (name != expected) {
      *why = "state " + std::to_string(i) + " is " + name + ", the map says " + expected;
      return false;
    }
  }
  return true;
}

std::string draw_model_name(int model) {
  switch (zem_model_kind_of(model)) {
    case zem_model_kind::basic: return "basic";
    case zem_model_kind::parallel_automata: return "parallel automata";
    case zem_model_kind::marvo: return "Marvo";
    case zem_model_kind::synccharts: return "SyncCharts";
  }
  return "kind " + std::to_string(model);
}


namespace {

// Finds or makes the groups of expansions. Expansion numbers are unique in a
// flattened file, so a group is known by its number. With the flattening's
// provenance, a state's group is the expansion that copied it, and the groups
// nest as the expansions did; without it (a bare file), the groups are read
// from the names (<module>_ins<N>_<name>) and do not nest. Either way, a name
// in its own file that still holds such marks (that file was itself
// flattened) makes groups inside.
class cluster_index {
 public:
  cluster_index(std::vector<draw_cluster>& clusters, const zem_provenance* provenance)
      : clusters_(clusters), provenance_(provenance) {
    if (!provenance_) return;
    const std::vector<zem_expansion_record>& e = provenance_->expansions;
    for (std::size_t i = 1; i < e.size(); ++i) {
      const int p = e[i].parent;
      parents_[e[i].number] = p > 0 && static_cast<std::size_t>(p) < e.size() ? e[static_cast<std::size_t>(p)].number : 0;
    }
  }

  // The group of state `index` named `name` in the flattened file; `label`
  // receives what the picture writes on it.
  int for_state(int index, const std::string& name, std::string* label) {
    std::string tail = name;
    int outer = -1;
    if (provenance_) {
      const zem_state_origin& o = provenance_->states[static_cast<std::size_t>(index)];
      tail = o.name;
      if (o.from.expansion > 0 && o.from.expansion < static_cast<int>(provenance_->expansions.size())) {
        const zem_expansion_record& e = provenance_->expansions[static_cast<std::size_t>(o.from.expansion)];
        outer = group(e.module, e.number, -1);
      }
    }
    std::string module, rest;
    unsigned long n = 0;
    while (draw_split_copied_name(tail, &module, &n, &rest)) {
      // Numbers of an inner file are its own: qualify them by the outer group.
      outer = group(module, n, outer);
      tail = rest;
    }
    *label = outer >= 0 && !tail.empty() ? tail : name;
    return outer;
  }

  // Gives the groups known from the provenance their parents.
  void nest() {
    if (!provenance_) return;
    // An enclosing expansion whose copies were all removed still frames its inner ones.
    std::vector<unsigned long> pending;
    for (const auto& entry : top_groups_) pending.push_back(entry.first);
    while (!pending.empty()) {
      const unsigned long key = pending.back();
      pending.pop_back();
      auto it = parents_.find(key);
      if (it == parents_.end() || it->second == 0 || top_groups_.count(it->second)) continue;
      group(std::string(), it->second, -1);
      pending.push_back(it->second);
    }
    for (const auto& [key, index] : top_groups_) {
      auto it = parents_.find(key);
      if (it == parents_.end() || it->second == 0) continue;
      const int parent = top_groups_.at(it->second);
      if (parent != index) clusters_[static_cast<std::size_t>(index)].parent = parent;
    }
    // Parents from a flattening can only form a tree, but a map can be
    // edited by hand: cut any cycle.
    for (std::size_t i = 0; i < clusters_.size(); ++i) {
      int p = clusters_[i].parent;
      for (std::size_t steps = 0; p != -1 && steps <= clusters_.size(); ++steps)
        p = clusters_[static_cast<std::size_t>(p)].parent;
      if (p != -1) clusters_[i].parent = -1;
    }
  }

 private:
  int group(const std::string& module, unsigned long n, int parent) {
    if (parent == -1) {
      auto it = top_groups_.find(n);
      if (it != top_groups_.end()) {
        draw_cluster& c = clusters_[static_cast<std::size_t>(it->second)];
        if (c.module.empty()) c.module = module;
        return it->second;
      }
    } else {
      auto it = inner_groups_.find({parent, n});
      if (it != inner_groups_.end()) return it->second;
    }
    const int index = static_cast<int>(clusters_.size());
    draw_cluster c;
    c.module = module;
    c.expansion = n;
    c.parent = parent;
    clusters_.push_back(c);
    if (parent == -1) {
      top_groups_.emplace(n, index);
    } else {
      inner_groups_.emplace(std::make_pair(parent, n), index);
    }
    return index;
  }

  std::vector<draw_cluster>& clusters_;
  const zem_provenance* provenance_;
  std::map<unsigned long, unsigned long> parents_;  // expansion number -> its parent's (0: the top)
  std::map<unsigned long, int> top_groups_;
  std::map<std::pair<int, unsigned long>, int> inner_groups_;
};

}  // namespace

draw_scene draw_build_scene(const zem_tpen_fichier& doc, const std::string& title,
                            const zem_provenance* provenance) {
  draw_scene scene;
  scene.title = title;
  scene.module = doc.mon_nom_module();
  scene.model = zem_kind_code(doc.model_kind());
  scene.inputs = signal_names(doc.table_inputs());
  scene.outputs = signal_names(doc.table_outputs());
  scene.locals = signal_names(doc.table_locals());
  scene.actions = doc.table_actions();
  for (const zem_declaration_progs& p : doc.table_progs_externes()) scene.runs.push_back(p.chemin() + "/" + p.nom_fichier());

  const int n = doc.nbr_etats();
  scene.states.resize(static_cast<std::size_t>(n));
  if (provenance && provenance->states.size() != static_cast<std::size_t>(n)) provenance = nullptr;
  cluster_index clusters(scene.clusters, provenance);
  for (int i = 0; i < n; ++i) {
    const zem_tpen_etat& e = doc.etats()[static_cast<std::size_t>(i)];
    draw_state& s = scene.states[static_cast<std::size_t>(i)];
    s.index = i;
    s.name = e.un_nom();
    s.kind = e.mon_type();
    s.final = e.est_final();
    const int run = e.mon_ident_run();
    s.is_run = run != -1;
    if (s.is_run) {
      if (run >= 0 && run < doc.nbr_progs_externes()) {
        const zem_declaration_progs& p = doc.table_progs_externes()[static_cast<std::size_t>(run)];
        s.runs = p.chemin() + "/" + p.nom_fichier();
      } else {
        s.runs = "run " + std::to_string(run) + ", not declared";
      }
    }
    s.actions = action_texts(doc, e.actions_ref());
    s.file_position = {drawable(e.ma_posx()), drawable(e.ma_posy())};
    s.diameter = std::isfinite(e.mon_diametre()) && e.mon_diametre() > 0 ? e.mon_diametre() : 1.0;
    s.cluster = clusters.for_state(i, s.name, &s.label);
    ++scene.counts.states;
    if (s.final) ++scene.counts.final_states;
    if (s.is_run) ++scene.counts.run_states;
  }
  clusters.nest();
  for (draw_cluster& c : scene.clusters) {
    int depth = 0;
    for (int p = c.parent; p != -1; p = scene.clusters[static_cast<std::size_t>(p)].parent) ++depth;
    c.depth = depth;
  }

  const int m = doc.nbr_transitions();
  scene.transitions.resize(static_cast<std::size_t>(m));
  for (int j = 0; j < m; ++j) {
    const zem_tpen_transition& t = doc.transitions()[static_cast<std::size_t>(j)];
    draw_transition& d = scene.transitions[static_cast<std::size_t>(j)];
    d.index = j;
    d.source = t.mon_ident_etat_amont();
    d.target = t.mon_ident_etat_aval();
    d.kind = t.mon_type_trans();
    d.priority = t.ma_priorite();
    d.condition = t.receptivite_ref();
    d.actions = action_texts(doc, t.actions_ref());
    const bool source_state = d.source >= 0 && d.source < n;
    d.target_missing = !(d.target >= 0 && d.target < n);
    d.source_missing = !source_state && d.source != -1;
    // An initial transition into nothing is dangling at its target.
    d.initial = d.source == -1;
    const liste_reels& p = t.mes_points();
    d.points.reserve(p.size() / 2);
    for (std::size_t k = 0; k + 1 < p.size(); k += 2) d.points.push_back({drawable(p[k]), drawable(p[k + 1])});
    d.file_label = {drawable(t.posx_receptivite()), drawable(t.posy_receptivite())};
    ++scene.counts.transitions;
    ++scene.counts.by_kind[d.kind];
    if (d.initial) ++scene.counts.initial;
    if (d.dangling()) ++scene.counts.dangling;
  }
  return scene;
}
