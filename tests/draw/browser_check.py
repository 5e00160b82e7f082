#!/usr/bin/env python3
"""Opens HTML reports of `zem draw --html` in headless Chromium: the bundled
examples with their flattened results, and a generated hierarchy flattened
by skelvo. From the rendered DOM it checks that every drawing has one group
per state and per transition of its file, that the page's own script ran and
found nothing wrong, that a link to a state lights it up with its title, and
that the console shows no error; a screenshot must not be blank. Then a
script put into the page acts as a user: each picture must fit the page's
width at first; the wheel and the buttons zoom, dragging moves the view;
the search box finds a state by name, lights it and brings it into view,
Enter goes to the next match; a link to a frame shows that expansion.

    browser_check.py ZEM SKELVO SOURCE_DIR CHROMIUM

With KEEP_BROWSER_CHECK set, the work folder (pages, screenshots) is kept.
"""

import html
import html.parser
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zem_body  # noqa: E402

failures = []


def fail(what):
    failures.append(what)
    print("FAIL", what, flush=True)


class page_reader(html.parser.HTMLParser):
    """Collects per drawing the ids of its state and transition groups, the
    section headings, and the elements the checks look at."""

    def __init__(self):
        super().__init__()
        self.drawings = []  # [heading, state ids, transition ids]
        self.heading = None
        self.in_h2 = False
        self.texts = {}
        self.classes = {}
        self.capture = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "h2":
            self.in_h2 = True
            self.heading = ""
        if tag == "svg" and "zem-drawing" in a.get("class", "").split() and "zem-legend" not in a.get("class", ""):
            self.drawings.append([self.heading, [], []])
        if tag == "g" and self.drawings:
            classes = a.get("class", "").split()
            if "state" in classes:
                self.drawings[-1][1].append(a.get("id"))
            if "transition" in classes:
                self.drawings[-1][2].append(a.get("id"))
        if "id" in a:
            self.classes[a["id"]] = (a.get("class", ""), dict(a))
            if a["id"] in ("status", "info"):
                self.capture = a["id"]
                self.texts[a["id"]] = ""

    def handle_endtag(self, tag):
        if tag == "h2":
            self.in_h2 = False
        if tag == "div":
            self.capture = None

    def handle_data(self, data):
        if self.in_h2:
            self.heading += data
        if self.capture:
            self.texts[self.capture] += data


