/*
 * Builds one HTML page from laid-out scenes: a header, a search bar, the legend drawn as a picture
 * of its own, then one section per scene with its declarations, zoom buttons, the inline SVG
 * picture and its counts table, and at the end the styles and script everything is wired to. Each
 * section gets the id prefix "aN-" (N its position), so the ids of states, transitions, frames and
 * markers in different pictures never clash and a link such as #a0-s3 names one element. The
 * script reads the data-states and data-transitions attributes the SVG writer puts on each
 * picture, counts what was drawn, and reports any mismatch in the hidden status element.
 */
#include "draw/report.h"

#include "draw/svg.h"

namespace {

// Escapes the XML specials, line breaks and tabs, and replaces other control bytes and malformed
// UTF-8, so the text can sit in element content or in a quoted attribute.
void esc(std::string& out, const std::string& text) { draw_append_escaped(out, text); }

// One table row, the label escaped and the number written in decimal: ("states", 12) gives
// <tr><th>states</th><td>12</td></tr>.
void count_row(std::string& out, const std::string& what, int n) {
  out += "<tr><th>";
  esc(out, what);
  out += "</th><td>";
  out += std::to_string(n);
  out += "</td></tr>";
}

// The rows come in a fixed order, with one row per kind in the order c.by_kind iterates. The
// dangling row appears only when that count is not zero.
void counts_table(std::string& out, const draw_counts& c) {
  out += "<table class=\"counts\">";
  count_row(out, "states", c.states);
  count_row(out, "final states", c.final_states);
  count_row(out, "run states", c.run_states);
  count_row(out, "transitions", c.transitions);
  // The two leading spaces indent the kind rows under "transitions"; they survive because the
  // style gives the label cells white-space:pre.
  for (const auto& [kind, n] : c.by_kind) count_row(out, "  " + zem_kind_name(kind), n);
  count_row(out, "initial transitions", c.initial);
  if (c.dangling) count_row(out, "dangling transitions", c.dangling);
  out += "</table>";
}

// The declarations, which a standalone picture shows in its panel.
void declarations(std::string& out, const draw_scene& scene) {
  // Writes one labelled line: "none" for an empty list, else the items joined by ", ". When
  // quoted, each item is wrapped in &quot; entities around its escaped text, so actions {"a", "b"}
  // give &quot;a&quot;, &quot;b&quot;.
  auto row = [&](const char* what, const std::vector<std::string>& items, bool quoted) {
    out += "<div><span class=\"what\">";
    out += what;
    out += "</span> ";
    if (items.empty()) out += "none";
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out += ", ";
      if (quoted) out += "&quot;";
      esc(out, items[i]);
      if (quoted) out += "&quot;";
    }
    out += "</div>";
  };
  // First line: the module and its model name, which are the same facts the standalone picture
  // puts at the head of its panel.
  out += "<div class=\"decl\"><div><span class=\"what\">module</span> ";
  esc(out, scene.module);
  out += " (";
  esc(out, draw_model_name(scene.model));
  out += " model)</div>";
  row("inputs", scene.inputs, false);
  row("outputs", scene.outputs, false);
  // Locals get a line only when there are any, as in the panel of a standalone picture. Inputs,
  // outputs and actions always get one, showing "none" when empty.
  if (!scene.locals.empty()) row("locals", scene.locals, false);
  row("actions", scene.actions, true);
  out += "</div>";
}

