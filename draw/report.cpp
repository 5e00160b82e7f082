#include "draw/report.h"

#include "draw/svg.h"

namespace {

void esc(std::string& out, const std::string& text) { draw_append_escaped(out, text); }

void count_row(std::string& out, const std::string& what, int n) {
  out += "<tr><th>";
  esc(out, what);
  out += "</th><td>";
  out += std::to_string(n);
  out += "</td></tr>";
}

void counts_table(std::string& out, const draw_counts& c) {
  out += "<table class=\"counts\">";
  count_row(out, "states", c.states);
  count_row(out, "final states", c.final_states);
  count_row(out, "run states", c.run_states);
  count_row(out, "transitions", c.transitions);
  for (const auto& [kind, n] : c.by_kind) count_row(out, "  " + zem_kind_name(kind), n);
  count_row(out, "initial transitions", c.initial);
  if (c.dangling) count_row(out, "dangling transitions", c.dangling);
  out += "</table>";
}

constexpr const char* kStyle = R"(
body{font-family:'DejaVu Sans',Verdana,Arial,sans-serif;margin:0;color:#111827;background:#f8fafc}
header{padding:14px 24px;background:#1e293b;color:#f8fafc}
header h1{font-size:20px;margin:0}
header p{margin:4px 0 0;color:#cbd5e1;font-size:13px}
#info{position:sticky;top:0;z-index:2;background:#fff7ed;border-bottom:1px solid #fdba74;padding:6px 24px;
 font-size:13px;min-height:18px;white-space:pre-wrap}
#info:empty::before{content:'Nothing pointed at: what a state or a transition is shows here.';color:#9a3412}
section{margin:18px 24px;padding:12px 16px;background:#fff;border:1px solid #e2e8f0;border-radius:8px}
section h2{font-size:16px;margin:0 0 4px}
section p.note{margin:0 0 8px;color:#475569;font-size:13px}
.picture{overflow:auto;max-height:85vh;border:1px solid #f1f5f9}
.picture svg{display:block}
table.counts{border-collapse:collapse;margin-top:8px;font-size:13px}
table.counts th{text-align:left;font-weight:normal;color:#475569;padding:1px 14px 1px 0;white-space:pre}
table.counts td{text-align:right;padding:1px 0}
#status{display:none}
)";

// Highlights the state or transition under the pointer, with the transitions
// of a state, and shows its title in the bar at the top of the page.
constexpr const char* kScript = R"(
(function () {
  var info = document.getElementById('info');
  var status = document.getElementById('status');
  var problems = [];
  window.addEventListener('error', function (e) { problems.push('error: ' + e.message); });
  var lit = [];
  function clear() { lit.forEach(function (el) { el.classList.remove('lit'); }); lit = []; }
  function light(el) { el.classList.add('lit'); lit.push(el); }
  function titleOf(g) { var t = g.querySelector('title'); return t ? t.textContent : ''; }
  document.querySelectorAll('svg.zem-drawing').forEach(function (svg) {
    var prefix = svg.getAttribute('data-prefix') || '';
    svg.addEventListener('mouseover', function (ev) {
      var g = ev.target.closest('g.state, g.transition');
      if (!g || !svg.contains(g)) return;
      clear();
      light(g);
      if (g.classList.contains('state')) {
        var i = g.getAttribute('data-index');
        svg.querySelectorAll('g.transition[data-source="' + i + '"], g.transition[data-target="' + i + '"]')
          .forEach(light);
      }
      info.textContent = titleOf(g).replace(/\n/g, '  |  ');
    });
    svg.addEventListener('mouseleave', function () { clear(); info.textContent = ''; });
    var states = svg.querySelectorAll('g.state').length;
    var transitions = svg.querySelectorAll('g.transition').length;
    if (String(states) !== svg.getAttribute('data-states') ||
        String(transitions) !== svg.getAttribute('data-transitions')) {
      problems.push(prefix + ': ' + states + ' states and ' + transitions + ' transitions drawn');
    }
  });
  // A link to a state or transition (#a0-s3) shows it as pointing at it would.
  function showTarget() {
    var id = decodeURIComponent(location.hash.slice(1));
    var g = id ? document.getElementById(id) : null;
    if (!g || !g.matches('g.state, g.transition')) return;
    g.dispatchEvent(new MouseEvent('mouseover', {bubbles: true}));
    g.scrollIntoView({block: 'center', inline: 'nearest'});
  }
  window.addEventListener('hashchange', showTarget);
  showTarget();
  status.textContent = problems.length ? problems.join('; ') : 'drawn ' +
      document.querySelectorAll('svg.zem-drawing').length + ' pictures';
  status.setAttribute('data-ok', problems.length ? 'no' : 'yes');
})();
)";

}  // namespace

std::string draw_write_html(const std::string& title, const std::vector<draw_report_section>& sections) {
  std::string out;
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n<title>";
  esc(out, title);
  out += "</title>\n<style>";
  out += kStyle;
  out += "</style>\n</head>\n<body>\n<header><h1>";
  esc(out, title);
  out += "</h1><p>Point at a state or a transition to see what it is; a state lights up with its "
         "transitions.</p></header>\n<div id=\"info\"></div>\n";
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const draw_report_section& s = sections[i];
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
    out += "\n<div class=\"picture\">\n";
    draw_svg_options options;
    options.id_prefix = prefix;
    options.standalone = false;
    const std::size_t at = out.size();
    draw_write_svg(s.scene, options, out);
    // The page's script finds each picture's prefix on it.
    const std::string tag = "<svg ";
    const std::size_t svg = out.find(tag, at);
    if (svg != std::string::npos) out.insert(svg + tag.size(), "data-prefix=\"" + prefix + "\" ");
    out += "</div>\n";
    counts_table(out, s.scene.counts);
    out += "\n</section>\n";
  }
  out += "<div id=\"status\"></div>\n<script>";
  out += kScript;
  out += "</script>\n</body>\n</html>\n";
  return out;
}

draw_expansion_parents draw_expansion_tree(const zem_hierarchy& h) {
  draw_expansion_parents parents;
  if (!h.top_loaded()) return parents;
  // One entry per state of the growing flattened table: the automaton it
  // runs (-1: none) and the expansion that copied it (0: the top file).
  struct entry {
    int runs;
    unsigned long copied_by;
  };
  constexpr std::size_t kMostStates = 5'000'000;
  std::vector<entry> table;
  for (int r : h.automata[0].runs) table.push_back({r, 0});
  unsigned long counter = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const entry e = table[i];
    if (e.runs < 0) continue;
    ++counter;
    parents[counter] = e.copied_by;
    const zem_loaded_automaton& a = h.automata[static_cast<std::size_t>(e.runs)];
    if (table.size() + a.runs.size() > kMostStates) return {};
    for (int r : a.runs) table.push_back({r, counter});
  }
  return parents;
}