# Acts on the page as a user would, once it has loaded, and writes what it
# saw into <pre id="interaction">. `search` is a state name to find.
INTERACT = r"""
<pre id="interaction"></pre>
<script>
(function () {
  var out = [], boxes = document.querySelectorAll('section .picture');
  function vb(svg) { var b = svg.viewBox.baseVal; return {x: b.x, y: b.y, w: b.width, h: b.height}; }
  function note(what, ok) { out.push((ok ? 'ok ' : 'FAIL ') + what); }
  function later(ms, f) { setTimeout(f, ms); }
  var box = boxes[boxes.length - 1], svg = box.querySelector('svg.zem-drawing');
  later(100, function () {
    // Fits the width: the whole drawing across the box, never enlarged.
    boxes.forEach(function (b, i) {
      var s = b.querySelector('svg.zem-drawing'), v = vb(s), full = s.getBBox();
      var scale = b.clientWidth / v.w;
      note('picture ' + i + ' fits the width (scale ' + scale.toFixed(3) + ')',
           scale <= 1.0001 && (scale > 0.999 * Math.min(1, b.clientWidth / (full.width + 48)) || scale > 0.999));
    });
    var before = vb(svg), r = box.getBoundingClientRect();
    box.dispatchEvent(new WheelEvent('wheel', {deltaY: -300, clientX: r.left + r.width / 2,
                                                clientY: r.top + r.height / 2, bubbles: true, cancelable: true}));
    later(100, function () {
      var zoomed = vb(svg);
      note('the wheel zooms in (' + before.w.toFixed(1) + ' to ' + zoomed.w.toFixed(1) + ')', zoomed.w < before.w * 0.8);
      box.parentNode.querySelector('button[data-zoom="out"]').click();
      later(100, function () {
        var out2 = vb(svg);
        note('the button zooms out', out2.w > zoomed.w * 1.2);
        var opts = {bubbles: true, pointerId: 1, button: 0, isPrimary: true};
        box.dispatchEvent(new PointerEvent('pointerdown', Object.assign({clientX: r.left + 200, clientY: r.top + 100}, opts)));
        box.dispatchEvent(new PointerEvent('pointermove', Object.assign({clientX: r.left + 120, clientY: r.top + 60}, opts)));
        box.dispatchEvent(new PointerEvent('pointerup', Object.assign({clientX: r.left + 120, clientY: r.top + 60}, opts)));
        later(100, function () {
          var moved = vb(svg), scale = box.clientWidth / out2.w;
          note('dragging moves the view (' + (moved.x - out2.x).toFixed(1) + ', ' + (moved.y - out2.y).toFixed(1) + ')',
               Math.abs((moved.x - out2.x) - 80 / scale) < 2 && Math.abs((moved.y - out2.y) - 40 / scale) < 2);
          var input = document.getElementById('search');
          input.value = SEARCH;
          input.dispatchEvent(new Event('input', {bubbles: true}));
          later(600, function () {
            var found = document.querySelectorAll('.found');
            var g = found[0], view = g ? vb(g.ownerSVGElement) : null, b = g ? g.getBBox() : null;
            var inside = g && b.x >= view.x && b.y >= view.y && b.x + b.width <= view.x + view.w &&
                         b.y + b.height <= view.y + view.h;
            note('the search finds ' + SEARCH + ' (' + document.getElementById('found').textContent + ')',
                 found.length === 1 && g.classList.contains('state') && g.classList.contains('lit') &&
                 g.querySelector('title').textContent.indexOf(SEARCH) >= 0);
            note('the state found is in view', !!inside);
            var first = g;
            input.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));
            later(300, function () {
              var next = document.querySelector('.found');
              note('Enter goes to the next match', next && next !== first);
              location.hash = '#' + HASH;
              later(300, function () {
                var c = document.getElementById(HASH), v = vb(c.ownerSVGElement), cb = c.getBBox();
                note('a link to a frame shows it whole', cb.x >= v.x - 1 && cb.x + cb.width <= v.x + v.w + 1 &&
                     cb.y >= v.y - 1 && cb.y + cb.height <= v.y + v.h + 1 && c.classList.contains('found'));
                document.getElementById('interaction').textContent = out.join('\n');
              });
            });
          });
        });
      });
    });
  });
})();
</script>
"""


