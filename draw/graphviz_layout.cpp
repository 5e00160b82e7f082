// The automatic layout: Graphviz's layered layout through its C library.
#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <cmath>
#include <string>
#include <vector>

#include "draw/layout.h"



namespace {

// Graphviz reads escapes such as \N in labels; a backslash stands for itself.
std::string graphviz_text(const std::string& text, std::size_t limit) {
  std::string r;
  std::size_t chars = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++chars > limit) {
      r += "...";
      break;
    }
    if (c == '\\') r += '\\';
    r += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  }
  return r;
}

std::string inches(double pixels) { return std::to_string(pixels / 72.0); }

// What the library hands out. The layout runs in a child process that ends
// right after it, so nothing is handed back: this Graphviz can free some
// clustered layouts twice, and the process's end frees everything anyway.
struct graphviz_session {
  GVC_t* context = gvContext();
  Agraph_t* graph = nullptr;
};

char* text(const char* s) { return const_cast<char*>(s); }

}  // namespace

namespace {

bool layout_here(draw_scene& scene, std::string* error) {
  graphviz_session gv;
  if (!gv.context) {
    if (error) *error = "Graphviz could not start";
    return false;
  }
  gv.graph = agopen(text("automaton"), Agdirected, nullptr);
  Agraph_t* g = gv.graph;
  agattr(g, AGRAPH, text("rankdir"), text("LR"));
  // Labels as nodes of their own give every label its room, but make the
  // layout many times slower: only small automata get them; on bigger ones a
  // label stands over the middle of its line, and lines stand further apart.
  const bool label_nodes = scene.transitions.size() <= 120;
  agattr(g, AGRAPH, text("nodesep"), text(label_nodes ? "0.35" : "0.5"));
  agattr(g, AGRAPH, text("ranksep"), text(label_nodes ? "0.55" : "1.1"));
  agattr(g, AGRAPH, text("fontsize"), text("10"));
  agattr(g, AGRAPH, text("label"), text(""));
  if (scene.states.size() > 150) {
    // This Graphviz spends most of a big layout refining ranks and orders:
    // bound that work, the picture hardly changes.
    agattr(g, AGRAPH, text("nslimit"), text("1"));
    agattr(g, AGRAPH, text("nslimit1"), text("1"));
    agattr(g, AGRAPH, text("searchsize"), text("5"));
    agattr(g, AGRAPH, text("mclimit"), text("0.05"));
  }
  Agsym_t* shape = agattr(g, AGNODE, text("shape"), text("circle"));
  Agsym_t* width = agattr(g, AGNODE, text("width"), text("0.5"));
  Agsym_t* height = agattr(g, AGNODE, text("height"), text("0.5"));
  agattr(g, AGNODE, text("fixedsize"), text("true"));
  agattr(g, AGNODE, text("label"), text(""));
  Agsym_t* edge_label = agattr(g, AGEDGE, text("label"), text(""));
  agattr(g, AGEDGE, text("dir"), text("none"));
  agattr(g, AGEDGE, text("fontsize"), text("11"));

  // Names are drawn inside their circle where they fit in a reasonable size.
  for (draw_state& s : scene.states) {
    s.radius = kDrawBaseRadius * std::clamp(s.diameter, 0.25, 50.0);
    const double wanted = draw_text_width(s.label, 11) / 2 + 6;
    s.radius = std::max(s.radius, std::min(wanted, 60.0));
  }

  // One subgraph per group of an expansion, inside the one that encloses it.
  std::vector<Agraph_t*> sub(scene.clusters.size(), nullptr);
  std::vector<int> order(scene.clusters.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return scene.clusters[static_cast<std::size_t>(a)].depth < scene.clusters[static_cast<std::size_t>(b)].depth;
  });
  for (int i : order) {
    const draw_cluster& c = scene.clusters[static_cast<std::size_t>(i)];
    Agraph_t* parent = c.parent >= 0 ? sub[static_cast<std::size_t>(c.parent)] : g;
    const std::string name = "cluster_" + std::to_string(i);
    sub[static_cast<std::size_t>(i)] = agsubg(parent, text(name.c_str()), 1);
    // Room for the frame's title, which is drawn with the frame.
    agsafeset(sub[static_cast<std::size_t>(i)], text("label"),
              text(graphviz_text(c.module + " #" + std::to_string(c.expansion), 40).c_str()), text(""));
  }

