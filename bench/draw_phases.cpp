// Times the phases of drawing one file with its positions: loading, building
// the scene, laying it out and writing the SVG (to /dev/null), best of N runs.
//
//   draw_phases FILE.zem [RUNS]
//
// Prints one line: load, scene, layout and write seconds, and the SVG's size.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "draw/svg.h"
#include "layout/document.h"
#include "reader/parse.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

struct null_sink : draw_sink {
  std::FILE* out = std::fopen("/dev/null", "wb");
  std::size_t bytes = 0;
  ~null_sink() override { std::fclose(out); }
  void write(std::string_view piece) override {
    bytes += piece.size();
    std::fwrite(piece.data(), 1, piece.size(), out);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: draw_phases FILE.zem [RUNS]\n");
    return 1;
  }
  const int runs = argc > 2 ? std::stoi(argv[2]) : 3;
  double best[4] = {1e9, 1e9, 1e9, 1e9};
  std::size_t bytes = 0;
  for (int r = 0; r < runs; ++r) {
    auto t = std::chrono::steady_clock::now();
    zem_null_sink quiet;
    std::unique_ptr<zem_tpen_fichier> doc = parse(argv[1], zem_parse_options::quiet(), quiet).document;
    if (!doc) return 1;
    const double load = seconds_since(t);
    t = std::chrono::steady_clock::now();
    // Laid out as zem draw --layout positions lays it out; the scene's time
    // ends where the document is freed.
    double build = 0;
    layout_options options;
    options.title = argv[1];
    options.request = {true, draw_layout_kind::positions};
    options.scene_built = [&] {
      doc.reset();
      build = seconds_since(t);
      t = std::chrono::steady_clock::now();
    };
    const draw_scene scene = layout_document(*doc, options).scene;
    const double layout = seconds_since(t);
    t = std::chrono::steady_clock::now();
    null_sink sink;
    draw_write_svg(scene, draw_svg_options{}, sink);
    const double write = seconds_since(t);
    bytes = sink.bytes;
    const double now[4] = {load, build, layout, write};
    for (int k = 0; k < 4; ++k) best[k] = std::min(best[k], now[k]);
  }
  std::printf("%.3f %.3f %.3f %.3f %zu\n", best[0], best[1], best[2], best[3], bytes);
  return 0;
}
