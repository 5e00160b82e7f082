/*
 * Expands the run states of a document in place, for both flattenings. A context walks the state
 * table; for each run state it resolves the run file through the root context, checks the chain of
 * origins for a cycle, loads the file (or copies an earlier load), merges declarations, and
 * appends renamed copies of the sub-automaton's states and transitions. It then hands the state to
 * the strategy around re-wiring the entering transitions to the copied initial state. A lazily
 * built index by source and target serves the lookups. When provenance is recorded, its state and
 * transition tables run parallel to the document's: they grow with each copy and are compacted by
 * close_gaps after removal.
 */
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

// The top automaton is origin 0, with parent -1 to end the walks up the origin chain, and prefix 0
// because its states keep their names. Its locals are renamed as instance 0.
context::context(zem_tpen_fichier& d, zem_writer& t, zem_diagnostic_sink& s,
                 const zem_flatten_options& options, const std::string& file,
                 zem_provenance* provenance)
    : doc(d), trace(t), sink(s), options_(options), root_(this), provenance_(provenance) {
  origins_.push_back(
      {zem_file_identity(zem_parse_path(file, options.directory)), -1, file, {}, 0, {}, {}});
  state_origin_.assign(doc.nbr_etats(), 0);
  for (const zem_declaration_variables& input : doc.table_inputs())
    input_names_.insert(input.nom());
  rename_locals(doc, 0, 0);
  // Provenance starts over with expansion record 0 for the top file. Each state and transition
  // refers to (0, its index), so the provenance tables line up with the document's tables.
  if (provenance_ != nullptr) {
    zem_provenance& p = *provenance_;
    p = zem_provenance{};
    p.top_file = file;
    zem_expansion_record top;
    top.file = file;
    top.module = doc.mon_nom_module();
    p.expansions.push_back(std::move(top));
    p.states.reserve(static_cast<std::size_t>(doc.nbr_etats()));
    for (int s = 0; s < doc.nbr_etats(); ++s)
      p.states.push_back({{0, s}, doc.etats()[s].un_nom(), {}});
    p.transitions.reserve(static_cast<std::size_t>(doc.nbr_transitions()));
    for (int k = 0; k < doc.nbr_transitions(); ++k)
      p.transitions.push_back({zem_transition_how::file, {0, k}, {}, {}, {}, {}});
    // Region contexts share this list through root_, so expansion records from every level land in
    // one table.
    expansions_ = &p.expansions;
  }
}

// A region context copies the parent's origins, so the recursion rule still sees every file above
// it.
context::context(zem_tpen_fichier& d, context& parent, const std::string& file, int expansion,
                 int origin, const std::string& region, zem_provenance* provenance)
    : doc(d),
      trace(parent.trace),
      sink(parent.sink),
      options_(parent.options_),
      root_(parent.root_),
      provenance_(parent.provenance_ != nullptr ? provenance : nullptr) {
  top_expansion_ = expansion;
  origins_ = parent.origins_;
  const int o = static_cast<int>(origins_.size());
  // The prefix length is the module name, "_ins" (4), the number's digits, and "_" (1). For
  // example, module "m" with expansion 12 gives 1+4+2+1 = 8, the length of "m_ins12_";
  // original_name strips this many characters.
  origins_.push_back({root_->info_of(file).canonical, origin, file, region,
                       doc.mon_nom_module().size() + 4 +
                           unslong2S(static_cast<unsigned long>(expansion)).size() + 1, {}, {}});
  state_origin_.assign(doc.nbr_etats(), o);
  for (const zem_declaration_variables& input : doc.table_inputs())
    input_names_.insert(input.nom());
  top_origin_ = o;
  rename_locals(doc, o, static_cast<std::uint32_t>(expansion));
  if (provenance_ != nullptr) {
    zem_provenance& p = *provenance_;
    p = zem_provenance{};
    p.complete = true;
    for (int s = 0; s < doc.nbr_etats(); ++s)
      p.states.push_back({{expansion, s}, doc.etats()[s].un_nom(), {}});
    for (int k = 0; k < doc.nbr_transitions(); ++k)
      p.transitions.push_back({zem_transition_how::file, {expansion, k}, {}, {}, {}, {}});
    expansions_ = root_->expansions_;
  }
  // Its states are named as those of any copy: <module>_ins<N>_<name>.
  const std::string prefix =
      doc.mon_nom_module() + "_ins" + unslong2S(static_cast<unsigned long>(expansion)) + "_";
  // Renaming comes after rename_locals and the provenance records, which therefore see the names
  // as written in the file.
  for (zem_tpen_etat& state : doc.etats_mut()) state.replace_nom(prefix + state.un_nom());
}

