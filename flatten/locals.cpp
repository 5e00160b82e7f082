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

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool reserved_word(std::string_view w) {
  return w == "and" || w == "or" || w == "not" || w == "true" || w == "false";
}

// "emit", spaces, a name, and nothing else but spaces: the name, or empty.
std::string_view emitted_name(std::string_view t) {
  if (t.size() <= 4 || t.substr(0, 4) != "emit" || t[4] != ' ') return {};
  std::size_t i = 4;
  while (i < t.size() && t[i] == ' ') ++i;
  std::size_t j = i;
  while (j < t.size() && t[j] != ' ') ++j;
  std::size_t k = j;
  while (k < t.size() && t[k] == ' ') ++k;
  if (k != t.size() || j == i) return {};
  const std::string_view name = t.substr(i, j - i);
  for (char c : name)
    if (!name_char(c)) return {};
  return reserved_word(name) ? std::string_view() : name;
}

constexpr char kMarker = '\x01';

}  // namespace

std::string zem_local_marker(const std::string& instance) { return kMarker + instance; }

std::string_view zem_local_marked(std::string_view text) {
  if (text.empty() || text.front() != kMarker) return {};
  return text.substr(1);
}

std::string_view zem_local_emitted(std::string_view text) { return emitted_name(text); }

// ---------------------------------------------------------------------------
// Instance names

void context::rename_locals(zem_tpen_fichier& d, int o, std::uint32_t number) {
  if (options_.mode != zem_flatten_mode::complete) return;
  origin& og = origins_[static_cast<std::size_t>(o)];
  if (og.parent >= 0) og.scope = origins_[static_cast<std::size_t>(og.parent)].scope;
  for (const zem_declaration_variables& v : d.table_locals()) {
    const std::string instance = v.nom() + "__l" + std::to_string(number);
    if (std::find(og.own.begin(), og.own.end(), instance) != og.own.end()) continue;
    og.scope.emplace_back(v.nom(), instance);
    og.own.push_back(instance);
    root_->instances_.push_back(instance);
  }
  if (og.scope.empty()) return;
  auto instance_of = [&](std::string_view name) -> const std::string* {
    for (auto it = og.scope.rbegin(); it != og.scope.rend(); ++it)
      if (it->first == name) return &it->second;
    return nullptr;
  };
  for (int a = 0; a < d.nbr_actions(); ++a) {
    const std::string_view name = emitted_name(d.table_actions()[static_cast<std::size_t>(a)]);
    if (name.empty()) continue;
    if (const std::string* i = instance_of(name)) d.modif_action(a, "emit " + *i);
  }
  for (zem_tpen_transition& t : d.transitions_mut()) {
    const std::string& text = t.receptivite_ref();
    std::string r;
    bool change = false;
    std::size_t k = 0;
    while (k < text.size()) {
      if (!name_char(text[k])) {
        r += text[k++];
        continue;
      }
      std::size_t past = k;
      while (past < text.size() && name_char(text[past])) ++past;
      const std::string_view word = std::string_view(text).substr(k, past - k);
      const std::string* i = reserved_word(word) ? nullptr : instance_of(word);
      if (i != nullptr) {
        r += *i;
        change = true;
      } else {
        r += word;
      }
      k = past;
    }
    if (change) t.modif_receptivite(std::move(r));
  }
}

void context::add_entry_actions(liste_ident& list, const liste_ident& plus,
                                const std::vector<std::string>& fresh) {
  if (!has_locals()) {
    list.insert(list.end(), plus.begin(), plus.end());
    return;
  }
  auto text = [&](int a) -> std::string_view {
    return a >= 0 && a < doc.nbr_actions() ? std::string_view(doc.table_actions()[static_cast<std::size_t>(a)])
                                           : std::string_view();
  };
  std::unordered_set<std::string> fresh_set(fresh.begin(), fresh.end());
  for (int a : list) {
    const std::string_view m = zem_local_marked(text(a));
    if (!m.empty()) fresh_set.emplace(m);
  }
  std::unordered_map<std::string, int> markers;
  auto marker = [&](const std::string& instance) {
    auto [it, is_new] = markers.try_emplace(instance, -1);
    if (is_new) {
      const std::string t = zem_local_marker(instance);
      for (int a = 0; a < doc.nbr_actions() && it->second == -1; ++a)
        if (doc.table_actions()[static_cast<std::size_t>(a)] == t) it->second = a;
      if (it->second == -1) {
        doc.add_fin_action(t);
        it->second = doc.nbr_actions() - 1;
      }
    }
    return it->second;
  };
  for (const std::string& l : fresh) {
    bool already = false;
    for (int a : list) already = already || zem_local_marked(text(a)) == l;
    if (!already) list.push_back(marker(l));
  }
  for (int a : plus) {
    const std::string_view e = zem_local_emitted(text(a));
    if (!e.empty() && fresh_set.count(std::string(e)) != 0)
      list.push_back(marker(std::string(e)));
    else
      list.push_back(a);
  }
}

