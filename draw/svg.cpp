/*
 * Turns a laid-out scene into SVG text. svg_writer keeps references to the scene, the options, an
 * output string and an optional sink. write first measures the drawing, because the viewBox
 * written by open depends on that measure; it then writes the styles, the arrow markers, the
 * optional panel with its legend, and the content. The content is either the regions of a parallel
 * automaton, each drawn by a nested writer into the same string, or else frames, then transitions,
 * then states. With a sink, the text leaves in pieces of at least kPiece bytes, always between
 * elements, and the rest at the end. Every text goes through draw_append_escaped, which writes XML
 * entities and replaces control bytes and malformed UTF-8.
 */
#include "draw/svg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "layout/geometry.h"
#include "layout/layout.h"
#include "layout/regions.h"
#include "layout/text_width.h"

namespace {

// The UTF-8 bytes of U+FFFD, written in place of each byte that cannot be written as it stands.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the start of `s`, 0 when it is
// not one, nor when it is one of the two non-characters XML forbids.
std::size_t utf8_length(std::string_view s) {
  std::size_t at = 0;
  // draw_next_char advances `at` past the sequence it read, so `at` is that sequence's length in
  // bytes.
  const char32_t c = draw_next_char(s, at);
  // draw_next_char reads a bad byte as U+FFFD too; the real one is 3 bytes long.
  if (c == 0xFFFD && at != 3) return 0;
  // U+FFFE and U+FFFF are refused. Since the caller then replaces one byte and moves on, and the
  // two continuation bytes that follow fail on their own, such a character becomes three
  // replacement characters.
  if (c == 0xFFFE || c == 0xFFFF) return 0;
  return at;
}

// A number as the picture writes it: one decimal at most.
void append_number(std::string& out, double v) {
  // NaN and infinities become 0, so they never reach a coordinate.
  if (!std::isfinite(v)) v = 0.0;
  // Rounds to tenths: 12.345 becomes 12.3 and 7.96 becomes 8.0.
  v = std::round(v * 10.0) / 10.0;
  // A value such as -0.04 rounds to -0.0, which compares equal to 0 and is replaced here by +0.0.
  if (v == 0.0) v = 0.0;  // no "-0"
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
  // Fixed notation of a very large value, such as 1e300, does not fit 64 characters; such a value
  // is written as 0.
  if (ec != std::errc()) {
    out += '0';
    return;
  }
  std::size_t len = static_cast<std::size_t>(end - buf);
  // Drops a trailing ".0", so 8.0 is written "8" while 12.3 stays "12.3".
  if (len >= 2 && buf[len - 1] == '0' && buf[len - 2] == '.') len -= 2;
  out.append(buf, len);
}

// 24 characters hold any long long, the sign included.
void append_int(std::string& out, long long v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(end - buf));
}

// Starts inverted, with each minimum at +infinity and each maximum at -infinity, so the first add
// sets all four edges and empty() holds until then.
struct bounds {
  double x0 = std::numeric_limits<double>::infinity();
  double y0 = std::numeric_limits<double>::infinity();
  double x1 = -std::numeric_limits<double>::infinity();
  double y1 = -std::numeric_limits<double>::infinity();
  void add(double x, double y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  bool empty() const { return x0 > x1; }
};

// A list for the side panel, cut to a line's length.
std::string panel_list(const std::vector<std::string>& items, bool quoted) {
  // The first item is always shown, however long it is. Each later item is added only if the text
  // so far plus that item stays within 90 characters, not counting the separating ", ".
  if (items.empty()) return "none";
  std::string r;
  std::size_t shown = 0;
  for (const std::string& item : items) {
    std::string piece = quoted ? "\"" + item + "\"" : item;
    // Stops at the first item that does not fit; shorter items after it are not tried.
    if (!r.empty() && r.size() + piece.size() > 90) break;
    if (!r.empty()) r += ", ";
    r += piece;
    ++shown;
  }
  // With 10 inputs of which 6 fit, the list ends with ", ... (10 in all)".
  if (shown < items.size()) r += ", ... (" + std::to_string(items.size()) + " in all)";
  return r;
}

// For 1 state, 0 final, 0 run and 2 transitions this gives "1 state (0 final, 0 run), 2
// transitions"; a dangling count is added only when it is not zero.
std::string counts_line(const draw_scene& scene) {
  const draw_counts& c = scene.counts;
  // The states of a parallel automaton drawn as its regions are its regions.
  const std::string noun = scene.regions.empty() ? " state" : " region";
  std::string r = std::to_string(c.states) + noun + (c.states == 1 ? "" : "s");
  r += " (" + std::to_string(c.final_states) + " final, " + std::to_string(c.run_states) + " run), ";
  r += std::to_string(c.transitions) + (c.transitions == 1 ? " transition" : " transitions");
  if (c.dangling) r += ", " + std::to_string(c.dangling) + " dangling";
  return r;
}

// Writes one scene. It holds references to the scene, the options and the output, so all three
// must outlive it. markers_ starts as its own id prefix; a nested region writer is given its
// parent's instead.
class svg_writer {
 public:
  svg_writer(const draw_scene& scene, const draw_svg_options& options, std::string& out,
             draw_sink* sink)
      : s_(scene), o_(options), out_(out), sink_(sink), markers_(options.id_prefix) {}