// The order matters: the top product first, then expansion, then terminations. Terminations are
// computed on the unreduced tables, and removal_phase renumbers them with the transitions.
std::vector<char> context::flatten(strategy& s) {
  product_at_top();
  visit_loop(s);
  std::vector<char> terminations = s.terminations(*this);
  removal_phase(&terminations);
  return terminations;
}

// The diagnostic goes to the sink before the throw, so it is reported even where only the halt
// status is examined.
void context::stop(zem_flatten_status status, zem_diagnostic_code code, const std::string& message,
                   std::string detail) {
  zem_diagnostic d{zem_severity::error, code, message, {}, 0, 0, std::move(detail)};
  sink.report(d);
  throw halt{status, std::move(d)};
}

// ---------------------------------------------------------------------------
// Transition index

// Built when first needed: a document without run states never needs it.
void context::prepare_index() {
  // The index is sized to the current state count. States appended later get slots from the resize
  // in copy_states_and_transitions.
  if (index_ready_) return;
  index_ready_ = true;
  by_source_.resize(doc.nbr_etats());
  by_target_.resize(doc.nbr_etats());
  for (int t = 0; t < doc.nbr_transitions(); ++t) index_transition(t);
}

// An identifier of -1 (the source of an initial transition) goes in neither list. An identifier
// past the state table goes to the orphan list, which every lookup scans in full.
void context::index_transition(int t) {
  const zem_tpen_transition& tr = doc.transitions()[t];
  int s = tr.mon_ident_etat_amont();
  if (s >= 0 && s < static_cast<int>(by_source_.size()))
    by_source_[s].push_back(t);
  else if (s >= 0)
    orphans_by_source_.push_back(t);
  int c = tr.mon_ident_etat_aval();
  if (c >= 0 && c < static_cast<int>(by_target_.size()))
    by_target_[c].push_back(t);
  else if (c >= 0)
    orphans_by_target_.push_back(t);
}

// Only adds the new entry. The old entry under the previous target stays, and filter drops it
// because the transition's field no longer matches.
void context::retarget(int t, int target) {
  doc.transitions_mut()[t].modif_ident_etat_aval(target);
  if (target >= 0 && target < static_cast<int>(by_target_.size()))
    by_target_[target].push_back(t);
  else if (target >= 0)
    orphans_by_target_.push_back(t);
}

// The provenance entry is pushed in the same order as the document's table, keeping index k
// aligned.
int context::add_transition(zem_tpen_transition&& t, zem_transition_origin origin) {
  doc.add_fin_transition(std::move(t));
  const int k = doc.nbr_transitions() - 1;
  index_transition(k);
  if (provenance_ != nullptr) provenance_->transitions.push_back(std::move(origin));
  return k;
}

namespace {
// The candidates of `list` and `orphans` whose field still names `state`.
template <typename Index, typename Field>
std::vector<int> filter(const Index& index, const std::vector<int>& orphans,
                        const liste_transitions& table, int state, int from, int to, Field field) {
  // Candidates are kept only if their id lies in [from, to) and their field still names `state`,
  // which weeds out stale entries. Sorting and unique remove the duplicates that re-targeting back
  // to the same state can leave.
  std::vector<int> r;
  auto take = [&](int t) {
    if (t >= from && t < to && field(table[t]) == state) r.push_back(t);
  };
  if (state >= 0 && state < static_cast<int>(index.size()))
    for (int t : index[state]) take(t);
  for (int t : orphans) take(t);
  std::sort(r.begin(), r.end());
  r.erase(std::unique(r.begin(), r.end()), r.end());
  return r;
}
}  // namespace

std::vector<int> context::outgoing(int state, int from, int to) {
  prepare_index();
  return filter(by_source_, orphans_by_source_, doc.transitions(), state, from, to,
                [](const zem_tpen_transition& t) { return t.mon_ident_etat_amont(); });
}

std::vector<int> context::incoming(int state, int from, int to) {
  prepare_index();
  return filter(by_target_, orphans_by_target_, doc.transitions(), state, from, to,
                [](const zem_tpen_transition& t) { return t.mon_ident_etat_aval(); });
}

