#!/usr/bin/env python3
"""Mutated hierarchies through every command of zem.

For every seed, a hierarchy from the random generator of the semantic tests,
then mutated (one to three of): random bytes changed, inserted or removed;
a file cut short; a state or action index out of range; a huge number; a run
file removed, or replaced by a folder or a FIFO; a recursive run; a
condition nested or chained a hundred thousand deep; names and texts made of
hostile bytes (invalid UTF-8, control bytes, backslashes, a megabyte long).
Every command then runs on it, with small limits of its own: zem draw (SVG
and the HTML report), zem sim (text, --json, --first --strict) on random
instants, zem equiv (against the flattening of the hierarchy before the
mutation, when skelvo is given, else against itself), zem check (text and
--json), and every command that `zem -h` lists and this test does not know,
on the top file. Each run must:
  - end by itself, with status 0, 1 or 2, without a signal or a sanitizer
    report, well within the command's own limits;
  - for status 2, name the file in its message (or, for zem equiv, the
    limit reached), on standard error or in the verdict;
  - print valid JSON lines with --json, whatever bytes the model holds;
  - write an SVG that parses as XML, or with any status but 0 no output file.

usage: mutated_hierarchies.py ZEM COUNT [--first-seed N] [--skelvo SKELVO]
                              [--keep DIR] [--jobs J]
Exit status 0 when every run passes; the failures are listed with the seed
and the mutations (and the folder kept with --keep).
"""
import argparse
import concurrent.futures
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "semantics"))
from gen_random_hierarchy import CLASSES, write_hierarchy  # noqa: E402

# Limits given to the commands, and how long a run may take past them.
EQUIV_SECONDS = 2
EQUIV_PAIRS = 20000
TIMEOUT = 60
SIGNALS = ["a", "b", "c", "x", "y", "w", "z"]
HOSTILE = [b"\xff\xfe", b"\x1b[31m", b"\x00", b"\n", b"\\", b"\\u0000", b"\xc3\x28",
           b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xe2\x82", b"<&>", b"]]>", b"\x7f",
           b"\t\r\x0b\x0c"]
SANITIZER = re.compile(rb"ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer)|"
                       rb"runtime error:|Sanitizer CHECK failed")


def files_of(work):
    r = []
    for base, _, names in os.walk(work):
        for n in names:
            if n.endswith(".zem") and n != "flat.zem" and os.path.isfile(os.path.join(base, n)):
                r.append(os.path.relpath(os.path.join(base, n), work))
    return sorted(r)


def replace_match(rng, data, pattern, make):
    """Replaces one match of group 1 of `pattern`, chosen at random."""
    ms = list(re.finditer(pattern, data))
    if not ms:
        return data, False
    m = rng.choice(ms)
    return data[:m.start(1)] + make(m.group(1)) + data[m.end(1):], True


def huge_number(rng):
    return rng.choice([b"2147483647", b"2147483648", b"-2147483649", b"4294967296",
                       b"9" * rng.randint(20, 400), b"-" + b"9" * 30 + b".5",
                       b"1" + b"0" * 400 + b".25", b"0." + b"0" * 300 + b"1"])


