// The SVG picture of a laid-out scene.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "layout/scene.h"

struct draw_svg_options {
  // Put before every id, so that several pictures can share one page.
  std::string id_prefix;
  // A document of its own (XML declaration) or a picture inside a page.
  bool standalone = true;
  // The panel (declarations, counts) and the legend above the drawing; a
  // page that shows them itself leaves them out, and the picture then fills
  // the box the page gives it.
  bool panel = true;
};

// Where a picture goes, piece by piece: a big picture is not held whole.
class draw_sink {
 public:
  virtual ~draw_sink() = default;
  virtual void write(std::string_view piece) = 0;
};

// Appends the picture to `out`.
void draw_write_svg(const draw_scene& scene, const draw_svg_options& options, std::string& out);
// Writes the picture to `sink` in pieces of about a megabyte.
void draw_write_svg(const draw_scene& scene, const draw_svg_options& options, draw_sink& sink);

// The lines of the panel above a picture: the module, its declarations
// (long lists cut), the counts.
std::vector<std::string> draw_panel_lines(const draw_scene& scene);

// The legend of the marks alone, a picture inside a page.
void draw_write_legend_svg(const std::string& id_prefix, std::string& out);

// Appends `text` escaped for XML and HTML text and attribute values. Bytes
// that are not UTF-8, and characters XML does not allow, become U+FFFD.
void draw_append_escaped(std::string& out, std::string_view text);