  void write() {
    // When streaming, a piece is passed on only after it passes kPiece bytes, and no element is
    // split. The extra 64 KiB lets the element that crosses the limit fit without the buffer
    // growing.
    if (sink_) out_.reserve(kPiece + 65536);
    // Sets x0_, y0_, width_ and height_, which open writes into the viewBox.
    measure();
    open("zem-drawing");
    // Without a panel the picture goes into the HTML page, whose script rewrites the viewBox;
    // "xMinYMin meet" scales the whole view into the box and pins it to the top left.
    if (!o_.panel) out_ += " preserveAspectRatio=\"xMinYMin meet\"";
    out_ += " data-states=\"";
    append_int(out_, static_cast<long long>(s_.states.size()));
    out_ += "\" data-transitions=\"";
    // Drawn as its regions, a parallel automaton shows none of its transitions.
    append_int(out_, static_cast<long long>(s_.regions.empty() ? s_.transitions.size() : 0));
    out_ += "\" data-layout=\"";
    esc(s_.layout_used);
    out_ += "\">\n<title>";
    esc(s_.title);
    out_ += " (module ";
    esc(s_.module);
    out_ += ")</title>\n";
    style();
    defs();
    if (o_.panel) panel();
    content();
    out_ += "</svg>\n";
    // Passes the last piece, whatever its size. Without a sink the whole picture stays in the
    // caller's string.
    pass_on(true);
  }

  // What the scene draws, below the panel: its regions when it has any, else
  // its groups, transitions and states.
  void content() {
    // Regions replace everything else: frames, transitions and states are not drawn. measure
    // follows the same rule.
    if (!s_.regions.empty()) {
      regions();
      return;
    }
    // Frames first, then transitions, then states, so later elements are painted over earlier ones
    // and the state shapes cover the ends of the lines.
    clusters();
    out_ += "<g class=\"transitions\">\n";
    for (const draw_transition& t : s_.transitions) {
      transition(t);
      // Checked after each transition and each state, so a piece always ends between whole
      // elements.
      pass_on(false);
    }
    out_ += "</g>\n<g class=\"states\">\n";
    for (const draw_state& st : s_.states) {
      state(st);
      pass_on(false);
    }
    out_ += "</g>\n";
  }

  // The legend alone, as a picture of its own.
  void write_legend() {
    // A fixed box of 720 by 46 from the origin replaces measure, which for this empty scene would
    // give a box of margins only.
    x0_ = 0;
    y0_ = 0;
    width_ = 720;
    height_ = 46;
    open("zem-drawing zem-legend");
    out_ += ">\n";
    style();
    defs();
    legend(4, 2);
    out_ += "</svg>\n";
  }

 private:
  // Room above the drawing for the panel lines and the two legend rows; measure adds it only when
  // the panel is shown.
  static constexpr double kHeader = 150;  // the panel and the legend, above the drawing
  static constexpr double kMargin = 24;
  // 1 MiB, the size at which pass_on hands the buffer to the sink.
  static constexpr std::size_t kPiece = 1 << 20;

  // The start of the <svg> element, up to its size.
  void open(const char* cls) {
    // The XML declaration only heads a file of its own; inside an HTML page it would be out of
    // place.
    if (o_.standalone) out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"";
    out_ += cls;
    out_ += "\" viewBox=\"";
    num(x0_);
    out_ += ' ';
    num(y0_);
    out_ += ' ';
    num(width_);
    out_ += ' ';
    num(height_);
    // Width and height equal the viewBox size, so one unit is one pixel. The page's script removes
    // both so the picture fills its box.
    out_ += "\" width=\"";
    num(width_);
    out_ += "\" height=\"";
    num(height_);
    out_ += '"';
  }

  void pass_on(bool last) {
    // Does nothing without a sink. Otherwise, before the last call, it waits until the buffer has
    // reached kPiece bytes.
    if (!sink_ || (!last && out_.size() < kPiece)) return;
    sink_->write(out_);
    out_.clear();
  }

