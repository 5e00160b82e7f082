"""What the browser tests of zem edit share: zem edit started on a folder of
its own with its page open in the browser, a session of the page driven as a
person drives it (the mouse and the keyboard), the steps the tests take in
it (files opened and made, the simulation panel, the flattening panel), the
same asked of the command-line tools, and the record of failures."""

import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

import devtools

CTRL, SHIFT = 2, 8
failures = []


def fail(what):
    failures.append(what)
    print("FAIL", what, flush=True)


def check(cond, what):
    if not cond:
        fail(what)
    return cond


def js_round(x):
    return math.floor(x + 0.5)


class Session:
    def __init__(self, browser, url, shots, zem=None, skelvo=None):
        self.b = browser
        self.url = url
        self.shots = shots
        self.shot_no = 0
        self.zem = zem
        self.skelvo = skelvo

    def shot(self, name):
        self.shot_no += 1
        self.b.pump(0.3)
        path = os.path.join(self.shots, "%02d-%s.png" % (self.shot_no, name))
        self.b.screenshot(path)
        print("screenshot", path, flush=True)
        return path

    def js(self, expr):
        return self.b.eval(expr)

    def wait(self, expr, what=None, seconds=30):
        return self.b.wait_for(expr, seconds, what)

    def idle(self):
        """Until no request of the page is under way (a small pause)."""
        self.b.pump(0.25)

    # What a person sees and points at.
    def state_xy(self, i, canvas="#canvas"):
        return self.b.center('%s .state[data-i="%d"] .outline, %s .state[data-i="%d"] .frame' % (canvas, i, canvas, i))

    def label_xy(self, j):
        return self.b.center('#canvas .transition[data-j="%d"] text.label' % j)

    def click_state(self, i):
        x, y = self.state_xy(i)
        self.b.click(x, y)

    def field(self, name):
        return '[data-field="%s"]' % name

    def type_into(self, selector, text):
        """Clicks a text field, replaces what it holds by `text`, Enter."""
        self.wait("!!document.querySelector(%s)" % json.dumps(selector), "the field " + selector)
        self.b.click_on(selector)
        self.js("document.querySelector(%s).select()" % json.dumps(selector))
        self.b.type(text)
        self.b.key("Enter")
        self.idle()

    def type_focused(self, text):
        self.wait("document.activeElement && document.activeElement.tagName === 'INPUT'", "a focused field")
        self.js("document.activeElement.select()")
        self.b.type(text)
        self.b.key("Enter")
        self.idle()

    def choose(self, selector, value):
        """Picks an option of a drop-down list (the list itself is the browser's)."""
        self.wait("!!document.querySelector(%s)" % json.dumps(selector), selector)
        self.b.click_on(selector)
        self.b.key("Escape")
        ok = self.js("(() => { const s = document.querySelector(%s); if (![...s.options].some(o => o.value === %s)) return false;"
                     " s.value = %s; s.dispatchEvent(new Event('change', {bubbles: true})); return true; })()"
                     % (json.dumps(selector), json.dumps(value), json.dumps(value)))
        check(ok, "no option %s in %s" % (value, selector))
        self.idle()

    def side(self, panel):
        self.b.click_on('.side-tab[data-panel="%s"]' % panel)
        self.idle()

    def canvas_point(self, fx, fy):
        """A point of the drawing area, as fractions of its size."""
        r = self.js("(() => { const b = document.querySelector('#canvas-box').getBoundingClientRect(); return [b.x, b.y, b.width, b.height]; })()")
        return r[0] + r[2] * fx, r[1] + r[3] * fy

    def add_state(self, fx, fy, name):
        x, y = self.canvas_point(fx, fy)
        n = self.js("document.querySelectorAll('#canvas .state').length")
        self.b.click(x, y, count=2)
        self.wait("document.querySelectorAll('#canvas .state').length === %d" % (n + 1), "a state added")
        self.type_focused(name)
        return n

    def add_transition(self, i, j, condition):
        self.b.click_on('.tool[data-tool="transition"]')
        x0, y0 = self.state_xy(i)
        x1, y1 = self.state_xy(j)
        if i == j:
            x1, y1 = x0 + 3, y0 + 3
        n = self.js("document.querySelectorAll('#canvas .transition').length")
        self.b.drag(x0, y0, x1, y1)
        self.wait("document.querySelectorAll('#canvas .transition').length === %d" % (n + 1), "a transition added")
        if condition:
            self.type_focused(condition)
        return n

    def save(self):
        self.b.click_on("#canvas-box")
        before = self.js("document.querySelector('#status').textContent")
        self.b.key("s", CTRL)
        self.wait("document.querySelector('#status').textContent.startsWith('saved ') && !document.title.startsWith('●')", "saved")
        del before

    def new_file(self, path, parallel=False):
        """New, by the keyboard: the name typed, the kind chosen with the arrows."""
        self.b.click_on("#btn-new")
        self.wait("!!document.querySelector('#dialog-input') && !!document.querySelector('#dialog-kind')")
        self.js("document.querySelector('#dialog-input').select()")
        self.b.type(path)
        if parallel:
            self.b.key("Tab")
            self.wait("document.activeElement && document.activeElement.id === 'dialog-kind'", "the kind's list focused")
            self.b.key("ArrowDown")
            self.wait("document.querySelector('#dialog-kind').value === 'parallel'", "a parallel automaton chosen")
            self.b.click_on("#dialog-ok")
        else:
            self.b.key("Enter")
        self.wait("document.querySelector('.tab.active') && document.querySelector('.tab.active').dataset.path === %s" % json.dumps(path))
        self.idle()

    def open_file(self, path):
        """Opens a file from the Open dialog, once the dialog stands where it is drawn."""
        self.b.click_on("#btn-open")
        sel = '#file-list li[data-path="%s"]' % path
        self.wait("(() => { const e = document.querySelector(%s); if (!e) return false; const b = e.getBoundingClientRect();"
                  " return document.elementFromPoint(b.x + b.width / 2, b.y + b.height / 2) === e; })()" % json.dumps(sel), "the file list")
        self.b.click_on(sel)
        self.wait("document.querySelector('.tab.active') && document.querySelector('.tab.active').dataset.path === %s" % json.dumps(path))
        self.idle()

    def doc(self):
        return self.js("JSON.stringify(Zem.app.current().doc)")

    # The simulation panel.
    def sim_rows(self):
        """The rows of the simulation's history, as the text of their cells."""
        return self.js("[...document.querySelectorAll('#sim-history tr[data-step]')].map(tr => [...tr.children].map(td => td.textContent))")

    def set_signals(self, signals):
        """The signals of the next instant: exactly `signals` switched on."""
        for sig in self.js("[...document.querySelectorAll('#sim-signals .signal')].map(b => b.dataset.signal)"):
            on = self.js("document.querySelector('[data-signal=\"%s\"]').classList.contains('on')" % sig)
            if on != (sig in signals):
                self.b.click_on('[data-signal="%s"]' % sig)
                self.wait("document.querySelector('[data-signal=\"%s\"]').classList.contains('on') === %s" % (sig, "true" if sig in signals else "false"))

    # The flattening panel.
    def flatten(self, mode):
        """Flattens the current file from its panel, "standard" or "complete"."""
        self.side("flat")
        self.choose("#flat-mode", mode)
        self.b.click_on("#btn-flatten")
        self.wait("document.querySelector('#flat-summary') && document.querySelector('#flat-summary').textContent.includes('%s')"
                  % ("complete" if mode == "complete" else "default"), "flattened (%s)" % mode)
        self.wait("document.querySelectorAll('#flat-canvas .state').length > 0")

    def equiv_verdict(self):
        """Asks for the equivalence of the hierarchy and its flattening; the verdict shown."""
        self.b.click_on("#btn-equiv")
        self.wait("document.querySelector('#equiv-verdict') && /^(equivalent|different|undecided)/.test(document.querySelector('#equiv-verdict').textContent)", "a verdict")
        return self.js("document.querySelector('#equiv-verdict').textContent")

    # The same asked of the tools.
    def skelvo_copy(self, folder, top, *flags):
        """skelvo run on a copy of `folder` (work/skelvo-run, made afresh): the copy and the run."""
        copy = os.path.join(self.work, "skelvo-run")
        shutil.rmtree(copy, ignore_errors=True)
        shutil.copytree(folder, copy)
        run = subprocess.run([self.skelvo, top, "-notrace"] + list(flags), cwd=copy, capture_output=True, text=True)
        return copy, run

    def zem_sim_run(self, cwd, top, instants, *options):
        """zem sim on `instants` (lists of signal names), read from a file in `cwd`."""
        with open(os.path.join(cwd, "instants.txt"), "w") as f:
            for i in instants:
                f.write(" ".join(i) + "\n")
        r = subprocess.run([self.zem, "sim", "--inputs", "instants.txt"] + list(options) + [top], cwd=cwd, capture_output=True, text=True)
        os.remove(os.path.join(cwd, "instants.txt"))
        return r

    def zem_sim(self, cwd, top, instants, *options):
        """zem sim --json: its steps, and the run."""
        r = self.zem_sim_run(cwd, top, instants, "--json", *options)
        return [json.loads(line) for line in r.stdout.splitlines()], r


