#!/usr/bin/env python3
"""Writes the seeds of the companion tool's fuzz targets from the fixtures.

    make_seeds.py OUT

OUT/condition, OUT/instants, OUT/sim, OUT/check, OUT/equiv and OUT/args receive one file
each per seed: the conditions of every fixture (alone, and two by two
separated by a NUL byte), instant lines, the hierarchies of the examples, of
the end-to-end cases and of the random generator (with instants for sim), in
the several-files form the targets read ("%%% NAME" lines), and command lines
of every subcommand. scripts/fuzz.sh
merges what the fuzzer adds into the committed corpus; this script is run by
hand when the fixtures change.
"""
import hashlib
import os
import random
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "semantics"))
import gen_random_hierarchy  # noqa: E402

MAX_SEED = 16384
WORD = re.compile(rb"[A-Za-z0-9_]+")
KEYWORDS = {b"and", b"or", b"not", b"true", b"false"}


def save(out, target, data):
    d = os.path.join(out, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, hashlib.sha1(data).hexdigest()), "wb") as f:
        f.write(data)


def joined(files):
    """The several-files form: the first file, then "%%% NAME" and the bytes."""
    r = b""
    for i, (name, data) in enumerate(files):
        if i:
            if r and not r.endswith(b"\n"):
                r += b"\n"
            r += b"%%% " + name.encode() + b"\n"
        r += data
    return r


def conditions(data):
    """The condition texts of a file's transitions."""
    part = data[data.find(b"Transition:"):]
    return re.findall(rb'"([^"]*)"\s*/', part)


def signals(conds):
    names = []
    for c in conds:
        for w in WORD.findall(c):
            if w not in KEYWORDS and w not in names:
                names.append(w)
    return names


def instants(names, rng, count=6):
    lines = []
    for _ in range(count):
        present = [n for n in names if rng.random() < 0.4]
        lines.append(b" ".join(present))
    if names and rng.random() < 0.5:
        lines.insert(rng.randrange(len(lines) + 1), names[0][:-1] + b"x")  # a typing error
    return b"\n".join(lines) + b"\n"


def hierarchies():
    """(name, [(path, bytes)...]) of every hierarchy of the fixtures, top first."""
    found = []
    ex = os.path.join(ROOT, "examples")
    lib = [("lib/" + f, open(os.path.join(ex, "lib", f), "rb").read())
           for f in sorted(os.listdir(os.path.join(ex, "lib"))) if f.endswith(".zem")]
    for top in ("line.zem", "press.zem"):
        found.append((top, [("top.zem", open(os.path.join(ex, top), "rb").read())] + lib))
    cases = os.path.join(ROOT, "tests", "e2e", "cases")
    for case in sorted(os.listdir(cases)):
        d = os.path.join(cases, case, "in")
        if not os.path.isdir(d):
            continue
        top = open(os.path.join(cases, case, "args")).read().split()[0]
        top = top if top.endswith(".zem") else top + ".zem"
        files = []
        for base, _, names in os.walk(d):
            for n in sorted(names):
                if n.endswith(".zem"):
                    p = os.path.join(base, n)
                    rel = os.path.relpath(p, d)
                    files.append(("top.zem" if rel == top else rel, open(p, "rb").read()))
        files.sort(key=lambda f: f[0] != "top.zem")
        if files and files[0][0] == "top.zem":
            found.append((case, files))
    fixtures = os.path.join(ROOT, "tests", "reader", "fixtures")
    for n in sorted(os.listdir(fixtures)):
        if n.endswith(".zem"):
            found.append((n, [("top.zem", open(os.path.join(fixtures, n), "rb").read())]))
    import tempfile
    for seed, cls in [(1, "all"), (2, "all"), (3, "kept"), (4, "weak"), (5, "suspend"),
                      (6, "handdown-actions"), (7, "nested-unloaded"), (8, "all")]:
        with tempfile.TemporaryDirectory() as t:
            gen_random_hierarchy.write_hierarchy(seed, t, cls, 3 if seed % 2 else 2)
            files = [("top.zem", open(os.path.join(t, "main.zem"), "rb").read())]
            for n in sorted(os.listdir(os.path.join(t, "lib"))):
                files.append(("lib/" + n, open(os.path.join(t, "lib", n), "rb").read()))
            found.append((f"random_{cls}_{seed}", files))
    return found


