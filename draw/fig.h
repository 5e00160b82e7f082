// A laid-out scene as a FIG 3.2 drawing, for the drawing tools that read it
// (and fig2dev, which converts it further): every state a compound of its
// shapes and texts, transitions as polylines with their arrowheads and the
// marks of their kinds, labels as texts, expansions as dashed frames.
//
// One picture pixel is 1/80 inch (15 FIG units), the unit FIG measures lines
// and, by default, text sizes in; text is Helvetica, in UTF-8 as xfig writes
// it since 3.2.9 (tools that read FIG text as Latin-1 show the characters
// past ASCII wrongly).
#pragma once

#include <string>
#include <vector>

#include "layout/scene.h"

struct draw_fig_page {
  std::string heading;  // written above the picture; may be empty
  const draw_scene* scene = nullptr;
};

// Appends one FIG file holding every page, one under another.
void draw_write_fig(const std::vector<draw_fig_page>& pages, std::string& out);
