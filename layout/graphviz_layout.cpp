// The automatic layout: Graphviz's layered layout through its C library.
#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>
#include <graphviz/gvplugin.h>

#include <dlfcn.h>

#include <fcntl.h>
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

#include "layout/geometry.h"
#include "layout/layout.h"
#include "layout/text_width.h"

namespace {

// Graphviz reads escapes such as \N in labels; a backslash stands for itself.
// Bytes that are not UTF-8 become U+FFFD, as the picture writes them.
std::string graphviz_text(const std::string& text, std::size_t limit) {
  std::string r;
  std::size_t chars = 0, at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    char32_t c = draw_next_char(text, at);
    if (++chars > limit) {
      r += "...";
      break;
    }
    if (c == 0xFFFD && !(at - start == 3 && text.compare(start, 3, "\xEF\xBF\xBD") == 0)) {
      r += "\xEF\xBF\xBD";
    } else if (c < 0x20 || c == 0x7F) {
      r += ' ';
    } else {
      if (c == '\\') r += '\\';
      r.append(text, start, at - start);
    }
  }
  return r;
}

std::string inches(double pixels) { return std::to_string(pixels / 72.0); }

char* text(const char* s) { return const_cast<char*>(s); }

// One graph for Graphviz: nodes of given sizes, nested clusters of them, and
// edges. Sizes and places are in pixels, y downwards from the top left of
// the graph's bounding box.
struct dot_node {
  double width = 40, height = 40;
  bool box = false;
  int cluster = -1;
};
struct dot_cluster {
  int parent = -1;
  int depth = 0;
  std::string title;
};
struct dot_edge {
  int tail = 0, head = 0;
  std::string label;  // empty: none
};
struct dot_input {
  std::vector<dot_node> nodes;
  std::vector<dot_cluster> clusters;
  std::vector<dot_edge> edges;
  std::vector<int> roots;  // where the reading starts
  bool label_nodes = false;
  bool top_down = false;  // ranks from the top down, else from the left
};
struct dot_output {
  std::vector<draw_point> centres;
  std::vector<std::vector<draw_point>> paths;  // from tail to head
  std::vector<char> curved;
  std::vector<draw_point> labels;  // centres of the labels
  std::vector<char> labelled;
  double width = 0, height = 0;
};