// ---------------------------------------------------------------------------
// Resolution

namespace {

// A state of the result as a person reads a configuration: the run states
// above it, then its name; the regions of a product between brackets.
std::string region_text(const zem_provenance& p, const zem_region_origin& r, int base);

std::string names_below(const zem_provenance& p, int expansion, int base) {
  std::string r;
  const std::vector<int> chain_all = p.chain(expansion);
  const std::vector<int> above_chain = p.chain(base);
  for (std::size_t k = above_chain.size(); k < chain_all.size(); ++k)
    r += p.expansions[static_cast<std::size_t>(chain_all[k])].run_state_name + " > ";
  return r;
}

std::string regions_text(const zem_provenance& p, const std::vector<zem_region_origin>& regions,
                         int base) {
  std::string r = "[";
  for (std::size_t k = 0; k < regions.size(); ++k)
    r += (k ? " | " : "") + region_text(p, regions[k], base);
  return r + "]";
}

std::string region_text(const zem_provenance& p, const zem_region_origin& r, int base) {
  std::string t;
  if (r.from == r.region) {
    t = r.name;  // a plain region
  } else {
    t = names_below(p, r.from.expansion, base);
    t += r.regions.empty() ? r.name : regions_text(p, r.regions, r.from.expansion);
  }
  if (r.done) t += " (done)";
  return t;
}

std::string configuration_text(const zem_provenance& p, int s) {
  if (s < 0 || s >= static_cast<int>(p.states.size())) return {};
  const zem_state_origin& o = p.states[static_cast<std::size_t>(s)];
  std::string t = names_below(p, o.from.expansion, 0);
  return t + (o.regions.empty() ? o.name : regions_text(p, o.regions, o.from.expansion));
}

std::string name_list(const std::vector<std::string>& names) {
  std::string r;
  for (std::size_t i = 0; i < names.size(); ++i)
    r += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return r;
}

// The name a person wrote: the instance name without its suffix.
std::string local_name(const std::string& instance) {
  const std::size_t k = instance.rfind("__l");
  return k == std::string::npos ? instance : instance.substr(0, k);
}

}  // namespace

