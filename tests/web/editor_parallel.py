#!/usr/bin/env python3
"""zem edit with parallel automata and local signals, in a real browser
(headless Chromium through the DevTools protocol), driven by the mouse and
the keyboard as a person drives it:

  1. The bundled ABRO opened: its parallel file drawn as zem draw draws it
     (regions side by side, dashed lines between them, each framing the
     picture of what it runs); the run state that runs it shows its regions.
  2. ABRO built from nothing in the page: two region automata, a parallel
     file made by the model kind and given its regions (added, renamed, one
     removed, each told what it runs), the body and the top; saved files
     read back by `zem convert` to the same bytes.
  3. Simulated in the panel instant by instant against `zem sim` (outputs,
     configurations, every region lit, done regions marked); flattened
     completely from the page: the result saved is `skelvo -full`'s, byte
     for byte.
  4. Local signals: the README's relay (a local declared in the declarations
     panel, the locals present in each instant as `zem sim` gives them) and
     paradox (its causality error shown with the configuration lit, the run
     stopped as `zem sim` stops it).

Screenshots of each step go to SHOTS (look at them).

    editor_parallel.py ZEM SKELVO SOURCE_DIR CHROMIUM SHOTS
"""

import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

ZEM, SKELVO, SOURCE, CHROMIUM, SHOTS = [os.path.abspath(a) if i != 3 else a for i, a in enumerate(sys.argv[1:6])]
from editor_session import check, run_editor  # noqa: E402


def regions_drawn(s):
    """The regions of the drawing: [name, frame width, frame height, states drawn inside]."""
    return s.js("[...document.querySelectorAll('#canvas .state.region')].map(g => {"
                " const r = g.querySelector('rect.region-frame').getBBox();"
                " return [g.querySelector('text.head').textContent, r.width, r.height,"
                " [...g.querySelectorAll('.sub-state text.name')].map(t => t.textContent)]; })")


def view_bundled(s):
    """Step 1: the bundled ABRO's parallel file and the body that runs it."""
    ex = os.path.join(s.served, "abro")
    shutil.copytree(os.path.join(SOURCE, "examples"), ex)
    s.js("Zem.app.refreshFiles()")
    s.open_file("abro/abro_body_both.zem")
    s.wait("document.querySelectorAll('#canvas .state.region').length === 2", "the two regions drawn")
    s.b.click_on("#btn-fit")
    regions = regions_drawn(s)
    check([r[0] for r in regions] == ["WaitA", "WaitB"], "regions drawn: %s" % regions)
    check(all(r[3] == ["Wait", "Done"] for r in regions), "the pictures inside the regions: %s" % regions)
    check(s.js("document.querySelectorAll('#canvas .regions path.separator').length") == 1, "no dashed line between the regions")
    # Side by side, as zem draw places them: the same frames.
    svg = subprocess.run([ZEM, "draw", "-o", "-", "--format", "svg", "abro_body_both.zem"], cwd=ex, capture_output=True, text=True).stdout
    check(svg.count('class="region') >= 2, "zem draw draws no regions")
    s.shot("parallel-file-drawn-as-regions")
    # The body: its run state shows the regions of what it runs.
    s.idle()
    s.open_file("abro/abro_body.zem")
    s.wait("document.querySelectorAll('#canvas .state.run path.divide').length === 1", "the run state divided in two")
    check("[WaitA || WaitB]" in s.js("document.querySelector('#canvas .state.run text.runs').textContent"), "the runs line names no regions")
    s.shot("run-state-of-a-parallel-automaton")
    close_tab(s, "abro/abro_body.zem")
    close_tab(s, "abro/abro_body_both.zem")


def close_tab(s, path):
    s.b.click_on('.tab[data-path="%s"] .close' % path)
    s.wait("!document.querySelector('.tab[data-path=\"%s\"]')" % path, "the tab of %s closed" % path)


def region_automaton(s, path, signal):
    """Wait --signal--> Done (final): what a region of ABRO runs."""
    s.new_file(path)
    wait = s.add_state(0.3, 0.45, "Wait")
    done = s.add_state(0.6, 0.45, "Done")
    s.click_state(wait)
    s.b.click_on(s.field("initial"))
    s.idle()
    s.click_state(done)
    s.choose(s.field("kind"), "final")
    s.add_transition(wait, done, signal)
    s.b.click_on('.tool[data-tool="select"]')
    s.save()