def chromium(browser, work, args, url):
    profile = tempfile.mkdtemp(prefix="profile_", dir=work)
    cmd = [browser, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0"] + args + [url]
    r = subprocess.run(cmd, capture_output=True, timeout=180)
    shutil.rmtree(profile, ignore_errors=True)
    return r


def console_errors(stderr):
    lines = stderr.decode(errors="replace").splitlines()
    return [l for l in lines if ("CONSOLE" in l and ("Uncaught" in l or "ERROR" in l or "rror" in l))
            or "Refused to" in l]


def png_is_blank(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return True
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    raw = zlib.decompress(idat)
    # A page of one colour compresses to a handful of byte values.
    return len(set(raw)) < 16


def check_interaction(name, browser, work, report, search, frame):
    """A copy of the report with INTERACT put in, opened in the browser."""
    with open(report, encoding="utf-8") as f:
        page = f.read()
    script = INTERACT.replace("SEARCH", json.dumps(search)).replace("HASH", json.dumps(frame))
    acting = os.path.join(work, name + "_acting.html")
    with open(acting, "w", encoding="utf-8") as f:
        f.write(page.replace("</body>", script + "</body>"))
    r = chromium(browser, work, ["--dump-dom", "--virtual-time-budget=10000", "--window-size=1200,900"],
                 "file://" + acting)
    m = re.search(r'<pre id="interaction">(.*?)</pre>', r.stdout.decode("utf-8", errors="replace"), re.S)
    lines = html.unescape(m.group(1)).splitlines() if m else []
    if len(lines) < 8:
        fail("%s: the interaction did not finish: %r" % (name, lines))
    for line in lines:
        if not line.startswith("ok "):
            fail("%s: %s" % (name, line))
    print("%s: %d interactions checked" % (name, len(lines)), flush=True)


def check_report(name, zem, browser, work, cwd, top, flat, flat_counts, search=None, frame=None):
    report = os.path.join(cwd, "report.html")
    r = subprocess.run([zem, "draw", "--html", top, flat, "-o", report], cwd=cwd, capture_output=True,
                       timeout=300)
    if r.returncode != 0:
        fail("%s: zem draw --html exited %d: %s" % (name, r.returncode, r.stderr.decode(errors="replace")))
        return
    url = "file://" + report + "#a0-s1"
    r = chromium(browser, work, ["--dump-dom"], url)
    if r.returncode != 0:
        fail("%s: chromium exited %d" % (name, r.returncode))
        return
    for line in console_errors(r.stderr):
        fail("%s: console: %s" % (name, line))
    page = page_reader()
    page.feed(r.stdout.decode("utf-8", errors="replace"))
    status_class, status = page.classes.get("status", ("", {}))
    if status.get("data-ok") != "yes":
        fail("%s: the page's script reports %r" % (name, page.texts.get("status")))
    if not page.drawings:
        fail("%s: no drawing on the page" % name)
    seen_flat = False
    for heading, states, transitions in page.drawings:
        m = re.match(r"(Top automaton|Run|Flattened): (.*)", heading or "")
        if not m:
            fail("%s: a drawing under %r" % (name, heading))
            continue
        body = zem_body.read(os.path.join(cwd, m.group(2)))
        want = (len(body["states"]), len(body["transitions"]))
        if m.group(1) == "Flattened":
            seen_flat = True
            if want != flat_counts:
                fail("%s: the flattened file holds %s, skelvo said %s" % (name, want, flat_counts))
        if (len(states), len(transitions)) != want:
            fail("%s: %s shows %d states and %d transitions, the file has %d and %d"
                 % (name, heading, len(states), len(transitions), want[0], want[1]))
        prefix = states[0].split("-")[0] + "-" if states else ""
        if states != ["%ss%d" % (prefix, i) for i in range(want[0])]:
            fail("%s: %s: state ids are not s0..s%d" % (name, heading, want[0] - 1))
    if not seen_flat:
        fail("%s: no drawing of the flattened file" % name)
    # The link to state 1 of the first drawing lit it and showed its title.
    lit_class, _ = page.classes.get("a0-s1", ("", {}))
    if "lit" not in lit_class.split():
        fail("%s: the state the link names is not lit (%r)" % (name, lit_class))
    if not page.texts.get("info", "").startswith("state 1: "):
        fail("%s: the title bar shows %r" % (name, page.texts.get("info")))
    shot = os.path.join(work, name + ".png")
    r = chromium(browser, work, ["--screenshot=" + shot, "--window-size=1200,1400", "--hide-scrollbars"],
                 "file://" + report)
    if r.returncode != 0 or not os.path.exists(shot):
        fail("%s: no screenshot" % name)
    elif png_is_blank(shot):
        fail("%s: the screenshot is blank" % name)
    print("%s: %d drawings checked" % (name, len(page.drawings)), flush=True)
    if search:
        check_interaction(name, browser, work, report, search, frame)


def flatten(skelvo, cwd, top):
    r = subprocess.run([skelvo, top], cwd=cwd, capture_output=True, timeout=300)
    m = re.search(rb"finding (\d+) states and (\d+) transitions", r.stdout)
    if r.returncode != 0 or not m:
        fail("skelvo %s: status %d" % (top, r.returncode))
        return None
    return int(m.group(1)), int(m.group(2))


def main():
    zem, skelvo, source, browser = [os.path.abspath(a) if i < 3 else a for i, a in enumerate(sys.argv[1:5])]
    work = tempfile.mkdtemp(prefix="zem_browser_check_")
    try:
        example = os.path.join(work, "example")
        shutil.copytree(os.path.join(source, "examples"), example)
        counts = flatten(skelvo, example, "line.zem")
        if counts:
            check_report("example", zem, browser, work, example, "line.zem", "line_expand.zem", counts,
                         "Heat", "a2-c0")
        wide = os.path.join(work, "wide")
        subprocess.run([sys.executable, os.path.join(source, "bench", "gen_hierarchy.py"), "wide", "300", wide,
                        "20"], check=True, capture_output=True)
        counts = flatten(skelvo, wide, "wide.zem")
        if counts:
            check_report("wide", zem, browser, work, wide, "wide.zem", "wide_expand.zem", counts,
                         "Stop", "a2-c3")
    finally:
        if os.environ.get("KEEP_BROWSER_CHECK"):
            print("kept", work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