  void num(double v) { append_number(out_, v); }
  void esc(std::string_view t) { draw_append_escaped(out_, t); }
  // With prefix "a0-", kind 's' and index 3, this writes id="a0-s3".
  void id(char kind, long long index) {
    out_ += " id=\"";
    esc(o_.id_prefix);
    out_ += kind;
    append_int(out_, index);
    out_ += '"';
  }
  // Uses markers_ rather than the writer's own prefix. A region's writer, with prefix "a0-r1-",
  // thus points at the markers the outer picture defined once under "a0-".
  void marker_ref(const char* attribute, std::string_view name) {
    out_ += ' ';
    out_ += attribute;
    out_ += "=\"url(#";
    esc(markers_);
    out_ += name;
    out_ += ")\"";
  }
  // The class is optional; pass null for none.
  void text_at(double x, double y, const char* cls, std::string_view t) {
    out_ += "<text";
    if (cls) {
      out_ += " class=\"";
      out_ += cls;
      out_ += '"';
    }
    out_ += " x=\"";
    num(x);
    out_ += "\" y=\"";
    num(y);
    out_ += "\">";
    esc(t);
    out_ += "</text>";
  }

  // Gathers the drawing's bounds, adds a margin of 24 on each side and the header above when there
  // is a panel, and makes the width at least that of the panel. For bounds 0..100 by 0..50 without
  // a panel: x0 = -24, y0 = -24, width 148, height 98. With a panel and no locals: y0 = -174,
  // width 700, height 248.
  void measure() {
    bounds b;
    // For regions, the scene box alone gives the bounds, and the loops below skip everything.
    if (!s_.regions.empty()) {
      const draw_box r = draw_scene_box(s_);
      b.add(r.x0, r.y0);
      b.add(r.x1, r.y1);
    }
    for (const draw_state& st : s_.states) {
      if (!s_.regions.empty()) break;
      const draw_box e = draw_state_extent(st);
      b.add(e.x0, e.y0);
      b.add(e.x1, e.y1);
    }
    for (const draw_transition& t : s_.transitions) {
      if (!s_.regions.empty()) break;
      for (const draw_point& p : t.path) b.add(p.x, p.y);
      const draw_box l = draw_label_box(t);
      // Transitions without a label have an empty label box, which would otherwise add infinities
      // to the bounds.
      if (!l.empty()) {
        b.add(l.x0, l.y0);
        b.add(l.x1, l.y1);
      }
    }
    for (const draw_cluster& c : s_.clusters) {
      if (!c.placed || !s_.regions.empty()) continue;
      b.add(c.low.x, c.low.y);
      b.add(c.high.x, c.high.y);
    }
    // An empty scene still gets a box, around the origin.
    if (b.empty()) b.add(0, 0);
    const double panel_width = o_.panel ? 700 : 0;
    // A line more in the panel for the local signals, when there are any.
    const double header = o_.panel ? kHeader + (s_.locals.empty() ? 0 : 14) : 0;
    x0_ = b.x0 - kMargin;
    y0_ = b.y0 - kMargin - header;
    width_ = std::max(b.x1 - b.x0 + 2 * kMargin, panel_width);
    height_ = b.y1 - b.y0 + 2 * kMargin + header;
  }

