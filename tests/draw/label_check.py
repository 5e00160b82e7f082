#!/usr/bin/env python3
"""Are the pictures readable, as a browser shows them? Draws every example
and end-to-end fixture and their flattenings (by default and with -full)
with `zem draw` as a user would (the layout it chooses), and with
--layout auto; then opens the pictures in headless Chromium, many to a page,
where a script measures the boxes the browser renders and checks that

  - no two labels of transitions overlap,
  - no label overlaps a state (its shape, its name, its "runs" line),
  - every label lies near its arrow: within two characters' height.

The picture's own estimate of text widths is thereby held to what a
browser draws.

    label_check.py ZEM SKELVO SOURCE_DIR CHROMIUM [NAME...]

With NAMEs, only the fixtures whose name holds one of them are drawn.
"""

import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixtures  # noqa: E402

NEAR = 22.0  # two characters' height at the labels' 11 pixels
PER_PAGE = 50

# Runs in the page: for every picture, the problems found, written into the
# page for --dump-dom to carry back.
MEASURE = r"""
(function () {
  var NEAR = %(near)f;
  function meets(a, b) {  // more than half a pixel of overlap each way
    return Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x) > 0.5 &&
           Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y) > 0.5;
  }
  function boxMeetsCircle(b, c) {
    var nx = Math.max(b.x, Math.min(c.cx, b.x + b.width));
    var ny = Math.max(b.y, Math.min(c.cy, b.y + b.height));
    return Math.hypot(nx - c.cx, ny - c.cy) < c.r - 0.5;
  }
  function boxDistance(b, p) {
    var dx = Math.max(b.x - p.x, 0, p.x - (b.x + b.width));
    var dy = Math.max(b.y - p.y, 0, p.y - (b.y + b.height));
    return Math.hypot(dx, dy);
  }
  var results = [];
  document.querySelectorAll('div.case').forEach(function (div) {
    var svg = div.querySelector('svg');
    var problems = [];
    var labels = [];
    svg.querySelectorAll('g.transition').forEach(function (g) {
      var t = g.querySelector(':scope > text:not(.kind)');
      if (!t || !t.textContent) return;
      labels.push({id: g.id, box: t.getBBox(), path: g.querySelector('path'), text: t.textContent});
    });
    var shapes = [];
    svg.querySelectorAll('g.state').forEach(function (g) {
      var c = g.querySelector(':scope > circle');
      var r = g.querySelector(':scope > rect');
      if (c) shapes.push({id: g.id, circle: {cx: c.cx.baseVal.value, cy: c.cy.baseVal.value, r: c.r.baseVal.value}});
      if (r) shapes.push({id: g.id, box: r.getBBox()});
      g.querySelectorAll(':scope > text').forEach(function (t) { shapes.push({id: g.id, box: t.getBBox(), text: 1}); });
    });
    // Labels against each other, sorted by their left edge.
    var byX = labels.slice().sort(function (a, b) { return a.box.x - b.box.x; });
    for (var i = 0; i < byX.length; ++i) {
      for (var j = i + 1; j < byX.length && byX[j].box.x < byX[i].box.x + byX[i].box.width; ++j) {
        if (meets(byX[i].box, byX[j].box)) problems.push('labels of ' + byX[i].id + ' and ' + byX[j].id + ' overlap');
      }
    }
    labels.forEach(function (l) {
      shapes.forEach(function (s) {
        var hit = s.circle ? boxMeetsCircle(l.box, s.circle) : meets(l.box, s.box);
        if (hit) problems.push('label of ' + l.id + ' overlaps ' + (s.text ? 'the texts of ' : '') + 'state ' + s.id);
      });
      // Distance to its own arrow, sampled every 2 pixels (at most 5000 samples).
      var p = l.path, len = p.getTotalLength(), best = Infinity, step = Math.max(2, len / 5000);
      for (var d = 0; d <= len; d += step) best = Math.min(best, boxDistance(l.box, p.getPointAtLength(d)));
      best = Math.min(best, boxDistance(l.box, p.getPointAtLength(len)));
      if (best > NEAR) problems.push('label of ' + l.id + ' stands ' + best.toFixed(1) + ' px from its arrow');
    });
    // The panel above the drawing (what the file declares, its counts): its
    // lines apart, clear of the legend and of the drawing.
    var lines = [];
    svg.querySelectorAll('g.panel > text').forEach(function (t) { lines.push({box: t.getBBox(), text: t.textContent}); });
    for (var a = 0; a < lines.length; ++a)
      for (var b = a + 1; b < lines.length; ++b)
        if (meets(lines[a].box, lines[b].box)) problems.push('panel lines "' + lines[a].text + '" and "' + lines[b].text + '" overlap');
    var legend = svg.querySelector('g.legend');
    var drawn = [];
    shapes.forEach(function (s) { if (s.box) drawn.push(s.box); else drawn.push({x: s.circle.cx - s.circle.r, y: s.circle.cy - s.circle.r, width: 2 * s.circle.r, height: 2 * s.circle.r}); });
    labels.forEach(function (l) { drawn.push(l.box); });
    lines.forEach(function (l) {
      if (legend && meets(l.box, legend.getBBox())) problems.push('panel line "' + l.text + '" overlaps the legend');
      drawn.forEach(function (d) { if (meets(l.box, d)) problems.push('panel line "' + l.text + '" overlaps the drawing'); });
    });
    results.push({name: div.getAttribute('data-name'), labels: labels.length, problems: problems, panel: lines.map(function (l) { return l.text; })});
  });
  document.getElementById('result').textContent = JSON.stringify(results);
})();
"""


