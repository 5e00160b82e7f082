/*
 * Writes laid-out scenes as one FIG 3.2 file, appending to a caller's string. draw_write_fig
 * writes the header and the user colour definitions first, then stacks each page under the one
 * before by passing the returned y on. Each page sets the writer's shared offsets dx_ and dy_,
 * which every coordinate goes through on its way to FIG units. It then draws frames, transitions
 * and states in that order, relying on FIG depths rather than write order for what appears on top.
 * Each state becomes a FIG compound holding its shapes and texts.
 */
#include "draw/fig.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "draw/svg.h"
#include "layout/geometry.h"
#include "layout/regions.h"
#include "layout/text_width.h"

namespace {

constexpr double kUnits = 15.0;  // FIG units (1200 an inch) per picture pixel (1/80 inch)

// The colours of the SVG picture, as FIG user colours (32 on).
enum colour : int {
  ink = 32,        // state outlines, marks
  line_grey,       // transitions
  label_blue,      // labels
  kind_brown,      // numbers of unknown kinds
  danger_red,      // dangling ends
  frame_fill,      // expansion frames
  frame_line,      //
  frame_text,      //
  run_fill,        // run states
  runs_blue,       // "runs ..." lines
  pause_fill,      // the suspension diamond
  pause_line,      //
  across_grey,     // arrows between groups
};
// Each user colour number paired with its RGB; header writes one colour line per entry before any
// object that uses it.
constexpr struct {
  int number;
  const char* rgb;
} kColours[] = {{ink, "#1f2937"},       {line_grey, "#4b5563"},  {label_blue, "#1d4ed8"}, {kind_brown, "#7c2d12"},
                {danger_red, "#b91c1c"}, {frame_fill, "#f5f8fb"}, {frame_line, "#94a3b8"}, {frame_text, "#475569"},
                {run_fill, "#eef3fb"},   {runs_blue, "#1e40af"},  {pause_fill, "#fde68a"}, {pause_line, "#92400e"},
                {across_grey, "#b4b9c1"}};
constexpr int kWhite = 7;

// Depths: smaller is drawn over larger.
constexpr int kDepthFrame = 900;  // minus the frame's nesting depth
constexpr int kDepthLine = 60;
constexpr int kDepthMark = 55;
constexpr int kDepthLabel = 50;
constexpr int kDepthShape = 40;
constexpr int kDepthText = 30;

// PostScript fonts (font_flags bit 2): Helvetica and its oblique and bold.
constexpr int kHelvetica = 16, kHelveticaOblique = 17, kHelveticaBold = 18;
constexpr int kPostScriptFonts = 4;

// Holds a reference to the output string and the per-page offsets in picture pixels; header must
// run before the first page.
class fig_writer {
 public:
  explicit fig_writer(std::string& out) : out_(out) {}

  void header() {
    // The fixed FIG 3.2 header lines, ending with 1200 units an inch and origin code 2.
    out_ += "#FIG 3.2  Produced by zem draw\nLandscape\nCenter\nInches\nLetter\n100.00\nSingle\n-2\n1200 2\n";
    for (const auto& c : kColours) {
      out_ += "0 " + std::to_string(c.number) + " " + c.rgb + "\n";
    }
  }

  // Draws `scene` with its top left at `top` (in pixels); returns the y
  // below it.
  double page(const std::string& heading, const draw_scene& scene, double top) {
    // FIG draws no regions: the scene's own states, its curves as drawn.
    draw_box b = draw_scene_box(scene, {.regions = false, .follow_curves = true});
    // A scene with nothing to bound still gets a point, so the offsets below stay finite.
    if (b.empty()) b.add(0, 0);
    // Moves the scene's left edge to pixel 20: with b.x0 = -35, dx_ = 55, and x = -35 lands at 20.
    dx_ = 20 - b.x0;
    double y = top;
    if (!heading.empty()) {
      // Passing 20 - dx_ as x cancels the offset fx adds, so the heading starts at pixel 20.
      text(20 - dx_, y + 16, heading, kHelveticaBold, 14, ink, kDepthText, 0);
      y += 26;
    }
    const std::vector<std::string> lines = draw_panel_lines(scene);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The first panel line sits 14 pixels down, each later one 13.
      y += i == 0 ? 14 : 13;
      text(20 - dx_, y, lines[i], i == 0 ? kHelveticaBold : kHelvetica, i == 0 ? 12 : 10, ink, kDepthText, 0);
    }
    y += 24;
    // Maps the scene's top b.y0 to the y below the heading and panel lines.
    dy_ = y - b.y0;
    frames(scene);
    for (const draw_transition& t : scene.transitions) transition(scene, t);
    for (const draw_state& s : scene.states) state(s);
    // The y for the next page: the scene's bottom in page coordinates plus a 30 pixel gap.
    return b.y1 + dy_ + 30;
  }

