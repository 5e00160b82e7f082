#!/usr/bin/env python3
"""zem keeps its limits, and what it cannot read or write it says.

  - zem sim reads instants in constant memory: the largest resident size of a
    run on many instants is that of a run on few (the figure the system
    gives for the finished process, not a time); a line longer than 1 MiB is
    refused, not held.
  - zem equiv stops at its pair limit, and at its time limit within 10% (by
    its own account of the time it took);
  - a FIFO, a folder or a file that cannot be read, given to any command as
    an automaton, as instants or as an output, gets a message that names it
    and says why, and the command's documented status, without waiting; a
    FIFO that a process writes to, or reads from, still works;
  - zem draw with less memory than a big file needs says so ("out of
    memory", status 2) and leaves no file behind (not under the sanitizers,
    whose allocator reserves the address space a limit would cut).

usage: limits.py ZEM [--instants N] [--sanitized]
"""
import argparse
import os
import resource
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import time

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
failures = []


def expect(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def peak_rss(pid):
    """The largest resident size of the process so far, in KiB (of its own
    program: the figure of a process forked from this one would count this
    one's memory too)."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run(zem, args, cwd, timeout=60, stdin=subprocess.DEVNULL, limits=None):
    """Runs zem; (status, stdout, stderr, largest resident size in KiB)."""
    def preexec():
        for what, value in (limits or {}).items():
            resource.setrlimit(what, (value, value))
    p = subprocess.Popen([zem] + args, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, preexec_fn=preexec)
    out, err = [], []
    readers = [threading.Thread(target=lambda s, b: b.append(s.read()), args=(p.stdout, out)),
               threading.Thread(target=lambda s, b: b.append(s.read()), args=(p.stderr, err))]
    for t in readers:
        t.start()
    deadline = time.monotonic() + timeout
    rss = 0
    while True:
        rss = max(rss, peak_rss(p.pid))
        pid, status = os.waitpid(p.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() > deadline:
            p.kill()
            os.waitpid(p.pid, 0)
            for t in readers:
                t.join()
            return None, b"".join(out), b"".join(err), rss
        time.sleep(0.01)
    for t in readers:
        t.join()
    code = os.waitstatus_to_exitcode(status)
    p.returncode = code
    return code, b"".join(out), b"".join(err), rss


def example(work):
    shutil.copytree(EXAMPLES, work, dirs_exist_ok=True)


def sim_memory(zem, work, count):
    example(work)
    lines = [b"start", b"full", b"hot", b"", b"stop", b"start full"]
    for name, n in (("few.txt", 10000), ("many.txt", count)):
        with open(os.path.join(work, name), "wb") as f:
            for i in range(n):
                f.write(lines[i % len(lines)] + b"\n")
    sizes = {}
    for name in ("few.txt", "many.txt"):
        status, out, err, rss = run(zem, ["sim", "--inputs", name, "line.zem"], work, timeout=600)
        expect(status == 0, f"zem sim on {name}: status {status} {err[-300:]!r}")
        sizes[name] = rss
    grew = sizes["many.txt"] - sizes["few.txt"]
    print(f"zem sim: {sizes['few.txt']} KiB for 10000 instants, {sizes['many.txt']} KiB for {count}")
    expect(grew < 4096, f"zem sim grew by {grew} KiB from 10000 to {count} instants")

    with open(os.path.join(work, "long.txt"), "wb") as f:
        f.write(b"start\n")
        for _ in range(3 << 10):
            f.write(b"a " * 1024)
        f.write(b"\nfull\n")
    status, out, err, rss = run(zem, ["sim", "--inputs", "long.txt", "line.zem"], work)
    expect(status == 1 and b"line 2: longer than 1048576 bytes" in err,
           f"a line of 6 MiB: status {status} {err[-300:]!r}")
    expect(rss < sizes["few.txt"] + 4096, f"a line of 6 MiB held: {rss} KiB")


def cycle(name, n, early):
    """A flat automaton: a cycle of n states on "t", "o" performed leaving the
    first; with `early`, the state before last goes back to the first."""
    star = ",\n".join(f'NS: "s{i}" 0 0 : -1 : ' for i in range(n))
    trans = ['From: -1 To: 0 Type: 1 By: : 0 0 0 "" / ']
    for i in range(n):
        to = 0 if i == n - 1 or (early and i == n - 2) else i + 1
        trans.append(f'From: {i} To: {to} Type: 1 By: : 0 0 0 "t" / {0 if i == 0 else ""}')
    return (f"Name: {name} : synccharts_model:;\nType:\n;\nInput:\n;\nSensor:\n;\nOutput:\n;\n"
            f"Local:\n;\nVariable:\n;\nRun:\n;\nFunction:\n;\nConstant:\n;\nAction:\n\"o\"\n;\n"
            f"Star:\n{star}\n;\nTransition:\n" + ",\n".join(trans) + "\n;\n")


def counter(name, n, signal):
    """A flat automaton that counts the instants where `signal` is present and
    performs "o" at the n-th; other signals change nothing."""
    star = ",\n".join(f'NS: "s{i}" 0 0 : -1 : ' for i in range(n))
    trans = ['From: -1 To: 0 Type: 1 By: : 0 0 0 "" / ']
    trans += [f'From: {i} To: {(i + 1) % n} Type: 1 By: : 0 0 0 "{signal}" / '
              f'{0 if i == n - 1 else ""}' for i in range(n)]
    return (f"Name: {name} : synccharts_model:;\nType:\n;\nInput:\n;\nSensor:\n;\nOutput:\n;\n"
            f"Local:\n;\nVariable:\n;\nRun:\n;\nFunction:\n;\nConstant:\n;\nAction:\n\"o\"\n;\n"
            f"Star:\n{star}\n;\nTransition:\n" + ",\n".join(trans) + "\n;\n")


def equiv_limits(zem, work):
    import json
    # Counting "t" against counting "u", 100 configurations a side: every pair
    # of counts is reached with the same (no) outputs, about 5000 before the
    # first "o" tells them apart.
    with open(os.path.join(work, "left100.zem"), "w") as f:
        f.write(counter("left", 100, "t"))
    with open(os.path.join(work, "right100.zem"), "w") as f:
        f.write(counter("right", 100, "u"))
    # A cycle of 20000 against one shorter by a state: 40000 configurations.
    for side, early in (("left", False), ("right", True)):
        with open(os.path.join(work, f"{side}20000.zem"), "w") as f:
            f.write(cycle(side, 20000, early))
    # The same counters to 5000: about 12 million pairs before the first "o",
    # far more than any machine explores in 2 s (half a million a second here).
    with open(os.path.join(work, "left5000.zem"), "w") as f:
        f.write(counter("left", 5000, "t"))
    with open(os.path.join(work, "right5000.zem"), "w") as f:
        f.write(counter("right", 5000, "u"))
    for n, args, what in ((20000, ["--max-pairs", "150"], "configurations"),
                          (100, ["--max-pairs", "1000"], "pairs"),
                          (5000, ["--max-pairs", "100000000", "--max-seconds", "2"], "seconds")):
        status, out, err, _ = run(zem, ["equiv", "--json"] + args + [f"left{n}.zem", f"right{n}.zem"],
                                  work, timeout=120)
        expect(status == 2, f"zem equiv {' '.join(args)}: status {status} {err!r}")
        if status != 2:
            continue
        r = json.loads(out)
        print(f"zem equiv {' '.join(args)}: {r['reason']}; {r['pairs']} pairs, {r['seconds']} s")
        if what == "configurations":
            expect("limit of 150 configurations" in r["reason"] and
                   max(r["left_configurations"], r["right_configurations"]) <= 165,
                   f"the configuration limit: {r}")
        elif what == "pairs":
            expect("limit of 1000 pairs" in r["reason"] and 1000 <= r["pairs"] <= 1100,
                   f"the pair limit: {r}")
        else:
            expect("time limit of 2 s" in r["reason"] and 2 <= r["seconds"] <= 2.2,
                   f"the time limit: {r}")


def unreadable_inputs(zem, work, sanitized):
    example(work)
    os.mkfifo(os.path.join(work, "pipe.zem"))
    os.mkdir(os.path.join(work, "folder.zem"))
    cases = [("pipe.zem", b"a FIFO"), ("folder.zem", b"a directory"),
             ("/proc/self/mem", b"Input/output error")]
    if os.getuid() != 0:
        with open(os.path.join(work, "locked.zem"), "w") as f:
            f.write("x")
        os.chmod(os.path.join(work, "locked.zem"), 0)
        cases.append(("locked.zem", b"Permission denied"))
    for path, why in cases:
        for args, status in ((["draw", path, "-o", "o.svg"], 1),
                             (["draw", "--html", path, "-o", "o.html"], 1),
                             (["draw", "--html", "line.zem", path, "-o", "o.html"], 1),
                             (["sim", path], 2), (["equiv", path, "line.zem"], 2),
                             (["equiv", "line.zem", path], 2), (["check", path], 2),
                             (["check", "--json", path], 2)):
            got, out, err, _ = run(zem, args, work, timeout=30)
            expect(got == status and path.encode() in err and why in err,
                   f"zem {' '.join(args)}: status {got} (not {status}) {err[-300:]!r}")
            expect(not os.path.exists(os.path.join(work, "o.svg")) and
                   not os.path.exists(os.path.join(work, "o.html")),
                   f"zem {' '.join(args)} left an output")
    # As instants: the FIFO that no process writes to reads as nothing.
    for path, why in [("pipe.zem", b"nothing came from pipe.zem: a FIFO"),
                      ("folder.zem", b"cannot read folder.zem: a directory"),
                      ("/proc/self/mem", b"Input/output error")]:
        got, out, err, _ = run(zem, ["sim", "--inputs", path, "line.zem"], work, timeout=30)
        expect(got == 2 and why in err, f"zem sim --inputs {path}: status {got} {err[-300:]!r}")
    # As an output: a FIFO that no process reads, a folder, a folder that
    # does not exist.
    for path, why in [("pipe.zem", b"a FIFO that no process reads"),
                      ("folder.zem", b"a directory"),
                      ("none/o.svg", b"No such file or directory")]:
        for args in (["draw", "line.zem", "-o", path], ["draw", "--html", "line.zem", "-o", path]):
            got, out, err, _ = run(zem, args, work, timeout=30)
            expect(got == 1 and b"ERROR about writing file : " + path.encode() in err and why in err,
                   f"zem {' '.join(args)}: status {got} {err[-300:]!r}")
    # A FIFO with a process at its other end works as a file does.
    fifo = os.path.join(work, "pipe.zem")
    writer = subprocess.Popen(["sh", "-c", f"printf 'start\\nfull\\n' > '{fifo}'"])
    got, out, err, _ = run(zem, ["sim", "--inputs", "pipe.zem", "line.zem"], work, timeout=30)
    writer.wait(timeout=30)
    expect(got == 0 and b"instant 2: full" in out, f"zem sim --inputs from a writer: {got} {err!r}")
    reader = subprocess.Popen(["sh", "-c", f"cat '{fifo}' > '{work}/read.svg'"])
    time.sleep(0.2)  # the reader opens the FIFO first
    got, out, err, _ = run(zem, ["draw", "line.zem", "-o", "pipe.zem"], work, timeout=30)
    reader.wait(timeout=30)
    with open(os.path.join(work, "read.svg"), "rb") as f:
        expect(got == 0 and f.read().startswith(b"<?xml"), f"zem draw -o a FIFO read: {got} {err!r}")


def draw_out_of_memory(zem, work):
    n = 200000
    star = ",\n".join(f'NS: "state{i}" {i % 1000 * 100} {i // 1000 * 100} : -1 : ' for i in range(n))
    trans = ",\n".join(f'From: {i} To: {(i + 1) % n} Type: 1 By: : 0 0 0 "go" / 0'
                       for i in range(n))
    with open(os.path.join(work, "big.zem"), "w") as f:
        f.write("Name: big : synccharts_model:;\nType:\n;\nInput:\n;\nSensor:\n;\nOutput:\n;\n"
                "Local:\n;\nVariable:\n;\nRun:\n;\nFunction:\n;\nConstant:\n;\nAction:\n\"go on\"\n;\n"
                f"Star:\n{star}\n;\nTransition:\nFrom: -1 To: 0 Type: 1 By: : 0 0 0 \"\" / ,\n"
                f"{trans}\n;\n")
    with open(os.path.join(work, "big.svg"), "w") as f:
        f.write("the picture of before")
    got, out, err, _ = run(zem, ["draw", "big.zem", "-o", "big.svg"], work, timeout=300,
                           limits={resource.RLIMIT_AS: 400 << 20})
    expect(got == 2 and b"zem draw: out of memory" in err,
           f"zem draw with too little memory: status {got} {err[-300:]!r}")
    with open(os.path.join(work, "big.svg")) as f:
        expect(f.read() == "the picture of before", "zem draw out of memory changed the output")
    expect([x for x in os.listdir(work) if ".zem-" in x] == [], "a temporary file is left")
    got, out, err, _ = run(zem, ["draw", "big.zem", "-o", "big.svg"], work, timeout=300)
    expect(got == 0, f"zem draw with memory enough: status {got} {err[-300:]!r}")


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("zem")
    p.add_argument("--instants", type=int, default=1000000)
    p.add_argument("--sanitized", action="store_true")
    a = p.parse_args()
    zem = os.path.abspath(a.zem)
    if a.sanitized:
        # Freed memory held back to catch late uses would pass for growth.
        os.environ["ASAN_OPTIONS"] = ":".join(
            x for x in [os.environ.get("ASAN_OPTIONS", ""), "quarantine_size_mb=1"] if x)
    steps = [("sim memory", lambda w: sim_memory(zem, w, a.instants)),
             ("equiv limits", lambda w: equiv_limits(zem, w)),
             ("unreadable inputs", lambda w: unreadable_inputs(zem, w, a.sanitized))]
    if not a.sanitized:
        steps.append(("draw out of memory", lambda w: draw_out_of_memory(zem, w)))
    for name, step in steps:
        work = tempfile.mkdtemp(prefix="zem_limits_")
        start = time.monotonic()
        try:
            step(work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        print(f"{name}: {time.monotonic() - start:.1f} s")
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
