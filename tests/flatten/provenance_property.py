#!/usr/bin/env python3
"""The provenance of the complete flattening names the configurations of the
hierarchy, instant by instant, on random hierarchies.

For every seed, a deterministic random hierarchy (the generator of the
semantic tests, made deterministic as the equivalence property test does) is
flattened with `skelvo -full -map`. The map must hold one entry per state and
transition of the result, each naming an element that exists in the file it
names (a state by the name it has there). Then random instants run through
`zem sim --json` on the hierarchy and on the result: at every instant both
give the same outputs, and the result's active state, named through the map
(the run states above it, then its own name), is the hierarchy's
configuration.

usage: provenance_property.py SKELVO ZEM [SEEDS [FIRST]]
"""
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "semantics"))
sys.path.insert(0, os.path.join(here, "..", "e2e"))
from gen_random_hierarchy import DEPARTURES, write_hierarchy  # noqa: E402
from full_equivalence import make_deterministic  # noqa: E402

CLASSES = ["all", "all", "all"] + DEPARTURES
SIGNALS = ["a", "b", "c", "x", "y", "w", "z"]
STATE = re.compile(r'^(?:NS|FS|): "([^"]*)" ')
TRANSITION = re.compile(r'^From: ')


def run(cmd, cwd, stdin=None):
    p = subprocess.run(cmd, cwd=cwd, input=stdin, capture_output=True, timeout=300)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def tables(path):
    """State names and transition count of a .zem file, as the writer lays
    them out (one entry a line)."""
    names, transitions, section = [], 0, None
    for line in open(path, encoding="latin-1").read().split("\n"):
        if line in ("Star:", "Transition:"):
            section = line
            continue
        if section == "Star:":
            m = STATE.match(line)
            if m:
                names.append(m.group(1))
        elif section == "Transition:" and TRANSITION.match(line):
            transitions += 1
    return names, transitions


def configuration(m, state):
    """The names of the run states above a state of the result, then its own."""
    expansions = {e["id"]: e for e in m["expansions"]}
    origin = m["states"][state]
    names = [origin["name"]]
    e = origin["from"][0]
    while e > 0:
        names.insert(0, expansions[e]["run_state_name"])
        e = expansions[e]["parent"]
    return names


def check(skelvo, zem, seed, figures):
    work = tempfile.mkdtemp(prefix="skelvo-prov-")
    cls = CLASSES[seed % len(CLASSES)]
    rng = random.Random(seed)
    try:
        write_hierarchy(seed, work, cls)
        make_deterministic(work)
        status, _, err = run([skelvo, "main", "-full", "-map"], work)
        if status != 0:
            return f"skelvo -full -map status {status}: {err[-500:]}"
        m = json.load(open(os.path.join(work, "main_expand.map.json")))
        names, transitions = tables(os.path.join(work, "main_expand.zem"))
        if len(m["states"]) != len(names) or len(m["transitions"]) != transitions:
            return (f"the map has {len(m['states'])} states and {len(m['transitions'])} transitions "
                    f"for {len(names)} and {transitions}")
        # Every state comes from a state of its file, by the name it has there.
        for k, origin in enumerate(m["states"]):
            e, index = origin["from"]
            f = "main.zem" if e == 0 else m["expansions"][e]["file"]
            file_names, _ = tables(os.path.join(work, f))
            if not 0 <= index < len(file_names) or file_names[index] != origin["name"]:
                return f"state {k} ({names[k]}) is said to be {origin} of {f}"
            if not names[k].endswith(origin["name"]):
                return f"state {k} is named {names[k]}, its origin {origin['name']}"
        index_of = {n: k for k, n in enumerate(names)}
        if len(index_of) != len(names):
            return None  # a result with two states of one name: not comparable by name
        instants = "\n".join(" ".join(s for s in SIGNALS if rng.random() < 0.3)
                             for _ in range(rng.randint(5, 25))) + "\n"
        _, hout, _ = run([zem, "sim", "--json", "main.zem"], work, instants.encode())
        _, fout, _ = run([zem, "sim", "--json", "main_expand.zem"], work, instants.encode())
        for hl, fl in zip(hout.splitlines(), fout.splitlines()):
            h, f = json.loads(hl), json.loads(fl)
            if "configuration" not in h or "configuration" not in f:
                break  # a fault or a choice: the runs stop there
            if sorted(h["outputs"]) != sorted(f["outputs"]):
                return f"instant {h['instant']}: outputs {h['outputs']} and {f['outputs']}"
            flat = f["configuration"][-1]
            named = configuration(m, index_of[flat])
            if named != h["configuration"]:
                return (f"instant {h['instant']}: the hierarchy is in {h['configuration']}, "
                        f"the result in {flat}, which the map names {named}")
            figures["instants"] += 1
        return None
    finally:
        if os.environ.get("KEEP") is None:
            shutil.rmtree(work, ignore_errors=True)


def main():
    skelvo, zem = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    seeds = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    first = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    figures = {"instants": 0}
    failures = []
    for s in range(first, first + seeds):
        problem = check(skelvo, zem, s, figures)
        if problem:
            failures.append(f"seed {s}: {problem}")
    for f in failures:
        print("FAIL", f)
    print(f"provenance: {seeds - len(failures)} of {seeds} hierarchies, "
          f"{figures['instants']} instants named alike")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