  void style() {
    out_ +=
        "<style>\n"
        ".zem-drawing{font-family:'DejaVu Sans',Verdana,Arial,sans-serif;font-size:11px}\n"
        ".zem-drawing .state circle,.zem-drawing .state rect{fill:#fff;stroke:#1f2937;stroke-width:1.6}\n"
        ".zem-drawing .state rect.frame{stroke-width:3.5;fill:#eef3fb}\n"
        ".zem-drawing .state text{fill:#111827;text-anchor:middle}\n"
        ".zem-drawing .state text.runs{font-style:italic;fill:#1e40af;font-size:10px}\n"
        ".zem-drawing .state text.entry{fill:#065f46;font-size:10px}\n"
        ".zem-drawing .transition path{fill:none;stroke:#4b5563;stroke-width:1.4}\n"
        ".zem-drawing text{paint-order:stroke;stroke:#fff;stroke-width:3px;stroke-linejoin:round}\n"
        ".zem-drawing .transition text{fill:#1d4ed8;text-anchor:middle}\n"
        ".zem-drawing .transition text.kind{fill:#7c2d12;font-size:9px}\n"
        ".zem-drawing .transition.across path{stroke-opacity:.3}\n"
        ".zem-drawing .transition.across text{fill-opacity:.5}\n"
        ".zem-drawing .transition.dangling path{stroke:#b91c1c;stroke-dasharray:5 3}\n"
        ".zem-drawing .transition.dangling text{fill:#b91c1c}\n"
        ".zem-drawing .cluster rect{fill:#f1f5f9;fill-opacity:.55;stroke:#94a3b8;stroke-dasharray:6 3}\n"
        ".zem-drawing .cluster text{fill:#475569;font-size:10px}\n"
        ".zem-drawing .panel text{fill:#111827}\n"
        ".zem-drawing .panel text.head{font-size:13px;font-weight:bold}\n"
        ".zem-drawing .legend text{fill:#374151;font-size:10px}\n"
        ".zem-drawing .legend path{fill:none;stroke:#4b5563;stroke-width:1.4}\n"
        ".zem-drawing .legend circle,.zem-drawing .legend rect{fill:#fff;stroke:#1f2937;stroke-width:1.4}\n"
        ".zem-drawing .state:hover circle,.zem-drawing .state:hover rect,"
        ".zem-drawing .state.lit circle,.zem-drawing .state.lit rect{stroke:#ea580c;stroke-width:3.5}\n"
        ".zem-drawing .transition:hover path,.zem-drawing .transition.lit path{stroke:#ea580c;stroke-width:3.5}\n"
        ".zem-drawing .transition:hover text,.zem-drawing .transition.lit text{fill:#ea580c;font-weight:bold}\n"
        ".zem-drawing .regions>rect{fill:#f8fafc;stroke:#1f2937;stroke-width:2.5}\n"
        ".zem-drawing .regions>path{fill:none;stroke:#1f2937;stroke-width:1.6;stroke-dasharray:9 5}\n"
        ".zem-drawing .region>text{fill:#374151;font-size:10px}\n"
        ".zem-drawing .region>text.head{fill:#111827;font-size:12px;font-weight:bold}\n"
        ".zem-drawing .region>text.runs{font-style:italic;fill:#1e40af}\n"
        ".zem-drawing .region>text.entry{fill:#065f46}\n"
        ".zem-drawing .state path.divide{fill:none;stroke:#1f2937;stroke-width:1.2;stroke-dasharray:5 3}\n"
        "</style>\n";
  }

  // The regions of a parallel automaton: one frame around them all, dashed
  // lines between them, and in each its title lines and the picture of the
  // automaton it runs (drawn by a writer of its own, with ids of its own).
  void regions() {
    // One rounded frame round all regions, then a dashed divider at the low edge of each region
    // after the first, so 3 regions get 2 lines. The dividers run across when the regions are
    // stacked and up and down otherwise.
    const draw_box all = draw_scene_box(s_);
    out_ += "<g class=\"regions\"><rect x=\"";
    num(all.x0);
    out_ += "\" y=\"";
    num(all.y0);
    out_ += "\" width=\"";
    num(all.width());
    out_ += "\" height=\"";
    num(all.height());
    out_ += "\" rx=\"12\"/>";
    for (std::size_t k = 1; k < s_.regions.size(); ++k) {
      const draw_region& r = s_.regions[k];
      out_ += "<path d=\"M";
      if (s_.regions_stacked) {
        num(all.x0);
        out_ += ',';
        num(r.low.y);
        out_ += 'H';
        num(all.x1);
      } else {
        num(r.low.x);
        out_ += ',';
        num(all.y0);
        out_ += 'V';
        num(all.y1);
      }
      out_ += "\"/>";
    }
    out_ += '\n';
    for (std::size_t k = 0; k < s_.regions.size(); ++k) {
      const draw_region& r = s_.regions[k];
      out_ += "<g class=\"region";
      if (r.final) out_ += " final";
      out_ += '"';
      // Region k gets id prefix + "r" + k, e.g. "a0-r1", and carries its state number in
      // data-index like a state does.
      id('r', static_cast<long long>(k));
      out_ += " data-index=\"";
      append_int(out_, r.state);
      out_ += "\"><title>";
      // A line break here becomes &#10; when escaped, and the page's script shows it as "  |  ".
      std::string t = "region " + std::to_string(r.state) + ": " + r.name;
      t += r.runs.empty() ? "\nplain region" : "\nruns " + r.runs;
      if (!r.actions.empty()) t += "\nentry actions: " + r.actions;
      esc(t);
      out_ += "</title>";
      const std::vector<std::string> lines = draw_region_title_lines(r);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const draw_point at = draw_region_title_position(r, i);
        // The first title line is styled as the heading, the second as the runs line, and any
        // later ones as entry lines.
        text_at(at.x, at.y, i == 0 ? "head" : i == 1 ? "runs" : "entry", lines[i]);
      }
      if (r.scene) {
        draw_svg_options inner = o_;
        // With outer prefix "a0-", region 1's states get ids such as "a0-r1-s3", which stay apart
        // from the outer picture's and the other regions'.
        inner.id_prefix = o_.id_prefix + "r" + std::to_string(k) + "-";
        // Writes into the same string with no sink, so only this outer writer passes pieces on,
        // after each whole region.
        svg_writer w(*r.scene, inner, out_, nullptr);
        w.markers_ = markers_;
        // Only the content is written: no <svg> element, styles or markers of its own. If the
        // inner scene has regions of its own, they are drawn the same way, one level deeper.
        w.content();
      }
      out_ += "</g>\n";
      pass_on(false);
    }
    out_ += "</g>\n";
  }

