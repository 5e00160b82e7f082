// zem draw: an automaton as a picture (SVG, PDF, PostScript, PNG, FIG) or a
// plain text listing, or a hierarchy before and after flattening as one
// report (an HTML page, or those formats with a page per automaton).
#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>

#include "draw/fig.h"
#include "draw/listing.h"
#include "draw/render.h"
#include "draw/report.h"
#include "draw/svg.h"
#include "flatten/flatten.h"
#include "layout/document.h"
#include "zem/arguments.h"
#include "zem/commands.h"
#include "zem/loading.h"
#include "zem/output.h"
#include "zem/progress_line.h"

namespace {

constexpr std::string_view kCommand = "draw";

void help(std::ostream& out) {
  out << "usage: zem draw [--layout positions|auto|spread] [--format FORMAT] [-o OUT] FILE.zem\n"
         "       zem draw --html [--layout ...] [--format FORMAT] [-o OUT] TOP.zem [FLAT.zem]\n"
         "\n"
         "Draws an automaton: states, transitions with the mark of their kind, their\n"
         "labels, a legend, and a panel with the declarations. With --html, a report:\n"
         "the top automaton, every automaton it runs (path/file.zem, relative to the\n"
         "current directory) and, when given, the flattened result; each with its\n"
         "counts.\n"
         "\n"
         "  -o, --output FILE   write there (default: standard output)\n"
         "  --format FORMAT     svg (one automaton), html (the report), pdf, ps, png,\n"
         "                      fig (FIG 3.2) or txt (a listing); default: the\n"
         "                      extension of -o, else svg, or html with --html\n"
         "  --layout positions  the file's own positions and drawn points\n"
         "  --layout auto       a layout computed by Graphviz, one frame per expansion\n"
         "  --layout spread     the file's positions, each expansion moved apart\n"
         "  --html              the report (also --format html, or -o OUT.html)\n"
         "  -h, --help          this help\n"
         "\n"
         "Without --layout: the file's positions when they read well; else auto, or\n"
         "spread above "
      << kDrawAutoLayoutLimit
      << " states. A report in PDF or PostScript has a page per\n"
         "automaton; in PNG or FIG they stand one under another.\n"
         "Exit status: 0 drawn, 1 a file that does not load, an output that cannot\n"
         "be written or a usage error, 2 a picture that cannot be rendered, or out\n"
         "of memory.\n";
}

enum class format { svg, html, pdf, ps, png, fig, txt };

struct format_name {
  const char* name;
  format f;
};
constexpr format_name kFormats[] = {{"svg", format::svg}, {"html", format::html}, {"htm", format::html},
                                    {"pdf", format::pdf}, {"ps", format::ps},     {"png", format::png},
                                    {"fig", format::fig}, {"txt", format::txt}};

bool format_of(std::string name, format* f) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const format_name& n : kFormats) {
    if (name == n.name) {
      *f = n.f;
      return true;
    }
  }
  return false;
}

const char* format_word(format f) {
  switch (f) {
    case format::svg: return "an SVG picture";
    case format::html: return "an HTML page";
    case format::pdf: return "a PDF";
    case format::ps: return "a PostScript file";
    case format::png: return "a PNG";
    case format::fig: return "a FIG drawing";
    case format::txt: return "a listing";
  }
  return "";
}

// The scene of one automaton, laid out as asked (a listing needs no layout,
// nor regions), with what the layout chose said on standard error.
draw_scene scene_of(const zem_tpen_fichier& doc, layout_options options, format f) {
  if (f == format::txt) {
    draw_scene scene = draw_build_scene(doc, options.title, options.provenance);
    if (options.scene_built) options.scene_built();
    return scene;
  }
  // The labels of a big automaton take a while to place: a line on a
  // terminal says how far they are.
  zem_progress_line progress(kCommand, true);
  options.progress = &progress;
  layout_result laid = layout_document(doc, options);
  progress.clear();
  for (const std::string& note : laid.notes) zem_message(kCommand, note);
  return std::move(laid.scene);
}

// The map skelvo -map wrote beside a flattened file: X.map.json for X.zem.
std::string map_beside(const std::string& file) {
  const std::string ext = ".zem";
  if (file.size() > ext.size() && file.compare(file.size() - ext.size(), ext.size(), ext) == 0)
    return file.substr(0, file.size() - ext.size()) + ".map.json";
  return file + ".map.json";
}

bool has_copied_names(const zem_tpen_fichier& doc) {
  return std::any_of(doc.etats().begin(), doc.etats().end(), [](const zem_tpen_etat& e) {
    return draw_split_copied_name(e.un_nom(), nullptr, nullptr, nullptr);
  });
}