std::string context::target_name(int t) const {
  // A missing or out-of-range target is written as nothing.
  return valid_state(t) ? doc.etats()[t].mon_nom() : std::string();
}

liste_ident context::transition_actions(int t) {
  doc.normalise_actions_transition(t);
  return doc.transitions()[t].mes_actions();
}

liste_ident context::state_actions(int s) {
  doc.normalise_actions_etat(s);
  return doc.etats()[s].mes_actions();
}

// ---------------------------------------------------------------------------
// Provenance

zem_element_ref context::state_ref(int s) const {
  // Out-of-range identifiers and contexts without provenance yield a default reference.
  if (provenance_ == nullptr || s < 0 || s >= static_cast<int>(provenance_->states.size()))
    return {};
  return provenance_->states[static_cast<std::size_t>(s)].from;
}

zem_element_ref context::transition_ref(int t) const {
  if (provenance_ == nullptr || t < 0 || t >= static_cast<int>(provenance_->transitions.size()))
    return {};
  // A transition the flattening made stands for the one it was made from.
  const zem_transition_origin& o = provenance_->transitions[static_cast<std::size_t>(t)];
  return o.how == zem_transition_how::file ? o.from : o.by;
}

// No check here: callers must have provenance and a t within its table.
const zem_transition_origin& context::transition_origin_of(int t) const {
  return provenance_->transitions[static_cast<std::size_t>(t)];
}

// Like replace_origin, this is a no-op when provenance is not recorded.
void context::note_change(int t, zem_change_kind kind, zem_element_ref by) {
  if (provenance_ == nullptr) return;
  provenance_->transitions[static_cast<std::size_t>(t)].changes.push_back({kind, by});
}

void context::replace_origin(int t, zem_transition_origin origin) {
  if (provenance_ == nullptr) return;
  provenance_->transitions[static_cast<std::size_t>(t)] = std::move(origin);
}

// ---------------------------------------------------------------------------
// Run files

context::run_file_info& context::info_of(const std::string& run_file) {
  // The files do not change during a run: each run file is resolved once.
  auto it = files_.find(run_file);
  // Results are keyed by the run file name as the runs table builds it. The canonical path is
  // resolved against options_.directory.
  if (it == files_.end()) {
    it = files_.emplace(run_file, run_file_info()).first;
    it->second.canonical = zem_file_identity(zem_parse_path(run_file, options_.directory));
  }
  return it->second;
}

std::unique_ptr<zem_tpen_fichier> context::load(const std::string& run_file, run_file_info& f) {
  // A load depends on nothing but the bytes of the file, which do not change
  // during a run. A file loaded again leaves the trace of its first load in
  // place rather than writing the same text over it, and from its third load
  // on it is copied from the second, when loading it said nothing but its
  // progress line: the copy says the same line and draws the same default
  // names.
  if (f.load) {
    if (options_.announce_loads)
      sink.progress("reading " + run_file, zem_diagnostic_code::reading);
    std::unique_ptr<zem_tpen_fichier> sub = f.load->copie();
    sub->renomme_par_defaut();
    return sub;
  }
  // Only the first load of a file with tracing on writes its trace.
  const bool load_trace = options_.trace_loads && !f.trace_written;
  f.trace_written = f.trace_written || load_trace;
  zem_parse_result r = parse(
      run_file, zem_parse_options{options_.announce_loads, load_trace, options_.directory}, sink);
  // The halt is thrown directly, not through stop, because the reader already reported the
  // diagnostic.
  if (r.status == zem_parse_status::read_failed) {
    // The reader has reported it: the run cannot go on.
    throw halt{zem_flatten_status::read_failed, r.stop};
  }
  // Only loads that produced a document without notices count. If the first load had a notice,
  // loads stays 0 and two clean loads are still needed before a copy is kept.
  if (r.document && r.notices == 0 && ++f.loads == 2) f.load = r.document->copie();
  // A null document means the file did not load; expand_state handles it.
  return std::move(r.document);
}

// ---------------------------------------------------------------------------
// Visit loop