// The page's styles. #status is hidden, and .picture starts at 320px high until the script's fit
// sets its height. The .found rule outlines what a search lands on, and the dragging class
// switches the cursor while a drag is under way. The hover and lit rules for states and
// transitions are in each picture's own style.
constexpr const char* kStyle = R"(
body{font-family:'DejaVu Sans',Verdana,Arial,sans-serif;margin:0;color:#111827;background:#f8fafc}
header{padding:14px 24px;background:#1e293b;color:#f8fafc}
header h1{font-size:20px;margin:0}
header p{margin:4px 0 0;color:#cbd5e1;font-size:13px}
#bar{position:sticky;top:0;z-index:2;background:#fff7ed;border-bottom:1px solid #fdba74;padding:6px 24px;
 display:flex;gap:12px;align-items:center;font-size:13px}
#find{display:flex;gap:4px;align-items:center;flex:none}
#find input{width:16em;font:inherit;padding:2px 6px;border:1px solid #cbd5e1;border-radius:4px}
#found{color:#9a3412;min-width:6em}
#info{flex:1;min-height:18px;white-space:pre-wrap;overflow:hidden;max-height:3.2em}
#info:empty::before{content:'Nothing pointed at: what a state or a transition is shows here.';color:#9a3412}
button{font:inherit;font-size:12px;padding:2px 8px;border:1px solid #cbd5e1;border-radius:4px;background:#fff;
 cursor:pointer}
button:hover{background:#f1f5f9}
.legend-row{margin:10px 24px 0}
section{margin:18px 24px;padding:12px 16px;background:#fff;border:1px solid #e2e8f0;border-radius:8px}
section h2{font-size:16px;margin:0 0 4px}
section p.note{margin:0 0 6px;color:#475569;font-size:13px}
.decl{font-size:12px;color:#334155;margin:0 0 8px}
.decl .what{color:#64748b}
.tools{display:flex;gap:4px;align-items:center;font-size:12px;color:#475569;margin-bottom:4px}
.tools .scale{min-width:4em;text-align:right}
.tools .hint{margin-left:8px;color:#94a3b8}
.picture{position:relative;overflow:hidden;border:1px solid #e2e8f0;border-radius:4px;background:#fff;
 touch-action:none;cursor:grab;height:320px}
.picture.dragging{cursor:grabbing}
.picture:focus{outline:2px solid #fdba74}
.picture svg.zem-drawing{display:block;width:100%;height:100%}
.zem-drawing .found circle,.zem-drawing .found rect,.zem-drawing .found path{stroke:#db2777;stroke-width:4}
.zem-drawing .found text{fill:#db2777;font-weight:bold}
table.counts{border-collapse:collapse;margin-top:8px;font-size:13px}
table.counts th{text-align:left;font-weight:normal;color:#475569;padding:1px 14px 1px 0;white-space:pre}
table.counts td{text-align:right;padding:1px 0}
#status{display:none}
)";

// Each picture fits the page's width at first and is zoomed with the wheel
// or the buttons, moved by dragging; the search box finds states,
// transitions and frames by name and brings them into view, lit. Pointing at
// a state or a transition lights it up (a state with its transitions) and
// shows its title in the bar.
constexpr const char* kScript = R"(
(function () {
  'use strict';
  var info = document.getElementById('info');
  var status = document.getElementById('status');
  var problems = [];
  window.addEventListener('error', function (e) { problems.push('error: ' + e.message); });
  var lit = [];
  function clear() { lit.forEach(function (el) { el.classList.remove('lit'); }); lit = []; }
  function light(el) { el.classList.add('lit'); lit.push(el); }
  function titleOf(g) { var t = g.querySelector('title'); return t ? t.textContent : ''; }
  var views = [];

  // One picture: its drawing's bounds, and the part of it shown.
  function View(box, svg) {
    var self = this;
    var vb = svg.viewBox.baseVal;
    this.box = box;
    this.svg = svg;
    this.full = {x: vb.x, y: vb.y, w: vb.width, h: vb.height};
    this.scaleText = box.parentNode.querySelector('.scale');
    this.scale = 1;
    this.x = this.full.x;
    this.y = this.full.y;
    this.pending = false;
    svg.removeAttribute('width');
    svg.removeAttribute('height');
    this.fit();
    var drag = null;
    box.addEventListener('wheel', function (ev) {
      ev.preventDefault();
      var r = box.getBoundingClientRect();
      var k = Math.exp(-Math.max(-300, Math.min(300, ev.deltaY)) * 0.002);
      self.zoomAt(self.scale * k, ev.clientX - r.left, ev.clientY - r.top);
    }, {passive: false});
    box.addEventListener('pointerdown', function (ev) {
      if (ev.button !== 0) return;
      drag = {x: ev.clientX, y: ev.clientY, moved: false};
      box.setPointerCapture(ev.pointerId);
    });
    box.addEventListener('pointermove', function (ev) {
      if (!drag) return;
      var dx = ev.clientX - drag.x, dy = ev.clientY - drag.y;
      if (!drag.moved && Math.abs(dx) + Math.abs(dy) < 4) return;
      drag.moved = true;
      box.classList.add('dragging');
      drag.x = ev.clientX;
      drag.y = ev.clientY;
      self.x -= dx / self.scale;
      self.y -= dy / self.scale;
      self.show();
    });
    function end(ev) {
      if (!drag) return;
      drag = null;
      box.classList.remove('dragging');
      if (box.hasPointerCapture(ev.pointerId)) box.releasePointerCapture(ev.pointerId);
    }
    box.addEventListener('pointerup', end);
    box.addEventListener('pointercancel', end);
    box.addEventListener('keydown', function (ev) {
      var step = 60 / self.scale;
      var keys = {'+': function () { self.zoomAt(self.scale * 1.5); }, '=': function () { self.zoomAt(self.scale * 1.5); },
        '-': function () { self.zoomAt(self.scale / 1.5); }, '0': function () { self.fit(); },
        'ArrowLeft': function () { self.x -= step; self.show(); }, 'ArrowRight': function () { self.x += step; self.show(); },
        'ArrowUp': function () { self.y -= step; self.show(); }, 'ArrowDown': function () { self.y += step; self.show(); }};
      if (keys[ev.key]) { ev.preventDefault(); keys[ev.key](); }
    });
  }
  View.prototype.size = function () { return {w: this.box.clientWidth || 1, h: this.box.clientHeight || 1}; };
  View.prototype.fitScale = function () { return Math.min(1, this.size().w / this.full.w); };
  // The whole width of the drawing, as tall as it is then, within most of the window.
  View.prototype.fit = function () {
    var s = this.fitScale();
    var h = Math.max(160, Math.min(this.full.h * s + 2, window.innerHeight * 0.8));
    this.box.style.height = Math.round(h) + 'px';
    this.scale = s;
    this.x = this.full.x;
    this.y = this.full.y;
    this.show();
  };
  View.prototype.zoomAt = function (scale, px, py) {
    var z = this.size();
    if (px === undefined) { px = z.w / 2; py = z.h / 2; }
    scale = Math.max(Math.min(this.fitScale(), 1) / 4, Math.min(8, scale));
    var ux = this.x + px / this.scale, uy = this.y + py / this.scale;
    this.scale = scale;
    this.x = ux - px / scale;
    this.y = uy - py / scale;
    this.show();
  };
  // Brings a box of the drawing into the middle of the view, at least at
  // natural size, smaller when it is too big for the view.
  View.prototype.focus = function (b) {
    var z = this.size();
    var s = Math.max(this.scale, 1);
    s = Math.min(s, (z.w - 40) / Math.max(b.width, 1), (z.h - 40) / Math.max(b.height, 1));
    s = Math.max(s, this.fitScale() / 4);
    this.scale = s;
    this.x = b.x + b.width / 2 - z.w / 2 / s;
    this.y = b.y + b.height / 2 - z.h / 2 / s;
    this.show();
  };
  // One redraw a frame however many moves come in; a page in the background
  // gets no frames, so a timer stands in.
  View.prototype.show = function () {
    var self = this;
    if (this.pending) return;
    this.pending = true;
    var done = false;
    function run() { if (done) return; done = true; self.pending = false; self.apply(); }
    requestAnimationFrame(run);
    setTimeout(run, 50);
  };
  View.prototype.apply = function () {
    var z = this.size();
    // Keep some of the drawing in view.
    var w = z.w / this.scale, h = z.h / this.scale;
    this.x = Math.max(this.full.x - w * 0.9, Math.min(this.full.x + this.full.w - w * 0.1, this.x));
    this.y = Math.max(this.full.y - h * 0.9, Math.min(this.full.y + this.full.h - h * 0.1, this.y));
    this.svg.setAttribute('viewBox', this.x + ' ' + this.y + ' ' + w + ' ' + h);
    if (this.scaleText) this.scaleText.textContent = Math.round(this.scale * 100) + '%';
  };

  document.querySelectorAll('section .picture').forEach(function (box) {
    var svg = box.querySelector('svg.zem-drawing');
    if (!svg) return;
    var view = new View(box, svg);
    views.push(view);
    box.view = view;
    box.parentNode.querySelectorAll('button[data-zoom]').forEach(function (b) {
      b.addEventListener('click', function () {
        var what = b.getAttribute('data-zoom');
        if (what === 'in') view.zoomAt(view.scale * 1.5);
        if (what === 'out') view.zoomAt(view.scale / 1.5);
        if (what === 'fit') view.fit();
        if (what === 'one') view.zoomAt(1);
      });
    });
    var prefix = svg.getAttribute('data-prefix') || '';
    svg.addEventListener('mouseover', function (ev) {
      var g = ev.target.closest('g.state, g.transition, g.cluster');
      if (!g || !svg.contains(g)) return;
      clear();
      light(g);
      if (g.classList.contains('state')) {
        // In a region, the state's transitions are those of the automaton the region holds.
        var i = g.getAttribute('data-index'), scope = g.parentNode.closest('g.region') || svg;
        scope.querySelectorAll('g.transition[data-source="' + i + '"], g.transition[data-target="' + i + '"]')
          .forEach(function (t) { if ((t.parentNode.closest('g.region') || svg) === scope) light(t); });
      }
      info.textContent = titleOf(g).replace(/\n/g, '  |  ');
    });
    svg.addEventListener('mouseleave', function () { clear(); info.textContent = ''; });
    // A parallel automaton is drawn as its regions, each holding a picture of its own.
    var outside = function (selector) {
      return Array.prototype.filter.call(svg.querySelectorAll(selector),
                                         function (e) { return !e.parentNode.closest('g.region'); }).length;
    };
    var states = outside('g.state') + outside('g.region');
    var transitions = outside('g.transition');
    if (String(states) !== svg.getAttribute('data-states') ||
        String(transitions) !== svg.getAttribute('data-transitions')) {
      problems.push(prefix + ': ' + states + ' states and ' + transitions + ' transitions drawn');
    }
  });
  var resizing = null;
  window.addEventListener('resize', function () {
    clearTimeout(resizing);
    resizing = setTimeout(function () { views.forEach(function (v) { v.show(); }); }, 100);
  });

  // Shows one element: its picture scrolled to, the element in the middle of
  // its view, lit, and its title in the bar.
  function reveal(g) {
    var box = g.closest('.picture');
    if (!box || !box.view) return;
    document.querySelectorAll('.found').forEach(function (el) { el.classList.remove('found'); });
    g.classList.add('found');
    box.view.focus(g.getBBox());
    box.scrollIntoView({block: 'nearest'});
    g.dispatchEvent(new MouseEvent('mouseover', {bubbles: true}));
  }

  // The search: names of states, labels and ends of transitions, titles of frames.
  var index = null;
  function buildIndex() {
    index = [];
    document.querySelectorAll('svg.zem-drawing g.state, svg.zem-drawing g.transition, svg.zem-drawing g.cluster')
      .forEach(function (g) {
        var text = titleOf(g);
        g.querySelectorAll('text').forEach(function (t) { text += '\n' + t.textContent; });
        index.push({g: g, text: text.toLowerCase()});
      });
  }
  var input = document.getElementById('search');
  var found = document.getElementById('found');
  var matches = [], at = -1;
  function search() {
    if (!index) buildIndex();
    input.setAttribute('data-q', input.value);
    var q = input.value.trim().toLowerCase();
    matches = q ? index.filter(function (e) { return e.text.indexOf(q) >= 0; }) : [];
    // States first: a name is what people look for.
    matches.sort(function (a, b) { return rank(a.g) - rank(b.g); });
    at = -1;
    found.textContent = q ? (matches.length ? matches.length + ' found' : 'nothing found') : '';
    if (matches.length) step(1);
  }
  function rank(g) { return g.classList.contains('state') ? 0 : g.classList.contains('cluster') ? 1 : 2; }
  function step(d) {
    if (!matches.length) return;
    at = (at + d + matches.length) % matches.length;
    found.textContent = (at + 1) + ' of ' + matches.length;
    reveal(matches[at].g);
  }
  var typing = null;
  input.addEventListener('input', function () { clearTimeout(typing); typing = setTimeout(search, 150); });
  input.addEventListener('keydown', function (ev) {
    if (ev.key !== 'Enter') return;
    ev.preventDefault();
    clearTimeout(typing);
    if (!matches.length || input.getAttribute('data-q') !== input.value) search();
    else step(ev.shiftKey ? -1 : 1);
  });
  document.getElementById('find-next').addEventListener('click', function () { if (matches.length) step(1); else search(); });
  document.getElementById('find-prev').addEventListener('click', function () { step(-1); });

  // A link to an element (#a0-s3, #a1-c2) shows it as the search does.
  function showTarget() {
    var id = decodeURIComponent(location.hash.slice(1));
    var g = id ? document.getElementById(id) : null;
    if (!g || !g.matches('g.state, g.transition, g.cluster')) return;
    reveal(g);
  }
  window.addEventListener('hashchange', showTarget);
  showTarget();
  status.textContent = problems.length ? problems.join('; ') : 'drawn ' + views.length + ' pictures';
  status.setAttribute('data-ok', problems.length ? 'no' : 'yes');
})();
)";

}  // namespace

// Returns the whole page as one string. The Content-Security-Policy line forbids every outside
// source and allows only inline styles and scripts, so the page works only because every style,
// picture and script is written into it.
std::string draw_write_html(const std::string& title, const std::vector<draw_report_section>& sections) {
  std::string out;
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n<title>";
  // The title is escaped once for the <title> element and again for the heading.
  esc(out, title);
  out += "</title>\n<style>";
  out += kStyle;
  out += "</style>\n</head>\n<body>\n<header><h1>";
  esc(out, title);
  // The ids search, find-prev, find-next, found and info are looked up by the script with
  // getElementById, and it attaches handlers to them without checking for null. A renamed id
  // therefore stops the script at that point.
  out += "</h1><p>Each picture fits the page's width: the wheel or the buttons zoom, dragging moves it. "
         "Point at a state or a transition to see what it is; a state lights up with its transitions. "
         "Find one by name in the box below.</p></header>\n"
         "<div id=\"bar\"><div id=\"find\"><input id=\"search\" type=\"search\" "
         "placeholder=\"find a state or transition\" aria-label=\"find a state or transition by name\">"
         "<button id=\"find-prev\" title=\"previous (Shift+Enter)\">&#9664;</button>"
         "<button id=\"find-next\" title=\"next (Enter)\">&#9654;</button><span id=\"found\"></span></div>"
         "<div id=\"info\"></div></div>\n<div class=\"legend-row\">";
  // The legend's own prefix keeps its marker ids ("legend-arrow" and the like) apart from those of
  // the sections, which start with "aN-". Every inline SVG shares the page's single id space.
  draw_write_legend_svg("legend-", out);
  out += "</div>\n";
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const draw_report_section& s = sections[i];
    // For the third section (i = 2) the prefix is "a2-": the section's id is "a2-section", its
    // state 3 is "a2-s3" and its arrow marker is "a2-arrow".
    const std::string prefix = "a" + std::to_string(i) + "-";
    out += "<section id=\"";
    out += prefix;
    out += "section\"><h2>";
    esc(out, s.heading);
    out += "</h2>";
    if (!s.note.empty()) {
      out += "<p class=\"note\">";
      esc(out, s.note);
      out += "</p>";
    }
    declarations(out, s.scene);
    out += "\n<div class=\"tools\"><button data-zoom=\"out\" title=\"zoom out (-)\">&#8722;</button>"
           "<span class=\"scale\"></span><button data-zoom=\"in\" title=\"zoom in (+)\">+</button>"
           "<button data-zoom=\"fit\" title=\"the whole width (0)\">fit</button>"
           "<button data-zoom=\"one\" title=\"natural size\">1:1</button>"
           "<span class=\"hint\">wheel: zoom, drag: move</span></div>\n"
           "<div class=\"picture\" tabindex=\"0\">\n";
    // Not standalone, so no XML declaration is written inside the HTML. No panel, because the
    // declarations above and the counts table below stand in for it; without a panel the writer
    // also adds no header room and pins the drawing to its top left.
    draw_svg_options options;
    options.id_prefix = prefix;
    options.standalone = false;
    options.panel = false;
    // Remembers where this picture starts, so the search that follows finds this section's <svg>
    // tag and not an earlier one.
    const std::size_t at = out.size();
    draw_write_svg(s.scene, options, out);
    // The page's script finds each picture's prefix on it.
    const std::string tag = "<svg ";
    const std::size_t svg = out.find(tag, at);
    // The writer's tag starts "<svg xmlns=", so the attribute goes right after "<svg ", giving
    // <svg data-prefix="a0-" xmlns=... . If the tag is not found, nothing is inserted and the
    // script uses an empty prefix in its messages.
    if (svg != std::string::npos) out.insert(svg + tag.size(), "data-prefix=\"" + prefix + "\" ");
    out += "</div>\n";
    // The counts come from the scene, not from what was drawn. The script checks the drawing
    // against the data attributes instead.
    counts_table(out, s.scene.counts);
    out += "\n</section>\n";
  }
  // The status element and the script come after every section. Because an inline script at the
  // end of the body runs once the elements before it are parsed, its querySelectorAll finds every
  // picture. The script sets status to "drawn N pictures" with data-ok "yes", or to the problems
  // it met with data-ok "no".
  out += "<div id=\"status\"></div>\n<script>";
  out += kScript;
  out += "</script>\n</body>\n</html>\n";
  return out;
}