// How the expansions of the flattened file `file` nest, from the map beside
// it when there is one that describes it. False when there is none: the
// groups are then found from the names, which do not say how they nest, and
// a note says so (`fallback`, when given, is tried first: a flattening of the
// hierarchy made here, used only when it describes the file too).
bool provenance_of_flat(const std::string& file, const zem_tpen_fichier& doc, zem_provenance* out,
                        const zem_provenance* fallback = nullptr) {
  const std::string map = map_beside(file);
  std::ifstream in(map, std::ios::binary);
  std::string why;
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    zem_provenance p;
    std::string error;
    if (!zem_provenance_from_json(text.str(), &p, &error)) {
      why = map + " is not a map that reads (" + error + ")";
    } else if (!draw_provenance_fits(doc, p, &error)) {
      why = map + " does not describe it (" + error + ")";
    } else {
      *out = std::move(p);
      return true;
    }
  }
  std::string unused;
  if (fallback != nullptr && why.empty() && draw_provenance_fits(doc, *fallback, &unused)) {
    *out = *fallback;
    return true;
  }
  if (!has_copied_names(doc)) return false;
  if (why.empty()) why = "no map beside it (" + map + ")";
  zem_message(kCommand, file + ": " + why + "; expansions found from the state names, not nested");
  return false;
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

// A sink that writes into an output file.
struct output_sink : draw_sink {
  zem_output& out;
  explicit output_sink(zem_output& o) : out(o) {}
  void write(std::string_view piece) override { out.write(piece); }
};

// Writes the sections (one automaton, or a report) in a format other than
// HTML. The output is opened only now: a file that does not load leaves no
// output behind.
int write_sections(const std::string& file, format f, const std::vector<draw_report_section>& sections) {
  zem_output out(kCommand, file);
  if (!out.open()) return kZemFinding;
  if ((f == format::pdf || f == format::png) && out.to_terminal()) {
    zem_message(kCommand, std::string(format_word(f)) + " is not written to a terminal: give -o FILE");
    return kZemFinding;
  }
  output_sink sink(out);
  const bool report = sections.size() > 1 || !sections.front().heading.empty();
  switch (f) {
    case format::svg:
      draw_write_svg(sections.front().scene, draw_svg_options{}, sink);
      break;
    case format::txt: {
      std::string text;
      for (std::size_t i = 0; i < sections.size(); ++i) {
        if (i) text += "\n";
        if (report) {
          text += "== " + sections[i].heading + " ==\n";
          if (!sections[i].note.empty()) text += sections[i].note + "\n";
          text += "\n";
        }
        draw_write_text(sections[i].scene, text);
      }
      sink.write(text);
      break;
    }
    case format::fig: {
      std::vector<draw_fig_page> pages;
      for (const draw_report_section& s : sections) pages.push_back({s.heading, &s.scene});
      std::string text;
      draw_write_fig(pages, text);
      sink.write(text);
      break;
    }
    case format::pdf:
    case format::ps:
    case format::png: {
      std::vector<std::string> svgs, names;
      for (const draw_report_section& s : sections) {
        svgs.emplace_back();
        draw_write_svg(s.scene, draw_svg_options{}, svgs.back());
        names.push_back(s.scene.title);
      }
      const draw_render_result r = draw_render(
          f == format::pdf ? draw_render_format::pdf : f == format::ps ? draw_render_format::ps : draw_render_format::png,
          svgs, names, sink);
      for (const std::string& note : r.notes) zem_message(kCommand, note);
      if (!r.ok) {
        zem_message(kCommand, "cannot make " + std::string(format_word(f)) + ": " + r.error);
        return kZemCannot;  // the output object removes what it began
      }
      break;
    }
    case format::html: break;  // written by draw_report
  }
  return out.finish() ? kZemOk : kZemFinding;
}