def build_abro(s):
    """Step 2: ABRO from nothing, its parallel file made in the page."""
    region_automaton(s, "mk/WaitA.zem", "A")
    region_automaton(s, "mk/WaitB.zem", "B")
    close_tab(s, "mk/WaitA.zem")
    # The parallel file: regions added by the keyboard (R) and the button,
    # named, told what they run; a third one removed.
    s.new_file("mk/both.zem", parallel=True)
    check(s.js("Zem.app.current().doc.model") == 1, "the new file is not a parallel automaton")
    s.b.click_on("#canvas-box")
    s.b.key("r")
    s.wait("!!document.querySelector('[data-field=\"region-name-0\"]')", "a region added by R")
    s.type_focused("WaitA")
    s.choose(s.field("region-run-0"), "mk/WaitA.zem")
    s.b.click_on("#btn-add-region")
    s.wait("!!document.querySelector('[data-field=\"region-name-1\"]')", "a region added by the button")
    s.type_focused("Second")
    s.choose(s.field("region-run-1"), "mk/WaitB.zem")
    s.b.click_on("#btn-add-region")
    s.wait("!!document.querySelector('[data-field=\"region-name-2\"]')", "a third region")
    s.type_focused("Extra")
    s.wait("document.querySelectorAll('#canvas .state.region').length === 3", "three regions drawn")
    s.shot("three-regions-made")
    s.b.click_on('[data-remove-region="2"]')
    s.wait("document.querySelectorAll('#regions-table tr[data-region]').length === 2", "the third region removed")
    # Renamed on the drawing's properties: select the region, its name field.
    s.type_into(s.field("region-name-1"), "WaitB")
    s.wait("document.querySelectorAll('#canvas .state.region').length === 2 && "
           "[...document.querySelectorAll('#canvas .state.region text.head')].map(t => t.textContent).join() === 'WaitA,WaitB'",
           "the two regions drawn with their names")
    regions = regions_drawn(s)
    check(all(r[3] == ["Wait", "Done"] for r in regions), "the regions do not show what they run: %s" % regions)
    s.b.click_on("#btn-fit")
    s.shot("parallel-file-made-in-the-page")
    s.save()
    # The body: Waiting runs both; its normal termination emits O.
    s.new_file("mk/body.zem")
    waiting = s.add_state(0.3, 0.45, "Waiting")
    halt = s.add_state(0.7, 0.45, "Halt")
    s.click_state(waiting)
    s.b.click_on(s.field("initial"))
    s.idle()
    s.choose(s.field("run"), "mk/both.zem")
    s.wait("document.querySelectorAll('#canvas .state.run path.divide').length === 1", "Waiting divided in its two regions")
    s.add_transition(waiting, halt, "")
    s.choose(s.field("tkind"), "termination")
    s.type_into(s.field("transition-action-new"), "emit O")
    s.b.click_on('.tool[data-tool="select"]')
    s.save()
    # The top: Cycle runs the body, restarted by R (a strong abort).
    s.new_file("mk/abro.zem")
    cycle = s.add_state(0.4, 0.5, "Cycle")
    s.click_state(cycle)
    s.b.click_on(s.field("initial"))
    s.idle()
    s.choose(s.field("run"), "mk/body.zem")
    s.add_transition(cycle, cycle, "R")
    s.choose(s.field("tkind"), "strong")
    s.b.click_on('.tool[data-tool="select"]')
    s.side("decls")
    s.b.click_on("#btn-declare-signals")
    s.idle()
    s.side("props")
    s.save()
    s.shot("abro-top-made")
    # Saved as the format writes a parallel automaton; zem convert takes
    # each file to its text and back to the same bytes.
    mk = os.path.join(s.served, "mk")
    head = open(os.path.join(mk, "both.zem")).read().split("\n", 1)[0]
    check(head == "Name: both : par_automata_model:;", "the parallel file's first line: %r" % head)
    for name in ["both", "body", "abro", "WaitA"]:
        a = subprocess.run([ZEM, "convert", "-o", name + ".zt", name + ".zem"], cwd=mk, capture_output=True, text=True)
        b = subprocess.run([ZEM, "convert", "-o", name + ".again.zem", name + ".zt"], cwd=mk, capture_output=True, text=True)
        same = a.returncode == 0 and b.returncode == 0 and \
            open(os.path.join(mk, name + ".zem"), "rb").read() == open(os.path.join(mk, name + ".again.zem"), "rb").read()
        check(same, "%s.zem: zem convert there and back changes it (%s %s)" % (name, a.stderr, b.stderr))
        if name == "both":
            text = open(os.path.join(mk, "both.zt")).read()
            check("model par_automata" in text, "the text form of both.zem is not a parallel automaton:\n" + text)
        for f in (name + ".zt", name + ".again.zem"):
            os.remove(os.path.join(mk, f))


