#!/usr/bin/env python3
"""The progress line of a long zem command shows on a terminal only.

On a terminal (a pseudo-terminal here), with the line allowed at once
(ZEM_PROGRESS_AFTER=0), zem check, zem equiv and zem draw on an automaton of
a few hundred states show a line written over itself on standard error
("\\rzem check: ...") and clear it ("\\r\\033[K") before anything else is
printed; taken out, what remains is byte for byte what the same command
prints into pipes, where no progress line ever shows. With --json, or within
the default two seconds, none shows either. What is written to files does
not change.

usage: progress_line.py ZEM GENERATOR
"""
import os
import pty
import re
import subprocess
import sys
import tempfile

ZEM, GENERATOR = sys.argv[1], sys.argv[2]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def on_terminal(args, env):
    """Runs args with standard output and error on one pseudo-terminal."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(args[0], args, env)
    out = b""
    while True:
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if not data:
            break
        out += data
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), out


def in_pipes(args, env):
    r = subprocess.run(args, env=env, capture_output=True)
    return r.returncode, r.stdout, r.stderr


PROGRESS = re.compile(rb"\r(zem [a-z]+: [^\r\n]*?)\x1b\[K")
CLEAR = b"\r\x1b[K"


def without_progress(out):
    return PROGRESS.sub(b"", out).replace(CLEAR, b"")


def timeless(out):
    """zem equiv says how long it took: not the same twice."""
    return re.sub(rb"[0-9]+\.[0-9]{3} s", b"T s", out)


with tempfile.TemporaryDirectory() as work:
    subprocess.run([sys.executable, GENERATOR, "flat", "400", work], check=True, capture_output=True)
    big = os.path.join(work, "flat.zem")
    now = dict(os.environ, ZEM_PROGRESS_AFTER="0")
    default = {k: v for k, v in os.environ.items() if k != "ZEM_PROGRESS_AFTER"}
    cases = [
        ("check", [ZEM, "check", big], b"zem check: "),
        ("equiv", [ZEM, "equiv", big, big], b"zem equiv: "),
        ("draw", [ZEM, "draw", big, "-o", os.path.join(work, "t.svg")], b"zem draw: "),
    ]
    for name, args, mark in cases:
        status, shown = on_terminal(args, now)
        lines = PROGRESS.findall(shown)
        check(lines and all(l.startswith(mark) for l in lines), f"{name}: a progress line on a terminal")
        check(CLEAR in shown, f"{name}: the progress line cleared")
        # Cleared before anything else: what follows a progress line is the
        # next one or the clearing.
        for m in PROGRESS.finditer(shown):
            rest = shown[m.end():]
            check(rest.startswith(b"\r"), f"{name}: text printed after a progress line without clearing it")
        if name == "draw":
            os.rename(os.path.join(work, "t.svg"), os.path.join(work, "terminal.svg"))
        pstatus, out, err = in_pipes(args, now)
        check(pstatus == status, f"{name}: the same status in pipes ({pstatus}) as on a terminal ({status})")
        check(b"\r" not in err and b"\x1b" not in err, f"{name}: no progress line into a pipe")
        # The terminal turns \n into \r\n.
        plain = without_progress(shown).replace(b"\r\n", b"\n")
        check(timeless(plain) in (timeless(err + out), timeless(out + err)), f"{name}: the rest is what pipes get")
        if name == "draw":
            with open(os.path.join(work, "terminal.svg"), "rb") as a, open(os.path.join(work, "t.svg"), "rb") as b:
                check(a.read() == b.read(), "draw: the same picture on a terminal and in pipes")
    # --json: never.
    _, shown = on_terminal([ZEM, "check", "--json", big], now)
    check(not PROGRESS.search(shown) and CLEAR not in shown, "check --json: no progress line")
    _, shown = on_terminal([ZEM, "equiv", "--json", big, big], now)
    check(not PROGRESS.search(shown) and CLEAR not in shown, "equiv --json: no progress line")
    # Work shorter than the default two seconds shows nothing.
    subprocess.run([sys.executable, GENERATOR, "flat", "20", work], check=True, capture_output=True)
    _, shown = on_terminal([ZEM, "check", os.path.join(work, "flat.zem")], default)
    check(not PROGRESS.search(shown), "a short check: no progress line")

if failures:
    print(f"{len(failures)} failures")
    sys.exit(1)
print("progress lines: terminal only, cleared, nothing else changed")
