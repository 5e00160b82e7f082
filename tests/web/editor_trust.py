#!/usr/bin/env python3
"""zem edit in a real browser: what the page shows is current and readable,
and typos are caught where they are typed.

  1. A three-file traffic light made from nothing with the mouse and the
     keyboard (light.zem runs lib/lamp.zem while it operates and
     lib/blink.zem after a fault), saved, simulated over twelve instants
     against `zem sim`, flattened completely against `skelvo -full`, checked
     and proven equivalent; a screenshot of each panel.
  2. A typo in a condition (fault typed fualt): flagged in the field with
     the name it likely means, on the drawing, by Check in the page and by
     `zem check` on the saved file at its line and column; the fix offered
     in the field mends it. Two states of one name: flagged in the field,
     on the drawing and by Check.
  3. A stale flattening: after an edit, whichever panel shows, the
     flattened pane and the Flatten panel say the result is out of date, its
     save is disabled, the side-by-side column is not run against it (no
     false difference), and the simulation history is run again on the
     edited document without Reset.

Screenshots go to SHOTS (look at them).

    editor_trust.py ZEM SKELVO CHROMIUM SHOTS
"""

import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_session import CTRL, check, run_editor  # noqa: E402

ZEM, SKELVO, CHROMIUM, SHOTS = [os.path.abspath(a) if i != 2 else a for i, a in enumerate(sys.argv[1:5])]

INSTANTS = [["start"], ["tick"], ["tick"], [], ["tick"], ["fault"], ["tick"], ["tick", "reset"],
            ["start"], ["tick", "fault"], ["reset"], ["tick"]]


def select_transition(s, j):
    s.b.click_on('.tool[data-tool="select"]')
    x, y = s.label_xy(j)
    s.b.click(x, y)
    s.wait("document.querySelector('[data-field=\"condition\"]') && Zem.app.current().selection.transitions.has(%d)" % j, "transition %d selected" % j)


def cycle(s, path, names, signal, entry):
    """A sub-automaton: states in a row, each entered with its action, the
    first initial, each going to the next on `signal`, the last back."""
    s.new_file(path)
    states = []
    for k, name in enumerate(names):
        states.append(s.add_state(0.2 + 0.6 * k / max(1, len(names) - 1), 0.4, name))
    s.click_state(states[0])
    s.b.click_on(s.field("initial"))
    s.idle()
    for i, action in zip(states, entry):
        if action:
            s.click_state(i)
            s.type_into(s.field("entry-action-new"), action)
    for k in range(len(states)):
        s.add_transition(states[k], states[(k + 1) % len(states)], signal)
    s.side("decls")
    s.b.click_on("#btn-declare-signals")
    s.idle()
    s.side("props")
    s.b.click_on('.tool[data-tool="select"]')
    s.save()


def build_light(s):
    """Step 1: the three files, from nothing."""
    cycle(s, "lib/lamp.zem", ["Red", "Green", "Yellow"], "tick", ["emit red", "emit green", "emit yellow"])
    cycle(s, "lib/blink.zem", ["On", "Dark"], "tick", ["emit yellow", ""])
    s.new_file("light.zem")
    off = s.add_state(0.15, 0.3, "Off")
    operating = s.add_state(0.5, 0.3, "Operating")
    fault = s.add_state(0.5, 0.75, "Fault")
    s.click_state(off)
    s.b.click_on(s.field("initial"))
    s.idle()
    s.click_state(operating)
    s.choose(s.field("run"), "lib/lamp.zem")
    s.click_state(fault)
    s.choose(s.field("run"), "lib/blink.zem")
    s.wait("document.querySelectorAll('#canvas .state.run').length === 2", "two run states")
    s.add_transition(off, operating, "start")
    to_fault = s.add_transition(operating, fault, "fault")
    s.add_transition(fault, off, "reset")
    s.add_transition(operating, off, "reset and not fault")
    s.side("decls")
    s.b.click_on("#btn-declare-signals")
    s.idle()
    s.side("props")
    s.b.click_on('.tool[data-tool="select"]')
    s.b.click_on("#canvas-box")
    s.b.key("Escape")
    s.shot("light-made")
    s.save()
    for f in ["light.zem", "lib/lamp.zem", "lib/blink.zem"]:
        check(os.path.exists(os.path.join(s.served, f)), f + " was not written")
    r = subprocess.run([ZEM, "check", "light.zem"], cwd=s.served, capture_output=True, text=True)
    check(r.returncode == 0, "zem check light.zem: %s %s" % (r.stdout, r.stderr))
    return off, operating, fault, to_fault