def simulate_steps(s, instants):
    """Steps through the panel; the rows of its history."""
    s.side("sim")
    s.wait("document.querySelectorAll('#sim-history tr[data-step]').length >= 1", "the simulation started")
    s.b.pump(0.4)
    s.wait("!Zem.app.current().sim.busy", "the simulation idle")
    if s.js("document.querySelectorAll('#sim-history tr[data-step]').length") > 1:
        s.b.click_on("#sim-reset")
        s.wait("document.querySelectorAll('#sim-history tr[data-step]').length === 1", "the simulation reset")
    for n, signals in enumerate(instants):
        s.set_signals(signals)
        # A run again after an edit (a debounced one) may be under way.
        s.b.pump(0.4)
        s.wait("!Zem.app.current().sim.busy && !document.querySelector('#sim-step').disabled", "the simulation ready for a step")
        s.b.click_on("#sim-step")
        s.wait("document.querySelectorAll('#sim-history tr[data-step]').length === %d" % (n + 2), "instant %d simulated" % (n + 1))
    return s.sim_rows()


def simulate_abro(s):
    """Step 3: ABRO simulated in the panel, instant by instant as zem sim does."""
    instants = [["A"], ["B"], [], ["A", "B"], ["R"], ["A"], ["R", "B"], ["A"], ["B"], ["A", "B", "R"]]
    rows = simulate_steps(s, instants)
    cli, run = s.zem_sim(os.path.join(s.served, "mk"), "abro.zem", instants)
    check(len(cli) == len(rows) == len(instants) + 1, "zem sim gave %d instants, the panel %d (%s)" % (len(cli), len(rows), run.stderr))
    texts = zem_sim_text(s, os.path.join(s.served, "mk"), "abro.zem", instants)
    for row, c, text in zip(rows, cli, texts):
        outputs = " ".join('"%s"' % o for o in c["outputs"]) or "(none)"
        check(row[2] == outputs and row[3] == text,
              "instant %d: the panel shows %r / %r, zem sim %r / %r" % (c["instant"], row[2], row[3], outputs, text))
    check([r[0] for r in rows if r[2] == '"emit O"'] == ["2", "9"], "O is not emitted at instants 2 and 9: %r" % rows)
    # The run state shows what runs inside it, regions and all.
    s.b.click_on('#sim-history tr[data-step="1"]')
    s.wait("(document.querySelector('#canvas text.inner-active') || {}).textContent === 'in Waiting > [WaitA > Done (done) | WaitB > Wait]'",
           "the configuration inside Cycle")
    s.shot("abro-simulated-against-zem-sim")


def zem_sim_text(s, cwd, top, instants):
    """The configurations as zem sim writes them."""
    r = s.zem_sim_run(cwd, top, instants)
    return [l.split("configuration: ", 1)[1] for l in r.stdout.splitlines() if "configuration: " in l]


def simulate_regions(s):
    """The parallel file simulated on its own: each region's active state lit, a done region marked."""
    open_tab(s, "mk/both.zem")
    rows = simulate_steps(s, [["B"]])
    check(rows[1][3] == "[WaitA > Wait | WaitB > Done (done)]", "the configuration after B: %r" % rows[1][3])
    s.wait("document.querySelectorAll('#canvas .sub-state.active').length === 2", "a state lit in each region")
    lit = s.js("[...document.querySelectorAll('#canvas .sub-state.active')].map(g => g.closest('.state.region').querySelector('text.head').textContent + ':' + g.querySelector('text.name').textContent)")
    check(lit == ["WaitA:Wait", "WaitB:Done"], "states lit: %r" % lit)
    # Only those look lit (a lit region does not light every state it holds).
    fills = s.js("[...document.querySelectorAll('#canvas .sub-state circle.outline')].map(c => getComputedStyle(c).fill)")
    check(len(set(fills)) == 2 and fills.count(fills[0]) == 2, "the fills of the states in the regions: %r" % fills)
    done = s.js("[...document.querySelectorAll('#canvas .state.region.done text.head')].map(t => t.textContent)")
    check(done == ["WaitB"], "regions marked done: %r" % done)
    check(s.js("document.querySelectorAll('#sim-history tr[data-step=\"1\"] .region-config.done').length") == 1, "the history marks no done region")
    s.b.click_on("#btn-fit")
    s.shot("regions-lit-in-the-simulation")
    rows = simulate_steps(s, [["B"], ["A"]])
    check(rows[2][3] == "[WaitA > Done (done) | WaitB > Done (done)]", "both done: %r" % rows[2][3])
    s.side("props")


