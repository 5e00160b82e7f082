#!/usr/bin/env python3
"""zem edit in a real browser (headless Chromium, driven through the DevTools
protocol), as a person uses it: the mouse and the keyboard, never the page's
own functions for what a person does.

  1. From nothing, a two-level hierarchy with every transition kind: a sub-
     automaton lib/step.zem and top.zem whose state Run runs it, left by a weak
     abort, a strong abort, a suspension and a normal termination; saved.
  2. Reloaded: the same document.
  3. Simulated through the panel: the same outputs and configurations as
     `zem sim` on the saved file.
  4. Flattened (default and complete): the result saved from the page is
     skelvo's, byte for byte; its elements are linked to the hierarchy's;
     the equivalence of each, and a counterexample played in the panel.
  5. A state dragged: its saved position.
  6. An unsaved change survives a reload prompt; undo brings back the saved
     document. The text form follows the drawing; a text edited there with a
     mistake is located, a right one applied, and undone.
  7. Every fixture goes through the page's JSON and back unchanged; a file
     that does not load opens read-only with the reader's messages.

Screenshots of each step go to SHOTS (look at them).

    editor_flows.py ZEM SKELVO SOURCE_DIR CHROMIUM SHOTS
"""

import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

ZEM, SKELVO, SOURCE, CHROMIUM, SHOTS = [os.path.abspath(a) if i != 3 else a for i, a in enumerate(sys.argv[1:6])]
from editor_session import CTRL, SHIFT, check, fail, js_round, run_editor  # noqa: E402


def document_core(text):
    """A document without what the loader computes (default names, sizes)."""
    d = json.loads(text)
    for s in d["states"]:
        s.pop("default_name", None)
        s.pop("diameter", None)
    return d


def build_hierarchy(s):
    """Steps 1: lib/step.zem and top.zem made from nothing."""
    b = s.b
    s.new_file("lib/step.zem")
    a = s.add_state(0.25, 0.45, "A")
    bb = s.add_state(0.5, 0.45, "B")
    done = s.add_state(0.75, 0.45, "Done")
    s.click_state(a)
    s.b.click_on(s.field("initial"))
    s.idle()
    s.click_state(done)
    s.choose(s.field("kind"), "final")
    s.click_state(bb)
    s.type_into(s.field("entry-action-new"), "emit inb")
    t = s.add_transition(a, bb, "go")
    s.type_into(s.field("transition-action-new"), "emit ping")
    s.add_transition(bb, done, "go")
    s.side("decls")
    s.b.click_on("#btn-declare-signals")
    s.idle()
    s.side("props")
    s.shot("sub-automaton-made")
    s.save()
    check(os.path.exists(os.path.join(s.served, "lib", "step.zem")), "lib/step.zem was not written")
    del t

    s.new_file("top.zem")
    idle = s.add_state(0.2, 0.4, "Idle")
    run = s.add_state(0.5, 0.4, "Run")
    off = s.add_state(0.8, 0.4, "Off")
    s.click_state(idle)
    s.b.click_on(s.field("initial"))
    s.idle()
    s.click_state(off)
    s.choose(s.field("kind"), "final")
    s.click_state(run)
    s.choose(s.field("run"), "lib/step.zem")
    s.wait("document.querySelector('#canvas .state[data-i=\"%d\"]').classList.contains('run')" % run, "Run is a run state")
    s.add_transition(idle, run, "start")
    s.add_transition(run, idle, "stop")
    s.choose(s.field("tkind"), "weak")
    s.type_into(s.field("transition-action-new"), "emit halted")
    kill = s.add_transition(run, off, "kill")
    s.add_transition(run, run, "hold")
    s.choose(s.field("tkind"), "suspension")
    term = s.add_transition(run, idle, "")
    s.choose(s.field("tkind"), "termination")
    s.b.click_on('.tool[data-tool="select"]')
    # A third transition between Idle and Run bends away from the two others;
    # its bend point, dragged further.
    points = s.js("Zem.app.current().doc.transitions[%d].points" % term)
    check(len(points) == 2, "the termination between joined states has no bend point: %r" % points)
    k = s.js("Zem.app.current().viewport.k")
    hx, hy = s.b.center(".handle.point")
    b.drag(hx, hy, hx, hy + 40)
    moved = s.js("Zem.app.current().doc.transitions[%d].points" % term)
    check(moved[0] == points[0] and moved[1] == points[1] + js_round(40 / k), "bend point dragged from %r to %r" % (points, moved))
    # A bend point added on the strong abort's line, then removed.
    x0, y0 = s.state_xy(run)
    x1, y1 = s.state_xy(off)
    b.click(x0 + (x1 - x0) / 3, y0 + (y1 - y0) / 3, count=2)
    s.wait("Zem.app.current().doc.transitions[%d].points.length === 2" % kill, "a bend point added by a double-click")
    hx, hy = s.b.center(".handle.point")
    b.click(hx, hy, count=2)
    s.wait("Zem.app.current().doc.transitions[%d].points.length === 0" % kill, "a bend point removed by a double-click")
    # The strong abort's label, moved above its line.
    lx, ly = s.label_xy(kill)
    before = s.js("[Zem.app.current().doc.transitions[%d].label_x, Zem.app.current().doc.transitions[%d].label_y]" % (kill, kill))
    b.drag(lx, ly, lx + 10, ly - 20)
    after = s.js("[Zem.app.current().doc.transitions[%d].label_x, Zem.app.current().doc.transitions[%d].label_y]" % (kill, kill))
    check(after == [before[0] + js_round(10 / k), before[1] + js_round(-20 / k)], "label moved from %r to %r" % (before, after))
    s.side("decls")
    s.b.click_on("#btn-declare-signals")
    s.idle()
    s.side("props")
    s.b.click_on("#canvas-box")
    s.b.key("Escape")
    s.shot("two-level-hierarchy-made")
    s.save()
    kinds = s.js("Zem.app.current().doc.transitions.map(t => t.kind)")
    check(sorted(set(kinds)) == ["strong", "suspension", "termination", "weak"], "transition kinds: %r" % kinds)
    r = subprocess.run([ZEM, "check", "top.zem"], cwd=s.served, capture_output=True, text=True)
    check(r.returncode in (0, 1) and "cannot load" not in r.stderr, "zem check top.zem: %s %s" % (r.stdout, r.stderr))
    return idle, run, off