HOSTILE_TEXTS = [b"\xff\xfe", b"emit \"x\\", b"tab\there", b"\x01\x1b[31mred", b"\xc3\x28",
                 b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xe2\x82", b"x" * 300]


def hostile(files):
    """The example with names and texts made of hostile bytes."""
    top = files[0][1]
    out = []
    for i, t in enumerate(HOSTILE_TEXTS):
        t = t.replace(b'"', b"'")
        data = top.replace(b'"emit motor"', b'"' + t + b'"', 1)
        data = data.replace(b'"Idle"', b'"Idle' + t + b'"', 1)
        out.append([("top.zem", data)] + files[1:])
    return out


def main():
    out = sys.argv[1]
    rng = random.Random(1)
    all_conditions = set()
    for name, files in hierarchies():
        conds = [c for _, data in files for c in conditions(data)]
        all_conditions.update(conds)
        data = joined(files)
        if len(data) > MAX_SEED:
            continue
        save(out, "check", data)
        save(out, "equiv", data)
        names = signals(conds)
        save(out, "sim", joined(files + [("instants", instants(names, rng))]))
    ex = hierarchies()[0][1]
    for files in hostile(ex):
        save(out, "check", joined(files))
        save(out, "sim", joined(files + [("instants", b"start\nfull\nhot\n")]))
    save(out, "sim", joined(ex + [("instants", b"start\nfull\nhot\n"), ("options", b"--first --strict")]))
    save(out, "sim", joined(ex + [("instants", b"tikc\nstart, full\n# comment\n\nhot\n")]))

    extra = [b"", b"()", b"(a) and not ()", b"not not not a", b"a or b and not c",
             b"((((((((a))))))))", b"a and", b"a + b", b"above(level, limit)", b"true or false",
             b" and ".join([b"a"] * 200), b"(" * 40 + b"x" + b")" * 40, b"not " * 100 + b"a",
             b"a1 and b1 or a2 and b2 or a3 and b3 or a4 and b4", b"x\t\r\nand\ny", b"\xff\xfe"]
    conds = sorted(all_conditions) + extra
    for c in conds:
        save(out, "condition", c)
    for _ in range(60):
        save(out, "condition", rng.choice(conds) + b"\0" + rng.choice(conds))

    lines = [b"start\nfull\nhot\n", b"a, b\tc\r\n\n# comment\n  # another\nx y # trailing\n",
             b"foo-bar\n", b"and\n", b"a" * 100 + b"\nb\n", b"a,,b,, ,c\n", b"\xff\xfe\n",
             b"a\vb\fc\n", b"no newline at the end", b"#\n#x\n\n\n", b"tick tikc tick\n"]
    for l in lines:
        save(out, "instants", l)

    commands = [
        "draw line.zem", "draw line.zem -o out.svg", "draw --layout auto flat.zem -o out.svg",
        "draw --layout spread line.zem", "draw --html line.zem flat.zem -o out.html",
        "draw --html --layout=positions line.zem", "draw -h", "draw", "draw --layout frob line.zem",
        "sim --inputs in.txt line.zem", "sim --json --first --strict --inputs in.txt line.zem",
        "sim line.zem", "sim --inputs=in.txt -- line.zem", "sim --inputs - line.zem",
        "sim --inputs", "sim --frob line.zem", "sim a.zem b.zem",
        "equiv line.zem flat.zem", "equiv --json --max-pairs 10 line.zem line.zem",
        "equiv --max-seconds 0.001 line.zem flat.zem", "equiv --max-pairs=1e300 line.zem flat.zem",
        "equiv --max-seconds nan line.zem line.zem", "equiv line.zem",
        "check line.zem", "check --json flat.zem", "check --json=x line.zem", "check -h",
    ]
    for c in commands:
        save(out, "args", "\n".join(c.split()).encode() + b"\n")


if __name__ == "__main__":
    main()
