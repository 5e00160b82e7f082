#!/usr/bin/env python3
"""Runs two builds of the tools on the same inputs and compares everything.

For a change that must not change a byte (a faster reader or writer, say):
OLD and NEW are build directories (or folders) holding `skelvo` and `zem`.
Each case is copied twice into fresh directories, one per build, and run
there; the exit status, standard output, standard error and every file the
run creates or changes must be the same byte for byte.

The cases: every end-to-end case of tests/e2e/cases (its arguments, and
again with -full and with -notrace), every automaton file kept under tests/
and examples/, generated hierarchies of tests/e2e/random_hierarchies.py,
malformed inputs made from all of these (cut short, bytes changed, inserted
or doubled, stray quotes, signs, zero bytes and carriage returns), files
larger than the reader's blocks with tokens across the block boundaries, and
`zem convert` and `zem check` of the malformed files (whose messages give the
line and column where reading stopped).

usage: difftest.py OLD NEW [--seeds N] [--mutations N] [--big]
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import random_hierarchies  # noqa: E402

BLOCK = 1 << 20  # the reader's block for a file
INSERTS = [b'"', b"-", b"\0", b"\r", b".", b":", b";", b",", b"\x80", b"\xff", b"9", b"-7.",
           b"Name:", b"NS:", b"From:", b" ", b"\n", b'"x', b"_", b"(", b"/"]


def snapshot(folder):
    files = {}
    for base, _, names in os.walk(folder):
        for n in names:
            p = os.path.join(base, n)
            if os.path.isfile(p) and not os.path.islink(p):
                with open(p, "rb") as f:
                    files[os.path.relpath(p, folder)] = f.read()
    return files


def run_in(tool, folder, args, timeout):
    before = snapshot(folder)
    try:
        p = subprocess.run([tool, *args], cwd=folder, capture_output=True, timeout=timeout,
                           stdin=subprocess.DEVNULL)
        status, out, err = p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        status, out, err = "timeout", b"", b""
    after = snapshot(folder)
    changed = {k: v for k, v in after.items() if before.get(k) != v}
    gone = sorted(set(before) - set(after))
    return status, out, err, changed, gone


def compare(name, files, tool_name, args, builds, timeout=120):
    """Runs both builds on `files` ({path: bytes}); a description of the first difference."""
    results = []
    work = tempfile.mkdtemp(prefix="difftest-")
    try:
        for k, build in enumerate(builds):
            folder = os.path.join(work, str(k))
            for path, data in files.items():
                full = os.path.join(folder, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "wb") as f:
                    f.write(data)
            os.makedirs(folder, exist_ok=True)
            results.append(run_in(os.path.join(build, tool_name), folder, args, timeout))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    old, new = results
    for what, a, b in zip(("status", "stdout", "stderr", "files written", "files removed"), old, new):
        if what == "files written":
            for path in sorted(set(a) | set(b)):
                if a.get(path) != b.get(path):
                    return f"{name}: {tool_name} {' '.join(args)}: {path} differs"
        elif a != b:
            shown = lambda v: v[-400:] if isinstance(v, bytes) else v  # noqa: E731
            return f"{name}: {tool_name} {' '.join(args)}: {what} differs: {shown(a)!r} / {shown(b)!r}"
    return None


def read_tree(folder):
    return {os.path.relpath(os.path.join(b, n), folder): open(os.path.join(b, n), "rb").read()
            for b, _, ns in os.walk(folder) for n in ns if os.path.isfile(os.path.join(b, n))}


def e2e_cases():
    cases_dir = os.path.join(HERE, "cases")
    for name in sorted(os.listdir(cases_dir)):
        case = os.path.join(cases_dir, name)
        if os.path.exists(os.path.join(case, "setup")) or not os.path.isdir(os.path.join(case, "in")):
            continue
        args = []
        if os.path.exists(os.path.join(case, "args")):
            args = open(os.path.join(case, "args")).read().splitlines()
        yield f"e2e/{name}", read_tree(os.path.join(case, "in")), args


def fixtures():
    """Every automaton file kept in the tree, with the folder it lies in."""
    for top in ("tests", "examples"):
        for base, dirs, names in os.walk(os.path.join(ROOT, top)):
            dirs[:] = [d for d in dirs if d not in ("cases", "corpus", "out")]
            for n in sorted(names):
                if n.endswith(".zem"):
                    files = {n: open(os.path.join(base, n), "rb").read()}
                    lib = os.path.join(base, "lib")
                    if os.path.isdir(lib):
                        files.update({os.path.join("lib", k): v for k, v in read_tree(lib).items()})
                    yield os.path.relpath(os.path.join(base, n), ROOT), files, [n[:-4]]


def hierarchy(seed):
    rng = random.Random(seed)
    subs = [f"s{k}" for k in range(rng.randint(1, 4))]
    files = {"top.zem": random_hierarchies.automaton(rng, "top", subs, rng.randint(1, 6)).encode()}
    for k, sub in enumerate(subs):
        later = subs[k + 1:]
        if rng.random() < 0.05:
            later = later + [subs[rng.randrange(k + 1)]]
        files[f"lib/{sub}.zem"] = random_hierarchies.automaton(rng, sub, later, rng.randint(1, 5)).encode()
    return files


def mutate(rng, data):
    choice = rng.randrange(6)
    at = rng.randrange(len(data) + 1) if data else 0
    if choice == 0:
        return data[:at]
    if choice == 1 and data:
        at = min(at, len(data) - 1)
        return data[:at] + bytes([rng.randrange(256)]) + data[at + 1:]
    if choice == 2:
        return data[:at] + rng.choice(INSERTS) + data[at:]
    if choice == 3 and data:
        return data[:at] + data[at + 1:]
    if choice == 4:
        end = min(len(data), at + rng.randint(1, 40))
        return data[:end] + data[at:end] + data[end:]
    return data[:at] + b'"' + data[at:] if rng.random() < 0.5 else data.replace(b'"', b"", 1)


def across_blocks(files, top):
    """The top file padded so that its first tokens lie across the block boundary."""
    data = files[top]
    for shift in range(-3, 3):
        for pad in (b" ", b"+"):
            padded = pad * (BLOCK + shift) + data
            yield {**files, top: padded}
    # A long quoted text, and a quote that is never closed, across it.
    yield {**files, top: data.replace(b'"', b'"' + b"q" * (BLOCK + 5), 1)}
    yield {**files, top: b" " * (BLOCK - 2) + b'"' + data}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--seeds", type=int, default=100)
    ap.add_argument("--mutations", type=int, default=5)
    ap.add_argument("--big", action="store_true", help="also files larger than a block")
    o = ap.parse_args()
    builds = [os.path.abspath(o.old), os.path.abspath(o.new)]
    rng = random.Random(31)
    failures, count = [], 0

    def check(name, files, tool, args):
        nonlocal count
        count += 1
        msg = compare(name, files, tool, args, builds)
        if msg:
            failures.append(msg)
            print("FAIL", msg, flush=True)

    sources = list(e2e_cases()) + list(fixtures())
    sources += [(f"random/{s}", hierarchy(s), ["top"]) for s in range(1, o.seeds + 1)]
    for name, files, args in sources:
        check(name, files, "skelvo", args)
        if args and not args[0].startswith("-"):
            top = args[0] if args[0].endswith(".zem") else args[0] + ".zem"
            for extra in (["-full"], ["-notrace"], ["-map"]):
                check(name, files, "skelvo", [args[0], *extra])
            if top in files:
                check(name, files, "zem", ["convert", top, "out.txt"])
                for k in range(o.mutations):
                    bad = {**files, top: mutate(rng, files[top])}
                    check(f"{name} mutated {k}", bad, "skelvo", args)
                    check(f"{name} mutated {k}", bad, "zem", ["convert", top, "out.txt"])
                    check(f"{name} mutated {k}", bad, "zem", ["check", top])
                if o.big and name.startswith("random/") and int(name.split("/")[1]) <= 3:
                    for k, big in enumerate(across_blocks(files, top)):
                        check(f"{name} across blocks {k}", big, "skelvo", args)
                        check(f"{name} across blocks {k}", big, "zem", ["convert", top, "out.txt"])
    print(f"difftest: {count - len(failures)} same, {len(failures)} different")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
