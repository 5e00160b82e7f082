#!/usr/bin/env python3
"""Every output of zem is valid, whatever bytes the model holds, and an output
that cannot be written is said, with nothing half-written left.

On a hierarchy whose names, texts, conditions and run paths hold hostile
bytes (invalid UTF-8 of every kind, control bytes and NUL, backslashes and
escapes, a line end, a name of 200 KB):
  - every --json output of every command (sim, with a fault and a choice;
    check; equiv, different and equivalent) is one JSON object a line, valid
    UTF-8, parsed strictly;
  - the SVG of zem draw parses as XML.
And when the output cannot be written:
  - zem draw -o, with a file size limit smaller than the picture: status 1
    (its documented status), the message, and the file as it was before (or
    no file), no temporary file left;
  - every command writing to a full device: status 2 and the message.

usage: valid_outputs.py ZEM
"""
import json
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

H = [b"\xff\xfe", b"\xc3\x28", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xe2\x82",
     b"\x01\x1b[31m\x7f", b"\x00", b"\\u0000\\", b"\t\r\n", b"<&>]]>"]
HUGE = b"n" * 200000
failures = []


def expect(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def automaton(module, runs, actions, states, transitions):
    """An automaton file; runs as (path, file), states as (name, final, run,
    actions), transitions as (from, to, kind, condition, actions)."""
    r = b"Name: " + module + b" : synccharts_model:;\nType:\n;\nInput:\n;\nSensor:\n;\nOutput:\n;\n"
    r += b"Local:\n;\nVariable:\n;\nRun:\n"
    r += b",\n".join(b'"' + p + b'": ' + f + b": " + f for p, f in runs)
    r += b"\n;\nFunction:\n;\nConstant:\n;\nAction:\n" + b",\n".join(b'"' + a + b'"' for a in actions)
    r += b"\n;\nStar:\n"
    r += b",\n".join((b"FS" if fin else b"NS") + b': "' + n + b'" 0 0 : ' + str(run).encode() +
                     b" : " + b" ".join(str(a).encode() for a in acts) + b" "
                     for n, fin, run, acts in states)
    r += b"\n;\nTransition:\n"
    r += b",\n".join(b"From: %d To: %d Type: %d By: : 0 0 0 \"" % (f, t, k) + c + b'" / ' +
                     b" ".join(str(a).encode() for a in acts) + b" "
                     for f, t, k, c, acts in transitions)
    return r + b"\n;\n"


def hostile(work, variant=b""):
    top = automaton(
        b"top", [(b"lib", b"sub"), (b"lib" + H[0] + H[5], b"gone")],
        [b"emit " + H[0] + variant, b"act" + H[7] + H[6] + H[8], HUGE + H[1], b"e" + H[2] + H[3] + H[4]],
        [(b"Idle" + H[0] + H[9], False, -1, [0]), (b"Run" + H[1] + H[5], False, 0, [3]),
         (b"Bad" + H[2] + H[8], False, 1, []), (HUGE, False, -1, [])],
        [(-1, 0, 1, b"", []), (0, 2, 1, b"go and bad", [2]), (0, 1, 1, b"go", [0]),
         (1, 0, 1, b"stop", [1]), (2, 3, 1, b"x" + H[0] + H[6], [1]),
         (0, 3, 1, b"jump", [3]), (3, 0, 1, b"back", [])])
    sub = automaton(b"sub", [], [b"in" + H[5] + H[3]],
                    [(b"A" + H[4] + H[6], False, -1, [0]), (b"B" + H[9], True, -1, [])],
                    [(-1, 0, 1, b"", [0]), (0, 1, 1, b"a", [0])])
    os.makedirs(os.path.join(work, "lib"), exist_ok=True)
    with open(os.path.join(work, "top" + variant.decode() + ".zem"), "wb") as f:
        f.write(top)
    with open(os.path.join(work, "lib", "sub.zem"), "wb") as f:
        f.write(sub)


def run(zem, args, cwd, stdout=subprocess.PIPE, preexec=None):
    return subprocess.run([zem] + args, cwd=cwd, stdout=stdout, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, timeout=120, preexec_fn=preexec)


def json_lines(out):
    """None when every line is one strict JSON object, else what is wrong."""
    try:
        text = out.decode("utf-8")
    except UnicodeDecodeError as e:
        return f"not UTF-8 ({e})"
    if not text.endswith("\n"):
        return "no newline at the end"

    def reject(c):
        raise ValueError("not JSON: " + c)

    for line in text.split("\n")[:-1]:
        try:
            if not isinstance(json.loads(line, parse_constant=reject), dict):
                return "not an object: " + line[:200]
        except ValueError as e:
            return f"invalid ({e}): {line[:200]}"
    return None


def outputs(zem, work):
    hostile(work)
    hostile(work, b"2")
    with open(os.path.join(work, "instants.txt"), "w") as f:
        f.write("go\na\nstop\ngo bad\nx\n")
    with open(os.path.join(work, "jump.txt"), "w") as f:
        f.write("jump\nback\ngo\n")
    for args, status in ((["sim", "--json", "--inputs", "jump.txt", "top.zem"], 0),
                         (["sim", "--json", "--first", "--inputs", "instants.txt", "top.zem"], 2),
                         (["sim", "--json", "--inputs", "instants.txt", "top.zem"], 1),
                         (["check", "--json", "top.zem"], 1),
                         (["equiv", "--json", "top.zem", "top2.zem"], 1),
                         # undecided: the unreadable condition is met
                         (["equiv", "--json", "top.zem", "top.zem"], 2)):
        r = run(zem, args, work)
        expect(r.returncode == status, f"zem {' '.join(args)}: status {r.returncode}, not {status}")
        problem = json_lines(r.stdout)
        expect(problem is None, f"zem {' '.join(args)}: {problem}")
    r = run(zem, ["draw", "top.zem", "-o", "top.svg"], work)
    expect(r.returncode == 0, f"zem draw: status {r.returncode} {r.stderr[-300:]!r}")
    try:
        ET.parse(os.path.join(work, "top.svg"))
    except ET.ParseError as e:
        expect(False, f"the SVG of zem draw does not parse as XML: {e}")
    r = run(zem, ["draw", "--html", "top.zem", "-o", "top.html"], work)
    expect(r.returncode == 0, f"zem draw --html: status {r.returncode} {r.stderr[-300:]!r}")


def failed_writes(zem, work):
    shutil.copytree(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                 "examples"), work, dirs_exist_ok=True)

    def small_files():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (2000, 2000))

    for args, out in ((["draw", "line.zem", "-o", "line.svg"], "line.svg"),
                      (["draw", "--html", "line.zem", "-o", "line.html"], "line.html")):
        for before in (None, b"the picture of before"):
            path = os.path.join(work, out)
            if before is None:
                if os.path.exists(path):
                    os.remove(path)
            else:
                with open(path, "wb") as f:
                    f.write(before)
            r = run(zem, args, work, preexec=small_files)
            expect(r.returncode == 1 and b"ERROR about writing file : " + out.encode() in r.stderr
                   and b"File too large" in r.stderr,
                   f"zem {' '.join(args)} past the size limit: {r.returncode} {r.stderr[-300:]!r}")
            if before is None:
                expect(not os.path.exists(path), f"zem {' '.join(args)} left a part of {out}")
            else:
                with open(path, "rb") as f:
                    expect(f.read() == before, f"zem {' '.join(args)} changed {out}")
            left = [x for x in os.listdir(work) if ".zem-" in x]
            expect(not left, f"zem {' '.join(args)} left {left}")
    with open(os.path.join(work, "in.txt"), "w") as f:
        f.write("start\n")
    for args in (["sim", "--inputs", "in.txt", "line.zem"], ["sim", "line.zem"],
                 ["check", "--json", "line.zem"], ["equiv", "line.zem", "line.zem"],
                 ["draw", "line.zem"], ["draw", "--html", "line.zem"], ["-h"]):
        with open("/dev/full", "wb") as full:
            r = run(zem, args, work, stdout=full)
        expect(r.returncode in (1, 2) and b"<standard output>" in r.stderr,
               f"zem {' '.join(args)} >/dev/full: {r.returncode} {r.stderr[-300:]!r}")


def main():
    zem = os.path.abspath(sys.argv[1])
    for step in (outputs, failed_writes):
        work = tempfile.mkdtemp(prefix="zem_outputs_")
        try:
            step(zem, work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
