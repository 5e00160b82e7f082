#!/usr/bin/python3
"""Times a report page in headless Chromium through the DevTools protocol:
the load, the first frame, and a zoom, a pan and a search each until the
frame that shows them. Used by bench/run_report.sh.

    report_timing.py PAGE RUNS STATES DRAW_SECONDS
"""

import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

import websocket  # Debian's python3-websocket

PROBE = r"""
new Promise(function (done) {
  var box = document.querySelectorAll('section .picture');
  box = box[box.length - 1];
  var r = box.getBoundingClientRect();
  function frame(f) { requestAnimationFrame(function () { requestAnimationFrame(f); }); }
  function timed(act, runs, then) {
    var times = [];
    (function one(i) {
      var t0 = performance.now();
      act(i);
      frame(function () {
        times.push(performance.now() - t0);
        if (i + 1 < runs) setTimeout(function () { one(i + 1); }, 50); else then(times);
      });
    })(0);
  }
  var o = {bubbles: true, pointerId: 1, button: 0};
  timed(function (i) {
    box.dispatchEvent(new WheelEvent('wheel', {deltaY: i % 2 ? -200 : 200, clientX: r.left + 300,
                                                clientY: r.top + 200, bubbles: true, cancelable: true}));
  }, RUNS, function (zoom) {
    timed(function (i) {
      box.dispatchEvent(new PointerEvent('pointerdown', Object.assign({clientX: r.left + 300, clientY: r.top + 200}, o)));
      box.dispatchEvent(new PointerEvent('pointermove', Object.assign({clientX: r.left + 300 + (i % 2 ? 60 : -60), clientY: r.top + 180}, o)));
      box.dispatchEvent(new PointerEvent('pointerup', Object.assign({clientX: r.left + 300, clientY: r.top + 180}, o)));
    }, RUNS, function (pan) {
      var input = document.getElementById('search');
      timed(function (i) {
        input.value = 'S' + (10 + i);
        input.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));
      }, RUNS, function (find) {
        // Then close up, where the texts are drawn: the view the search left.
        timed(function (i) {
          box.dispatchEvent(new WheelEvent('wheel', {deltaY: i % 2 ? -60 : 60, clientX: r.left + 300,
                                                      clientY: r.top + 200, bubbles: true, cancelable: true}));
        }, RUNS, function (zoom1) {
          timed(function (i) {
            box.dispatchEvent(new PointerEvent('pointerdown', Object.assign({clientX: r.left + 300, clientY: r.top + 200}, o)));
            box.dispatchEvent(new PointerEvent('pointermove', Object.assign({clientX: r.left + 300 + (i % 2 ? 60 : -60), clientY: r.top + 180}, o)));
            box.dispatchEvent(new PointerEvent('pointerup', Object.assign({clientX: r.left + 300, clientY: r.top + 180}, o)));
          }, RUNS, function (pan1) {
            done(JSON.stringify({zoom: zoom, pan: pan, find: find, zoom1: zoom1, pan1: pan1,
                                 scale: box.querySelector('.scale').textContent,
                                 elements: document.getElementsByTagName('*').length}));
          });
        });
      });
    });
  });
})
"""


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def main():
    page, runs, states, draw_s = sys.argv[1], int(sys.argv[2]), sys.argv[3], float(sys.argv[4])
    work = tempfile.mkdtemp()
    port = free_port()
    browser = subprocess.Popen(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                "--no-first-run", "--disable-background-networking", "--disable-component-update",
                                "--disable-sync", "--user-data-dir=" + os.path.join(work, "profile"),
                                "--window-size=1400,1000", "--remote-debugging-port=%d" % port, "about:blank"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            try:
                targets = json.load(urllib.request.urlopen("http://127.0.0.1:%d/json" % port))
                break
            except OSError:
                time.sleep(0.1)
        target = next(t for t in targets if t["type"] == "page")
        ws = websocket.create_connection(target["webSocketDebuggerUrl"], timeout=600)
        ids = iter(range(1, 1 << 30))

        def call(method, **params):
            i = next(ids)
            ws.send(json.dumps({"id": i, "method": method, "params": params}))
            while True:
                m = json.loads(ws.recv())
                if m.get("id") == i:
                    return m.get("result", {})

        call("Page.enable")
        t0 = time.monotonic()
        call("Page.navigate", url="file://" + os.path.abspath(page))
        while True:
            m = json.loads(ws.recv())
            if m.get("method") == "Page.loadEventFired":
                break
        loaded = time.monotonic() - t0
        first = call("Runtime.evaluate", awaitPromise=True, returnByValue=True,
                     expression="new Promise(function (d) { requestAnimationFrame(function () { "
                                "requestAnimationFrame(function () { d(1); }); }); })")
        painted = time.monotonic() - t0
        r = call("Runtime.evaluate", awaitPromise=True, returnByValue=True, expression=PROBE.replace("RUNS", str(runs)))
        figures = json.loads(r["result"]["value"])
        print("%-8s %8.2f %9.1f %8d %9.0f %9.0f %9.1f %9.1f %9.1f %9.1f %9.1f %7s" % (
            states, draw_s, os.path.getsize(page) / 1e6, figures["elements"], loaded * 1000, painted * 1000,
            statistics.median(figures["zoom"]), statistics.median(figures["pan"]), statistics.median(figures["find"]),
            statistics.median(figures["zoom1"]), statistics.median(figures["pan1"]), figures["scale"]))
        ws.close()
        del first
    finally:
        browser.terminate()
        browser.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