def simulate(s):
    """Step 1: twelve instants in the panel, against zem sim."""
    s.side("sim")
    s.wait("document.querySelectorAll('#sim-history tr[data-step]').length === 1", "the simulation started")
    for n, signals in enumerate(INSTANTS):
        s.set_signals(signals)
        s.b.click_on("#sim-step")
        s.wait("document.querySelectorAll('#sim-history tr[data-step]').length === %d" % (n + 2), "instant %d simulated" % (n + 1))
    rows = s.sim_rows()
    cli, _ = s.zem_sim(s.served, "light.zem", INSTANTS, "--first")
    check(len(cli) == len(rows) == len(INSTANTS) + 1, "zem sim gave %d instants, the panel %d" % (len(cli), len(rows)))
    for row, c in zip(rows, cli):
        outputs = " ".join('"%s"' % o for o in c["outputs"]) or "(none)"
        config = " > ".join(c["configuration"])
        check(row[2] == outputs and row[-1] == config,
              "instant %d: the panel shows %r / %r, zem sim %r / %r" % (c["instant"], row[2], row[-1], outputs, config))
    s.shot("panel-simulation")


def flatten_and_check(s):
    """Step 1: the complete flattening against skelvo -full, side by side,
    checked and proven."""
    copy, _ = s.skelvo_copy(s.served, "light", "-full")
    s.flatten("complete")
    check(s.js("document.querySelector('#flat-stale').hidden"), "a fresh flattening is said to be out of date")
    s.b.click_on("#btn-flat-save")
    s.wait("document.querySelector('#status').textContent.startsWith('saved light_expand.zem')", "the result saved")
    mine = open(os.path.join(s.served, "light_expand.zem"), "rb").read()
    theirs = open(os.path.join(copy, "light_expand.zem"), "rb").read()
    check(mine == theirs, "the complete flattening saved from the page differs from skelvo -full's")
    s.b.click_on("#btn-check")
    s.wait("!!document.querySelector('#check-findings')", "the findings")
    check(s.js("document.querySelector('#check-findings').textContent").startswith("nothing to report in 3 automata"),
          "Check: %r" % s.js("document.querySelector('#check-findings').textContent"))
    verdict = s.equiv_verdict()
    cli = subprocess.run([ZEM, "equiv", "light.zem", "light_expand.zem"], cwd=copy, capture_output=True, text=True).stdout
    check(verdict.startswith("equivalent") and cli.startswith("equivalent"), "equivalence: the page says %r, zem equiv %r" % (verdict, cli))
    s.shot("panel-flatten-check-equivalence")
    # The result readable at its default zoom: every name shown at a size
    # that reads, long labels cut short (whole on hover), lines of a steady
    # width, Fit and zoom, the transitions listed beside it.
    names = s.js("[...document.querySelectorAll('#flat-canvas .state text.name')].map(t => [t.textContent, getComputedStyle(t).display, t.getBoundingClientRect().height])")
    check(names and all(d != "none" and h >= 9 for _, d, h in names), "flattened names not readable: %r" % names)
    labels = s.js("[...document.querySelectorAll('#flat-canvas text.label')].map(t => t.textContent)")
    check(labels and all(len(t) <= 40 for t in labels), "flattened labels too long: %r" % [t for t in labels if len(t) > 40])
    longest = s.js("Math.max(...Zem.app.current().flat.document.transitions.map(t => t.condition.length))")
    check(longest > 40, "no condition of the flattening is long enough to be cut (%d)" % longest)
    check(s.js("getComputedStyle(document.querySelector('#flat-canvas .transition path.line')).vectorEffect") == "non-scaling-stroke",
          "the flattened lines thin out with the zoom")
    n = s.js("Zem.app.current().flat.document.transitions.length")
    check(s.js("document.querySelectorAll('#flat-table tr[data-j]').length") == n, "the table does not list the %d flat transitions" % n)
    before = s.js("document.querySelector('#flat-zoom-level').textContent")
    s.b.click_on("#btn-flat-zoom-in")
    s.b.click_on("#btn-flat-zoom-in")
    check(s.js("document.querySelector('#flat-zoom-level').textContent") != before, "the flattened pane's zoom does not say its level")
    s.b.click_on("#btn-flat-fit")
    check(s.js("document.querySelector('#flat-zoom-level').textContent") == before, "Fit does not bring the whole result back")
    x, y = s.b.center('#flat-table tr[data-j="3"]')
    s.b.mouse("mouseMoved", x, y, button="none", buttons=0)
    s.wait("document.querySelector('#flat-canvas .transition[data-j=\"3\"]').classList.contains('linked')", "a row of the table points at its transition")
    s.shot("flattened-readable")
    # Side by side: the same outputs at every instant.
    s.side("sim")
    s.b.click_on("#sim-compare")
    s.wait("document.querySelectorAll('#sim-history th').length === 5", "the flattened column")
    s.wait("document.querySelectorAll('#sim-history tr[data-step]').length === %d" % (len(INSTANTS) + 1))
    check(s.js("document.querySelectorAll('#sim-history tr.differs').length") == 0, "the complete flattening differs side by side")
    s.shot("panel-simulation-side-by-side")
    shutil.rmtree(copy)