  std::vector<Agnode_t*> nodes(scene.states.size(), nullptr);
  for (const draw_state& s : scene.states) {
    Agraph_t* owner = s.cluster >= 0 ? sub[static_cast<std::size_t>(s.cluster)] : g;
    const std::string name = "s" + std::to_string(s.index);
    Agnode_t* n = agnode(owner, text(name.c_str()), 1);
    nodes[static_cast<std::size_t>(s.index)] = n;
    agxset(n, shape, text(s.is_run ? "box" : "circle"));
    const std::string size = inches(2 * s.radius);
    agxset(n, width, text(size.c_str()));
    agxset(n, height, text(size.c_str()));
  }

  const int n_states = static_cast<int>(scene.states.size());
  std::vector<Agedge_t*> edges(scene.transitions.size(), nullptr);
  // Arrows into initial states start on the first rank: the picture reads
  // from where the automaton starts.
  Agraph_t* first_rank = nullptr;
  for (const draw_transition& t : scene.transitions) {
    auto end_node = [&](int state, const char* side) -> Agnode_t* {
      if (state >= 0 && state < n_states) return nodes[static_cast<std::size_t>(state)];
      // An end that is no state: a dot where the arrow starts or stops.
      const std::string name = std::string(side) + std::to_string(t.index);
      Agnode_t* p = agnode(g, text(name.c_str()), 1);
      agxset(p, shape, text("point"));
      agxset(p, width, text("0.06"));
      agxset(p, height, text("0.06"));
      if (t.initial && state == t.source) {
        if (!first_rank) {
          first_rank = agsubg(g, text("initial_arrows"), 1);
          agsafeset(first_rank, text("rank"), text("min"), text(""));
        }
        agsubnode(first_rank, p, 1);
      }
      return p;
    };
    Agnode_t* tail = end_node(t.source, "from");
    Agnode_t* head = end_node(t.target, "to");
    const std::string name = "t" + std::to_string(t.index);
    Agedge_t* e = agedge(g, tail, head, text(name.c_str()), 1);
    edges[static_cast<std::size_t>(t.index)] = e;
    if (label_nodes) {
      const std::string label = graphviz_text(t.label_text(), 40);
      if (!label.empty()) agxset(e, edge_label, text(label.c_str()));
    }
  }

  if (gvLayout(gv.context, g, "dot") != 0) {
    if (error) *error = "Graphviz could not lay the automaton out";
    return false;
  }

  const double top = GD_bb(g).UR.y;
  auto flip = [&](pointf p) { return draw_point{p.x, top - p.y}; };
  for (draw_state& s : scene.states) s.centre = flip(ND_coord(nodes[static_cast<std::size_t>(s.index)]));
  for (draw_transition& t : scene.transitions) {
    Agedge_t* e = edges[static_cast<std::size_t>(t.index)];
    t.path.clear();
    t.curved = false;
    const splines* spl = ED_spl(e);
    if (spl && spl->size > 0 && spl->list[0].size >= 2) {
      const bezier& bz = spl->list[0];
      for (int k = 0; k < bz.size; ++k) t.path.push_back(flip(bz.list[k]));
      t.curved = bz.size >= 4 && (bz.size - 1) % 3 == 0;
    } else {
      t.path = {flip(ND_coord(agtail(e))), flip(ND_coord(aghead(e)))};
    }
    const textlabel_t* label = ED_label(e);
    if (label && label->set) {
      t.label = flip(label->pos);
      t.label.y += 4;  // the text's baseline
      continue;
    }
    draw_point mid = t.path[t.path.size() / 2];
    if (t.curved) {
      const std::size_t pieces = (t.path.size() - 1) / 3;
      const draw_point* p = &t.path[(pieces / 2) * 3];
      mid = p[0];
      if (pieces % 2 == 1) {
        mid = {(p[0].x + 3 * p[1].x + 3 * p[2].x + p[3].x) / 8, (p[0].y + 3 * p[1].y + 3 * p[2].y + p[3].y) / 8};
      }
    }
    t.label = {mid.x, mid.y - 5};
  }
  return true;
}