def deep_condition(rng):
    n = rng.choice([600, 5000, 100000])
    return rng.choice([b"(" * n + b"a" + b")" * n,
                       b"not " * n + b"a",
                       b" and ".join([b"a", b"b", b"not c"] * (n // 3 + 1)),
                       b" or ".join(b"s%d" % i for i in range(n // 10 + 1)),
                       b"(" * n + b"a"])


def hostile_text(rng):
    if rng.random() < 0.15:
        return b"n" * rng.choice([100000, 1 << 20])
    parts = [rng.choice(HOSTILE) for _ in range(rng.randint(1, 4))]
    return b"x" + b"".join(parts) + b"y"


class Mutator:
    def __init__(self, rng, work):
        self.rng = rng
        self.work = work
        self.done = []

    def pick(self, lib_only=False):
        files = [f for f in files_of(self.work) if not lib_only or f.startswith("lib")]
        return self.rng.choice(files) if files else None

    def read(self, f):
        with open(os.path.join(self.work, f), "rb") as h:
            return h.read()

    def write(self, f, data):
        with open(os.path.join(self.work, f), "wb") as h:
            h.write(data)

    def bytes_(self):
        f = self.pick()
        data = bytearray(self.read(f))
        for _ in range(self.rng.randint(1, 8)):
            op = self.rng.random()
            pos = self.rng.randrange(len(data) + 1)
            b = self.rng.choice([0x00, 0xff, 0xfe, 0x0a, 0x22, 0x5c, 0x1b, 0x3a, 0x2c, 0x3b,
                                 self.rng.randrange(256)])
            if op < 0.4 and pos < len(data):
                data[pos] = b
            elif op < 0.7:
                data.insert(pos, b)
            elif pos < len(data):
                del data[pos]
        self.write(f, bytes(data))
        return f"bytes in {f}"

    def truncate(self):
        f = self.pick()
        data = self.read(f)
        self.write(f, data[:self.rng.randrange(len(data) + 1)])
        return f"{f} cut short"

    def index(self):
        f = self.pick()
        pattern = self.rng.choice([rb"From: (-?\d+)", rb"To: (-?\d+)", rb"Type: (-?\d+)",
                                   rb'"[^"]*" \S+ \S+ : (-?\d+) :', rb"/ (\d+)",
                                   rb'(?:NS|FS): "[^"]*" \S+ \S+ : -?\d+ : (\d+)'])
        new = self.rng.choice([b"-2", b"-1", b"7", b"40", b"2147483647", b"-2147483648"])
        data, ok = replace_match(self.rng, self.read(f), pattern, lambda _: new)
        self.write(f, data)
        return f"index {new.decode()} in {f}" if ok else f"no index in {f}"

    def number(self):
        f = self.pick()
        data, ok = replace_match(self.rng, self.read(f), rb"[ :](-?\d+(?:\.\d*)?)[ ,\n]",
                                 lambda _: huge_number(self.rng))
        self.write(f, data)
        return f"huge number in {f}"

    def missing_run(self):
        f = self.pick(lib_only=True)
        if f is None:
            return "no run file to remove"
        p = os.path.join(self.work, f)
        os.remove(p)
        how = self.rng.choice(["removed", "a folder", "a FIFO"])
        if how == "a folder":
            os.makedirs(p)
        elif how == "a FIFO":
            os.mkfifo(p)
        return f"{f} {how}"

    def recursive_run(self):
        """A run state whose automaton runs, directly or through the top, the
        file it is in."""
        f = self.pick()
        name = os.path.splitext(os.path.basename(f))[0]
        entry = self.rng.choice([b'"lib": ' + name.encode() + b": " + name.encode(),
                                 b'".": main: main'])
        data = self.read(f)
        m = re.search(rb"Run:\n(.*?);\n", data, re.S)
        if not m:
            return f"no run table in {f}"
        old = m.group(1).strip()
        count = len(re.findall(rb"^\"", old, re.M))
        runs = (old + b",\n" if old else b"") + entry + b"\n"
        data = data[:m.start(1)] + runs + data[m.end(1):]
        data, ok = replace_match(self.rng, data, rb'NS: "[^"]*" \S+ \S+ : (-?\d+) :',
                                 lambda _: str(count).encode())
        self.write(f, data)
        return f"recursive run in {f}"

    def deep(self):
        f = self.pick()
        data = self.read(f)
        t = data.find(b"Transition:")
        if t < 0:
            return f"no transition in {f}"
        head, tail = data[:t], data[t:]
        tail, ok = replace_match(self.rng, tail, rb'"([^"]*)" /', lambda _: deep_condition(self.rng))
        self.write(f, head + tail)
        return f"deep condition in {f}"

    def hostile(self):
        f = self.pick()
        text = hostile_text(self.rng).replace(b'"', b"'")
        data, ok = replace_match(self.rng, self.read(f), rb'"([^"]*)"', lambda _: text)
        self.write(f, data)
        return f"hostile text {text[:20]!r} in {f}"

    def mutate(self):
        ops = [self.bytes_, self.truncate, self.index, self.number, self.missing_run,
               self.recursive_run, self.deep, self.hostile, self.hostile, self.index]
        for _ in range(self.rng.randint(1, 3)):
            self.done.append(self.rng.choice(ops)())
        return self.done


def instants(rng):
    lines = []
    for _ in range(rng.randint(0, 12)):
        r = rng.random()
        if r < 0.75:
            lines.append(" ".join(s for s in SIGNALS if rng.random() < 0.3))
        elif r < 0.85:
            lines.append(rng.choice(["tikc", "# a comment", "a, b,, c", "A"]))
        else:
            lines.append(rng.choice(["a-b", "\xff", "x" * 3000]))
    return "\n".join(lines) + ("\n" if lines else "")


def valid_json_lines(out):
    """None when every line is a JSON object, else what is wrong."""
    try:
        text = out.decode("utf-8")  # strict: invalid UTF-8 is invalid JSON
    except UnicodeDecodeError as e:
        return f"not UTF-8 ({e})"
    if text and not text.endswith("\n"):
        return "no newline at the end"

    def reject(c):
        raise ValueError("not JSON: " + c)

    for line in text.split("\n")[:-1]:
        try:
            if not isinstance(json.loads(line, parse_constant=reject), dict):
                return "a line is not an object: " + line[:200]
        except ValueError as e:
            return f"invalid JSON ({e}): {line[:200]}"
    return None


def commands(zem, other, known):
    """(name, arguments, json, output file) for every run."""
    runs = [
        ("draw", ["draw", "main.zem", "-o", "out.svg"], False, "out.svg"),
        ("draw --html", ["draw", "--html", "main.zem", "-o", "out.html"], False, "out.html"),
        ("sim", ["sim", "--inputs", "instants.txt", "main.zem"], False, None),
        ("sim --json", ["sim", "--json", "--inputs", "instants.txt", "main.zem"], True, None),
        ("sim --first --strict --json",
         ["sim", "--first", "--strict", "--json", "--inputs", "instants.txt", "main.zem"], True,
         None),
        ("equiv --json", ["equiv", "--json", "--max-seconds", str(EQUIV_SECONDS), "--max-pairs",
                          str(EQUIV_PAIRS), "main.zem", other], True, None),
        ("equiv", ["equiv", "--max-seconds", str(EQUIV_SECONDS), "--max-pairs", str(EQUIV_PAIRS),
                   "main.zem", other], False, None),
        ("check", ["check", "main.zem"], False, None),
        ("check --json", ["check", "--json", "main.zem"], True, None),
    ]
    if "convert" in known:
        runs.append(("convert", ["convert", "main.zem", "-o", "out.zt"], False, "out.zt"))
    # The others on the hierarchy as it is; edit serves pages until stopped:
    # its readers have fuzz targets and tests of their own.
    for name in known:
        if name not in ("draw", "sim", "equiv", "check", "convert", "edit"):
            runs.append((name, [name, "main.zem"], False, None))
    return runs


def zem_commands(zem):
    """The commands that `zem -h` lists."""
    out = subprocess.run([zem, "-h"], capture_output=True, text=True).stdout
    part = out.split("commands:", 1)[-1]
    return [m.group(1) for m in re.finditer(r"^  (\S+)\s", part, re.M)]


def check_run(work, name, args, as_json, output, r, elapsed):
    """What is wrong with one run, or None."""
    status = r.returncode
    if status not in (0, 1, 2):
        return f"status {status}" + (" (a signal)" if status < 0 else "")
    if SANITIZER.search(r.stderr):
        return "a sanitizer report"
    if name.startswith("equiv") and elapsed > EQUIV_SECONDS * 1.1 + 10:
        return f"took {elapsed:.1f} s with a limit of {EQUIV_SECONDS} s"
    if status == 2:
        said = r.stderr + r.stdout
        names = [b"main.zem", b"lib/", b"flat.zem", b"instants.txt", b"out.svg", b"out.html",
                 b"out.zt"]
        limit = name.startswith("equiv") and re.search(rb"limit of|split into more", r.stdout)
        if not limit and not any(n in said for n in names):
            return "status 2 without naming the file: " + r.stderr[-300:].decode("utf-8", "replace")
    if as_json:
        problem = valid_json_lines(r.stdout)
        if problem:
            return "--json: " + problem
    if output:
        path = os.path.join(work, output)
        if status != 0 and os.path.exists(path):
            return f"status {status} and a file {output} left behind"
        if status == 0 and output.endswith(".svg"):
            try:
                ET.parse(path)
            except ET.ParseError as e:
                return f"the SVG does not parse as XML: {e}"
        for leftover in os.listdir(work):
            if ".zem-" in leftover and leftover.startswith(output):
                return f"a temporary file {leftover} left behind"
    return None


def one_seed(zem, skelvo, seed, keep):
    rng = random.Random(seed)
    work = tempfile.mkdtemp(prefix=f"zem_mutated_{seed}_")
    failures = []
    try:
        cls = rng.choice(CLASSES)
        write_hierarchy(seed, work, cls, rng.choice([1, 2, 3, 3]))
        other = "main.zem"
        if skelvo:
            # The flattening of the hierarchy before the mutation.
            p = subprocess.run([skelvo, "main", "-full", "-notrace", "-rename", "flat"], cwd=work,
                               capture_output=True, timeout=TIMEOUT)
            if p.returncode == 0 and os.path.exists(os.path.join(work, "flat.zem")):
                other = "flat.zem"
        mutations = Mutator(rng, work).mutate()
        with open(os.path.join(work, "instants.txt"), "w", encoding="utf-8",
                  errors="surrogateescape") as f:
            f.write(instants(rng))
        for name, args, as_json, output in commands(zem, other, zem_commands.known):
            if output and os.path.exists(os.path.join(work, output)):
                os.remove(os.path.join(work, output))
            start = time.monotonic()
            try:
                r = subprocess.run([zem] + args, cwd=work, capture_output=True, timeout=TIMEOUT,
                                   stdin=subprocess.DEVNULL)
            except subprocess.TimeoutExpired:
                failures.append(f"seed {seed} ({cls}; {'; '.join(mutations)}): zem {' '.join(args)}: "
                                f"no end after {TIMEOUT} s")
                continue
            problem = check_run(work, name, args, as_json, output, r, time.monotonic() - start)
            if problem:
                failures.append(f"seed {seed} ({cls}; {'; '.join(mutations)}): "
                                f"zem {' '.join(args)}: {problem}")
    finally:
        if failures and keep:
            dest = os.path.join(keep, f"seed_{seed}")
            shutil.rmtree(dest, ignore_errors=True)
            shutil.copytree(work, dest, symlinks=True, ignore_dangling_symlinks=True,
                            copy_function=lambda s, d: shutil.copy2(s, d)
                            if os.path.isfile(s) else None)
        shutil.rmtree(work, ignore_errors=True)
    return failures


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("zem")
    p.add_argument("count", type=int)
    p.add_argument("--first-seed", type=int, default=1)
    p.add_argument("--skelvo")
    p.add_argument("--keep")
    p.add_argument("--jobs", type=int, default=1)
    a = p.parse_args()
    a.zem = os.path.abspath(a.zem)
    a.skelvo = a.skelvo and os.path.abspath(a.skelvo)
    zem_commands.known = zem_commands(a.zem)
    if not {"draw", "sim", "equiv", "check"} <= set(zem_commands.known):
        print(f"zem -h lists {zem_commands.known}", file=sys.stderr)
        return 1
    seeds = range(a.first_seed, a.first_seed + a.count)
    failures = []
    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
        for f in pool.map(lambda s: one_seed(a.zem, a.skelvo, s, a.keep), seeds):
            failures.extend(f)
    for f in failures:
        print(f)
    print(f"{a.count} mutated hierarchies, {len(commands(a.zem, '', zem_commands.known))} runs "
          f"each, {len(failures)} failures, {time.monotonic() - start:.0f} s")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