  // The marker's id is the writer's prefix plus its name. refY 5 is the middle of the 10-unit-high
  // view. userSpaceOnUse keeps the marker the same size whatever the line's stroke width, and
  // orient auto turns it along the path.
  void marker(std::string_view name, const char* view, double ref_x, double size, bool orient,
              const char* body) {
    out_ += "<marker";
    out_ += " id=\"";
    esc(o_.id_prefix);
    out_ += name;
    out_ += "\" viewBox=\"";
    out_ += view;
    out_ += "\" refX=\"";
    num(ref_x);
    out_ += "\" refY=\"5\" markerUnits=\"userSpaceOnUse\" markerWidth=\"";
    num(size);
    out_ += "\" markerHeight=\"";
    num(size);
    out_ += '"';
    if (orient) out_ += " orient=\"auto\"";
    out_ += '>';
    out_ += body;
    out_ += "</marker>\n";
  }

  void defs() {
    out_ += "<defs>\n";
    marker("arrow", "0 0 10 10", 9.5, 11, true, "<path d=\"M0,0L10,5L0,10z\" fill=\"#374151\"/>");
    // The strong dot and the missing-end cross are written without orient, so they are never
    // turned.
    marker("strong", "0 0 10 10", 5, 9, false, "<circle cx=\"5\" cy=\"5\" r=\"4.5\" fill=\"#111827\"/>");
    marker("termination", "0 0 12 10", 0.5, 13, true,
           "<path d=\"M1,5L11,0.5L11,9.5z\" fill=\"#fff\" stroke=\"#111827\" stroke-width=\"1.3\"/>");
    marker("suspension", "0 0 14 10", 0.5, 14, true,
           "<path d=\"M1,5L7,0.8L13,5L7,9.2z\" fill=\"#fde68a\" stroke=\"#92400e\" stroke-width=\"1.3\"/>");
    marker("missing", "0 0 10 10", 5, 11, false,
           "<path d=\"M1,1L9,9M9,1L1,9\" stroke=\"#b91c1c\" stroke-width=\"2\"/>");
    out_ += "</defs>\n";
  }