void context::visit_loop(strategy& s) {
  // The bound is read again on every pass, so states appended by an expansion are visited too, and
  // their run states are expanded in turn.
  for (int i = 0; i < doc.nbr_etats(); ++i) {
    // The counts are taken before this state's expansion. They are the offsets the copy adds to
    // the sub-automaton's state, transition, action and run identifiers.
    const counts c{doc.nbr_etats(), doc.nbr_transitions(), doc.nbr_actions(),
                   doc.nbr_progs_externes(), doc.nbr_outputs()};
    if (doc.etats()[i].mon_ident_run() != -1) expand_state(i, s, c);
  }
}

// For example, "m_ins3_idle" with prefix 7 gives "idle". A name shorter than the prefix comes back
// whole.
std::string context::original_name(int s) const {
  const std::string name = doc.etats()[s].un_nom();
  const std::size_t prefix = origins_[state_origin_[s]].prefix;
  return prefix <= name.size() ? name.substr(prefix) : name;
}

// Walks from `origin` through the parents until -1.
bool context::is_cycle(int origin, const std::string& file) const {
  if (file.empty()) return false;  // a missing file cannot close a cycle
  for (int o = origin; o >= 0; o = origins_[o].parent)
    if (origins_[o].file == file) return true;
  return false;
}

void context::check_cycle(int origin, const std::string& original_state,
                          const std::string& canonical_file, const std::string& run_file,
                          const std::string& state_name) {
  if (!is_cycle(origin, canonical_file)) return;
  // Loading it again would append a new copy of the same run state at every
  // visit, without end.
  // Named as everywhere: from the file run again down to this state.
  std::vector<zem_run_link> chain;
  // The chain is built by inserting at the front, so it reads from the outermost file down. The
  // state name moves up to the run state that loaded each origin, and the walk stops at the origin
  // whose file is run again.
  std::string state = original_state;
  for (int o = origin; o >= 0; o = origins_[o].parent) {
    chain.insert(chain.begin(), {origins_[o].name, state});
    if (origins_[o].file == canonical_file) break;
    state = origins_[o].state;
  }
  stop(zem_flatten_status::cannot_expand, zem_diagnostic_code::recursive_run,
       "ERROR: recursive RUN of " + run_file + " in state " + state_name + " Stop process ...",
       zem_describe_run_chain(chain, run_file));
}

void context::expand_state(int i, strategy& s, const counts& c) {
  prepare_index();
  const int K = doc.etats()[i].mon_ident_run();
  // Each lookup once, in the order the trace line names them: an identifier
  // outside the runs table reports once per lookup.
  const std::string module = doc.nom_module_prog_externe(K, &sink);
  const std::string path = doc.chemin_prog_externe(K, &sink);
  const std::string file = doc.nom_fichier_prog_externe(K, &sink);
  // For example, path "lib" and file "motor" give "lib/motor.zem".
  const std::string run_file = path + "/" + file + ".zem";
  trace << "find RUN for state ident: " << K << ": " << doc.etats()[i].un_nom()
        << "  --> expanding " << module << "from " << run_file << " ..." << '\n';

  // The root's cache is used, so region contexts share what is known of files and loads.
  run_file_info& f = root_->info_of(run_file);
  const std::string canonical_file = f.canonical;
  check_cycle(state_origin_[i], original_name(i), canonical_file, run_file,
              doc.etats()[i].un_nom());

  // The run is cleared before loading. Whether the load fails or not, the state is never expanded
  // a second time.
  doc.etats_mut()[i].change_ident_run(-1);
  std::unique_ptr<zem_tpen_fichier> sub = root_->load(run_file, f);
  if (!sub) {
    const std::string row = "file " + run_file + " not found: skipping ...";
    trace << row << '\n';
    sink.warning(row);
    s.without_automaton(*this, i);
    return;
  }
  // The counter lives on the root and is pre-incremented, so numbers are unique across all
  // contexts and start at 1; 0 is the top.
  const std::uint32_t number = ++root_->counter_;

  const int origin = static_cast<int>(origins_.size());
  // The new origin's parent is the origin of the run state, which chains nested expansions.
  origins_.push_back(
      {canonical_file, state_origin_[i], run_file, original_name(i),
       sub->mon_nom_module().size() + 4 + unslong2S(number).size() + 1, {}, {}});
  if (provenance_ != nullptr) {
    zem_expansion_record e;
    e.id = static_cast<int>(number);
    e.parent = state_ref(i).expansion;
    e.run_state = state_ref(i);
    e.run_state_name = provenance_->states[static_cast<std::size_t>(i)].name;
    e.file = run_file;
    e.module = sub->mon_nom_module();
    e.number = number;
    expansions_->push_back(std::move(e));
  }
  // Locals are renamed before the product and the copy, so both see instance names.
  rename_locals(*sub, origin, number);

  // A parallel automaton is run as the product of its regions.
  if (options_.mode == zem_flatten_mode::complete && sub->is_parallel())
    product(*sub, run_file, static_cast<int>(number), origin);

  // Declarations are merged before the copy. The copy shifts action and run identifiers by c.A0
  // and c.P0, the table sizes before the merge, which is where the sub-automaton's entries were
  // appended.
  merge_declarations(*sub);
  copy_counts cp = copy_states_and_transitions(i, K, *sub, origin, c, number);
  cp.locals = origins_[static_cast<std::size_t>(origin)].own;
  sub.reset();  // nothing reads the sub-automaton any more
  // The strategy's enter sees the copy before the re-wiring and leave sees it after. Duplicate
  // actions are folded last, after every step that used their identifiers.
  s.enter(*this, i, c, cp);
  rewire_entries(i, K, c, cp);
  s.leave(*this, i, c, cp);
  complete_declarations(c);
}