def run_editor(zem, skelvo, chromium, shots, name, steps, done="every flow passed", expected_console=None):
    """zem edit started on an empty folder, its page opened in the browser,
    `steps(s)` run on the session; then the browser's console read (an
    error in it fails, unless `expected_console(text)` says the steps asked
    for it), everything stopped and removed, and the failures told. Exits 1
    when there are some."""
    os.makedirs(shots, exist_ok=True)
    for f in os.listdir(shots):
        if f.endswith(".png"):
            os.remove(os.path.join(shots, f))
    work = tempfile.mkdtemp(prefix="zem-edit-%s-" % name)
    served = os.path.join(work, "served")
    os.makedirs(served)
    proc = subprocess.Popen([zem, "edit", "--no-browser", "--port", "0", served], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    browser = None
    try:
        url = proc.stdout.readline().strip()
        browser = devtools.Browser(chromium, work=work)
        s = Session(browser, url, shots, zem, skelvo)
        s.served, s.work = served, work
        browser.navigate(url)
        s.wait("!!(window.Zem && Zem.app && Zem.app.info)", "the page started")
        t0 = time.time()
        steps(s)
        print("%s done in %.1fs" % (name, time.time() - t0), flush=True)
        for level, text in browser.console:
            if level in ("error", "exception") and not (expected_console and expected_console(text)):
                fail("console %s: %s" % (level, text))
    except devtools.BrowserError as e:
        fail(str(e))
        for level, text in browser.console if browser else []:
            print("console %s: %s" % (level, text))
        if browser:
            try:
                browser.screenshot(os.path.join(shots, "failure.png"))
                print("screenshot of the failure:", os.path.join(shots, "failure.png"))
            except Exception:
                pass
    finally:
        if browser:
            browser.close()
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d failures" % len(failures))
        sys.exit(1)
    print(done)