  void panel() {
    // The panel text starts inside the margin at the top left of the viewBox, in the header room
    // measure reserved.
    const double x = x0_ + kMargin;
    double y = y0_ + kMargin + 4;
    out_ += "<g class=\"panel\">";
    const std::vector<std::string> lines = draw_panel_lines(s_);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      text_at(x, y, i == 0 ? "head" : nullptr, lines[i]);
      y += i == 0 ? 16 : 14;
    }
    out_ += "</g>\n";
    // The legend follows right under the last panel line.
    legend(x, y);
  }

  // One sample of every mark, in two rows.
  void legend(double x, double y) {
    out_ += "<g class=\"legend\">";
    struct sample {
      const char* mark;  // marker at the start of the sample line
      const char* text;
    };
    // "kind" is no marker: it stands for a transition of unknown kind, drawn as a plain arrow with
    // a sample kind number "7" beside its start. Weak abort has no start mark.
    const sample lines[] = {{"strong", "strong abort"},     {nullptr, "weak abort"},
                            {"termination", "normal termination"}, {"suspension", "suspension"},
                            {"kind", "other kind (its number)"}};
    double cx = x;
    for (const sample& l : lines) {
      out_ += "<path d=\"M";
      num(cx + 4);
      out_ += ',';
      num(y + 10);
      out_ += "h30\"";
      if (l.mark && std::string_view(l.mark) != "kind") marker_ref("marker-start", l.mark);
      marker_ref("marker-end", "arrow");
      out_ += "/>";
      if (l.mark && std::string_view(l.mark) == "kind") text_at(cx + 8, y + 6, nullptr, "7");
      text_at(cx + 40, y + 14, nullptr, l.text);
      // Each sample takes 48 units plus its text's width at 10px, so the first row fits its texts.
      cx += 48 + draw_text_width(l.text, 10);
    }
    cx = x;
    // The second row, 20 below, has fixed steps of 120, 90 and 170 between its four samples.
    y += 20;
    // Initial arrow, final state, run state, dangling transition.
    out_ += "<path d=\"M";
    num(cx + 2);
    out_ += ',';
    num(y + 10);
    out_ += "h18\"";
    marker_ref("marker-end", "arrow");
    out_ += "/><circle cx=\"";
    num(cx + 28);
    out_ += "\" cy=\"";
    num(y + 10);
    out_ += "\" r=\"7\"/>";
    text_at(cx + 40, y + 14, nullptr, "initial state");
    cx += 120;
    out_ += "<circle cx=\"";
    num(cx + 9);
    out_ += "\" cy=\"";
    num(y + 10);
    out_ += "\" r=\"8\"/><circle cx=\"";
    num(cx + 9);
    out_ += "\" cy=\"";
    num(y + 10);
    out_ += "\" r=\"5\"/>";
    text_at(cx + 22, y + 14, nullptr, "final state");
    cx += 90;
    out_ += "<rect x=\"";
    num(cx + 1);
    out_ += "\" y=\"";
    num(y + 2);
    out_ += "\" width=\"16\" height=\"16\" rx=\"4\" style=\"stroke-width:3\"/>";
    text_at(cx + 22, y + 14, nullptr, "run state (runs path/file)");
    cx += 170;
    out_ += "<path d=\"M";
    num(cx + 4);
    out_ += ',';
    num(y + 10);
    out_ += "h30\" style=\"stroke:#b91c1c;stroke-dasharray:5 3\"";
    marker_ref("marker-end", "missing");
    out_ += "/>";
    text_at(cx + 42, y + 14, nullptr, "dangling: an end that is no state");
    out_ += "</g>\n";
  }

  void clusters() {
    if (s_.clusters.empty()) return;
    out_ += "<g class=\"clusters\">\n";
    // Outer frames first, so inner ones are drawn over them.
    std::vector<std::size_t> order(s_.clusters.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return s_.clusters[a].depth < s_.clusters[b].depth; });
    for (std::size_t i : order) {
      const draw_cluster& c = s_.clusters[i];
      // Frames that layout did not place are skipped but keep their index.
      if (!c.placed) continue;
      const std::string label = draw_cluster_title(c);
      out_ += "<g class=\"cluster\"";
      id('c', static_cast<long long>(i));
      out_ += "><title>";
      esc("expansion " + std::to_string(c.expansion) + (c.module.empty() ? "" : " of module " + c.module));
      out_ += "</title><rect x=\"";
      num(c.low.x);
      out_ += "\" y=\"";
      num(c.low.y);
      out_ += "\" width=\"";
      num(c.high.x - c.low.x);
      out_ += "\" height=\"";
      num(c.high.y - c.low.y);
      out_ += "\" rx=\"10\"/>";
      const draw_point at = draw_cluster_title_position(c);
      text_at(at.x, at.y, nullptr, label);
      out_ += "</g>\n";
    }
    out_ += "</g>\n";
  }

  void transition(const draw_transition& t) {
    out_ += "<g class=\"transition";
    if (t.dangling()) out_ += " dangling";
    if (t.initial) out_ += " initial";
    if (t.across) out_ += " across";
    out_ += " kind-";
    // The class kind-N uses the kind's number, so unknown kinds still get a class.
    append_int(out_, zem_kind_code(t.kind));
    out_ += '"';
    id('t', t.index);
    out_ += " data-source=\"";
    append_int(out_, t.source);
    out_ += "\" data-target=\"";
    append_int(out_, t.target);
    out_ += "\"><title>";
    title(t);
    out_ += "</title><path d=\"";
    // Straight paths are M then L for each point. A curved path is read as cubic Bézier segments
    // of three points each after the first: for 7 points, M p0 C p1 p2 p3 C p4 p5 p6.
    for (std::size_t k = 0; k < t.path.size(); ++k) {
      if (k == 0) {
        out_ += 'M';
      } else if (!t.curved) {
        out_ += 'L';
      } else if (k % 3 == 1) {
        out_ += 'C';
      } else {
        out_ += ' ';
      }
      num(t.path[k].x);
      out_ += ',';
      num(t.path[k].y);
    }
    out_ += '"';
    // A missing source takes precedence over the kind mark. Initial transitions have no start
    // mark, and weak aborts never get one.
    if (t.source_missing) {
      marker_ref("marker-start", "missing");
    } else if (!t.initial) {
      switch (t.kind) {
        case zem_transition_kind::strong_abort: marker_ref("marker-start", "strong"); break;
        case zem_transition_kind::suspension: marker_ref("marker-start", "suspension"); break;
        case zem_transition_kind::normal_termination: marker_ref("marker-start", "termination"); break;
        case zem_transition_kind::weak_abort: break;
      }
    }
    marker_ref("marker-end", t.target_missing ? "missing" : "arrow");
    out_ += "/>";
    // Kinds this writer has no mark for show their number just above and right of the path's
    // start.
    if (!t.initial && !t.path.empty() && !zem_known_kind(t.kind)) {
      const draw_point& p = t.path.front();
      text_at(p.x + 6, p.y - 5, "kind", std::to_string(zem_kind_code(t.kind)));
    }
    // The label is "condition / actions", or "/ actions" when there is no condition, and is left
    // out when both are empty.
    if (!t.condition.empty() || !t.actions.empty()) {
      out_ += "<text x=\"";
      num(t.label.x);
      out_ += "\" y=\"";
      num(t.label.y);
      out_ += "\">";
      esc(t.condition);
      if (!t.actions.empty()) {
        out_ += t.condition.empty() ? "/ " : " / ";
        esc(t.actions);
      }
      out_ += "</text>";
    }
    out_ += "</g>\n";
  }

  void end_name(int state) {
    // Names the state at that index. -1 reads "(none)", and any other out-of-range number reads
    // "(state N, which does not exist)".
    if (state >= 0 && state < static_cast<int>(s_.states.size())) {
      esc(s_.states[static_cast<std::size_t>(state)].name);
    } else if (state == -1) {
      out_ += "(none)";
    } else {
      out_ += "(state ";
      append_int(out_, state);
      out_ += ", which does not exist)";
    }
  }

  void title(const draw_transition& t) {
    out_ += "transition ";
    append_int(out_, t.index);
    out_ += ": ";
    // An initial transition whose target exists reads "initial, into X". One with a missing target
    // is written as "source -> target", like the others.
    if (t.initial && !t.target_missing) {
      out_ += "initial, into ";
    } else {
      end_name(t.source);
      out_ += " -&gt; ";
    }
    end_name(t.target);
    // Written straight into the title as character references, so the tooltip keeps its line
    // breaks.
    out_ += "&#10;";
    out_ += zem_kind_name(t.kind);
    out_ += ", priority ";
    append_int(out_, t.priority);
    out_ += "&#10;condition: ";
    if (t.condition.empty()) {
      out_ += "(always)";
    } else {
      esc(t.condition);
    }
    if (!t.actions.empty()) {
      out_ += "&#10;actions: ";
      esc(t.actions);
    }
    if (t.source_missing) {
      out_ += "&#10;dangling: its source ";
      append_int(out_, t.source);
      out_ += " is no state";
    }
    if (t.target_missing) {
      out_ += "&#10;dangling: its target ";
      append_int(out_, t.target);
      out_ += " is no state";
    }
  }

  void state(const draw_state& st) {
    out_ += "<g class=\"state";
    if (st.final) out_ += " final";
    if (st.is_run) out_ += " run";
    out_ += '"';
    id('s', st.index);
    out_ += " data-index=\"";
    append_int(out_, st.index);
    out_ += "\"><title>";
    std::string r = "state " + std::to_string(st.index) + ": " + st.name;
    r += "\n" + zem_kind_name(st.kind);
    if (st.is_run) r += ", runs " + st.runs;
    if (!st.actions.empty()) r += "\nentry actions: " + st.actions;
    esc(r);
    out_ += "</title>";
    const double x = st.centre.x, y = st.centre.y, rad = st.radius;
    // A run state is a rounded square frame with corner radius min(10, rad/2). A final run state
    // gets a second square inset by 5 with no fill.
    if (st.is_run) {
      out_ += "<rect class=\"frame\" x=\"";
      num(x - rad);
      out_ += "\" y=\"";
      num(y - rad);
      out_ += "\" width=\"";
      num(2 * rad);
      out_ += "\" height=\"";
      num(2 * rad);
      out_ += "\" rx=\"";
      num(std::min(10.0, rad / 2));
      out_ += "\"/>";
      if (st.final) {
        out_ += "<rect x=\"";
        num(x - rad + 5);
        out_ += "\" y=\"";
        num(y - rad + 5);
        out_ += "\" width=\"";
        num(2 * rad - 10);
        out_ += "\" height=\"";
        num(2 * rad - 10);
        out_ += "\" rx=\"";
        num(std::min(7.0, rad / 3));
        out_ += "\" style=\"fill:none\"/>";
      }
    } else {
      circle(x, y, rad);
      // The inner ring of a final state: a radius of 20 gives 15.5, and a radius of 10 gives
      // max(5.5, 7) = 7.
      if (st.final) circle(x, y, std::max(rad - 4.5, rad * 0.7));
    }
    // A frame that runs a parallel automaton: a part for each region.
    const std::size_t parts = std::min<std::size_t>(st.regions.size(), 8);
    // Splits a run frame into up to 8 equal parts with dashed lines inset 3 from top and bottom.
    // For 3 regions, x = 100 and rad = 30, the lines fall at 90 and 110; a single region gets
    // none.
    for (std::size_t k = 1; st.is_run && k < parts; ++k) {
      out_ += "<path class=\"divide\" d=\"M";
      num(x - rad + 2 * rad * static_cast<double>(k) / static_cast<double>(parts));
      out_ += ',';
      num(y - rad + 3);
      out_ += 'v';
      num(2 * rad - 6);
      out_ += "\"/>";
    }
    const draw_point name = draw_name_position(st);
    text_at(name.x, name.y, nullptr, st.label);
    // The entry line is drawn only when draw_entry_text gives one.
    if (!draw_entry_text(st).empty()) {
      const draw_point entry = draw_entry_position(st);
      text_at(entry.x, entry.y, "entry", draw_entry_text(st));
    }
    // Above the frame: the marks of the transitions that leave it are often below.
    if (st.is_run) text_at(x, y - rad - 6, "runs", "runs " + st.runs);
    out_ += "</g>\n";
  }

  void circle(double x, double y, double r) {
    out_ += "<circle cx=\"";
    num(x);
    out_ += "\" cy=\"";
    num(y);
    out_ += "\" r=\"";
    num(r);
    out_ += "\"/>";
  }

  const draw_scene& s_;
  const draw_svg_options& o_;
  std::string& out_;
  draw_sink* sink_;
  // The prefix of the markers' ids: those of the picture the scene is drawn in.
  std::string markers_;
  // The viewBox origin and size, set by measure or by write_legend before open writes them.
  double x0_ = 0, y0_ = 0, width_ = 0, height_ = 0;
};

}  // namespace