def simulate(s):
    """Step 3: the simulation panel against zem sim."""
    instants = [["start"], ["go"], ["go", "hold"], ["go"], ["start"], ["stop"], ["start"], ["kill"]]
    s.side("sim")
    s.wait("document.querySelectorAll('#sim-history tr[data-step]').length === 1", "the simulation started")
    for n, signals in enumerate(instants):
        s.set_signals(signals)
        s.b.click_on("#sim-step")
        s.wait("document.querySelectorAll('#sim-history tr[data-step]').length === %d" % (n + 2), "instant %d simulated" % (n + 1))
        if n == 1:
            check(s.js("document.querySelector('#canvas .state.active') !== null && document.querySelector('#canvas .mini-s.active') !== null"),
                  "the active states are not lit down the hierarchy")
            s.shot("simulation-inner-state-lit")
    rows = s.sim_rows()
    cli, _ = s.zem_sim(s.served, "top.zem", instants, "--first")
    check(len(cli) == len(rows), "zem sim gave %d instants, the panel %d" % (len(cli), len(rows)))
    for row, c in zip(rows, cli):
        outputs = " ".join('"%s"' % o for o in c["outputs"]) or "(none)"
        config = " > ".join(c["configuration"])
        check(row[2] == outputs and row[3] == config,
              "instant %d: the panel shows %r / %r, zem sim %r / %r" % (c["instant"], row[2], row[3], outputs, config))
    s.shot("simulation-against-zem-sim")


