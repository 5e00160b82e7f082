#!/usr/bin/env python3
"""How zem edit feels on big models, measured in headless Chromium.

For each size, the wide hierarchy of gen_hierarchy.py (its main file runs
sub/unit.zem SIZE/100 times) and its flattening by skelvo (about SIZE
states in one file):

  open     from the request to the drawing painted (the page's own timing)
  drag     one state dragged by the mouse: milliseconds per pointer move,
           and the time to record the move once released
  save     Ctrl+S to "saved" in the status bar
  text     the Text panel opened: its text form shown; then that text
           applied back (read, laid out where needed, drawn again)
  flatten  the main file flattened from the page, the result drawn beside
  sim      one Step of the simulation panel on the main file

    edit_bench.py ZEM SKELVO CHROMIUM [SIZE...]     (default 1000 10000)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "web"))
import devtools  # noqa: E402

ZEM, SKELVO, CHROMIUM = [os.path.abspath(a) if i < 2 else a for i, a in enumerate(sys.argv[1:4])]
SIZES = [int(a) for a in sys.argv[4:]] or [1000, 10000]


def ms(seconds):
    return "%.0f ms" % (seconds * 1000)


def page_time(b, expr, done, limit=600):
    """Runs `expr` (a promise) in the page and waits for `done` after two
    frames: the time until the browser has painted what it made."""
    b.eval("window.__t0 = performance.now(); window.__done = null; (%s).then(() => null)" % expr, await_promise=False)
    b.wait_for(done, limit)
    return b.eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(performance.now() - window.__t0))))") / 1000


def main():
    rows = []
    for size in SIZES:
        work = tempfile.mkdtemp(prefix="zem-edit-bench-")
        served = os.path.join(work, "served")
        subprocess.run([sys.executable, os.path.join(here, "gen_hierarchy.py"), "wide", str(size), served],
                       check=True, capture_output=True)
        subprocess.run([SKELVO, "wide", "-notrace"], cwd=served, check=True, capture_output=True)
        flat_states = sum(1 for l in open(os.path.join(served, "wide_expand.zem")) if l.startswith(("NS:", "FS:")))
        proc = subprocess.Popen([ZEM, "edit", "--no-browser", served], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        b = None
        try:
            url = proc.stdout.readline().strip()
            b = devtools.Browser(CHROMIUM, work=work)
            b.navigate(url)
            b.wait_for("!!(window.Zem && Zem.app && Zem.app.info)", 60)

            # The flattened file, about SIZE states: open, drag, save.
            t_open = page_time(b, "Zem.app.openFile('wide_expand.zem')",
                               "document.querySelectorAll('#canvas .state').length === %d" % flat_states)
            i = b.eval("Zem.app.editor.view.states.findIndex(s => { const r = document.querySelector('#canvas .state[data-i=\"' + s.i + '\"]').getBoundingClientRect();"
                       " const c = document.querySelector('#canvas-box').getBoundingClientRect(); return r.x > c.x + 50 && r.y > c.y + 50 && r.right < c.right - 150 && r.bottom < c.bottom - 150; })")
            x, y = b.center('#canvas .state[data-i="%d"]' % i)
            moves = 30
            b.mouse("mouseMoved", x, y, button="none", buttons=0)
            b.mouse("mousePressed", x, y)
            t0 = time.time()
            for k in range(1, moves + 1):
                b.mouse("mouseMoved", x + 3 * k, y + 2 * k)
            b.eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")
            t_moves = (time.time() - t0) / moves
            t0 = time.time()
            b.mouse("mouseReleased", x + 3 * moves, y + 2 * moves, buttons=0)
            b.wait_for("document.title.startsWith('●')", 60)
            b.eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")
            t_release = time.time() - t0
            t0 = time.time()
            b.click_on("#btn-save")
            b.wait_for("document.querySelector('#status').textContent.startsWith('saved ')", 120)
            t_save = time.time() - t0

            # The text form of the same file: shown, then applied back.
            t0 = time.time()
            b.click_on('.side-tab[data-panel="text"]')
            b.wait_for("document.querySelector('#text-source').value.startsWith('automaton ')", 120)
            b.eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")
            t_text = time.time() - t0
            b.eval("(() => { const a = document.querySelector('#text-source'); a.value += '\\n'; a.dispatchEvent(new Event('input')); })()")
            t0 = time.time()
            b.click_on("#btn-text-apply")
            b.wait_for("Zem.app.current().history.done.slice(-1)[0].label === 'edit as text'"
                       " && document.querySelectorAll('#canvas .state').length === %d" % flat_states, 300)
            b.eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")
            t_apply = time.time() - t0

            # The main file: flatten from the page, one simulation step.
            b.eval("Zem.app.openFile('wide.zem')")
            b.wait_for("document.querySelector('.tab.active').dataset.path === 'wide.zem'", 60)
            b.click_on('.side-tab[data-panel="flat"]')
            t0 = time.time()
            b.click_on("#btn-flatten")
            b.wait_for("!!document.querySelector('#flat-summary')", 600)
            b.wait_for("document.querySelectorAll('#flat-canvas .state').length === %d" % flat_states, 600)
            b.eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")
            t_flatten = time.time() - t0
            layout = b.eval("Zem.app.current().flat.scene.layout")
            b.click_on('.side-tab[data-panel="sim"]')
            b.wait_for("document.querySelectorAll('#sim-history tr[data-step]').length === 1", 120)
            b.click_on('[data-signal="go"]')
            t0 = time.time()
            b.click_on("#sim-step")
            b.wait_for("document.querySelectorAll('#sim-history tr[data-step]').length === 2", 120)
            t_sim = time.time() - t0
            rows.append((size, flat_states, t_open, t_moves, t_release, t_save, t_text, t_apply, t_flatten, layout, t_sim))
            print("size %d: %d states: open %s, drag %s a move + %s to record, save %s, text %s, applied %s, flatten %s (%s), step %s"
                  % (size, flat_states, ms(t_open), ms(t_moves), ms(t_release), ms(t_save), ms(t_text), ms(t_apply), ms(t_flatten), layout, ms(t_sim)), flush=True)
        finally:
            if b:
                b.close()
            proc.terminate()
            proc.wait()
            shutil.rmtree(work, ignore_errors=True)
    print()
    print("| wide | states | open | drag (per move) | drag (release) | save | text shown | text applied | flatten + draw | step |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        print("| %d | %d | %s | %s | %s | %s | %s | %s | %s (%s) | %s |"
              % (r[0], r[1], ms(r[2]), ms(r[3]), ms(r[4]), ms(r[5]), ms(r[6]), ms(r[7]), ms(r[8]), r[9], ms(r[10])))


main()