bool context::resolve_locals(zem_diagnostic& error) {
  if (!has_locals()) return true;
  doc.normalise_actions();
  const std::vector<std::string>& instances = root_->instances_;
  zem_condition_sets sets;
  std::unordered_map<std::string, int> var_of;  // instance -> variable
  std::vector<char> is_local;                   // by variable
  for (const std::string& i : instances) {
    const int v = sets.signal(i);
    var_of.emplace(i, v);
    if (is_local.size() <= static_cast<std::size_t>(v)) is_local.resize(v + 1, 0);
    is_local[static_cast<std::size_t>(v)] = 1;
  }
  // What each action is: 0 an ordinary one, 1 + v an emission of local v,
  // -(1 + v) a marker of v.
  const int action_count = doc.nbr_actions();
  std::vector<int> action_kind(static_cast<std::size_t>(action_count), 0);
  for (int a = 0; a < action_count; ++a) {
    const std::string& text = doc.table_actions()[static_cast<std::size_t>(a)];
    const std::string_view m = zem_local_marked(text);
    if (!m.empty()) {
      auto it = var_of.find(std::string(m));
      action_kind[static_cast<std::size_t>(a)] =
          it == var_of.end() ? -(1 << 30) : -(1 + it->second);
      continue;
    }
    const std::string_view e = emitted_name(text);
    if (e.empty()) continue;
    auto it = var_of.find(std::string(e));
    if (it != var_of.end()) action_kind[static_cast<std::size_t>(a)] = 1 + it->second;
  }
  auto kind_of_action = [&](int a) {
    return a >= 0 && a < action_count ? action_kind[static_cast<std::size_t>(a)] : 0;
  };

  const int ns = doc.nbr_etats();
  const int nt = doc.nbr_transitions();
  struct decision {
    std::vector<int> emitted;                   // variables of the locals it emits, sorted
    zem_condition_sets::set coherent, without;  // decided on its emissions; on none
  };
  std::vector<decision> d(static_cast<std::size_t>(nt));
  std::vector<std::vector<int>> outgoing(static_cast<std::size_t>(ns));
  int initial_state = -1;
  for (int t = 0; t < nt; ++t) {
    const zem_tpen_transition& tr = doc.transitions()[t];
    const int s = tr.mon_ident_etat_amont();
    const int c = tr.mon_ident_etat_aval();
    if (s == -1) {
      if (initial_state == -1 && c >= 0 && c < ns) initial_state = c;
      continue;
    }
    if (s < 0 || s >= ns) continue;
    outgoing[static_cast<std::size_t>(s)].push_back(t);
    decision& x = d[static_cast<std::size_t>(t)];
    std::unordered_set<int> fresh;
    for (int a : tr.actions_ref()) {
      const int g = kind_of_action(a);
      if (g < 0) fresh.insert(-g - 1);
      if (g > 0) x.emitted.push_back(g - 1);
    }
    if (c >= 0 && c < ns)
      for (int a : doc.etats()[c].actions_ref()) {
        const int g = kind_of_action(a);
        if (g > 0 && fresh.count(g - 1) == 0) x.emitted.push_back(g - 1);
      }
    std::sort(x.emitted.begin(), x.emitted.end());
    x.emitted.erase(std::unique(x.emitted.begin(), x.emitted.end()), x.emitted.end());
    const zem_condition_sets::set cond = sets.of(tr.receptivite_ref());
    std::vector<signed char> values(is_local.size(), -1);
    for (std::size_t v = 0; v < is_local.size(); ++v)
      if (is_local[v]) values[v] = 0;
    x.without = sets.restrict(cond, values);
    for (int v : x.emitted) values[static_cast<std::size_t>(v)] = 1;
    x.coherent = sets.restrict(cond, values);
  }

  // The instants of state s that are causality errors, and the locals it reads.
  auto errors_of = [&](int s, std::vector<int>& read_vars, zem_condition_sets::set& nothing) {
    read_vars.clear();
    for (int t : outgoing[static_cast<std::size_t>(s)])
      for (int v : sets.support(sets.of(doc.transitions()[t].receptivite_ref())))
        if (static_cast<std::size_t>(v) < is_local.size() && is_local[static_cast<std::size_t>(v)])
          read_vars.push_back(v);
    std::sort(read_vars.begin(), read_vars.end());
    read_vars.erase(std::unique(read_vars.begin(), read_vars.end()), read_vars.end());
    nothing = zem_condition_sets::none;
    if (read_vars.empty()) return zem_condition_sets::none;
    std::vector<std::pair<std::vector<int>, zem_condition_sets::set>> by_set;
    zem_condition_sets::set rest = zem_condition_sets::all;  // staying is coherent
    for (int t : outgoing[static_cast<std::size_t>(s)]) {
      const decision& x = d[static_cast<std::size_t>(t)];
      rest = sets.conj(rest, sets.neg(x.without));
      if (x.coherent == zem_condition_sets::none) continue;
      std::vector<int> key;
      for (int v : x.emitted)
        if (std::binary_search(read_vars.begin(), read_vars.end(), v)) key.push_back(v);
      bool seen_one = false;
      for (auto& [e, joined] : by_set)
        if (e == key) joined = sets.disj(joined, x.coherent), seen_one = true;
      if (!seen_one) by_set.emplace_back(key, x.coherent);
    }
    if (rest != zem_condition_sets::none) {
      bool seen_one = false;
      for (auto& [e, joined] : by_set)
        if (e.empty()) joined = sets.disj(joined, rest), seen_one = true;
      if (!seen_one) by_set.emplace_back(std::vector<int>{}, rest);
    }
    zem_condition_sets::set covered = zem_condition_sets::none, twice = zem_condition_sets::none;
    for (std::size_t i = 0; i < by_set.size(); ++i) {
      covered = sets.disj(covered, by_set[i].second);
      for (std::size_t j = i + 1; j < by_set.size(); ++j)
        twice = sets.disj(twice, sets.conj(by_set[i].second, by_set[j].second));
    }
    nothing = sets.neg(covered);
    return sets.disj(nothing, twice);
  };

  // The reachable states, nearest first; the first with an error is reported.
  std::vector<char> reached(static_cast<std::size_t>(ns), 0);
  std::deque<int> file;
  if (initial_state >= 0) {
    reached[static_cast<std::size_t>(initial_state)] = 1;
    file.push_back(initial_state);
  }
  std::vector<int> read_vars;
  while (!file.empty()) {
    const int s = file.front();
    file.pop_front();
    zem_condition_sets::set nothing = zem_condition_sets::none;
    const zem_condition_sets::set e = errors_of(s, read_vars, nothing);
    if (e != zem_condition_sets::none) {
      // An instant that shows it: the signals set present on one path.
      std::vector<signed char> instant(is_local.size(), 0);
      std::vector<std::string> present_names;
      for (const auto& [v, on] : sets.witness(e)) {
        if (instant.size() <= static_cast<std::size_t>(v)) instant.resize(v + 1, 0);
        instant[static_cast<std::size_t>(v)] = on ? 1 : 0;
        if (on) present_names.push_back(sets.name(v));
      }
      std::sort(present_names.begin(), present_names.end());
      const bool no_reaction = sets.holds(nothing, instant);
      std::vector<std::string> names;
      for (int v : read_vars) names.push_back(local_name(sets.name(v)));
      // Why: for each valuation of the locals read, what the reaction emits of them.
      std::string reason;
      const std::size_t n = read_vars.size();
      if (n > 8) {
        reason = std::to_string(n) + " local signals read: too many to list every valuation";
      } else {
        for (std::size_t mask = (std::size_t{1} << n); mask-- > 0;) {
          std::vector<std::string> on, off;
          std::vector<signed char> val = instant;
          for (std::size_t i = 0; i < n; ++i) {
            const bool present = (mask >> (n - 1 - i)) & 1;
            (present ? on : off).push_back(names[i]);
            const std::size_t v = static_cast<std::size_t>(read_vars[i]);
            if (val.size() <= v) val.resize(v + 1, 0);
            val[v] = present ? 1 : 0;
          }
          std::vector<std::vector<std::string>> emissions;
          bool moved = false;
          for (int t : outgoing[static_cast<std::size_t>(s)]) {
            if (!sets.holds(sets.of(doc.transitions()[t].receptivite_ref()), val)) continue;
            moved = true;
            std::vector<std::string> em;
            for (std::size_t i = 0; i < n; ++i)
              if (std::binary_search(d[static_cast<std::size_t>(t)].emitted.begin(),
                                     d[static_cast<std::size_t>(t)].emitted.end(), read_vars[i]))
                em.push_back(names[i]);
            if (std::find(emissions.begin(), emissions.end(), em) == emissions.end())
              emissions.push_back(em);
          }
          if (!moved) emissions.emplace_back();  // it stays
          std::string clause = "with ";
          if (!on.empty()) clause += name_list(on) + " present";
          if (!on.empty() && !off.empty()) clause += " and ";
          if (!off.empty()) clause += name_list(off) + " absent";
          if (n == 1 && emissions.size() == 1) {
            const bool emits = !emissions[0].empty();
            clause += reason.empty() ? std::string(" the reaction ") +
                                           (emits ? "emits " : "does not emit ") + names[0]
                                     : std::string(" it ") + (emits ? "does" : "does not");
          } else {
            clause += " the reaction ";
            for (std::size_t k = 0; k < emissions.size(); ++k)
              clause +=
                  (k ? ", or " : "") + (emissions[k].empty() ? std::string("emits none of them")
                                                             : "emits " + name_list(emissions[k]));
          }
          reason += (reason.empty() ? "" : "; ") + clause;
        }
      }
      const std::string where =
          provenance_ != nullptr ? configuration_text(*provenance_, s) : doc.etats()[s].un_nom();
      const std::string message =
          "ERROR: causality error in " + where + " at instant {" + name_list(present_names) +
          "}: " + (no_reaction ? "no reaction" : "the reaction is not determined by its signals") +
          " (local signals read: " + name_list(names) + "): " + reason;
      error = {zem_severity::error, zem_diagnostic_code::causality, message, {}, 0, 0, where};
      return false;
    }
    for (int t : outgoing[static_cast<std::size_t>(s)]) {
      if (d[static_cast<std::size_t>(t)].coherent == zem_condition_sets::none) continue;
      const int c = doc.transitions()[t].mon_ident_etat_aval();
      if (c < 0 || c >= ns || reached[static_cast<std::size_t>(c)]) continue;
      reached[static_cast<std::size_t>(c)] = 1;
      file.push_back(c);
    }
  }

  // The result: conditions decided, transitions that can never be taken
  // gone, emissions of locals and markers out of the actions.
  std::vector<char> removed_list(static_cast<std::size_t>(nt), 0);
  for (int t = 0; t < nt; ++t) {
    zem_tpen_transition& tr = doc.transitions_mut()[t];
    if (tr.mon_ident_etat_amont() == -1) continue;
    const decision& x = d[static_cast<std::size_t>(t)];
    int constant_value = -1;
    std::string text = zem_condition_substitute(
        tr.receptivite_ref(),
        [&](std::string_view name) {
          auto it = var_of.find(std::string(name));
          if (it == var_of.end()) return -1;
          return std::binary_search(x.emitted.begin(), x.emitted.end(), it->second) ? 1 : 0;
        },
        constant_value);
    if (constant_value == 0 || x.coherent == zem_condition_sets::none) {
      removed_list[static_cast<std::size_t>(t)] = 1;
      continue;
    }
    tr.modif_receptivite(std::move(text));
  }
  // States that only transitions never coherent reached go with them (those
  // that nothing reached before stay, as the flattening keeps them).
  std::vector<char> before(static_cast<std::size_t>(ns), 0);
  if (initial_state >= 0) {
    before[static_cast<std::size_t>(initial_state)] = 1;
    file.push_back(initial_state);
  }
  while (!file.empty()) {
    const int s = file.front();
    file.pop_front();
    for (int t : outgoing[static_cast<std::size_t>(s)]) {
      const int c = doc.transitions()[t].mon_ident_etat_aval();
      if (c < 0 || c >= ns || before[static_cast<std::size_t>(c)]) continue;
      before[static_cast<std::size_t>(c)] = 1;
      file.push_back(c);
    }
  }
  std::vector<char> states(static_cast<std::size_t>(ns), 0);
  for (int s = 0; s < ns; ++s) {
    const std::size_t k = static_cast<std::size_t>(s);
    states[k] = before[k] && !reached[k];
  }
  for (int t = 0; t < nt; ++t) {
    const zem_tpen_transition& tr = doc.transitions()[t];
    const int s = tr.mon_ident_etat_amont();
    const int c = tr.mon_ident_etat_aval();
    if ((s >= 0 && s < ns && states[static_cast<std::size_t>(s)]) ||
        (c >= 0 && c < ns && states[static_cast<std::size_t>(c)]))
      removed_list[static_cast<std::size_t>(t)] = 1;
  }
  doc.sup_etats_transitions(states, removed_list);
  if (provenance_ != nullptr) {
    close_gaps(provenance_->transitions, removed_list);
    close_gaps(provenance_->states, states);
  }
  std::vector<char> actions(static_cast<std::size_t>(action_count), 0);
  for (int a = 0; a < action_count; ++a)
    actions[static_cast<std::size_t>(a)] = action_kind[static_cast<std::size_t>(a)] != 0;
  doc.sup_actions(actions);
  doc.vide_locals();
  trace << "signaux locaux: " << instances.size() << " instances resolues, "
        << std::count(removed_list.begin(), removed_list.end(), 1) << " transitions et "
        << std::count(states.begin(), states.end(), 1) << " etats retires" << '\n';
  return true;
}

}  // namespace zem_flattening