def open_tab(s, path):
    s.b.click_on('.tab[data-path="%s"]' % path)
    s.wait("document.querySelector('.tab.active').dataset.path === %s" % json.dumps(path))
    s.idle()


def flatten_abro(s):
    """ABRO flattened completely from the page: skelvo -full's bytes."""
    open_tab(s, "mk/abro.zem")
    copy, r = s.skelvo_copy(os.path.join(s.served, "mk"), "abro", "-full")
    check(r.returncode == 0, "skelvo -full: %s" % r.stderr)
    s.flatten("complete")
    s.b.pump(0.5)
    s.shot("abro-flattened-completely")
    s.b.click_on("#btn-flat-save")
    s.wait("document.querySelector('#status').textContent.startsWith('saved mk/abro_expand.zem')", "the result saved")
    mine = open(os.path.join(s.served, "mk", "abro_expand.zem"), "rb").read()
    theirs = open(os.path.join(copy, "abro_expand.zem"), "rb").read()
    check(mine == theirs, "the complete flattening saved from the page differs from skelvo -full's")
    names = s.js("Zem.app.current().flat.document.states.map(st => st.name)")
    check(any("__" in n for n in names), "no state of the product of the regions: %r" % names)
    s.b.click_on("#btn-flat-close")
    s.side("props")


PARADOX = """automaton paradox
input go
local S
state both runs automaton both model par_automata {
  state left runs automaton left {
    state a
    state b
    initial -> a
    a -> b when go and not S do "emit S"
  }
  state right runs automaton right {
    state c
    state d
    initial -> c
    c -> d when S
  }
}
initial -> both
"""


def readme_text(name):
    """The text of an automaton the README shows (indented by four)."""
    lines, inside = [], False
    for line in open(os.path.join(SOURCE, "README.md")):
        if line.startswith("    automaton " + name):
            inside = True
        if inside:
            if not line.startswith("    "):
                break
            lines.append(line[4:])
    check(lines, "the README shows no automaton " + name)
    return "".join(lines)


def locals_relay(s):
    """Step 4: the README's relay: its local declared in the panel, the locals of each instant."""
    loc = os.path.join(s.served, "loc")
    os.makedirs(loc)
    for name, text in [("relay", readme_text("relay")), ("paradox", PARADOX)]:
        with open(os.path.join(loc, name + ".zt"), "w") as f:
            f.write(text)
        r = subprocess.run([ZEM, "convert", "-o", name + ".zem", name + ".zt"], cwd=loc, capture_output=True, text=True)
        check(r.returncode == 0, "zem convert %s: %s" % (name, r.stderr))
    s.js("Zem.app.refreshFiles()")
    s.open_file("loc/relay.zem")
    # The local taken away: ready would come from the environment, and the
    # arm never moves on a part.
    s.side("decls")
    s.b.click_on('[data-remove="locals-0"]')
    s.wait("Zem.app.current().doc.locals.length === 0", "the local removed")
    rows = simulate_steps(s, [["part"]])
    check(rows[1][2] == '"emit ready"' and "arm > rest" in rows[1][3], "with no local, the part moved the arm: %r" % rows)
    # Declared again in the panel: a name that is no word, then one an
    # input holds, are flagged; then the right one.
    s.side("decls")
    s.b.click_on('[data-add="locals"]')
    s.wait("Zem.app.current().doc.locals.length === 1", "a local declared")
    s.type_focused("not")
    check(s.js("document.querySelector('[data-field=\"locals-name-0\"]').classList.contains('invalid')"), "a local named not is not flagged")
    s.type_into(s.field("locals-name-0"), "part")
    s.wait("!!document.querySelector('[data-clash=\"locals-0\"]')", "a local named as an input flagged")
    check("declared 2 times (input, local)" in s.js("document.querySelector('[data-clash=\"locals-0\"]').textContent"), "the clash says nothing of the input")
    s.shot("local-named-as-an-input")
    s.type_into(s.field("locals-name-0"), "ready")
    s.wait("!document.querySelector('[data-clash]') && Zem.app.current().doc.locals[0].name === 'ready'", "the local named ready")
    s.save()
    instants = [["part"], [], ["done"], ["part", "done"]]
    rows = simulate_steps(s, instants)
    cli, _ = s.zem_sim(loc, "relay.zem", instants)
    texts = zem_sim_text(s, loc, "relay.zem", instants)
    check(len(rows) == len(cli) == len(instants) + 1, "relay: the panel %d instants, zem sim %d" % (len(rows), len(cli)))
    for row, c, text in zip(rows, cli, texts):
        outputs = " ".join('"%s"' % o for o in c["outputs"]) or "(none)"
        locals_ = " ".join(c["locals"]) or "(none)"
        check(row[2:5] == [outputs, locals_, text], "relay instant %d: the panel %r, zem sim %r" % (c["instant"], row[2:5], [outputs, locals_, text]))
    check(rows[1][3] == "ready", "the local present at the part's instant: %r" % rows[1])
    s.b.click_on('#sim-history tr[data-step="1"]')
    s.shot("relay-local-signals-in-the-history")


