#include "reader/zem_hierarchy.h"

#include <unordered_map>

#include "reader/parse.h"
#include "reader/run_files.h"

namespace {

class hierarchy_loader {
 public:
  hierarchy_loader(zem_hierarchy& h, zem_diagnostic_sink& sink, const std::string& directory)
      : h_(h), sink_(sink), directory_(directory) {}

  int load(const std::string& file) { return add(file, nullptr, false); }

  // The automaton of `file` given as `doc` instead of read from the file.
  int adopt(const std::string& file, std::unique_ptr<zem_tpen_fichier> doc) {
    return add(file, std::move(doc), true);
  }

 private:
  int add(const std::string& file, std::unique_ptr<zem_tpen_fichier> given, bool adopted) {
    // One load per file: its identity, or its name when it does not exist.
    std::string key = zem_file_identity(zem_parse_path(file, directory_));
    if (key.empty()) key = "\n" + file;
    if (auto it = index_.find(key); it != index_.end()) return it->second;
    const int index = static_cast<int>(h_.automata.size());
    index_.emplace(key, index);
    zem_loaded_automaton a;
    a.file = file;
    a.path = zem_parse_path(file, directory_);
    a.doc = adopted ? std::move(given)
                    : parse(file, zem_parse_options::quiet(directory_), sink_).document;
    h_.automata.push_back(std::move(a));
    if (h_.automata[index].doc) link_runs(index);
    return index;
  }

  void link_runs(int index) {
    const int n = h_.automata[index].doc->nbr_etats();
    h_.automata[index].runs.assign(n, -1);
    for (int s = 0; s < n; ++s) {
      const zem_tpen_fichier& doc = *h_.automata[index].doc;
      const zem_tpen_etat& state = doc.etats()[s];
      const int k = state.mon_ident_run();
      if (k == -1) continue;
      const std::string where = "state " + state.un_nom() + " of " + h_.automata[index].file;
      const std::string run_file = zem_run_file(doc, k);
      if (run_file.empty()) {
        h_.warnings.push_back(where + " runs identifier " + std::to_string(k) +
                              ", which names no run: taken as a plain state");
        continue;
      }
      path_.push_back({index, state.un_nom()});
      const int child = load(run_file);
      path_.pop_back();
      if (!h_.automata[child].doc) {
        h_.warnings.push_back(where + " runs " + run_file +
                              ", which does not load: taken as a plain state");
        continue;
      }
      if (on_path(child, index)) {
        zem_recursive_run r;
        r.automaton = index;
        r.state = s;
        std::vector<zem_run_link> chain;
        bool from = false;
        for (const auto& [a, name] : path_) {
          from = from || a == child;
          if (from) chain.push_back({h_.automata[a].file, name});
        }
        chain.push_back({h_.automata[index].file, state.un_nom()});
        r.chain = zem_describe_run_chain(chain, run_file);
        h_.recursions.push_back(std::move(r));
        continue;
      }
      h_.automata[index].runs[s] = child;
    }
  }

  // A run of an automaton that is being linked (the automaton itself, or
  // one of those whose run states lead to it) would make an endless hierarchy.
  bool on_path(int child, int index) const {
    if (child == index) return true;
    for (const auto& [a, name] : path_)
      if (a == child) return true;
    return false;
  }

  zem_hierarchy& h_;
  zem_diagnostic_sink& sink_;
  const std::string& directory_;
  std::unordered_map<std::string, int> index_;
  // The run states being followed, from the top: (automaton, state name).
  std::vector<std::pair<int, std::string>> path_;
};

}  // namespace

zem_hierarchy load_hierarchy(const std::string& top_file, zem_diagnostic_sink* sink,
                             const std::string& directory) {
  zem_hierarchy h;
  zem_null_sink nothing;
  hierarchy_loader(h, sink != nullptr ? *sink : nothing, directory).load(top_file);
  return h;
}

zem_hierarchy load_hierarchy(const std::string& top_file, std::unique_ptr<zem_tpen_fichier> top,
                             zem_diagnostic_sink* sink, const std::string& directory) {
  zem_hierarchy h;
  zem_null_sink nothing;
  hierarchy_loader(h, sink != nullptr ? *sink : nothing, directory).adopt(top_file, std::move(top));
  return h;
}