// The layout runs in a child process, so that one that takes too long can be
// given up without leaving the library in the middle of its work. The child
// sends back what it placed: per state its centre and radius, per transition
// its path and label.
class result_stream {
 public:
  explicit result_stream(std::vector<char>& bytes) : bytes_(bytes) {}
  void put(double v) { put_raw(&v, sizeof v); }
  void put(std::uint64_t v) { put_raw(&v, sizeof v); }
  void put(draw_point p) {
    put(p.x);
    put(p.y);
  }

 private:
  void put_raw(const void* p, std::size_t n) {
    const char* c = static_cast<const char*>(p);
    bytes_.insert(bytes_.end(), c, c + n);
  }
  std::vector<char>& bytes_;
};

class result_reader {
 public:
  explicit result_reader(const std::vector<char>& bytes) : bytes_(bytes) {}
  bool get(double& v) { return get_raw(&v, sizeof v); }
  bool get(std::uint64_t& v) { return get_raw(&v, sizeof v); }
  bool get(draw_point& p) { return get(p.x) && get(p.y); }

 private:
  bool get_raw(void* p, std::size_t n) {
    if (bytes_.size() - at_ < n) return false;
    std::memcpy(p, bytes_.data() + at_, n);
    at_ += n;
    return true;
  }
  const std::vector<char>& bytes_;
  std::size_t at_ = 0;
};

void encode(const draw_scene& scene, std::vector<char>& bytes) {
  result_stream out(bytes);
  for (const draw_state& s : scene.states) {
    out.put(s.centre);
    out.put(s.radius);
  }
  for (const draw_transition& t : scene.transitions) {
    out.put(static_cast<std::uint64_t>(t.path.size()));
    out.put(static_cast<std::uint64_t>(t.curved ? 1 : 0));
    for (const draw_point& p : t.path) out.put(p);
    out.put(t.label);
  }
}

bool decode(const std::vector<char>& bytes, draw_scene& scene) {
  result_reader in(bytes);
  for (draw_state& s : scene.states)
    if (!in.get(s.centre) || !in.get(s.radius)) return false;
  for (draw_transition& t : scene.transitions) {
    std::uint64_t n = 0, curved = 0;
    if (!in.get(n) || !in.get(curved) || n > bytes.size()) return false;
    t.path.resize(static_cast<std::size_t>(n));
    t.curved = curved != 0;
    for (draw_point& p : t.path)
      if (!in.get(p)) return false;
    if (!in.get(t.label)) return false;
  }
  return true;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool draw_layout_auto(draw_scene& scene, std::string* error, double seconds) {
  int fds[2];
  if (::pipe(fds) != 0) {
    if (error) *error = "cannot start the automatic layout";
    return false;
  }
  std::cout.flush();
  std::cerr.flush();
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    if (error) *error = "cannot start the automatic layout";
    return false;
  }
  if (child == 0) {
    ::close(fds[0]);
    std::string reason;
    std::vector<char> bytes;
    int status = 1;
    if (layout_here(scene, &reason)) {
      encode(scene, bytes);
      status = write_all(fds[1], bytes.data(), bytes.size()) ? 0 : 1;
    } else {
      write_all(fds[1], reason.data(), reason.size());
    }
    ::close(fds[1]);
    ::_exit(status);
  }
  ::close(fds[1]);
  std::vector<char> bytes;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  bool timed_out = false;
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) continue;
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fds[0]);
  if (timed_out) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) {
    if (error) {
      char limit[32];
      std::snprintf(limit, sizeof limit, "%g", seconds);
      *error = std::string("the automatic layout took more than ") + limit + " s";
    }
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (error) {
      *error = WIFEXITED(status) && !bytes.empty() ? std::string(bytes.begin(), bytes.end())
                                                   : "the automatic layout failed";
    }
    return false;
  }
  if (!decode(bytes, scene)) {
    if (error) *error = "the automatic layout failed";
    return false;
  }
  draw_frame_clusters_after_auto(scene);
  scene.layout_used = "auto";
  return true;
}