// Appends `text` escaped for XML. The leading run of printable ASCII without specials is copied in
// one piece. After that, each byte is handled on its own: the five specials become entities, and
// line feed, tab and carriage return become character references, so they survive inside
// attributes. Other control bytes and DEL become U+FFFD, and bytes from 0x80 up are copied as one
// whole well-formed UTF-8 sequence or replaced one byte at a time. For example, "a<b" becomes
// "a&lt;b".
void draw_append_escaped(std::string& out, std::string_view text) {
  // Most texts are plain: copy them whole.
  std::size_t plain = 0;
  while (plain < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[plain]);
    if (c < 0x20 || c >= 0x7F || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') break;
    ++plain;
  }
  out.append(text.data(), plain);
  std::size_t i = plain;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '&': out += "&amp;"; ++i; continue;
      case '<': out += "&lt;"; ++i; continue;
      case '>': out += "&gt;"; ++i; continue;
      case '"': out += "&quot;"; ++i; continue;
      case '\'': out += "&#39;"; ++i; continue;
      case '\n': out += "&#10;"; ++i; continue;
      case '\t': out += "&#9;"; ++i; continue;
      case '\r': out += "&#13;"; ++i; continue;
      default: break;
    }
    // Line feed, tab and carriage return were handled above, so only the other control bytes below
    // 0x20, and DEL, reach this point.
    if (c < 0x20 || c == 0x7F) {
      out += kReplacement;
      ++i;
      continue;
    }
    // Here c is 0x80 or above, the start of a multi-byte sequence or a stray byte.
    const std::size_t n = utf8_length(text.substr(i));
    if (n == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    out.append(text.data() + i, n);
    i += n;
  }
}