def typo_and_staleness(s, operating, fault, to_fault):
    """Steps 2 and 3: fault typed fualt while the side-by-side view shows."""
    before = s.sim_rows()
    s.side("props")
    select_transition(s, to_fault)
    s.type_into(s.field("condition"), "fualt")
    # Where it is typed: the name it likely means, and the fix.
    s.wait("document.querySelector('.undeclared-name') !== null", "the typo flagged in the field")
    text = s.js("document.querySelector('#condition-check').textContent")
    check("fualt: no input declares it; did you mean fault?" in text, "the field says %r" % text)
    check(s.js("document.querySelector('[data-field=\"condition\"]').classList.contains('undeclared')"), "the field is not marked")
    # On the drawing.
    s.wait("document.querySelector('#canvas .transition[data-j=\"%d\"]').classList.contains('undeclared-condition')" % to_fault,
           "the typo marked on the drawing")
    # Marked where the answer came, as a drawing made afresh marks it.
    marks = "[...document.querySelectorAll('#canvas .transition')].map((g) => g.getAttribute('class') + '|' + g.innerHTML.replace(/<title>.*?<\\/title>/, ''))"
    marked = s.js(marks)
    s.js("Zem.app.editor.redraw()")
    check(s.js(marks) == marked, "the marks made as answers came differ from a fresh drawing's")
    # The flattening is out of date, shown so, its save disabled.
    s.wait("!document.querySelector('#flat-stale').hidden", "the flattened pane says it is out of date")
    check(s.js("document.querySelector('#flat-pane').classList.contains('stale')"), "the flattened drawing is not greyed")
    s.shot("typo-flagged-and-flattening-out-of-date")
    # The simulation history ran again on the edited document, with the
    # Properties panel showing, and the old flattening not run beside it.
    s.side("sim")
    s.wait("document.querySelectorAll('#sim-history th').length === 4", "the side-by-side column gone with the stale flattening")
    after = s.sim_rows()
    check(len(after) == len(before), "the history lost instants: %d, then %d" % (len(before), len(after)))
    check(s.js("document.querySelectorAll('#sim-history tr.differs').length") == 0, "a stale flattening shown as a difference")
    check(s.js("!!document.querySelector('#sim-flat-stale')"), "the panel does not say the flattening is out of date")
    check(s.js("document.querySelector('#sim-compare').disabled"), "the side-by-side run is offered against a stale flattening")
    cli = zem_sim_document(s, INSTANTS)
    check([r[-1] for r in after] == [" > ".join(c["configuration"]) for c in cli],
          "the history was not run again on the edited document:\n%r\n%r" % (after, cli))
    s.shot("stale-flattening-in-the-simulation")
    s.side("flat")
    s.wait("!!document.querySelector('#flat-stale-note')", "the Flatten panel says the result is out of date")
    check(s.js("document.querySelector('#btn-flat-save').disabled"), "the stale result can be saved")
    check(s.js("!!document.querySelector('#equiv-stale') && document.querySelector('#btn-equiv-play') === null || !!document.querySelector('#equiv-stale')"),
          "the verdict is not marked out of date")
    # Check runs again by itself: the typo is a finding.
    s.wait("document.querySelector('#check-findings') && document.querySelector('#check-findings').textContent.includes('fualt')", "Check again with the typo")
    check("did you mean fault?" in s.js("document.querySelector('#check-findings').textContent"), "Check does not suggest fault")
    s.shot("typo-in-check")
    # zem check on the saved file: the finding at its place.
    s.save()
    r = subprocess.run([ZEM, "check", "light.zem"], cwd=s.served, capture_output=True, text=True)
    check(r.returncode == 1 and "fualt: no input declares it; did you mean fault?" in r.stdout, "zem check: %r" % r.stdout)
    line = [ln for ln in r.stdout.splitlines() if "fualt: no input" in ln]
    text = open(os.path.join(s.served, "light.zem")).read().splitlines()
    if check(line and line[0].split(":")[0] == "light.zem", "zem check's finding has no place: %r" % line):
        _, ln, col = line[0].split(":")[:3]
        check(text[int(ln) - 1][int(col) - 1:].startswith("fualt"), "zem check places it at %s:%s: %r" % (ln, col, text[int(ln) - 1]))
    # Flatten again: current, and the side-by-side column back without a difference.
    s.b.click_on("#btn-flat-again")
    s.wait("document.querySelector('#flat-stale').hidden", "flattened again")
    check(not s.js("document.querySelector('#btn-flat-save').disabled"), "the current result cannot be saved")
    s.side("sim")
    s.wait("document.querySelectorAll('#sim-history th').length === 5", "the flattened column back")
    check(s.js("document.querySelectorAll('#sim-history tr.differs').length") == 0, "a current flattening differs")
    # The fix offered in the field.
    s.side("props")
    select_transition(s, to_fault)
    s.wait("!!document.querySelector('[data-fix=\"fualt\"]')", "the fix offered")
    s.b.click_on('[data-fix="fualt"]')
    s.wait("Zem.app.current().doc.transitions[%d].condition === 'fault'" % to_fault, "the fix applied")
    s.wait("!document.querySelector('#canvas .transition[data-j=\"%d\"]').classList.contains('undeclared-condition')" % to_fault, "the mark gone")
    # Two states of one name.
    s.click_state(fault)
    s.type_into(s.field("name"), "Operating")
    s.click_state(fault)
    s.wait("!!document.querySelector('#duplicate-name')", "the duplicate name flagged in the field")
    check("2 states have this name" in s.js("document.querySelector('#duplicate-name').textContent"), "the duplicate's message")
    check(s.js("document.querySelectorAll('#canvas .state.duplicate-name').length") == 2, "the two states are not marked on the drawing")
    s.side("flat")
    s.wait("document.querySelector('#check-findings') && document.querySelector('#check-findings').textContent.includes('have this name')", "Check with the duplicate")
    s.shot("duplicate-state-name")
    s.b.click_on("#canvas-box")
    s.b.key("z", CTRL)
    s.wait("Zem.app.current().doc.states[%d].name === 'Fault'" % fault, "the rename undone")
    del operating