// Lays one graph out with dot. The picture reads from where the automaton
// starts: an edge that goes back towards the roots (by the number of steps
// from them) is given to Graphviz the other way round, so that the ranks
// follow the steps, and turned back afterwards.
bool run_dot(GVC_t* context, const dot_input& in, dot_output& out, std::string* error) {
  const std::size_t n = in.nodes.size();
  std::vector<int> steps(n, -1);
  {
    std::vector<std::vector<int>> next(n);
    for (const dot_edge& e : in.edges) next[static_cast<std::size_t>(e.tail)].push_back(e.head);
    std::vector<int> queue;
    auto start = [&](int r) {
      if (r < 0 || static_cast<std::size_t>(r) >= n || steps[static_cast<std::size_t>(r)] >= 0) return;
      steps[static_cast<std::size_t>(r)] = 0;
      queue.push_back(r);
    };
    for (int r : in.roots) start(r);
    // Whatever the roots do not reach is read from its own first node.
    std::size_t at = 0, first = 0;
    for (;;) {
      for (; at < queue.size(); ++at) {
        const int s = queue[at];
        for (int t : next[static_cast<std::size_t>(s)]) {
          if (steps[static_cast<std::size_t>(t)] >= 0) continue;
          steps[static_cast<std::size_t>(t)] = steps[static_cast<std::size_t>(s)] + 1;
          queue.push_back(t);
        }
      }
      while (first < n && steps[first] >= 0) ++first;
      if (first == n) break;
      start(static_cast<int>(first));
    }
  }

  Agraph_t* g = agopen(text("automaton"), Agdirected, nullptr);
  agattr(g, AGRAPH, text("rankdir"), text(in.top_down ? "TB" : "LR"));
  agattr(g, AGRAPH, text("nodesep"), text(in.label_nodes ? "0.35" : "0.5"));
  agattr(g, AGRAPH, text("ranksep"), text(in.label_nodes ? "0.55" : "1.1"));
  agattr(g, AGRAPH, text("fontsize"), text("10"));
  agattr(g, AGRAPH, text("label"), text(""));
  if (n > 150) {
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
  // Graphviz estimates a text's width from its own tables (it is given no
  // text layout, see dot_plugin()): Arial's, a little larger than the
  // picture's labels, comes out about as wide as their DejaVu Sans.
  agattr(g, AGEDGE, text("fontsize"), text("12.5"));
  agattr(g, AGEDGE, text("fontname"), text("Arial"));

  // One subgraph per cluster, inside the one that encloses it.
  std::vector<Agraph_t*> sub(in.clusters.size(), nullptr);
  std::vector<int> order(in.clusters.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return in.clusters[static_cast<std::size_t>(a)].depth < in.clusters[static_cast<std::size_t>(b)].depth;
  });
  for (int i : order) {
    const dot_cluster& c = in.clusters[static_cast<std::size_t>(i)];
    Agraph_t* parent = c.parent >= 0 ? sub[static_cast<std::size_t>(c.parent)] : g;
    const std::string name = "cluster_" + std::to_string(i);
    sub[static_cast<std::size_t>(i)] = agsubg(parent, text(name.c_str()), 1);
    // Room for the frame's title, which is drawn with the frame.
    agsafeset(sub[static_cast<std::size_t>(i)], text("label"), text(graphviz_text(c.title, 40).c_str()), text(""));
  }
  std::vector<Agnode_t*> nodes(n, nullptr);
  for (std::size_t i = 0; i < n; ++i) {
    const dot_node& d = in.nodes[i];
    Agraph_t* owner = d.cluster >= 0 ? sub[static_cast<std::size_t>(d.cluster)] : g;
    const std::string name = "n" + std::to_string(i);
    Agnode_t* node = agnode(owner, text(name.c_str()), 1);
    nodes[i] = node;
    agxset(node, shape, text(d.box ? "box" : "circle"));
    agxset(node, width, text(inches(d.width).c_str()));
    agxset(node, height, text(inches(d.height).c_str()));
  }
  std::vector<Agedge_t*> edges(in.edges.size(), nullptr);
  std::vector<char> reversed(in.edges.size(), 0);
  for (std::size_t k = 0; k < in.edges.size(); ++k) {
    const dot_edge& e = in.edges[k];
    const int a = steps[static_cast<std::size_t>(e.tail)], b = steps[static_cast<std::size_t>(e.head)];
    const bool back = e.tail != e.head && b < a;
    reversed[k] = back;
    const std::string name = "e" + std::to_string(k);
    edges[k] = agedge(g, nodes[static_cast<std::size_t>(back ? e.head : e.tail)],
                      nodes[static_cast<std::size_t>(back ? e.tail : e.head)], text(name.c_str()), 1);
    if (in.label_nodes && !e.label.empty()) agxset(edges[k], edge_label, text(graphviz_text(e.label, 200).c_str()));
  }

  if (gvLayout(context, g, "dot") != 0) {
    if (error) *error = "Graphviz could not lay the automaton out";
    return false;
  }
  const boxf bb = GD_bb(g);
  auto flip = [&](pointf p) { return draw_point{p.x - bb.LL.x, bb.UR.y - p.y}; };
  out.width = bb.UR.x - bb.LL.x;
  out.height = bb.UR.y - bb.LL.y;
  out.centres.resize(n);
  for (std::size_t i = 0; i < n; ++i) out.centres[i] = flip(ND_coord(nodes[i]));
  out.paths.assign(in.edges.size(), {});
  out.curved.assign(in.edges.size(), 0);
  out.labels.assign(in.edges.size(), {});
  out.labelled.assign(in.edges.size(), 0);
  for (std::size_t k = 0; k < in.edges.size(); ++k) {
    Agedge_t* e = edges[k];
    std::vector<draw_point>& path = out.paths[k];
    const splines* spl = ED_spl(e);
    if (spl && spl->size > 0 && spl->list[0].size >= 2) {
      const bezier& bz = spl->list[0];
      for (int j = 0; j < bz.size; ++j) path.push_back(flip(bz.list[j]));
      out.curved[k] = bz.size >= 4 && (bz.size - 1) % 3 == 0;
    } else {
      path = {flip(ND_coord(agtail(e))), flip(ND_coord(aghead(e)))};
    }
    if (reversed[k]) std::reverse(path.begin(), path.end());
    const textlabel_t* label = ED_label(e);
    if (label && label->set) {
      out.labels[k] = flip(label->pos);
      out.labelled[k] = 1;
    }
  }
  return true;
}