int draw_report(const zem_arguments& args, const draw_layout_request& request, format f) {
  const std::vector<std::string>& files = args.files();
  if (files.empty() || files.size() > 2)
    return zem_usage_error(kCommand, "a report takes the top file and, optionally, its flattened result");
  // A hierarchy that runs itself is drawn all the same, with the error shown.
  std::unique_ptr<zem_hierarchy> h =
      zem_load_hierarchy(kCommand, files[0], true, zem_recursion::report);
  if (!h) return kZemFinding;
  for (const zem_recursive_run& r : h->recursions)
    zem_message(kCommand, "warning: " + files[0] + ": recursive run: " + r.chain);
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
    for (const zem_recursive_run& r : h->recursions)
      if (r.automaton == static_cast<int>(i))
        s.note += std::string(s.note.empty() ? "" : "; ") + "error: recursive run, " + r.chain +
                  ": the hierarchy runs itself and has no meaning";
    layout_options options;
    options.title = a.file;
    options.hierarchy = h.get();
    options.automaton = static_cast<int>(i);
    options.request = request;
    s.scene = scene_of(*a.doc, options, f);
    sections.push_back(std::move(s));
  }
  if (flat) {
    draw_report_section s;
    s.heading = "Flattened: " + files[1];
    // How the expansions nest: the names of a flattened file alone do not
    // say it. From the map beside it, else from a flattening of the
    // hierarchy made here, quietly, when it gives the file's very names.
    zem_flatten_result again;
    const zem_provenance* made = nullptr;
    if (!h->recursive()) {
      zem_null_sink quiet;
      again = zem_flatten_file(files[0], zem_flatten_options{}, quiet);
      if (again.status == zem_flatten_status::done) made = &again.provenance;
    }
    zem_provenance provenance;
    const bool known = provenance_of_flat(files[1], *flat, &provenance, made);
    layout_options options;
    options.title = files[1];
    options.provenance = known ? &provenance : nullptr;
    options.request = request;
    // A big flattened file is not held while it is laid out.
    options.scene_built = [&flat] { flat.reset(); };
    s.scene = scene_of(*flat, options, f);
    s.note = "states copied by one expansion are framed together (<module> #<expansion>)";
    if (f != format::txt) s.note += "; layout: " + s.scene.layout_used;
    sections.push_back(std::move(s));
  }
  h.reset();
  if (f != format::html) return write_sections(args.value("--output"), f, sections);
  const std::string page = draw_write_html("zem draw: " + files[0], sections);
  return zem_write_output(kCommand, args.value("--output"), page) ? kZemOk : kZemFinding;
}

int draw_one(const zem_arguments& args, const draw_layout_request& request, format f) {
  const std::vector<std::string>& files = args.files();
  if (files.size() != 1) return zem_usage_error(kCommand, "draws one file (--html for a report of several)");
  std::unique_ptr<zem_tpen_fichier> doc = zem_load(kCommand, files[0]);
  if (!doc) return kZemFinding;
  std::vector<draw_report_section> sections(1);
  // What its run states run matters only to the parallel automata in the
  // picture: the files are read, quietly, when there can be any.
  const bool runs = doc->is_parallel() || std::any_of(doc->etats().begin(), doc->etats().end(),
                                                        [](const zem_tpen_etat& e) { return e.mon_ident_run() != -1; });
  layout_options options;
  options.title = files[0];
  options.request = request;
  if (runs && f != format::txt) {
    auto h = std::make_unique<zem_hierarchy>(load_hierarchy(files[0], std::move(doc), nullptr, {}));
    options.hierarchy = h.get();
    // Neither the file nor those it runs are held while it is laid out.
    options.scene_built = [&h] { h.reset(); };
    sections[0].scene = scene_of(*h->automata[0].doc, options, f);
  } else {
    zem_provenance provenance;
    const bool known = provenance_of_flat(files[0], *doc, &provenance);
    options.provenance = known ? &provenance : nullptr;
    options.scene_built = [&doc] { doc.reset(); };
    sections[0].scene = scene_of(*doc, options, f);
  }
  return write_sections(args.value("--output"), f, sections);
}

}  // namespace

int zem_draw_main(const std::vector<std::string>& raw) {
  zem_arguments args;
  if (!args.read(kCommand, raw,
                 {{"--output", 'o', true}, {"--layout", 0, true}, {"--html", 0, false}, {"--format", 0, true}}))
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
  // The format: as asked, else the output's extension, else the default.
  bool report = args.has("--html");
  format f = report ? format::html : format::svg;
  if (args.has("--format")) {
    if (!format_of(args.value("--format"), &f) || args.value("--format") == "htm")
      return zem_usage_error(kCommand,
                             "unknown format '" + args.value("--format") + "' (svg, html, pdf, ps, png, fig or txt)");
  } else {
    const std::string out = args.value("--output");
    const std::size_t dot = out.rfind('.');
    format by_name;
    if (dot != std::string::npos && out.find('/', dot) == std::string::npos &&
        format_of(out.substr(dot + 1), &by_name) && !(report && by_name == format::svg))
      f = by_name;
  }
  if (f == format::html) report = true;
  if (report && f == format::svg)
    return zem_usage_error(kCommand, "a report is html, pdf, ps, png, fig or txt; svg draws one file");
  try {
    return report ? draw_report(args, request, f) : draw_one(args, request, f);
  } catch (const std::bad_alloc&) {
    zem_message(kCommand, "out of memory");
    return kZemCannot;
  }
}