# Runs in the page: what makes the drawing hard to read, as the pictures of
# zem draw are measured: a label on its own line, two labels over each
# other, a label over a state or its name, a loop over its state's name.
MEASURE = r"""(() => {
  const svg = document.querySelector('#canvas');
  const problems = [];
  const inBox = (q, b) => q.x > b.x + 0.5 && q.x < b.x + b.width - 0.5 && q.y > b.y + 0.5 && q.y < b.y + b.height - 0.5;
  const meets = (a, b) => Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x) > 0.5 &&
                          Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y) > 0.5;
  // On the screen: a dragged state's group is shifted by a transform.
  const lineMeets = (path, b) => {
    const L = path.getTotalLength(), m = path.getScreenCTM();
    for (let d = 0; d <= L; d += 1) {
      const q = path.getPointAtLength(d);
      if (inBox(new DOMPoint(q.x, q.y).matrixTransform(m), b)) return true;
    }
    return false;
  };
  const box = (e) => e.getBoundingClientRect();
  const labels = [];
  for (const g of svg.querySelectorAll('g.transition')) {
    const t = g.querySelector('text.label');
    if (!t) continue;
    const b = box(t);
    labels.push([g.dataset.j, b]);
    if (lineMeets(g.querySelector('path.line'), b)) problems.push('the label of transition ' + g.dataset.j + ' lies on its line');
  }
  for (let a = 0; a < labels.length; ++a)
    for (let c = a + 1; c < labels.length; ++c)
      if (meets(labels[a][1], labels[c][1])) problems.push('the labels of transitions ' + labels[a][0] + ' and ' + labels[c][0] + ' overlap');
  for (const s of svg.querySelectorAll('g.state')) {
    const shape = box(s.querySelector('.outline, .frame'));
    const name = box(s.querySelector('text.name'));
    for (const [j, b] of labels) {
      if (meets(b, name)) problems.push('the label of transition ' + j + ' covers the name of state ' + s.dataset.i);
      if (meets(b, shape)) problems.push('the label of transition ' + j + ' covers state ' + s.dataset.i);
    }
    for (const t of Zem.app.editor.view.transitions) {
      if (t.from !== t.to || String(t.from) !== s.dataset.i) continue;
      if (lineMeets(svg.querySelector('.transition[data-j="' + t.j + '"] path.line'), name))
        problems.push('the loop ' + t.j + ' is drawn over the name of its state ' + s.dataset.i);
    }
  }
  return problems;
})()"""


