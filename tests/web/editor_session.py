"""What the browser tests of zem edit share: a session of the page driven as a
person drives it (the mouse and the keyboard), and the record of failures."""

import json
import math
import os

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
    def __init__(self, browser, url, shots):
        self.b = browser
        self.url = url
        self.shots = shots
        self.shot_no = 0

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

    def new_file(self, path):
        self.b.click_on("#btn-new")
        self.wait("!!document.querySelector('#dialog-input')")
        self.js("document.querySelector('#dialog-input').select()")
        self.b.type(path)
        self.b.key("Enter")
        self.wait("document.querySelector('.tab.active') && document.querySelector('.tab.active').dataset.path === %s" % json.dumps(path))

    def open_file(self, path):
        self.b.click_on("#btn-open")
        sel = '#file-list li[data-path="%s"]' % path
        self.wait("!!document.querySelector(%s)" % json.dumps(sel), "the file list")
        self.b.click_on(sel)
        self.wait("document.querySelector('.tab.active') && document.querySelector('.tab.active').dataset.path === %s" % json.dumps(path))
        self.idle()

    def doc(self):
        return self.js("JSON.stringify(Zem.app.current().doc)")