// Appends to `out` and keeps what is already there, which the HTML report relies on when it looks
// for the tag after its saved offset.
void draw_write_svg(const draw_scene& scene, const draw_svg_options& options, std::string& out) {
  svg_writer(scene, options, out, nullptr).write();
}

std::vector<std::string> draw_panel_lines(const draw_scene& scene) {
  // The first line reads "module  (model model, title)". Then come inputs, outputs, locals when
  // there are any, actions and the counts line; panel() gives the first line the heading style.
  std::vector<std::string> lines{scene.module + "  (" + draw_model_name(scene.model) + " model, " + scene.title + ")",
                                 "inputs: " + panel_list(scene.inputs, false),
                                 "outputs: " + panel_list(scene.outputs, false)};
  // Local signals beside the interface, where a file declares any.
  if (!scene.locals.empty()) lines.push_back("locals: " + panel_list(scene.locals, false));
  lines.push_back("actions: " + panel_list(scene.actions, true));
  lines.push_back(counts_line(scene));
  return lines;
}

void draw_write_legend_svg(const std::string& id_prefix, std::string& out) {
  // An empty scene: write_legend reads none of its contents, only the options, for the ids of its
  // markers.
  const draw_scene none;
  draw_svg_options options;
  options.id_prefix = id_prefix;
  options.standalone = false;
  svg_writer(none, options, out, nullptr).write_legend();
}

// The text reaches the sink in pieces through a local buffer, which is dropped once the last piece
// has been passed on.
void draw_write_svg(const draw_scene& scene, const draw_svg_options& options, draw_sink& sink) {
  std::string buffer;
  svg_writer(scene, options, buffer, &sink).write();
}