// ---------------------------------------------------------------------------
// Declarations

void context::merge_declarations(const zem_tpen_fichier& sub) {
  for (const zem_declaration_variables& input : sub.table_inputs())
    if (input_names_.insert(input.nom()).second) doc.add_fin_input(input);
  for (const zem_declaration_variables& local : sub.table_locals()) doc.add_fin_local(local);
  for (const zem_declaration_variables& output : sub.table_outputs()) doc.add_fin_output(output);
  for (const zem_declaration_progs& run : sub.table_progs_externes())
    doc.add_fin_progs_externes(run);
  for (const std::string& action : sub.table_actions()) doc.add_fin_action(action);
}

void context::complete_declarations(const counts& c) {
  // Actions: an appended action whose text an earlier action already has is
  // folded into the first such earlier action. The folds are made in the
  // order of the earlier action, then of the appended one.
  {
    const liste_textes& actions = doc.table_actions();
    std::unordered_map<std::string, int> first_index;
    // emplace keeps the first index of each text among the earlier actions.
    for (int s = 0; s < c.A0; ++s) first_index.emplace(actions[s], s);
    std::vector<std::pair<int, int>> folds;  // (earlier action, appended action)
    for (int k = c.A0; k < doc.nbr_actions(); ++k) {
      auto it = first_index.find(actions[k]);
      if (it != first_index.end()) folds.emplace_back(it->second, k);
    }
    std::sort(folds.begin(), folds.end());
    std::vector<int> removed_list;  // appended actions already folded, by first index
    // The shift counts the appended actions already removed below k. For example, with A0 = 2 and
    // actions [x, y, x, y], the folds are (0,2) then (1,3). After 2 goes, 3 is now at 2.
    for (const auto& [s, k] : folds) {
      int shift = 0;
      for (int r : removed_list)
        if (r < k) ++shift;
      const int current = k - shift;
      doc.replace_action(current, s);
      doc.sup_action(current);
      removed_list.push_back(k);
    }
  }
  // Outputs are referred to by name only: appended duplicates just go.
  {
    std::unordered_set<std::string> names;
    for (int s = 0; s < c.O0; ++s) names.insert(doc.table_outputs()[s].nom());
    // The index advances only when an output is kept, since sup_output moves the later ones down.
    // Only earlier outputs are compared, so repeats among the appended outputs all stay.
    for (int k = c.O0; k < doc.nbr_outputs();) {
      if (names.count(doc.table_outputs()[k].nom()) != 0)
        doc.sup_output(k);
      else
        ++k;
    }
  }
}

// ---------------------------------------------------------------------------
// Copy and re-wiring