bool is_state(const draw_scene& scene, int i) { return i >= 0 && i < static_cast<int>(scene.states.size()); }

// Names are drawn inside their circle where they fit in a reasonable size.
void size_states(draw_scene& scene) {
  for (draw_state& s : scene.states) {
    s.radius = kDrawBaseRadius * std::clamp(s.diameter, 0.25, 50.0);
    const double wanted = draw_text_width(s.label, kDrawLabelFont) / 2 + 6;
    s.radius = std::max(s.radius, std::min(wanted, 60.0));
  }
}

// Labels as nodes of their own give every label its room, but make the
// layout many times slower: only graphs with few edges get them.
constexpr std::size_t kLabelNodesUpTo = 120;

// Where the reading of a group of states starts: the targets of initial
// arrows, and the states entered from outside it.
void set_roots(const draw_scene& scene, const std::vector<int>& node_of_state, dot_input& in) {
  for (const draw_transition& t : scene.transitions) {
    if (!is_state(scene, t.target)) continue;
    const int head = node_of_state[static_cast<std::size_t>(t.target)];
    if (head < 0) continue;
    if (!is_state(scene, t.source) || node_of_state[static_cast<std::size_t>(t.source)] < 0) in.roots.push_back(head);
  }
}

// The whole scene as one graph, each expansion a Graphviz cluster.
bool layout_flat(GVC_t* context, draw_scene& scene, std::string* error) {
  dot_input in;
  std::vector<int> node_of_state(scene.states.size());
  for (const draw_state& s : scene.states) {
    node_of_state[static_cast<std::size_t>(s.index)] = static_cast<int>(in.nodes.size());
    in.nodes.push_back({2 * s.radius, 2 * s.radius, s.is_run, s.cluster});
  }
  for (const draw_cluster& c : scene.clusters) in.clusters.push_back({c.parent, c.depth, draw_cluster_title(c)});
  std::vector<int> edge_of(scene.transitions.size(), -1);
  for (const draw_transition& t : scene.transitions) {
    if (!is_state(scene, t.source) || !is_state(scene, t.target)) continue;
    edge_of[static_cast<std::size_t>(t.index)] = static_cast<int>(in.edges.size());
    in.edges.push_back({t.source, t.target, t.label_text()});
  }
  in.label_nodes = in.edges.size() <= kLabelNodesUpTo;
  set_roots(scene, node_of_state, in);
  dot_output out;
  if (!run_dot(context, in, out, error)) return false;
  for (draw_state& s : scene.states) s.centre = out.centres[static_cast<std::size_t>(s.index)];
  for (draw_transition& t : scene.transitions) {
    const int k = edge_of[static_cast<std::size_t>(t.index)];
    if (k < 0) continue;
    t.path = out.paths[static_cast<std::size_t>(k)];
    t.curved = out.curved[static_cast<std::size_t>(k)];
    if (out.labelled[static_cast<std::size_t>(k)]) {
      t.label = out.labels[static_cast<std::size_t>(k)];
      t.label.y += (kDrawTextAscent - kDrawTextDescent) / 2 * kDrawLabelFont;  // the text's baseline
      t.label_given = true;
    }
  }
  return true;
}

// Room around a group's content inside its frame: the frame's own margins
// (layout.cpp) and a little more, with its title above.
constexpr double kGroupSide = 16, kGroupTop = 30, kGroupBottom = 14;