def readable(s, what):
    problems = s.js(MEASURE)
    check(not problems, "%s: %s" % (what, "; ".join(problems)))


def loops_and_labels(s, off, operating, to_fault):
    """Loops away from the name and fanned out, bend points and labels
    moving with their states, labels beside their lines."""
    b = s.b
    s.side("props")
    # The vertical transition's label was put beside its line when its
    # condition was written.
    x0, y0 = s.state_xy(operating)
    lx, ly = s.label_xy(to_fault)
    check(abs(lx - x0) > 8, "the label of the vertical transition is on its line (x %.0f, the line at %.0f)" % (lx, x0))
    # Two loops on Off: each away from the other and from the name.
    first = s.add_transition(off, off, "hold")
    second = s.add_transition(off, off, "wait")
    s.type_into(s.field("transition-action-new"), "emit idle")
    angles = s.js("[Zem.app.editor.view.transitions[%d].angle, Zem.app.editor.view.transitions[%d].angle]" % (first, second))
    gap = abs((angles[0] - angles[1] + 3.14159) % 6.28318 - 3.14159)
    check(gap > 1.0, "the two loops of Off lie %.2f radians apart" % gap)
    s.b.click_on('.tool[data-tool="select"]')
    s.b.click_on("#canvas-box")
    s.b.key("Escape")
    readable(s, "after two loops")
    s.shot("two-loops-fanned-labels-beside")
    # A loop's bend point dragged: the loop follows, its handle on the curve.
    select_transition(s, first)
    hx, hy = s.b.center(".handle.point")
    b.drag(hx, hy, hx - 30, hy - 25)
    hx, hy = s.b.center(".handle.point")
    off_curve = s.js("""(() => { const p = document.querySelector('#canvas .transition[data-j="%d"] path.line');
        const h = document.querySelector('.handle.point'); const c = {x: +h.getAttribute('cx'), y: +h.getAttribute('cy')};
        let best = 1e9; const L = p.getTotalLength();
        for (let d = 0; d <= L; d += 0.5) { const q = p.getPointAtLength(d); best = Math.min(best, Math.hypot(q.x - c.x, q.y - c.y)); }
        return best; })()""" % first)
    check(off_curve < 2, "the loop's bend point is %.1f from its curve" % off_curve)
    # Off moved: its bent transition's point and label come along (by how
    # near Off they lie), its loops and their labels wholly.
    bent = s.js("Zem.app.current().doc.transitions.findIndex(t => t.from === %d && t.to === %d && t.points.length)" % (operating, off))
    before = s.js("JSON.stringify(Zem.app.current().doc.transitions.map(t => [t.points, t.label_x, t.label_y]))")
    before = json.loads(before)
    x, y = s.state_xy(off)
    b.drag(x, y, x, y + 60, steps=10)
    after = json.loads(s.js("JSON.stringify(Zem.app.current().doc.transitions.map(t => [t.points, t.label_x, t.label_y]))"))
    k = s.js("Zem.app.current().viewport.k")
    for j in (first, second):
        check(after[j][2] - before[j][2] == round(60 / k) and after[j][0][1] - before[j][0][1] == round(60 / k),
              "loop %d did not move with its state: %r -> %r" % (j, before[j], after[j]))
    if check(bent >= 0, "no bent transition between Operating and Off"):
        moved = after[bent][0][1] - before[bent][0][1]
        check(0 < moved < round(60 / k), "the bend point between Operating and Off moved by %r of %r" % (moved, round(60 / k)))
    s.b.click_on("#canvas-box")
    s.b.key("Escape")
    readable(s, "after Off moved")
    s.shot("state-moved-with-its-points-and-labels")
    # Auto layout: loops fanned out with their labels beside them.
    s.b.click_on("#btn-layout")
    s.wait("document.querySelector('#status').textContent.startsWith('laid out')", "laid out")
    angles = s.js("[Zem.app.editor.view.transitions[%d].angle, Zem.app.editor.view.transitions[%d].angle]" % (first, second))
    gap = abs((angles[0] - angles[1] + 3.14159) % 6.28318 - 3.14159)
    check(gap > 1.0, "after Auto layout the two loops of Off lie %.2f radians apart" % gap)
    readable(s, "after Auto layout")
    s.shot("auto-layout-loops")
    s.b.key("z", CTRL)
    s.wait("document.querySelector('#status').textContent.startsWith('undone')", "the layout undone")