copy_counts context::copy_states_and_transitions(int i, int K, zem_tpen_fichier& sub, int origin,
                                                 const counts& c, std::uint32_t number) {
  copy_counts cp;
  const std::string prefix = sub.mon_nom_module() + "_ins" + unslong2S(number) + "_";
  const int expansion = static_cast<int>(number);

  int k = 0;
  // A non-empty product_states_ means product() ran on this sub-automaton. Its provenance entries
  // are taken in state order.
  const bool product = !product_states_.empty();
  for (zem_tpen_etat& state : sub.etats_mut()) {
    if (provenance_ != nullptr) {
      if (product)
        provenance_->states.push_back(std::move(product_states_[static_cast<std::size_t>(k++)]));
      else
        provenance_->states.push_back({{expansion, k++}, state.un_nom(), {}});
    }
    state.translate_ident_actions(c.A0);
    state.translate_ident_run(c.P0);
    state.replace_nom(prefix + state.un_nom());
    state.clear_pre_post_transitions();
    doc.add_fin_etat(std::move(state));
    state_origin_.push_back(origin);
  }
  cp.S1 = doc.nbr_etats();
  // Indexing the new states here files the copied transitions under them instead of as orphans.
  by_source_.resize(cp.S1);
  by_target_.resize(cp.S1);

  bool initial_seen = false;
  const int sub_state_count = sub.nbr_etats();
  int index = -1;
  for (zem_tpen_transition& tr : sub.transitions_mut()) {
    ++index;
    tr.translate_ident_actions(c.A0);
    // The initial transition (source -1) is not copied; it only records the initial sub-state. A
    // second one stops the run.
    if (tr.mon_ident_etat_amont() == -1) {
      if (initial_seen) {
        stop(zem_flatten_status::cannot_expand, zem_diagnostic_code::expansion,
             "ERROR: Several initial states in " + doc.nom_module_prog_externe(K, &sink) +
                 " Stop process ...");
      }
      initial_seen = true;
      const int target = tr.mon_ident_etat_aval();
      // A target outside the sub-automaton designates no state.
      if (target >= 0 && target < sub_state_count) {
        // For example, with S0 = 10 and target 2, the initial sub-state is 12.
        cp.initial = c.S0 + target;
        cp.initial_actions = tr.mes_actions();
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
    // Product origins are indexed by the sub-automaton's transition index, counting the initial
    // transition.
    if (static_cast<std::size_t>(index) < product_transitions_.size())
      o = std::move(product_transitions_[static_cast<std::size_t>(index)]);
    add_transition(std::move(tr), std::move(o));
  }
  // Both lists are cleared so the next expansion records its own provenance.
  product_states_.clear();
  product_transitions_.clear();
  cp.T1 = doc.nbr_transitions();
  (void)i;
  return cp;
}

void context::rewire_entries(int i, int K, const counts& c, const copy_counts& cp) {
  // Only transitions below T0 are taken: those that existed before this copy, not the copied ones.
  const std::vector<int> entering = incoming(i, 0, c.T0);
  if (entering.empty()) return;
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
  const zem_element_ref par = state_ref(i);
  for (int V : entering) {
    const zem_tpen_transition& tr = doc.transitions()[V];
    const int source = tr.mon_ident_etat_amont();
    trace << "recablage transition: " << V << ":" << source << " --> " << tr.mon_ident_etat_aval()
          << "       avant --> etat: " << i << ": " << doc.etats()[i] << '\n';
    trace << "       avant --> etat: " << init << ": " << doc.etats()[init] << '\n';
    // The index gains the entry under init, and the state lists move V from i to init.
    retarget(V, init);
    note_change(V, zem_change_kind::entry, par);
    doc.etats_mut()[i].sup_pre_transition(V);
    doc.etats_mut()[init].add_pre_transition(V);
    trace << " en: " << source << " --> " << init << '\n';
    trace << "       apres --> etat: " << i << ": " << doc.etats()[i] << '\n';
    trace << "       apres --> etat: " << init << ": " << doc.etats()[init] << '\n';
  }
}

// ---------------------------------------------------------------------------
// Removal

void context::removal_phase(std::vector<char>* terminations) {
  zem_removed removed;
  // What was removed is recorded only if terminations or provenance must follow the renumbering.
  const bool tracked_removal = provenance_ != nullptr || terminations != nullptr;
  remove_useless_states(doc, to_remove_, trace, tracked_removal ? &removed : nullptr);
  if (!tracked_removal) return;
  // The provenance follows the tables as the removal closed their gaps.
  if (terminations != nullptr) close_gaps(*terminations, removed.transitions);
  if (provenance_ == nullptr) return;
  close_gaps(provenance_->states, removed.states);
  close_gaps(provenance_->transitions, removed.transitions);
}

}  // namespace zem_flattening