// Group by group, innermost first: each group's own states and the groups
// inside it (as boxes of the size they took) are laid out as one small graph,
// then set in place from the top down. Big flattened files are many copies
// of small automata: each copy is then laid out as its automaton would be,
// with room for its labels, and copies stand apart. Arrows between groups
// are drawn straight and lighter.
bool layout_by_groups(GVC_t* context, draw_scene& scene, std::string* error) {
  const std::size_t g = scene.clusters.size();  // level g: the top
  std::vector<std::vector<int>> direct_states(g + 1), child_groups(g + 1);
  auto level_of_cluster = [&](int c) { return c >= 0 ? static_cast<std::size_t>(c) : g; };
  for (const draw_state& s : scene.states) direct_states[level_of_cluster(s.cluster)].push_back(s.index);
  for (std::size_t i = 0; i < g; ++i) child_groups[level_of_cluster(scene.clusters[i].parent)].push_back(static_cast<int>(i));
  // The level right below `level` on the way up from a state, as a node of
  // that level: -1 when the state is not inside `level`.
  auto chain = [&](int state, std::size_t level, std::vector<int>& node_of_group) -> int {
    int c = scene.states[static_cast<std::size_t>(state)].cluster;
    if (level_of_cluster(c) == level) return -2;  // a direct state
    while (c >= 0) {
      const int p = scene.clusters[static_cast<std::size_t>(c)].parent;
      if (level_of_cluster(p) == level) return node_of_group[static_cast<std::size_t>(c)];
      c = p;
    }
    return -1;
  };
  std::vector<double> width(g + 1, 0), height(g + 1, 0);
  std::vector<draw_point> group_at(g + 1);  // top-left of a group's content, relative to its parent's
  std::vector<draw_point> state_at(scene.states.size());  // relative to its level's content
  std::vector<char> inner(scene.transitions.size(), 0);  // drawn by the layout of its level
  std::vector<std::vector<draw_point>> inner_path(scene.transitions.size());
  // Innermost levels first.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < g; ++i) order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return scene.clusters[a].depth > scene.clusters[b].depth; });
  order.push_back(g);
  std::vector<int> node_of_group(g, -1), node_of_state(scene.states.size(), -1);
  for (std::size_t level : order) {
    dot_input in;
    std::vector<int> level_states = direct_states[level];
    for (int s : level_states) {
      const draw_state& st = scene.states[static_cast<std::size_t>(s)];
      node_of_state[static_cast<std::size_t>(s)] = static_cast<int>(in.nodes.size());
      in.nodes.push_back({2 * st.radius, 2 * st.radius, st.is_run, -1});
    }
    for (int c : child_groups[level]) {
      node_of_group[static_cast<std::size_t>(c)] = static_cast<int>(in.nodes.size());
      in.nodes.push_back({width[static_cast<std::size_t>(c)] + 2 * kGroupSide,
                          height[static_cast<std::size_t>(c)] + kGroupTop + kGroupBottom, true, -1});
    }
    std::vector<int> edge_transition;
    std::vector<int> head_of_state(scene.states.size(), -1);
    for (const draw_transition& t : scene.transitions) {
      if (!is_state(scene, t.source) || !is_state(scene, t.target)) continue;
      int a = chain(t.source, level, node_of_group), b = chain(t.target, level, node_of_group);
      if (a == -2) a = node_of_state[static_cast<std::size_t>(t.source)];
      if (b == -2) b = node_of_state[static_cast<std::size_t>(t.target)];
      if (a < 0 || b < 0) continue;  // not inside this level
      const bool both_states = scene.states[static_cast<std::size_t>(t.source)].cluster ==
                                   scene.states[static_cast<std::size_t>(t.target)].cluster &&
                               level_of_cluster(scene.states[static_cast<std::size_t>(t.source)].cluster) == level;
      if (!both_states && a == b) continue;  // inside one group below
      edge_transition.push_back(both_states ? t.index : -1);
      in.edges.push_back({a, b, both_states ? t.label_text() : std::string()});
    }
    in.label_nodes = in.edges.size() <= kLabelNodesUpTo;
    // Groups are wide (their automata read from the left): they are set
    // one under another.
    in.top_down = !child_groups[level].empty();
    // Roots: the targets of arrows from outside this level's states, or of initial arrows.
    for (const draw_transition& t : scene.transitions) {
      if (!is_state(scene, t.target)) continue;
      int b = chain(t.target, level, node_of_group);
      if (b == -2) b = node_of_state[static_cast<std::size_t>(t.target)];
      if (b < 0) continue;
      const int a = is_state(scene, t.source) ? chain(t.source, level, node_of_group) : -1;
      if (a == -1) in.roots.push_back(b);
    }
    dot_output out;
    if (!run_dot(context, in, out, error)) return false;
    width[level] = out.width;
    height[level] = out.height;
    for (int s : level_states) state_at[static_cast<std::size_t>(s)] = out.centres[static_cast<std::size_t>(node_of_state[static_cast<std::size_t>(s)])];
    for (int c : child_groups[level]) {
      const draw_point centre = out.centres[static_cast<std::size_t>(node_of_group[static_cast<std::size_t>(c)])];
      // The content starts inside the box, past the frame's margins.
      group_at[static_cast<std::size_t>(c)] = {
          centre.x - width[static_cast<std::size_t>(c)] / 2,
          centre.y - (height[static_cast<std::size_t>(c)] + kGroupTop + kGroupBottom) / 2 + kGroupTop};
    }
    for (std::size_t k = 0; k < in.edges.size(); ++k) {
      const int j = edge_transition[k];
      if (j < 0) continue;
      draw_transition& t = scene.transitions[static_cast<std::size_t>(j)];
      inner[static_cast<std::size_t>(j)] = 1;
      inner_path[static_cast<std::size_t>(j)] = out.paths[k];
      t.curved = out.curved[k];
      t.label_given = out.labelled[k] != 0;
      if (t.label_given) {
        t.label = out.labels[k];
        t.label.y += (kDrawTextAscent - kDrawTextDescent) / 2 * kDrawLabelFont;
      }
    }
  }
  // From the top down: where each level's content stands.
  std::vector<draw_point> origin(g + 1, {0, 0});
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const std::size_t level = *it;
    if (level == g) continue;
    const std::size_t parent = level_of_cluster(scene.clusters[level].parent);
    origin[level] = {origin[parent].x + group_at[level].x, origin[parent].y + group_at[level].y};
  }
  for (draw_state& s : scene.states) {
    const draw_point o = origin[level_of_cluster(s.cluster)];
    s.centre = {o.x + state_at[static_cast<std::size_t>(s.index)].x, o.y + state_at[static_cast<std::size_t>(s.index)].y};
  }
  for (draw_transition& t : scene.transitions) {
    if (!is_state(scene, t.source) || !is_state(scene, t.target)) continue;
    if (inner[static_cast<std::size_t>(t.index)]) {
      const draw_point o = origin[level_of_cluster(scene.states[static_cast<std::size_t>(t.source)].cluster)];
      t.path = inner_path[static_cast<std::size_t>(t.index)];
      for (draw_point& p : t.path) p = {p.x + o.x, p.y + o.y};
      if (t.label_given) t.label = {t.label.x + o.x, t.label.y + o.y};
      continue;
    }
    // Between groups: straight, from border to border.
    const draw_state& a = scene.states[static_cast<std::size_t>(t.source)];
    const draw_state& b = scene.states[static_cast<std::size_t>(t.target)];
    double dx = b.centre.x - a.centre.x, dy = b.centre.y - a.centre.y;
    const double len = std::max(std::hypot(dx, dy), 1e-9);
    dx /= len;
    dy /= len;
    auto edge = [](const draw_state& s, double ux, double uy) {
      const double r = s.is_run ? s.radius / std::max(std::fabs(ux), std::fabs(uy)) : s.radius;
      return draw_point{s.centre.x + ux * r, s.centre.y + uy * r};
    };
    t.path = {edge(a, dx, dy), edge(b, -dx, -dy)};
    t.curved = false;
    t.label_given = false;
    t.across = true;
  }
  return true;
}

