#include "reader/zem_hierarchy.h"

#include <filesystem>
#include <unordered_map>

#include "reader/parse.h"

namespace {

// The key under which a file is loaded once: its canonical path when it
// exists, the name as written otherwise.
std::string file_key(const std::string& name) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::canonical(name, ec);
  return ec ? name : p.string();
}

class hierarchy_loader {
 public:
  explicit hierarchy_loader(zem_hierarchy& h) : h_(h) {}

  int load(const std::string& file) {
    const std::string key = file_key(file);
    if (auto it = index_.find(key); it != index_.end()) return it->second;
    const int index = static_cast<int>(h_.automata.size());
    index_.emplace(key, index);
    zem_loaded_automaton a;
    a.file = file;
    a.doc = parse(file, zem_parse_options{.announce = false, .trace = false});
    h_.automata.push_back(std::move(a));
    if (h_.automata[index].doc) link_runs(index);
    return index;
  }

 private:
  void link_runs(int index) {
    on_path_.push_back(index);
    const int n = h_.automata[index].doc->nbr_etats();
    h_.automata[index].runs.assign(n, -1);
    for (int s = 0; s < n; ++s) {
      const zem_tpen_fichier& doc = *h_.automata[index].doc;
      const zem_tpen_etat& state = doc.etats()[s];
      const int k = state.mon_ident_run();
      if (k == -1) continue;
      const std::string where =
          "state " + state.mon_nom() + " of " + h_.automata[index].file;
      const std::string run_file = run_file_name(doc, k);
      if (run_file.empty()) {
        h_.warnings.push_back(where + " runs identifier " + std::to_string(k) +
                              ", which names no run: taken as a plain state");
        continue;
      }
      const int child = load(run_file);
      if (!h_.automata[child].doc) {
        h_.warnings.push_back(where + " runs " + run_file +
                              ", which does not load: taken as a plain state");
        continue;
      }
      if (is_on_path(child)) {
        h_.warnings.push_back(where + " runs " + run_file +
                              ", which contains it: taken as a plain state");
        continue;
      }
      h_.automata[index].runs[s] = child;
    }
    on_path_.pop_back();
  }

  // A run of an automaton that is being linked (one of the callers) would
  // make an endless hierarchy.
  bool is_on_path(int index) const {
    for (int i : on_path_)
      if (i == index) return true;
    return false;
  }

  zem_hierarchy& h_;
  std::unordered_map<std::string, int> index_;
  std::vector<int> on_path_;
};

}  // namespace

std::string run_file_name(const zem_tpen_fichier& doc, int run_ident) {
  if (run_ident < 0 || run_ident >= doc.nbr_progs_externes()) return std::string();
  const zem_declaration_progs& run = doc.table_progs_externes()[run_ident];
  return run.chemin() + "/" + run.nom_fichier() + ".zem";
}

zem_hierarchy load_hierarchy(const std::string& top_file) {
  zem_hierarchy h;
  hierarchy_loader(h).load(top_file);
  return h;
}
