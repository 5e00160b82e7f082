// PDF, PostScript and PNG of pictures: the SVG the drawing makes, rendered
// by librsvg onto cairo surfaces, so that print and screen show the same
// picture as a browser.
#pragma once

#include <string>
#include <vector>

#include "draw/svg.h"

enum class draw_render_format { pdf, ps, png };

// Where a PDF or PostScript page may reach, in points (200 inches): larger
// pictures are scaled down to it, which viewers accept.
inline constexpr double kDrawMostPagePoints = 14400;
// A PNG holds at most this many pixels (and 32767 a side): larger pictures
// are drawn smaller.
inline constexpr double kDrawMostPixels = 60e6;
// A PNG is drawn at twice the picture's size when that fits, so that its
// small texts stay sharp.
inline constexpr double kDrawPngScale = 2.0;

struct draw_render_result {
  bool ok = false;
  std::string error;               // why not, when not ok
  std::vector<std::string> notes;  // e.g. a picture scaled down to fit
};

// Renders each SVG document of `pages` (standalone SVG texts): one page each
// in a PDF or PostScript file, one under another in a PNG. `names` says what
// each page is, for the notes. The bytes go to `sink`.
draw_render_result draw_render(draw_render_format format, const std::vector<std::string>& pages,
                               const std::vector<std::string>& names, draw_sink& sink);
