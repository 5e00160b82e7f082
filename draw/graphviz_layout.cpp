// The automatic layout: Graphviz's layered layout through its C library.
#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <algorithm>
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

// Owns what the library hands out, whatever way the layout ends.
struct graphviz_session {
  GVC_t* context = gvContext();
  Agraph_t* graph = nullptr;
  bool laid_out = false;
  ~graphviz_session() {
    if (graph && laid_out) gvFreeLayout(context, graph);
    if (graph) agclose(graph);
    if (context) gvFreeContext(context);
  }
};

char* text(const char* s) { return const_cast<char*>(s); }

}  // namespace

bool draw_layout_auto(draw_scene& scene, std::string* error) {
  graphviz_session gv;
  if (!gv.context) {
    if (error) *error = "Graphviz could not start";
    return false;
  }
  gv.graph = agopen(text("automaton"), Agdirected, nullptr);
  Agraph_t* g = gv.graph;
  agattr(g, AGRAPH, text("rankdir"), text("LR"));
  agattr(g, AGRAPH, text("nodesep"), text("0.35"));
  agattr(g, AGRAPH, text("ranksep"), text("0.55"));
  agattr(g, AGRAPH, text("fontsize"), text("10"));
  agattr(g, AGRAPH, text("label"), text(""));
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
    const std::string label = graphviz_text(t.label_text(), 36);
    if (!label.empty()) agxset(e, edge_label, text(label.c_str()));
  }

  if (gvLayout(gv.context, g, "dot") != 0) {
    if (error) *error = "Graphviz could not lay the automaton out";
    return false;
  }
  gv.laid_out = true;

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
    } else {
      const draw_point a = t.path.front(), b = t.path.back();
      t.label = {(a.x + b.x) / 2, (a.y + b.y) / 2 - 6};
    }
  }
  draw_frame_clusters_after_auto(scene);
  scene.layout_used = "auto";
  return true;
}