def chromium(browser, work, url):
    profile = tempfile.mkdtemp(prefix="profile_", dir=work)
    cmd = [browser, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--user-data-dir=" + profile, "--dump-dom", url]
    try:
        return subprocess.run(cmd, capture_output=True, timeout=300)
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def draw(zem, path, layout, out):
    args = [zem, "draw", path, "-o", out] + (["--layout", layout] if layout else [])
    return subprocess.run(args, cwd=os.path.dirname(path), capture_output=True, timeout=300)


def main():
    zem, skelvo, source = (os.path.abspath(a) for a in sys.argv[1:4])
    browser = sys.argv[4]
    only = sys.argv[5:]
    work = tempfile.mkdtemp(prefix="zem_label_check_")
    failures = []
    try:
        files = fixtures.collect(source, skelvo, os.path.join(work, "files"))
        if only:
            files = [(n, p) for n, p in files if any(o in n for o in only)]
        jobs = []
        for name, path in files:
            for layout in (None, "auto"):
                jobs.append((name + (" --layout auto" if layout else ""), path, layout,
                             os.path.join(work, "svg%d.svg" % len(jobs))))

        def run(job):
            name, path, layout, out = job
            return job, draw(zem, path, layout, out)

        pictures = []
        with ThreadPoolExecutor(max_workers=2) as pool:
            for (name, path, layout, out), r in pool.map(run, jobs):
                if r.returncode == 1 and not os.path.exists(out):
                    continue  # a file the reader refuses
                if r.returncode != 0:
                    failures.append("%s: zem draw exited %d: %s" % (name, r.returncode,
                                                                     r.stderr.decode(errors="replace")[-300:]))
                    continue
                pictures.append((name, out))

        pages = [pictures[i:i + PER_PAGE] for i in range(0, len(pictures), PER_PAGE)]

        def measure(k):
            page = os.path.join(work, "page%d.html" % k)
            with open(page, "w", encoding="utf-8") as f:
                f.write('<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>')
                for name, svg in pages[k]:
                    with open(svg, encoding="utf-8") as s:
                        text = re.sub(r"^<\?xml[^>]*>\s*", "", s.read())
                    f.write('<div class="case" data-name="%s">%s</div>' % (html.escape(name), text))
                f.write('<pre id="result"></pre><script>%s</script></body></html>' % (MEASURE % {"near": NEAR}))
            return k, chromium(browser, work, "file://" + page)

        measured = 0
        labels = 0
        with ThreadPoolExecutor(max_workers=2) as pool:
            for k, r in pool.map(measure, range(len(pages))):
                m = re.search(rb'<pre id="result">(.*?)</pre>', r.stdout, re.S)
                if r.returncode != 0 or not m or not m.group(1):
                    failures.append("page %d: chromium exited %d, no result" % (k, r.returncode))
                    continue
                for entry in json.loads(html.unescape(m.group(1).decode("utf-8"))):
                    measured += 1
                    labels += entry["labels"]
                    for p in entry["problems"]:
                        failures.append("%s: %s" % (entry["name"], p))
                    # A file's local signals are listed beside its interface.
                    if entry["name"].startswith("locals/relay.zem") and not any(l.startswith("locals: ready") for l in entry["panel"]):
                        failures.append("%s: no locals line in the panel: %r" % (entry["name"], entry["panel"]))
        if measured != len(pictures):
            failures.append("%d pictures drawn, %d measured" % (len(pictures), measured))
        if not pictures:
            failures.append("no picture drawn")
        print("%d pictures of %d files measured in %d pages, %d labels" % (measured, len(files), len(pages), labels))
    finally:
        if os.environ.get("KEEP_LABEL_CHECK"):
            print("kept", work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    for f in failures[:80]:
        print("FAIL", f)
    if len(failures) > 80:
        print("... and %d more" % (len(failures) - 80))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