 private:
  // Example: x = 10 with dx_ = 10 gives 20 pixels, 300 units; the clamp keeps huge values within
  // what llround can return.
  long long fx(double x) const { return std::llround(std::clamp((x + dx_) * kUnits, -1e9, 1e9)); }
  long long fy(double y) const { return std::llround(std::clamp((y + dy_) * kUnits, -1e9, 1e9)); }
  static long long units(double v) { return std::llround(std::clamp(v * kUnits, -1e9, 1e9)); }

  void point(draw_point p) {
    out_ += ' ';
    out_ += std::to_string(fx(p.x));
    out_ += ' ';
    out_ += std::to_string(fy(p.y));
  }

  // Text as FIG holds it: UTF-8 (as xfig writes it since 3.2.9) with every
  // byte past ASCII as an octal escape, a backslash doubled, ended by \001.
  // Bytes that are not UTF-8 and control characters become U+FFFD.
  static std::string fig_text(std::string_view s) {
    std::string r;
    std::size_t at = 0;
    auto octal = [&](std::string_view bytes) {
      for (unsigned char b : bytes) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned>(b));
        r += buf;
      }
    };
    while (at < s.size()) {
      const std::size_t start = at;
      const char32_t c = draw_next_char(s, at);
      // draw_next_char yields U+FFFD for undecodable bytes too; only the three-byte encoding of
      // U+FFFD itself counts as a real one.
      const bool replaced = c == 0xFFFD && !(at - start == 3 && s.compare(start, 3, "\xEF\xBF\xBD") == 0);
      // C0 controls, DEL and C1 controls are all written as U+FFFD.
      if (replaced || c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
        octal("\xEF\xBF\xBD");
      } else if (c == '\\') {
        r += "\\\\";
      } else if (c >= 0x80) {
        // A character past ASCII is written as octal escapes of its own UTF-8 bytes, so é becomes
        // \303\251.
        octal(s.substr(start, at - start));
      } else {
        r += static_cast<char>(c);
      }
    }
    return r;
  }

  // justification: 0 left, 1 centre. (x, y) is where the baseline starts or its middle.
  void text(double x, double y, std::string_view s, int font, double size, int colour, int depth, int justification) {
    // The width fills FIG's text length field; bold is measured wider.
    const double width = draw_text_width(s, size, font == kHelveticaBold);
    char head[160];
    std::snprintf(head, sizeof head, "4 %d %d %d -1 %d %.1f 0.0000 %d %lld %lld %lld %lld ", justification, colour,
                  depth, font, size, kPostScriptFonts, units(size * kDrawTextAscent), units(width), fx(x), fy(y));
    out_ += head;
    out_ += fig_text(s);
    // FIG ends every string with the escape \001.
    out_ += "\\001\n";
  }

  // A polyline; `arrow_end`/`arrow_start`: 0 none, else an arrowhead of
  // that FIG type (1: closed triangle), `hollow` for the start's.
  void polyline(const std::vector<draw_point>& pts, int colour, int depth, int style, double thickness, bool arrow_end,
                bool hollow_start_arrow) {
    // FIG drops repeated points; a line of one point takes no arrow.
    std::vector<draw_point> kept;
    for (const draw_point& p : pts) {
      // Points are compared after rounding to FIG units, so two points less than one unit apart
      // count as one.
      if (!kept.empty() && fx(kept.back().x) == fx(p.x) && fy(kept.back().y) == fy(p.y)) continue;
      kept.push_back(p);
    }
    if (kept.size() < 2) {
      arrow_end = false;
      hollow_start_arrow = false;
    }
    if (kept.empty()) return;
    char head[200];
    // Style 1 draws a dashed line with dash length 4.0; the two flags tell FIG whether forward and
    // backward arrow lines follow.
    std::snprintf(head, sizeof head, "2 1 %d %d %d %d %d -1 -1 %.1f 1 1 -1 %d %d %zu\n", style,
                  static_cast<int>(std::lround(thickness)), colour, colour, depth, style ? 4.0 : 0.0,
                  arrow_end ? 1 : 0, hollow_start_arrow ? 1 : 0, kept.size());
    out_ += head;
    // Forward arrows are filled triangles; the backward one is hollow (fill style 0) and wider.
    if (arrow_end) out_ += "\t1 1 1.00 105.00 165.00\n";
    if (hollow_start_arrow) out_ += "\t1 0 1.00 135.00 165.00\n";
    points(kept);
  }

  void points(const std::vector<draw_point>& pts) {
    out_ += '\t';
    for (std::size_t i = 0; i < pts.size(); ++i) {
      // At most 8 points go on each line.
      if (i > 0 && i % 8 == 0) out_ += "\n\t";
      point(pts[i]);
    }
    out_ += '\n';
  }

  // A closed polygon, filled.
  void polygon(std::vector<draw_point> pts, int pen, int fill, int depth) {
    // The first point is repeated to close the polygon.
    pts.push_back(pts.front());
    char head[200];
    std::snprintf(head, sizeof head, "2 3 0 1 %d %d %d -1 20 0.0 0 0 -1 0 0 %zu\n", pen, fill, depth, pts.size());
    out_ += head;
    points(pts);
  }

  void circle(draw_point c, double r, int pen, int fill, int depth, double thickness, bool filled) {
    char line[240];
    // A radius under one unit is raised to 1 unit, so a circle never collapses to a point.
    const long long x = fx(c.x), y = fy(c.y), rr = std::max(1LL, units(r));
    // Fill style 20 fills fully and -1 leaves the circle empty; the record ends with centre, both
    // radii, a start point and an end point on the circle.
    std::snprintf(line, sizeof line, "1 3 0 %d %d %d %d -1 %d 0.000 1 0.0000 %lld %lld %lld %lld %lld %lld %lld %lld\n",
                  static_cast<int>(std::lround(thickness)), pen, fill, depth, filled ? 20 : -1, x, y, rr, rr, x, y,
                  x + rr, y);
    out_ += line;
  }

  // A box with rounded corners (radius in 1/80 inch, the picture's pixels).
  void rounded_box(draw_point low, draw_point high, int pen, int fill, int depth, int style, double thickness,
                   double radius) {
    const long long x0 = fx(low.x), y0 = fy(low.y);
    // The far corner is kept at least one unit beyond the near one, so the box never has zero
    // width or height.
    const long long x1 = std::max(fx(high.x), x0 + 1), y1 = std::max(fy(high.y), y0 + 1);
    char head[200];
    std::snprintf(head, sizeof head, "2 4 %d %d %d %d %d -1 20 %.1f 0 0 %d 0 0 5\n", style,
                  static_cast<int>(std::lround(thickness)), pen, fill, depth, style ? 4.0 : 0.0,
                  static_cast<int>(std::lround(radius)));
    out_ += head;
    // Five corners: the first is written again to close the box.
    out_ += "\t" + std::to_string(x1) + " " + std::to_string(y0) + " " + std::to_string(x0) + " " +
            std::to_string(y0) + " " + std::to_string(x0) + " " + std::to_string(y1) + " " + std::to_string(x1) +
            " " + std::to_string(y1) + " " + std::to_string(x1) + " " + std::to_string(y0) + "\n";
  }

  void frames(const draw_scene& scene) {
    for (const draw_cluster& c : scene.clusters) {
      if (!c.placed) continue;
      // However deep the nesting, a frame stays at least 10 deeper than lines, so it never covers
      // them.
      const int depth = std::max(kDepthLine + 10, kDepthFrame - c.depth);
      rounded_box(c.low, c.high, frame_line, frame_fill, depth, 1, 1, 8);
      const draw_point at = draw_cluster_title_position(c);
      // One less than its frame's depth, so the title shows over the frame's fill.
      text(at.x, at.y, draw_cluster_title(c), kHelvetica, kDrawSmallFont, frame_text, depth - 1, 0);
    }
  }

  void transition(const draw_scene& scene, const draw_transition& t) {
    std::vector<draw_point> line;
    draw_path_polyline(t, line);
    if (line.empty()) return;
    const int colour = t.dangling() ? danger_red : t.across ? across_grey : line_grey;
    // Kind marks go only on transitions that have a real source and are not initial arrows.
    const bool marked = !t.initial && !t.source_missing;
    const bool termination = marked && t.kind == zem_transition_kind::normal_termination;
    // Dangling transitions are dashed; the arrowhead is left off when the target is missing.
    polyline(line, colour, kDepthLine, t.dangling() ? 1 : 0, 1, !t.target_missing, termination);
    const draw_point start = line.front();
    // A strong abort gets a filled dot where it leaves its source.
    if (marked && t.kind == zem_transition_kind::strong_abort) circle(start, 4.5, ink, ink, kDepthMark, 1, true);
    if (marked && t.kind == zem_transition_kind::suspension && line.size() >= 2) {
      // A diamond along the line, its tip on the source.
      const draw_point next = line[1];
      const double len = std::max(draw_distance(start, next), 1e-9);
      // The 1e-9 floor avoids dividing by zero when the first two points coincide; the diamond's
      // far tip lies 12 pixels along the line, its sides 4 pixels off at 6.
      const double ux = (next.x - start.x) / len, uy = (next.y - start.y) / len;
      polygon({start, {start.x + ux * 6 - uy * 4, start.y + uy * 6 + ux * 4}, {start.x + ux * 12, start.y + uy * 12},
               {start.x + ux * 6 + uy * 4, start.y + uy * 6 - ux * 4}},
              pause_line, pause_fill, kDepthMark);
    }
    // A kind outside the known ones is shown by its numeric code beside the start.
    if (marked && !zem_known_kind(t.kind))
      text(start.x + 6, start.y - 5, std::to_string(zem_kind_code(t.kind)), kHelvetica, 9, kind_brown, kDepthLabel, 0);
    // A cross at an end that is no state.
    auto cross = [&](draw_point p) {
      polyline({{p.x - 4, p.y - 4}, {p.x + 4, p.y + 4}}, danger_red, kDepthMark, 0, 2, false, false);
      polyline({{p.x - 4, p.y + 4}, {p.x + 4, p.y - 4}}, danger_red, kDepthMark, 0, 2, false, false);
    };
    if (t.source_missing) cross(start);
    if (t.target_missing) cross(line.back());
    // Transitions with neither condition nor actions get no label text.
    if (!t.condition.empty() || !t.actions.empty())
      text(t.label.x, t.label.y, t.label_text(), kHelvetica, kDrawLabelFont, t.dangling() ? danger_red : label_blue,
           kDepthLabel, 1);
    (void)scene;
  }

  void state(const draw_state& s) {
    const draw_box e = draw_state_extent(s);
    // Opens a compound bounded by the state's extent; the "-6" at the end closes it.
    out_ += "6 " + std::to_string(fx(e.x0)) + " " + std::to_string(fy(e.y0)) + " " + std::to_string(fx(e.x1)) + " " +
            std::to_string(fy(e.y1)) + "\n";
    if (s.is_run) {
      const draw_point low{s.centre.x - s.radius, s.centre.y - s.radius};
      const draw_point high{s.centre.x + s.radius, s.centre.y + s.radius};
      // A run state is a rounded square of side 2r with corner radius min(10, r/2): r = 16 gives
      // 8.
      rounded_box(low, high, ink, run_fill, kDepthShape, 0, 3, std::min(10.0, s.radius / 2));
      if (s.final) {
        // A final run state gets a second box inset 5 pixels, drawn over the first.
        rounded_box({low.x + 5, low.y + 5}, {high.x - 5, high.y - 5}, ink, run_fill, kDepthShape - 1, 0, 1,
                    std::min(7.0, s.radius / 3));
      }
      // The "runs" line sits 6 pixels above the box, centred on it.
      text(s.centre.x, s.centre.y - s.radius - 6, "runs " + s.runs, kHelveticaOblique, kDrawSmallFont, runs_blue,
           kDepthText, 1);
    } else {
      circle(s.centre, s.radius, ink, kWhite, kDepthShape, 1.5, true);
      // The inner ring of a final state has radius max(r - 4.5, 0.7r): r = 10 gives 7, r = 30
      // gives 25.5.
      if (s.final) circle(s.centre, std::max(s.radius - 4.5, s.radius * 0.7), ink, kWhite, kDepthShape - 1, 1.5, true);
    }
    const draw_point name = draw_name_position(s);
    text(name.x, name.y, s.label, kHelvetica, kDrawLabelFont, ink, kDepthText, 1);
    if (!draw_entry_text(s).empty()) {
      const draw_point entry = draw_entry_position(s);
      text(entry.x, entry.y, draw_entry_text(s), kHelvetica, kDrawSmallFont, ink, kDepthText, 1);
    }
    out_ += "-6\n";
  }

  std::string& out_;
  double dx_ = 0, dy_ = 0;
};

}  // namespace

void draw_write_fig(const std::vector<draw_fig_page>& pages, std::string& out) {
  fig_writer w(out);
  w.header();
  // The first page starts 20 pixels down; page returns the y for the next one.
  double y = 20;
  for (const draw_fig_page& p : pages)
    if (p.scene) y = w.page(p.heading, *p.scene, y);
}