def causality(s):
    """A causality error: its message, the configuration lit, the run stopped as zem sim stops it."""
    loc = os.path.join(s.served, "loc")
    # The parallel file with the local declared in it, in the panel.
    s.open_file("loc/paradox_both.zem")
    s.side("decls")
    s.b.click_on('[data-add="locals"]')
    s.wait("Zem.app.current().doc.locals.length === 1", "a local declared")
    s.type_focused("S")
    s.save()
    rows = simulate_steps(s, [["go"]])
    cli = subprocess.run([ZEM, "sim", "paradox_both.zem"], input="go\n", cwd=loc, capture_output=True, text=True)
    check(cli.returncode == 2, "zem sim of a causality error: status %d" % cli.returncode)
    fault = [l.split("cannot go on: ", 1)[1] for l in cli.stdout.splitlines() if "cannot go on: " in l]
    check(len(fault) == 1 and fault[0].startswith("causality error in [left > a | right > c]"), "zem sim: %r" % cli.stdout)
    check(len(rows) == 2 and rows[1][2] == "cannot go on: " + fault[0], "the panel's instant: %r" % rows)
    stopped = s.js("(() => { const p = document.querySelector('#sim-stopped'); return p ? [p.className, p.textContent] : null; })()")
    check(stopped and stopped[0] == "error" and stopped[1] == "instant 1: " + fault[0], "the stop: %r" % stopped)
    check(s.js("document.querySelector('#sim-step').disabled"), "Step is still offered after a causality error")
    check(s.js("[...document.querySelectorAll('#sim-signals .signal')].map(b => b.dataset.signal)") == ["go"],
          "the local S offered as a signal of the instant")
    s.wait("document.querySelectorAll('#canvas .sub-state.active').length === 2", "the configuration lit")
    lit = s.js("[...document.querySelectorAll('#canvas .sub-state.active')].map(g => g.querySelector('text.name').textContent)")
    check(lit == ["a", "c"], "the states lit at the causality error: %r" % lit)
    check(s.js("document.querySelectorAll('#canvas .state.region.fault').length") == 2, "the regions are not marked as in fault")
    s.b.click_on("#btn-fit")
    s.shot("causality-error-configuration-lit")
    # The whole paradox: a list of instants stops where zem sim stops.
    s.open_file("loc/paradox.zem")
    s.side("sim")
    s.wait("document.querySelectorAll('#sim-history tr[data-step]').length === 1", "the simulation started")
    s.js("document.querySelector('.run-list').open = true")
    s.type_into("#sim-list", "go")
    s.js("document.querySelector('#sim-list').value = 'go\\ngo\\n'")
    s.js("document.querySelector('#sim-list').dispatchEvent(new Event('input'))")
    s.b.click_on("#sim-run")
    s.wait("!!document.querySelector('#sim-stopped')", "the run stopped")
    rows = s.js("[...document.querySelectorAll('#sim-history tr[data-step]')].map(tr => [...tr.children].map(td => td.textContent))")
    cli = subprocess.run([ZEM, "sim", "paradox.zem"], input="go\ngo\n", cwd=loc, capture_output=True, text=True)
    shown = [l for l in cli.stdout.splitlines() if l.startswith("instant ")]
    check(len(rows) == len(shown) == 2, "the paradox: the panel %d instants, zem sim %d" % (len(rows), len(shown)))
    check("causality error in both > [left > a | right > c]" in rows[-1][2], "the paradox's fault: %r" % rows)
    check(s.js("(document.querySelector('#canvas text.inner-active') || {}).textContent") == "in [left > a | right > c]",
          "the run state does not show the configuration of the fault")
    s.shot("paradox-stopped")


def steps(s):
    view_bundled(s)
    build_abro(s)
    simulate_abro(s)
    simulate_regions(s)
    flatten_abro(s)
    locals_relay(s)
    causality(s)


run_editor(ZEM, SKELVO, CHROMIUM, SHOTS, "parallel", steps)
