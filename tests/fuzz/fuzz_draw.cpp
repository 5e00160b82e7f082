// Fuzz target: any bytes, loaded as an automaton file and drawn: the scene,
// the file's positions with the labels placed and the picture assessed,
// the spread layout, and every text writer (SVG, the report page, FIG, the
// listing). Whatever the file holds, every writer's text is well-formed
// UTF-8 with no control character where its format forbids one: the
// picture's texts come from the file and must not break out of their markup.
// A parallel automaton is drawn as its regions too.
// (The automatic layout and the rendering to PDF/PNG are left to the tests:
// the first forks, the second takes a font system's time.)

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "draw/fig.h"
#include "draw/listing.h"
#include "draw/report.h"
#include "draw/svg.h"
#include "layout/labels.h"
#include "layout/layout.h"
#include "layout/regions.h"
#include "layout/scene.h"
#include "layout/text_width.h"
#include "reader/parse.h"
#include "reader/zem_hierarchy.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Well-formed UTF-8, with no control character but those `allowed`.
void check_text(const std::string& what, std::string_view text, std::string_view allowed) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    const char32_t c = draw_next_char(text, at);
    if (c == 0xFFFD && !(at - start == 3 && text.compare(start, 3, "\xEF\xBF\xBD") == 0))
      zem_fuzz::echec(what + ": a byte that is not UTF-8 at " + std::to_string(start));
    if ((c < 0x20 || c == 0x7F) && allowed.find(static_cast<char>(c)) == std::string_view::npos)
      zem_fuzz::echec(what + ": control character " + std::to_string(static_cast<int>(c)) + " at " +
                      std::to_string(start));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto entree = zem_fuzz::dossier_travail() / "in.zem";
  zem_fuzz::ecrit_fichier(entree, data, size);
  zem_fuzz::flux_captures captures;
  // A file that does not load: the load target checks what is said of it.
  std::unique_ptr<zem_tpen_fichier> doc = zem_fuzz::charge(entree.string(), nullptr).document;
  if (!doc) return 0;
  draw_scene scene = draw_build_scene(*doc, "in.zem");
  doc.reset();
  draw_scene spread = scene;
  draw_layout_positions(scene);
  (void)draw_assess(scene);
  draw_layout_spread(spread);

  std::string svg;
  draw_write_svg(scene, draw_svg_options{}, svg);
  check_text("svg", svg, "\n");
  if (svg.find("<script") != std::string::npos) zem_fuzz::echec("a script in the picture");
  std::string page = draw_write_html("in.zem", {draw_report_section{"top", "note", spread}});
  check_text("html", page, "\n");
  std::string fig;
  draw_write_fig({{"in.zem", &scene}}, fig);
  check_text("fig", fig, "\n\t");
  for (std::size_t line = 0; line < fig.size();) {
    const std::size_t end = fig.find('\n', line);
    const std::string_view l(fig.data() + line, (end == std::string::npos ? fig.size() : end) - line);
    if (l.rfind("4 ", 0) == 0) {
      for (unsigned char c : l)
        if (c >= 0x7F) zem_fuzz::echec("a FIG text with a byte past ASCII");
      if (l.size() < 4 || l.substr(l.size() - 4) != "\\001") zem_fuzz::echec("a FIG text not ended by \\001");
    }
    line = end == std::string::npos ? fig.size() : end + 1;
  }
  std::string listing;
  draw_write_text(scene, listing);
  check_text("txt", listing, "\n");

  // A parallel automaton drawn as its regions: every run state of the file
  // runs a second copy of it (the hierarchy a file with such runs has when
  // they name it), whose own runs are left unused.
  zem_hierarchy h;
  h.automata.resize(2);
  for (zem_loaded_automaton& a : h.automata) {
    a.file = "in.zem";
    a.doc = zem_fuzz::charge(entree.string(), nullptr).document;
    if (!a.doc) return 0;
    a.runs.assign(static_cast<std::size_t>(a.doc->nbr_etats()), -1);
  }
  for (int s = 0; s < h.automata[0].doc->nbr_etats(); ++s)
    if (h.automata[0].doc->etats()[static_cast<std::size_t>(s)].mon_ident_run() != -1)
      h.automata[0].runs[static_cast<std::size_t>(s)] = 1;
  draw_scene parallel = draw_build_scene(*h.automata[0].doc, "in.zem");
  const draw_layout_request positions{true, draw_layout_kind::positions};
  std::vector<std::string> notes;
  draw_add_regions(parallel, h, 0, positions, notes);
  draw_lay_out(parallel, positions);
  std::string regions;
  draw_write_svg(parallel, draw_svg_options{}, regions);
  check_text("svg of regions", regions, "\n");
  return 0;
}
