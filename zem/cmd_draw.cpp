// zem draw: an automaton as an SVG picture, or a hierarchy before and after
// flattening as one HTML page.
#include <algorithm>
#include <iostream>
#include <new>

#include "draw/layout.h"
#include "draw/report.h"
#include "draw/svg.h"
#include "zem/commands.h"
#include "zem/zem_common.h"

namespace {

constexpr std::string_view kCommand = "draw";

void help(std::ostream& out) {
  out << "usage: zem draw [--layout positions|auto|spread] [-o OUT.svg] FILE.zem\n"
         "       zem draw --html [--layout ...] [-o OUT.html] TOP.zem [FLAT.zem]\n"
         "\n"
         "Draws an automaton as an SVG picture: states, transitions with the mark of\n"
         "their kind, their labels, a legend, and a panel with the declarations.\n"
         "With --html, writes one page with the top automaton, every automaton it\n"
         "runs (path/file.zem, relative to the current directory) and, when given,\n"
         "the flattened result; each with its counts.\n"
         "\n"
         "  -o, --output FILE   write there (default: standard output)\n"
         "  --layout positions  the file's own positions and drawn points\n"
         "  --layout auto       a layout computed by Graphviz, one frame per expansion\n"
         "  --layout spread     the file's positions, each expansion moved apart\n"
         "  --html              the report page instead of one picture\n"
         "  -h, --help          this help\n"
         "\n"
         "Without --layout: positions, unless two states overlap; then auto, or\n"
         "spread above "
      << kDrawAutoLayoutLimit
      << " states.\n"
         "Exit status: 0 drawn, 1 a file that does not load, an output that cannot\n"
         "be written or a usage error, 2 out of memory.\n";
}

// Lays out one scene, and says on standard error what the layout chose.
void lay_out(draw_scene& scene, const draw_layout_request& request) {
  for (const std::string& note : draw_lay_out(scene, request)) zem_message(kCommand, note);
}

// "lib/cycle.zem is run by Working", naming a few of the states for each file.
std::string runs_note(const zem_loaded_automaton& a, const zem_hierarchy& h) {
  std::vector<std::pair<int, std::vector<std::string>>> by_file;
  const int n = a.doc ? a.doc->nbr_etats() : 0;
  for (int s = 0; s < n && s < static_cast<int>(a.runs.size()); ++s) {
    const int child = a.runs[static_cast<std::size_t>(s)];
    if (child < 0) continue;
    auto it = std::find_if(by_file.begin(), by_file.end(), [&](const auto& e) { return e.first == child; });
    if (it == by_file.end()) it = by_file.insert(by_file.end(), {child, {}});
    it->second.push_back(a.doc->etats()[static_cast<std::size_t>(s)].un_nom());
  }
  std::string r;
  for (const auto& [child, states] : by_file) {
    if (!r.empty()) r += "; ";
    r += h.automata[static_cast<std::size_t>(child)].file + " is run by ";
    for (std::size_t i = 0; i < states.size() && i < 4; ++i) r += (i ? ", " : "") + states[i];
    if (states.size() > 4) r += ", ... (" + std::to_string(states.size()) + " states)";
  }
  return r;
}

int draw_html(const zem_arguments& args, const draw_layout_request& request) {
  const std::vector<std::string>& files = args.files();
  if (files.empty() || files.size() > 2)
    return zem_usage_error(kCommand, "--html takes the top file and, optionally, its flattened result");
  std::unique_ptr<zem_hierarchy> h = zem_load_hierarchy(kCommand, files[0]);
  if (!h) return kZemFinding;
  std::unique_ptr<zem_tpen_fichier> flat;
  if (files.size() == 2) {
    flat = zem_load(kCommand, files[1]);
    if (!flat) return kZemFinding;
  }
  std::vector<draw_report_section> sections;
  for (std::size_t i = 0; i < h->automata.size(); ++i) {
    const zem_loaded_automaton& a = h->automata[i];
    if (!a.doc) continue;  // reported among the warnings
    draw_report_section s;
    s.heading = i == 0 ? "Top automaton: " + a.file : "Run: " + a.file;
    s.note = runs_note(a, *h);
    s.scene = draw_build_scene(*a.doc, a.file);
    lay_out(s.scene, request);
    sections.push_back(std::move(s));
  }
  if (flat) {
    draw_report_section s;
    s.heading = "Flattened: " + files[1];
    const draw_expansion_parents parents = draw_expansion_tree(*h);
    s.scene = draw_build_scene(*flat, files[1], parents.empty() ? nullptr : &parents);
    lay_out(s.scene, request);
    s.note = "states copied by one expansion are framed together (<module> #<expansion>); layout: " +
             s.scene.layout_used;
    sections.push_back(std::move(s));
  }
  const std::string page = draw_write_html("zem draw: " + files[0], sections);
  return zem_write_output(args.value("--output"), page) ? kZemOk : kZemFinding;
}

int draw_svg(const zem_arguments& args, const draw_layout_request& request) {
  const std::vector<std::string>& files = args.files();
  if (files.size() != 1) return zem_usage_error(kCommand, "draws one file (--html for a report of several)");
  std::unique_ptr<zem_tpen_fichier> doc = zem_load(kCommand, files[0]);
  if (!doc) return kZemFinding;
  draw_scene scene = draw_build_scene(*doc, files[0]);
  doc.reset();
  lay_out(scene, request);
  // Opened only now: a file that does not load leaves no output behind.
  zem_output out(args.value("--output"));
  if (!out.open()) return kZemFinding;
  struct output_sink : draw_sink {
    zem_output& out;
    explicit output_sink(zem_output& o) : out(o) {}
    void write(std::string_view piece) override { out.write(piece); }
  } sink(out);
  draw_write_svg(scene, draw_svg_options{}, sink);
  return out.finish() ? kZemOk : kZemFinding;
}

}  // namespace

int zem_draw_main(const std::vector<std::string>& raw) {
  zem_arguments args;
  if (!args.read(kCommand, raw,
                 {{"--output", 'o', true}, {"--layout", 0, true}, {"--html", 0, false}}))
    return kZemFinding;
  if (args.help()) {
    help(std::cout);
    return kZemOk;
  }
  draw_layout_request request;
  if (args.has("--layout")) {
    const std::string v = args.value("--layout");
    request.given = true;
    if (v == "positions") {
      request.kind = draw_layout_kind::positions;
    } else if (v == "auto") {
      request.kind = draw_layout_kind::automatic;
    } else if (v == "spread") {
      request.kind = draw_layout_kind::spread;
    } else {
      return zem_usage_error(kCommand, "unknown layout '" + v + "' (positions, auto or spread)");
    }
  }
  try {
    return args.has("--html") ? draw_html(args, request) : draw_svg(args, request);
  } catch (const std::bad_alloc&) {
    zem_message(kCommand, "out of memory");
    return kZemCannot;
  }
}