def flatten(s, idle, run):
    """Step 4: flattening from the page against skelvo; links; equivalence."""
    for mode, flag in [("standard", []), ("complete", ["-full"])]:
        copy, _ = s.skelvo_copy(s.served, "top", *flag)
        s.flatten(mode)
        s.b.pump(0.5)
        # Point at a copied state of the result: the run state lights up.
        k = s.js("Zem.app.current().flat.document.states.findIndex(st => st.name.includes('_B'))")
        x, y = s.state_xy(k, "#flat-canvas")
        s.b.mouse("mouseMoved", x, y, button="none", buttons=0)
        s.wait("document.querySelector('#canvas .state[data-i=\"%d\"]').classList.contains('linked')" % run, "the run state linked")
        check(s.js("!!document.querySelector('#canvas .state[data-i=\"%d\"] .mini-s.linked')" % run), "the inner state is not linked")
        s.shot("flattened-%s-linked" % mode)
        # And the other way: a state of the hierarchy lights its copies.
        x, y = s.state_xy(idle)
        s.b.mouse("mouseMoved", x, y, button="none", buttons=0)
        s.wait("document.querySelectorAll('#flat-canvas .state.linked').length > 0", "Idle's copy linked")
        s.b.click_on("#btn-flat-save")
        s.b.pump(0.5)
        if s.js("!document.querySelector('#dialog-back').hidden"):
            # The earlier result is there: the person chooses to overwrite it.
            s.js("[...document.querySelectorAll('#dialog button')].find(b => b.textContent === 'Overwrite').id = 'overwrite'")
            s.b.click_on("#overwrite")
        s.wait("document.querySelector('#status').textContent.startsWith('saved top_expand.zem')", "the result saved")
        mine = open(os.path.join(s.served, "top_expand.zem"), "rb").read()
        theirs = open(os.path.join(copy, "top_expand.zem"), "rb").read()
        check(mine == theirs, "the %s flattening saved from the page differs from skelvo's" % mode)
        # Equivalence of the hierarchy and this flattening.
        verdict = s.equiv_verdict()
        cli = subprocess.run([ZEM, "equiv", "top.zem", "top_expand.zem"], cwd=copy, capture_output=True, text=True).stdout
        check(verdict.split(":")[0] == cli.split(":")[0], "equivalence: the page says %r, zem equiv %r" % (verdict, cli))
        if mode == "standard":
            check(verdict.startswith("different"), "the default flattening of a weak abort is not different: %r" % verdict)
            s.shot("equivalence-counterexample")
            s.b.click_on("#btn-equiv-play")
            s.wait("document.querySelectorAll('#sim-history tr.differs').length > 0", "the counterexample played with a difference")
            s.shot("counterexample-played")
        else:
            check(verdict.startswith("equivalent"), "the complete flattening is not equivalent: %r" % verdict)
    s.b.click_on("#btn-flat-close")
    s.side("props")


def drag_state(s, off):
    """Step 5: a state dragged, its position saved."""
    s.b.click_on('.tool[data-tool="select"]')
    k = s.js("Zem.app.current().viewport.k")
    doc = json.loads(s.doc())
    x0, y0 = doc["states"][off]["x"], doc["states"][off]["y"]
    x, y = s.state_xy(off)
    s.b.drag(x, y, x - 90, y + 70, steps=12)
    s.wait("document.title.startsWith('●')", "the drag marks the file changed")
    s.shot("state-dragged")
    s.save()
    want = (js_round(x0 + js_round(-90 / k)), js_round(y0 + js_round(70 / k)))
    text = open(os.path.join(s.served, "top.zem")).read()
    line = [l for l in text.splitlines() if l.startswith('FS: "Off"')]
    check(line and line[0].split()[2:4] == [str(want[0]), str(want[1])], "Off saved at %r, dragged to %r" % (line, want))


def reload_prompt(s, idle):
    """Step 6: an unsaved change and a reload."""
    s.click_state(idle)
    s.type_into(s.field("name"), "Resting")
    check(s.js("document.title.startsWith('●')"), "no mark of the unsaved change")
    s.b.dialogs.clear()
    s.b.send("Page.reload")
    end = time.time() + 20
    while not s.b.dialogs and time.time() < end:
        s.b.pump(0.1)
    if check(s.b.dialogs and s.b.dialogs[0]["type"] == "beforeunload", "no prompt before leaving with unsaved changes"):
        s.b.send("Page.handleJavaScriptDialog", accept=False)
        s.b.pump(0.5)
    check(s.js("Zem.app.current().doc.states[%d].name" % idle) == "Resting", "the unsaved change was lost")
    check(s.js("[...document.querySelectorAll('#canvas .state text.name')].some(t => t.textContent === 'Resting')"), "the drawing lost the change")
    s.shot("unsaved-change-kept")
    s.b.click_on("#canvas-box")
    s.b.key("Escape")
    s.b.key("z", CTRL)
    s.wait("!document.title.startsWith('●')", "undo back to the saved document")
    check(s.js("Zem.app.current().doc.states[%d].name" % idle) == "Idle", "undo did not bring the name back")
    s.b.key("z", CTRL | SHIFT)
    s.wait("document.title.startsWith('●')", "redo")
    s.b.key("z", CTRL)