def frictions(s, off, operating):
    """Enter keeps the focus in its field; a click shows the properties;
    + State names its state next; the tab's close button; Save and close;
    the status bar of each tab; the legend; outputs not cut; the list of
    instants from the start; the active state inside a run state named."""
    b = s.b
    # Enter in a field: the focus stays; Ctrl+A then selects its text, not
    # the drawing, and Delete deletes text, not states.
    s.side("props")
    s.click_state(off)
    s.type_into(s.field("name"), "Off")
    check(s.js("document.activeElement && document.activeElement.dataset.field") == "name", "Enter moved the focus out of the name field")
    b.key("a", CTRL)
    b.key("Delete")
    s.idle()
    check(s.js("Zem.app.current().selection.states.size") == 1 and s.js("Zem.app.current().doc.states.length") == 3,
          "Ctrl+A and Delete after Enter acted on the drawing")
    b.key("Escape")
    # A click on a state from another panel shows its properties.
    s.side("decls")
    s.click_state(operating)
    s.wait("!document.querySelector('#panel-props').hidden && document.querySelector('[data-field=\"name\"]').value === 'Operating'",
           "the properties of the state clicked")
    # + State: the new state's name is where the keys go.
    b.click_on('.tool[data-tool="state"]')
    x, y = s.canvas_point(0.85, 0.15)
    b.click(x, y)
    s.wait("document.activeElement && document.activeElement.dataset.field === 'name'", "the name of the state added with + State")
    b.type("Spare")
    b.key("Enter")
    s.wait("Zem.app.current().doc.states.some(st => st.name === 'Spare')", "the new state named")
    b.click_on("#canvas-box")
    b.key("z", CTRL)
    s.wait("!Zem.app.current().doc.states.some(st => st.name === 'Spare')", "the new state named, undone")
    b.key("z", CTRL)
    s.wait("Zem.app.current().doc.states.length === 3", "the new state undone")
    # The legend of the kind marks.
    legend = s.js("document.querySelector('#legend').textContent")
    for words in ["strong abort", "weak abort", "normal termination", "suspension"]:
        check(words in legend, "the legend lacks %r" % words)
    # The tab's close button: big enough, and still under the pointer when
    # the mark of a change appears.
    rect = "(() => { const r = document.querySelector('.tab.active .close').getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; })()"
    s.save()
    clean = s.js(rect)
    check(clean[2] >= 20 and clean[3] >= 20, "the close button is %.0fx%.0f pixels" % (clean[2], clean[3]))
    s.click_state(operating)
    new_x = s.js("Zem.app.current().doc.states[%d].x" % operating) + 10
    s.type_into(s.field("x"), str(new_x))
    s.wait("document.title.startsWith('●')", "a change")
    dirty = s.js(rect)
    check(abs(dirty[0] - clean[0]) < 0.5, "the close button moved from %.1f to %.1f when the file changed" % (clean[0], dirty[0]))
    # The status bar speaks of the tab showing.
    b.click_on('.tab[data-path="lib/lamp.zem"]')
    s.wait("document.querySelector('.tab.active').dataset.path === 'lib/lamp.zem'")
    status = s.js("document.querySelector('#status').textContent")
    check("light" not in status, "the status bar of lamp.zem speaks of another file: %r" % status)
    b.click_on('.tab[data-path="light.zem"]')
    s.wait("document.querySelector('.tab.active').dataset.path === 'light.zem'")
    # Save and close.
    b.click_on('.tab.active .close')
    s.wait("!document.querySelector('#dialog-back').hidden", "the close dialog")
    s.shot("close-dialog-save-and-close")
    s.js("[...document.querySelectorAll('#dialog button')].find(b => b.textContent === 'Save and close').id = 'save-and-close'")
    b.click_on("#save-and-close")
    s.wait("!document.querySelector('.tab[data-path=\"light.zem\"]')", "the tab closed")
    saved = open(os.path.join(s.served, "light.zem")).read()
    check('NS: "Operating" %d ' % new_x in saved, "Save and close did not save the change:\n%s" % saved)
    s.open_file("light.zem")
    # The simulation: a list of instants from the start, outputs whole, the
    # state active inside a run state named under it.
    s.side("sim")
    s.wait("document.querySelectorAll('#sim-history tr[data-step]').length >= 1", "the simulation")
    s.b.click_on("details.run-list summary")
    s.b.click_on("#sim-list")
    b.type("start\ntick\n")
    b.click_on("#sim-run")
    s.wait("document.querySelectorAll('#sim-history tr[data-step]').length === 3", "the list run from the start")
    b.click_on("#sim-append")
    s.wait("document.querySelectorAll('#sim-history tr[data-step]').length === 5", "the list appended")
    b.click_on("#sim-run")
    s.wait("document.querySelectorAll('#sim-history tr[data-step]').length === 3", "the list run from the start again")
    check(s.js("[...document.querySelectorAll('#sim-history .output')].every(o => getComputedStyle(o).whiteSpace === 'nowrap')"),
          "an output can wrap in the middle")
    s.wait("!!document.querySelector('#canvas .state[data-i=\"%d\"] text.inner-active')" % operating, "the active inner state named")
    check(s.js("document.querySelector('#canvas .state[data-i=\"%d\"] text.inner-active').textContent" % operating) == "in Green",
          "the run state says %r" % s.js("document.querySelector('#canvas .state[data-i=\"%d\"] text.inner-active').textContent" % operating))
    s.shot("simulation-inner-state-named")


