"""A headless Chromium driven through the DevTools protocol (Debian's
python3-websocket), for the browser tests of zem edit: start it, open a
page, evaluate scripts, move the mouse and type as a person does, answer
dialogs, take screenshots."""

import base64
import json
import os
import shutil
import subprocess
import tempfile
import time
import urllib.request

import websocket  # python3-websocket


class BrowserError(Exception):
    pass


class Browser:
    def __init__(self, chromium, width=1400, height=860, work=None):
        self.profile = tempfile.mkdtemp(prefix="zem-chromium-", dir=work)
        self.proc = subprocess.Popen(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-extensions", "--disable-default-apps", "--mute-audio", "--hide-scrollbars",
             "--remote-debugging-port=0", "--user-data-dir=" + self.profile,
             "--window-size=%d,%d" % (width, height), "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.time() + 60
        while not os.path.exists(port_file) or os.path.getsize(port_file) == 0:
            if self.proc.poll() is not None or time.time() > deadline:
                self.close()
                raise BrowserError("chromium did not start")
            time.sleep(0.05)
        with open(port_file) as f:
            self.port = int(f.readline())
        targets = json.load(urllib.request.urlopen("http://127.0.0.1:%d/json/list" % self.port))
        page = [t for t in targets if t["type"] == "page"][0]
        # No Origin header: the DevTools endpoint accepts the connection.
        self.ws = websocket.create_connection(page["webSocketDebuggerUrl"], suppress_origin=True, timeout=120)
        self.next_id = 0
        self.events = []
        self.console = []
        self.dialogs = []
        self.width, self.height = width, height
        self.send("Page.enable")
        self.send("Runtime.enable")
        self.send("Log.enable")
        self.send("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1, mobile=False)

    def close(self):
        try:
            if getattr(self, "ws", None):
                self.ws.close()
        finally:
            if self.proc.poll() is None:
                self.proc.terminate()
                try:
                    self.proc.wait(10)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
                    self.proc.wait()
            shutil.rmtree(self.profile, ignore_errors=True)

    def _note(self, msg):
        method = msg.get("method")
        if method == "Runtime.consoleAPICalled":
            p = msg["params"]
            text = " ".join(str(a.get("value", a.get("description", ""))) for a in p.get("args", []))
            self.console.append((p.get("type"), text))
        elif method == "Runtime.exceptionThrown":
            d = msg["params"]["exceptionDetails"]
            self.console.append(("exception", d.get("exception", {}).get("description", d.get("text"))))
        elif method == "Log.entryAdded":
            e = msg["params"]["entry"]
            self.console.append((e.get("level"), e.get("text", "") + " " + e.get("url", "")))
        elif method == "Page.javascriptDialogOpening":
            self.dialogs.append(msg["params"])
        self.events.append(msg)

    def send(self, method, **params):
        self.next_id += 1
        mid = self.next_id
        self.ws.send(json.dumps({"id": mid, "method": method, "params": params}))
        while True:
            msg = json.loads(self.ws.recv())
            if msg.get("id") == mid:
                if "error" in msg:
                    raise BrowserError("%s: %s" % (method, msg["error"]))
                return msg.get("result", {})
            self._note(msg)

    def pump(self, seconds):
        """Reads the events that come within `seconds`."""
        self.ws.settimeout(0.05)
        end = time.time() + seconds
        try:
            while time.time() < end:
                try:
                    self._note(json.loads(self.ws.recv()))
                except websocket.WebSocketTimeoutException:
                    pass
        finally:
            self.ws.settimeout(120)

    def navigate(self, url):
        self.events = []
        self.send("Page.navigate", url=url)
        self.wait_event("Page.loadEventFired", 60)

    def wait_event(self, method, seconds):
        end = time.time() + seconds
        while time.time() < end:
            for e in self.events:
                if e.get("method") == method:
                    self.events.remove(e)
                    return e
            self.pump(0.1)
        raise BrowserError("no %s within %ss" % (method, seconds))

    def eval(self, expression, await_promise=True):
        r = self.send("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=await_promise)
        if "exceptionDetails" in r:
            d = r["exceptionDetails"]
            raise BrowserError("script failed: %s\n%s" % (d.get("exception", {}).get("description", d.get("text")), expression))
        return r["result"].get("value")

    def wait_for(self, expression, seconds=20, what=None):
        end = time.time() + seconds
        while time.time() < end:
            v = self.eval(expression)
            if v:
                return v
            self.pump(0.05)
        raise BrowserError("waited %ss for: %s" % (seconds, what or expression))

    # A person's hands.
    def mouse(self, kind, x, y, button="left", buttons=1, click_count=1, modifiers=0):
        self.send("Input.dispatchMouseEvent", type=kind, x=x, y=y, button=button, buttons=buttons,
                  clickCount=click_count, modifiers=modifiers)

    def click(self, x, y, modifiers=0, count=1):
        self.mouse("mouseMoved", x, y, button="none", buttons=0, modifiers=modifiers)
        for n in range(1, count + 1):
            self.mouse("mousePressed", x, y, click_count=n, modifiers=modifiers)
            self.mouse("mouseReleased", x, y, buttons=0, click_count=n, modifiers=modifiers)

    def drag(self, x0, y0, x1, y1, steps=8, modifiers=0):
        self.mouse("mouseMoved", x0, y0, button="none", buttons=0, modifiers=modifiers)
        self.mouse("mousePressed", x0, y0, modifiers=modifiers)
        for k in range(1, steps + 1):
            self.mouse("mouseMoved", x0 + (x1 - x0) * k / steps, y0 + (y1 - y0) * k / steps, modifiers=modifiers)
        self.mouse("mouseReleased", x1, y1, buttons=0, modifiers=modifiers)

    KEYS = {"Enter": 13, "Escape": 27, "Delete": 46, "Backspace": 8, "Tab": 9}

    def key(self, key, modifiers=0, code=None):
        """A key with modifiers (1 Alt, 2 Ctrl, 4 Meta, 8 Shift)."""
        vk = self.KEYS.get(key, ord(key.upper()) if len(key) == 1 else 0)
        text = key if len(key) == 1 and not (modifiers & 2) else ("\r" if key == "Enter" else "")
        params = dict(key=key, code=code or ("Key" + key.upper() if len(key) == 1 and key.isalpha() else key),
                      windowsVirtualKeyCode=vk, nativeVirtualKeyCode=vk, modifiers=modifiers)
        self.send("Input.dispatchKeyEvent", type="keyDown" if not text else "keyDown", text=text, **params)
        self.send("Input.dispatchKeyEvent", type="keyUp", **params)

    def type(self, text):
        self.send("Input.insertText", text=text)

    def center(self, selector):
        """The middle of an element on the screen."""
        r = self.eval("(() => { const e = document.querySelector(%s); if (!e) return null;"
                      " const b = e.getBoundingClientRect(); return [b.x + b.width / 2, b.y + b.height / 2]; })()"
                      % json.dumps(selector))
        if r is None:
            raise BrowserError("no element " + selector)
        return r

    def click_on(self, selector, count=1):
        x, y = self.center(selector)
        self.click(x, y, count=count)

    def screenshot(self, path):
        data = self.send("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))
        return path