def text_form(s, off):
    """The text form beside the drawing: shown, a mistake located, an edit
    applied, undone, and the text following the drawing."""
    s.side("text")
    value = "document.querySelector('#text-source').value"
    s.wait("document.querySelector('#text-source') && %s.includes('automaton top')" % value, "the text form")
    text = s.js(value)
    for piece in ["weak abort when stop", "suspension when hold", "normal termination", 'runs "lib/step.zem"']:
        check(piece in text, "the text form lacks %r:\n%s" % (piece, text))
    check(s.js("document.querySelector('#btn-text-apply').disabled"), "Apply is offered before the text is edited")
    n = s.js("Zem.app.current().doc.states.length")

    def replace_text(t):
        s.b.click_on("#text-source")
        s.b.key("a", CTRL)
        s.b.type(t)
        s.b.click_on("#btn-text-apply")

    # A mistake: located, the caret put on it, the document unchanged.
    mistake = text.replace("Run -> Off", "Run -> Of", 1)
    replace_text(mistake)
    s.wait("document.querySelector('#text-diagnostics') && document.querySelector('#text-diagnostics').textContent.includes('Of')", "the mistake located")
    check(s.js("Zem.app.current().doc.states.length") == n, "a text with a mistake changed the document")
    line = 1 + mistake[:mistake.index("Run -> Of")].count("\n")
    where = "line %d, column 8" % line
    check(s.js("document.querySelector('#text-diagnostics li').textContent").startswith(where),
          "the mistake is not said to be at %s: %r" % (where, s.js("document.querySelector('#text-diagnostics').textContent")))
    check(s.js("document.querySelector('#text-caret').textContent") == where, "the caret is not put on the mistake")
    check(s.js("document.activeElement.id") == "text-source", "the text area does not have the focus after a mistake")
    s.shot("text-form-mistake-located")
    # Edits not applied are work too: leaving the page asks first.
    s.b.dialogs.clear()
    s.b.send("Page.reload")
    end = time.time() + 20
    while not s.b.dialogs and time.time() < end:
        s.b.pump(0.1)
    if check(s.b.dialogs and s.b.dialogs[0]["type"] == "beforeunload", "no prompt before leaving with edits of the text not applied"):
        s.b.send("Page.handleJavaScriptDialog", accept=False)
        s.b.pump(0.5)
    check(s.js(value) == mistake, "the edited text was lost")

    # A right text: one change, drawn, and the text shown is the new document's.
    replace_text(text + "\nstate Extra @at(%d, 60)\n" % 300)
    s.wait("Zem.app.current().doc.states.length === %d" % (n + 1), "the text applied")
    s.wait("document.querySelectorAll('#canvas .state').length === %d" % (n + 1), "the drawing follows the text")
    s.wait("%s.includes('state Extra @at(300, 60)') && document.querySelector('#btn-text-apply').disabled" % value, "the text of the new document")
    check(s.js("Zem.app.current().history.done.slice(-1)[0].label") == "edit as text", "the text is not applied as one change")
    s.shot("text-form-applied")
    s.b.click_on("#canvas-box")
    s.b.key("Escape")
    s.b.key("z", CTRL)
    s.wait("Zem.app.current().doc.states.length === %d && !document.title.startsWith('●')" % n, "undo of the text's change")
    s.wait("%s === %s" % (value, json.dumps(text)), "the text following the undo")
    # A big automaton's text follows on request: here as if this one were big.
    s.js("Zem.TextPanel.followLimit = 1")
    s.b.click_on("#canvas-box")
    s.b.key("z", CTRL | SHIFT)
    s.wait("Zem.app.current().doc.states.length === %d" % (n + 1), "redo of the text's change")
    s.wait("!document.querySelector('#btn-text-refresh').hidden", "the offer to show the drawing's text")
    s.b.pump(0.5)
    check(s.js(value) == text, "a big automaton's text followed the drawing by itself")
    s.shot("text-form-behind-the-drawing")
    s.b.click_on("#btn-text-refresh")
    s.wait("%s.includes('state Extra') && document.querySelector('#btn-text-refresh').hidden" % value, "the drawing's text on request")
    s.js("Zem.TextPanel.followLimit = 2000")
    s.b.click_on("#canvas-box")
    s.b.key("z", CTRL)
    s.wait("Zem.app.current().doc.states.length === %d && !document.title.startsWith('●')" % n, "undo again")
    s.side("props")
    del off