def zem_sim_document(s, instants):
    """zem sim on the document as it is in the page, saved aside."""
    aside = os.path.join(s.served, "aside")
    os.makedirs(os.path.join(aside, "lib"), exist_ok=True)
    for f in ["lamp.zem", "blink.zem"]:
        shutil.copy(os.path.join(s.served, "lib", f), os.path.join(aside, "lib", f))
    r = s.js("""(async () => {
      const token = document.querySelector('meta[name="zem-token"]').content;
      const a = await fetch('/api/save', {method: 'POST', headers: {'X-Zem-Token': token, 'Content-Type': 'application/json'},
        body: JSON.stringify({path: 'aside/light.zem', document: Zem.app.current().doc, overwrite: true})});
      return a.status; })()""")
    check(r == 200, "the document not saved aside: %r" % r)
    out, _ = s.zem_sim(aside, "light.zem", instants, "--first")
    shutil.rmtree(aside)
    return out


def steps(s):
    t0 = time.time()
    off, operating, fault, to_fault = build_light(s)
    print("built in %.1fs" % (time.time() - t0), flush=True)
    simulate(s)
    flatten_and_check(s)
    typo_and_staleness(s, operating, fault, to_fault)
    loops_and_labels(s, off, operating, to_fault)
    frictions(s, off, operating)


run_editor(ZEM, SKELVO, CHROMIUM, SHOTS, "trust", steps, done="every check passed")