// Graphviz's dot layout alone, loaded by the parent before the child is
// made: a plain gvContext() loads every plugin Graphviz has, among them its
// text layout through Pango and fontconfig, whose locks a child of a process
// that has drawn text with them (another thread holding one) cannot take.
// Without it Graphviz estimates the size of texts itself, which the
// placement of labels makes up for.
const lt_symlist_t* dot_plugin() {
  static lt_symlist_t builtins[2] = {{nullptr, nullptr}, {nullptr, nullptr}};
  static bool tried = false;
  if (!tried) {
    tried = true;
    if (void* library = ::dlopen(SKELVO_GRAPHVIZ_DOT_PLUGIN, RTLD_NOW | RTLD_LOCAL)) {
      if (void* plugin = ::dlsym(library, "gvplugin_dot_layout_LTX_library"))
        builtins[0] = {"gvplugin_dot_layout_LTX_library", plugin};
    }
  }
  return builtins[0].name ? builtins : nullptr;
}

bool layout_here(draw_scene& scene, const lt_symlist_t* plugin, std::string* error) {
  GVC_t* context = plugin ? gvContextPlugins(plugin, 0) : gvContext();
  if (!context) {
    if (error) *error = "Graphviz could not start";
    return false;
  }
  size_states(scene);
  std::size_t state_edges = 0;
  for (const draw_transition& t : scene.transitions)
    if (is_state(scene, t.source) && is_state(scene, t.target)) ++state_edges;
  // A flattened file too big to lay out whole with room for its labels is
  // laid out group by group.
  const bool by_groups = !scene.clusters.empty() && state_edges > kLabelNodesUpTo;
  for (draw_transition& t : scene.transitions) {
    t.path.clear();
    t.curved = false;
    t.label_given = false;
    t.across = false;
  }
  if (!(by_groups ? layout_by_groups(context, scene, error) : layout_flat(context, scene, error))) return false;
  double bottom = 0;
  for (const draw_state& s : scene.states) bottom = std::max(bottom, s.centre.y + s.radius);
  int strays = 0;
  for (draw_transition& t : scene.transitions) {
    if (is_state(scene, t.source) && is_state(scene, t.target)) continue;
    // Initial arrows come in from the left, the side the picture reads
    // from; the final place is chosen with the others' (layout.cpp).
    if (is_state(scene, t.target)) {
      const draw_state& s = scene.states[static_cast<std::size_t>(t.target)];
      t.path = {{s.centre.x - s.radius - kDrawInitialArrow, s.centre.y}, {s.centre.x - s.radius, s.centre.y}};
    } else if (is_state(scene, t.source)) {
      const draw_state& s = scene.states[static_cast<std::size_t>(t.source)];
      t.path = {{s.centre.x + s.radius, s.centre.y}, {s.centre.x + s.radius + 36, s.centre.y}};
    } else {
      // Neither end is a state: a short stroke under the picture.
      const double y = bottom + 24 + 18 * strays++;
      t.path = {{0, y}, {40, y}};
    }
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
    out.put(static_cast<std::uint64_t>((t.label_given ? 1 : 0) | (t.across ? 2 : 0)));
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
    std::uint64_t given = 0;
    if (!in.get(t.label) || !in.get(given)) return false;
    t.label_given = (given & 1) != 0;
    t.across = (given & 2) != 0;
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
  const lt_symlist_t* plugin = dot_plugin();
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
    // Whatever Graphviz would say is not for the user's terminal.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 2);
    std::string reason;
    std::vector<char> bytes;
    int status = 1;
    if (layout_here(scene, plugin, &reason)) {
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
      if (WIFEXITED(status) && !bytes.empty()) {
        *error = std::string(bytes.begin(), bytes.end());
      } else if (WIFSIGNALED(status)) {
        *error = "the automatic layout failed (Graphviz stopped on signal " + std::to_string(WTERMSIG(status)) + ")";
      } else {
        *error = "the automatic layout failed";
      }
    }
    return false;
  }
  if (!decode(bytes, scene)) {
    if (error) *error = "the automatic layout failed";
    return false;
  }
  draw_finish_layout(scene);
  scene.layout_used = "auto";
  return true;
}