def fixtures_round_trip(s):
    """Step 7: every fixture through the page's JSON, and a file that does not load."""
    base = os.path.join(s.served, "fixtures")
    names = []
    for d in ["tests/e2e/cases", "examples"]:
        for root, _, files in os.walk(os.path.join(SOURCE, d)):
            for f in files:
                if f.endswith(".zem"):
                    rel = os.path.relpath(os.path.join(root, f), SOURCE).replace("/", "__")
                    os.makedirs(base, exist_ok=True)
                    shutil.copy(os.path.join(root, f), os.path.join(base, rel))
                    names.append("fixtures/" + rel)
    result = s.js("""(async () => {
      const names = %s; const out = {loaded: 0, failed: []};
      const token = document.querySelector('meta[name="zem-token"]').content;
      const post = (path, body) => fetch(path, {method: 'POST', headers: {'X-Zem-Token': token, 'Content-Type': 'application/json'}, body});
      for (const n of names) {
        const raw = await (await post('/api/load', JSON.stringify({path: n}))).text();
        const loaded = JSON.parse(raw);
        if (!loaded.document) continue;
        out.loaded++;
        const base = n.replace('fixtures/', 'rt/');
        // Through the page's own JSON, and the server's text untouched.
        const a = await post('/api/save', JSON.stringify({path: base + '.page.zem', document: loaded.document}));
        const i = raw.indexOf('"document":') + 11, j = raw.lastIndexOf('}');
        const b = await post('/api/save', '{"path": ' + JSON.stringify(base + '.raw.zem') + ', "document": ' + raw.slice(i, j) + '}');
        if (a.status !== 200 || b.status !== 200) out.failed.push([n, a.status, b.status, await a.text()]);
      }
      return out;
    })()""" % json.dumps(names))
    check(result["loaded"] > 100, "only %d fixtures loaded" % result["loaded"])
    for f in result["failed"]:
        fail("fixture not saved: %r" % (f,))
    rt = os.path.join(s.served, "rt")
    differ = [n for n in sorted(os.listdir(rt)) if n.endswith(".page.zem") and
              open(os.path.join(rt, n), "rb").read() != open(os.path.join(rt, n.replace(".page.", ".raw.")), "rb").read()]
    check(not differ, "the page's JSON changed %d fixtures: %s" % (len(differ), differ[:5]))
    print("round trip through the page: %d fixtures" % result["loaded"], flush=True)
    shutil.rmtree(rt)
    shutil.rmtree(base)
    # A file that does not load: read-only, its text, where the reader stopped.
    with open(os.path.join(s.served, "broken.zem"), "w") as f:
        f.write(open(os.path.join(SOURCE, "examples", "line.zem")).read().replace('"Working" 300 100', '"Working" 300 ,100'))
    s.js("Zem.app.refreshFiles()")
    s.open_file("broken.zem")
    s.wait("!document.querySelector('#text-view').hidden && document.querySelectorAll('#text-view .line.bad').length === 1", "the text with the bad line")
    check(s.js("document.querySelector('.tab.active').textContent.includes('read-only')"), "broken.zem is not marked read-only")
    check(s.js("document.querySelector('#text-view .diagnostics').textContent.includes('broken.zem:')"), "no located message")
    s.shot("read-only-file-that-does-not-load")
    os.remove(os.path.join(s.served, "broken.zem"))


def readme_picture(s):
    """The picture in the README: the bundled example and its simulation."""
    ex = os.path.join(s.served, "example")
    shutil.copytree(os.path.join(SOURCE, "examples"), ex)
    s.b.navigate(s.url)
    s.wait("!!(window.Zem && Zem.app && Zem.app.info)", "the page started again")
    s.open_file("example/line.zem")
    s.side("sim")
    s.wait("document.querySelectorAll('#sim-history tr[data-step]').length === 1", "the example's simulation")
    for n, sig in enumerate(["start", "full"]):
        for on in s.js("[...document.querySelectorAll('#sim-signals .signal.on')].map(b => b.dataset.signal)"):
            s.b.click_on('[data-signal="%s"]' % on)
        s.b.click_on('[data-signal="%s"]' % sig)
        s.b.click_on("#sim-step")
        s.wait("document.querySelectorAll('#sim-history tr[data-step]').length === %d" % (n + 2))
    s.shot("readme-editor-example-simulation")


def steps(s):
    t0 = time.time()
    idle, run, off = build_hierarchy(s)
    print("built in %.1fs" % (time.time() - t0), flush=True)
    before = document_core(s.doc())
    s.b.navigate(s.url)
    s.wait("!!(window.Zem && Zem.app && Zem.app.info)", "the page started again")
    s.open_file("top.zem")
    check(document_core(s.doc()) == before, "top.zem reloaded is not the document saved")
    s.shot("reloaded")
    simulate(s)
    flatten(s, idle, run)
    drag_state(s, off)
    reload_prompt(s, idle)
    text_form(s, off)
    fixtures_round_trip(s)
    readme_picture(s)


# The answers the flows ask for on purpose (a conflict, a text with a
# mistake) are logged by the browser as failed loads.
def expected_console(text):
    return "status of 409" in text or ("status of 422" in text and "/api/from_text" in text)


run_editor(ZEM, SKELVO, CHROMIUM, SHOTS, "flows", steps, expected_console=expected_console)
