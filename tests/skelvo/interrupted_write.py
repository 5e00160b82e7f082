#!/usr/bin/env python3
"""skelvo replaces its result whole or not at all.

    interrupted_write.py SKELVO [--states N] [--attempts K]

On a large generated hierarchy (bench/gen_hierarchy.py wide) whose result
already exists with other bytes (an earlier result):

- killed (SIGKILL) while it writes its result, found by watching the
  temporary file beside the result grow, skelvo leaves the old result whole;
- killed by the file size limit (SIGXFSZ) in the middle of the result, the
  same;
- a file size limit whose signal is ignored, and a small tmpfs filled up
  (where this process may mount one), make the write fail: the run says
  "ERROR about writing file : NAME" with status 1, the old result is whole and
  no temporary file is left;
- and an uninterrupted run writes the result in full.

Exit status 0 when every check holds.
"""

import argparse
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "..", "..", "bench", "gen_hierarchy.py")

failures = []


def expect(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what, file=sys.stderr)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def leftovers(folder, name):
    """The temporary files beside the file `name`."""
    return sorted(x for x in os.listdir(folder) if x.startswith(name + ".zem-"))


def run(skelvo, folder, args, preexec=None):
    return subprocess.run([skelvo] + args, cwd=folder, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, preexec_fn=preexec, timeout=600)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("skelvo")
    p.add_argument("--states", type=int, default=100000)
    p.add_argument("--attempts", type=int, default=20)
    a = p.parse_args()
    skelvo = os.path.abspath(a.skelvo)

    work = tempfile.mkdtemp(prefix="skelvo_interrupted_")
    try:
        subprocess.run([sys.executable, GENERATOR, "wide", str(a.states), work], check=True,
                       stdout=subprocess.DEVNULL)
        # The full result, once, to know its size and bytes.
        r = run(skelvo, work, ["wide", "-notrace"])
        expect(r.returncode == 0, f"the uninterrupted run: status {r.returncode} {r.stderr[-300:]!r}")
        whole = read(os.path.join(work, "wide_expand.zem"))
        expect(len(whole) > 1 << 20, f"a result of {len(whole)} bytes is too small to interrupt")

        old = b"an earlier result, which must stay whole\n" * 1000
        result = os.path.join(work, "wide_expand.zem")

        def reset():
            with open(result, "wb") as f:
                f.write(old)
            for x in leftovers(work, "wide_expand.zem"):
                os.remove(os.path.join(work, x))

        # SIGKILL while the temporary file grows.
        caught = 0
        for _ in range(a.attempts):
            if caught == 3:
                break
            reset()
            child = subprocess.Popen([skelvo, "wide", "-notrace"], cwd=work,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            killed_at = None
            while child.poll() is None:
                for x in leftovers(work, "wide_expand.zem"):
                    try:
                        size = os.path.getsize(os.path.join(work, x))
                    except OSError:
                        continue
                    if 0 < size < len(whole):
                        child.kill()
                        killed_at = size
                        break
                if killed_at is not None:
                    break
                time.sleep(0.0005)
            child.wait()
            if killed_at is None:
                continue
            caught += 1
            expect(read(result) == old,
                   f"killed with {killed_at} of {len(whole)} bytes written: the old result changed")
        expect(caught > 0, f"no run of {a.attempts} was caught writing its result")

        # Killed by the file size limit half-way through the result.
        reset()
        half = len(whole) // 2

        def limit_killing():
            resource.setrlimit(resource.RLIMIT_FSIZE, (half, resource.RLIM_INFINITY))
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)

        r = run(skelvo, work, ["wide", "-notrace"], limit_killing)
        expect(r.returncode == -signal.SIGXFSZ, f"past the size limit: status {r.returncode}")
        expect(read(result) == old, "killed past the size limit: the old result changed")

        # The write fails: the limit's signal ignored, then a full tmpfs.
        def limit_failing():
            resource.setrlimit(resource.RLIMIT_FSIZE, (half, resource.RLIM_INFINITY))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        reset()
        r = run(skelvo, work, ["wide", "-notrace"], limit_failing)
        expect(r.returncode == 1 and r.stderr == b"ERROR about writing file : wide_expand.zem\n",
               f"a write that fails: status {r.returncode} {r.stderr[-300:]!r}")
        expect(read(result) == old, "a write that fails: the old result changed")
        expect(leftovers(work, "wide_expand.zem") == [], "a write that fails left a temporary file")

        small = os.path.join(work, "small")
        os.mkdir(small)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={half}", "tmpfs", small],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        if mounted:
            try:
                for name in os.listdir(work):
                    if name.endswith(".zem") and name != "wide_expand.zem":
                        shutil.copy(os.path.join(work, name), small)
                shutil.copytree(os.path.join(work, "sub"), os.path.join(small, "sub"))
                with open(os.path.join(small, "wide_expand.zem"), "wb") as f:
                    f.write(old)
                r = run(skelvo, small, ["wide", "-notrace"])
                expect(r.returncode == 1 and
                       r.stderr == b"ERROR about writing file : wide_expand.zem\n",
                       f"a full tmpfs: status {r.returncode} {r.stderr[-300:]!r}")
                expect(read(os.path.join(small, "wide_expand.zem")) == old,
                       "a full tmpfs: the old result changed")
                expect(leftovers(small, "wide_expand.zem") == [], "a full tmpfs: a temporary file left")
            finally:
                subprocess.run(["umount", small])
        else:
            print("no tmpfs can be mounted here: the full disk is the file size limit's",
                  file=sys.stderr)

        # And with nothing in the way, the new result takes the old one's place.
        reset()
        r = run(skelvo, work, ["wide", "-notrace"])
        expect(r.returncode == 0 and read(result) == whole, "the run after them")
        expect(leftovers(work, "wide_expand.zem") == [], "the run after them left a temporary file")
        print(f"{caught} runs killed while writing; tmpfs "
              f"{'filled' if mounted else 'not mounted'}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
