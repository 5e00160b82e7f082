#!/usr/bin/env python3
"""Hostile raw requests against a running `zem edit`, over a TCP socket as
an attacker would send them: without the token, from another host name or
origin, for files outside the served directory or through symbolic links
leading out, too large, malformed. Every one is refused with an error status
and nothing else; the server stays up and still serves its own page; nothing
outside its directory is read or written.

    security_requests.py ZEM
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

ZEM = sys.argv[1]
failures = []


def fail(what):
    failures.append(what)
    print("FAIL", what, flush=True)


def raw(port, data, timeout=10):
    """Sends bytes, returns (status, headers, body) of the answer, or None
    when the server closed without answering. An answer is read to the end
    of its body: the server may keep the connection for a next request."""
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    answer = b""
    try:
        s.sendall(data)
        while True:
            head, sep, body = answer.partition(b"\r\n\r\n")
            if sep:
                length = 0
                for l in head.split(b"\r\n")[1:]:
                    if l.lower().startswith(b"content-length:"):
                        length = int(l.split(b":")[1])
                if len(body) >= length:
                    break
            try:
                c = s.recv(65536)
            except (ConnectionResetError, socket.timeout):
                break
            if not c:
                break
            answer += c
    finally:
        s.close()
    if not answer:
        return None
    head, _, body = answer.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for l in lines[1:]:
        k, _, v = l.partition(":")
        headers[k.strip().lower()] = v.strip()
    return status, headers, body


def request(port, method, path, headers, body=b""):
    lines = ["%s %s HTTP/1.1" % (method, path)]
    for k, v in headers:
        lines.append("%s: %s" % (k, v))
    if body and not any(k.lower() == "content-length" for k, _ in headers):
        lines.append("Content-Length: %d" % len(body))
    lines.append("Connection: close")
    return raw(port, ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body)


def main():
    work = tempfile.mkdtemp(prefix="zem-edit-security-")
    served = os.path.join(work, "served")
    outside = os.path.join(work, "outside")
    os.makedirs(os.path.join(served, "lib"))
    os.makedirs(outside)
    src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
    shutil.copy(os.path.join(src, "line.zem"), served)
    shutil.copy(os.path.join(src, "lib", "cycle.zem"), os.path.join(served, "lib"))
    secret = os.path.join(outside, "secret.zem")
    shutil.copy(os.path.join(src, "press.zem"), secret)
    os.symlink(secret, os.path.join(served, "link_out.zem"))
    os.symlink(outside, os.path.join(served, "dir_out"))
    secret_bytes = open(secret, "rb").read()

    proc = subprocess.Popen([ZEM, "edit", "--no-browser", served], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        url = proc.stdout.readline().strip()
        if not url.startswith("http://127.0.0.1:"):
            fail("zem edit printed %r" % url)
            return
        port = int(url.split(":")[2].split("/")[0])
        token = url.split("token=")[1]
        if len(token) < 32:
            fail("a token of %d hexadecimal digits" % len(token))
        host = "127.0.0.1:%d" % port
        good = [("Host", host), ("X-Zem-Token", token)]
        jsonh = good + [("Content-Type", "application/json")]

        # The server listens on the loopback only.
        listening = open("/proc/net/tcp").read().split("\n")[1:]
        for line in listening:
            parts = line.split()
            if len(parts) > 3 and parts[3] == "0A" and int(parts[1].split(":")[1], 16) == port:
                if parts[1].split(":")[0] != "0100007F":
                    fail("listening on %s, not 127.0.0.1" % parts[1])

        def expect(what, answer, status, empty=False):
            if answer is None:
                fail("%s: no answer" % what)
                return None
            if answer[0] != status:
                fail("%s: status %d, not %d (%r)" % (what, answer[0], status, answer[2][:200]))
            if empty and answer[2]:
                fail("%s: a body came with the refusal: %r" % (what, answer[2][:200]))
            return answer

        # Without the token, or with a wrong one: 403 and nothing else.
        expect("the page without the token", request(port, "GET", "/", [("Host", host)]), 403, True)
        expect("a file of the page without the token", request(port, "GET", "/static/js/app.js", [("Host", host)]), 403, True)
        expect("the API without the token", request(port, "GET", "/api/files", [("Host", host)]), 403, True)
        expect("a wrong token", request(port, "GET", "/api/files", [("Host", host), ("X-Zem-Token", "0" * 32)]), 403, True)
        expect("the token in the query of the API", request(port, "GET", "/api/files?token=" + token, [("Host", host)]), 403, True)
        body = json.dumps({"path": "line.zem"}).encode()
        expect("a load without the token", request(port, "POST", "/api/load", [("Host", host), ("Content-Type", "application/json")], body), 403, True)
        # A save without the token writes nothing, even with a body.
        save = json.dumps({"path": "pwned.zem", "document": {}}).encode()
        expect("a save without the token", request(port, "POST", "/api/save", [("Host", host), ("Content-Type", "application/json")], save), 403, True)
        if os.path.exists(os.path.join(served, "pwned.zem")):
            fail("a save without the token wrote a file")

        # Another site open in the browser: another Host (DNS rebinding) or Origin.
        expect("another host name", request(port, "GET", "/api/files", [("Host", "evil.example:%d" % port), ("X-Zem-Token", token)]), 403, True)
        expect("another port", request(port, "GET", "/api/files", [("Host", "127.0.0.1:1"), ("X-Zem-Token", token)]), 403, True)
        expect("another origin", request(port, "POST", "/api/load", jsonh + [("Origin", "http://evil.example")], body), 403, True)
        expect("a null origin", request(port, "POST", "/api/load", jsonh + [("Origin", "null")], body), 403, True)
        expect("a cross-site fetch", request(port, "GET", "/api/files", good + [("Sec-Fetch-Site", "cross-site")]), 403, True)
        a = expect("its own origin", request(port, "POST", "/api/load", jsonh + [("Origin", "http://" + host)], body), 200)
        if a and "default-src 'none'" not in a[1].get("content-security-policy", ""):
            fail("no Content-Security-Policy on the answer")

        # Files outside the served directory.
        for path in ["../outside/secret.zem", "lib/../../outside/secret.zem", secret, "link_out.zem",
                     "dir_out/secret.zem", "/etc/passwd", "../../../../etc/passwd", "line.zem/../../outside/secret.zem"]:
            for what in ["load", "save", "picture"]:
                payload = {"path": path}
                if what == "save":
                    payload.update({"document": {"module": "x"}, "overwrite": True})
                a = request(port, "POST", "/api/" + what, jsonh, json.dumps(payload).encode())
                if a is None or a[0] != 403:
                    fail("%s of %s: %r" % (what, path, a and (a[0], a[2][:200])))
                elif b"pause" in a[2] or b"lamp" in a[2]:
                    fail("%s of %s: the answer tells what the file outside holds" % (what, path))
        if open(secret, "rb").read() != secret_bytes or os.listdir(outside) != ["secret.zem"]:
            fail("something outside the served directory was written")

        # Sizes: a body longer than allowed is refused before it is read.
        a = raw(port, ("POST /api/load HTTP/1.1\r\nHost: %s\r\nX-Zem-Token: %s\r\nContent-Type: application/json\r\n"
                       "Content-Length: 999999999999\r\nConnection: close\r\n\r\n{}" % (host, token)).encode())
        if a is None or a[0] != 413:
            fail("a body declared too large: %r" % (a and a[0]))
        a = raw(port, ("GET /%s HTTP/1.1\r\nHost: %s\r\n\r\n" % ("a" * 20000, host)).encode())
        if a is not None and a[0] < 400:
            fail("a request line of 20000 bytes: %d" % a[0])
        a = raw(port, ("GET / HTTP/1.1\r\nHost: %s\r\nX-Long: %s\r\n\r\n" % (host, "b" * 20000)).encode())
        if a is not None and a[0] < 400:
            fail("a header of 20000 bytes: %d" % a[0])

        # Malformed requests get an error status (or the connection closed),
        # never a crash.
        malformed = [
            b"\x00\xff\xfe garbage\r\n\r\n",
            b"GET\r\n\r\n",
            b"GET / FTP/9\r\nHost: " + host.encode() + b"\r\n\r\n",
            b"BREW /pot HTTP/1.1\r\nHost: " + host.encode() + b"\r\n\r\n",
            ("POST /api/load HTTP/1.1\r\nHost: %s\r\nX-Zem-Token: %s\r\nContent-Type: application/json\r\n"
             "Transfer-Encoding: chunked\r\n\r\nzz\r\nnot hex\r\n0\r\n\r\n" % (host, token)).encode(),
            ("POST /api/load HTTP/1.1\r\nHost: %s\r\nX-Zem-Token: %s\r\nContent-Type: application/json\r\n"
             "Content-Length: -5\r\n\r\n{}" % (host, token)).encode(),
        ]
        for m in malformed:
            try:
                a = raw(port, m)
            except OSError as e:
                a = None
            if a is not None and a[0] < 400:
                fail("malformed %r: status %d" % (m[:40], a[0]))
        bodies = [b"{", b"[1,2]", b"\"text\"", b"{\"path\": [1], \"text\": [1], \"document\": 5}",
                  b"[" * 100000, b"\xff\xfe", b"{\"path\": \"line.zem\", \"text\": \"a\", \"document\": {\"states\": [{\"x\": {}}]}}"]
        for what in ["load", "save", "simulate", "flatten", "check", "equiv", "layout", "condition", "text", "from_text",
                     "picture"]:
            for b in bodies:
                if what in ("load", "condition", "from_text") and b.startswith(b"{\"path\": \"line.zem\""):
                    continue  # they read no document
                a = request(port, "POST", "/api/" + what, jsonh, b)
                if a is None or a[0] != 400:
                    fail("%s with body %r: %r" % (what, b[:30], a and (a[0], a[2][:100])))
        a = request(port, "POST", "/api/simulate", jsonh, json.dumps({"path": "line.zem", "instants": [["a"]] * 200001}).encode())
        if a is None or a[0] != 413:
            fail("200001 instants: %r" % (a and a[0]))
        for method in ["PUT", "DELETE", "PATCH", "OPTIONS"]:
            a = request(port, method, "/api/save", jsonh, b"{}")
            if a is None or a[0] != 405:
                fail("%s: %r" % (method, a and a[0]))

        # Still up, and still serving its own page to its own token.
        time.sleep(0.2)
        if proc.poll() is not None:
            fail("the server ended: %s" % proc.stderr.read())
        a = request(port, "GET", "/?token=" + token, [("Host", host)])
        if a is None or a[0] != 200 or token.encode() not in a[2]:
            fail("the page with the token: %r" % (a and a[0]))
        a = request(port, "GET", "/api/files", good)
        if a is None or json.loads(a[2])["files"] != ["lib/cycle.zem", "line.zem"]:
            fail("the files served: %r" % (a and a[2]))

        # Ended by a signal, it stops cleanly.
        proc.terminate()
        try:
            code = proc.wait(10)
            if code != 0:
                fail("stopped by SIGTERM with status %d" % code)
        except subprocess.TimeoutExpired:
            fail("did not stop on SIGTERM")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        shutil.rmtree(work, ignore_errors=True)


main()
if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("every hostile request was refused")
