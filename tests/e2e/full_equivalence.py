#!/usr/bin/env python3
"""Complete flattening against its hierarchy, on random hierarchies.

For every seed, a hierarchy from the random generator of the semantic tests:
up to three levels, run states left by several transitions of every kind
(strong and weak aborts, suspensions, normal terminations), entry actions on
states, actions on initial transitions and on every transition, final
initial states, terminations back to their own run state, nested run states
whose file does not load. The classes are taken in turn: "all" (anything)
and each of the hierarchies that show a departure of the plain flattening.
Every other hierarchy is first made deterministic (competing transitions get
exclusive conditions). `skelvo -full` flattens it, and then:
  - `zem equiv` must find the result equivalent to the hierarchy;
  - when `zem check` finds no non-deterministic state in the hierarchy, it
    must find none in the result.

With --parallel, every hierarchy is of class "all" with parallel automata
(2 or 3 levels): files of 2 or 3 regions at any level, the top one
included, with every kind of transition around the run states that run
them; the same two checks apply.

With --locals (implies --parallel), the hierarchies declare and use local
signals too. A coherent one must be flattened and checked as above; for one
with a causality error, `skelvo -full` must refuse it (status 1, no result
written) naming a configuration and an instant, and `zem check` must report
a causality error in that same configuration; `zem check` must report none
where `skelvo -full` flattens.

usage: full_equivalence.py SKELVO ZEM [SEEDS [FIRST]] [--parallel] [--locals]
Exit status 0 when every seed passes; failing cases are kept and named.
"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "semantics"))
from gen_random_hierarchy import DEPARTURES, write_hierarchy  # noqa: E402

CLASSES = ["all", "all", "all", "all"] + DEPARTURES


TRANSITION = re.compile(r'^(From: (-?\d+) To: -?\d+ Type: (-?\d+) By: [^"]*)"([^"]*)"(.*)$')
STATE = re.compile(r'^(?:NS|FS): "[^"]*" \S+ \S+ : (-?\d+) :')


def make_deterministic(work):
    """Rewrites every file of the hierarchy so that no two transitions that
    compete can be enabled together: each one gets "and not" the conditions
    of those before it (among the transitions of a plain state, the strong
    aborts of a run state, its weak aborts)."""
    for path in glob.glob(os.path.join(work, "**", "*.zem"), recursive=True):
        lines = open(path).read().split("\n")
        runs = set()
        k = 0
        for line in lines:
            m = STATE.match(line)
            if m:
                if m.group(1) != "-1":
                    runs.add(k)
                k += 1
        before = {}
        for i, line in enumerate(lines):
            m = TRANSITION.match(line)
            if not m or m.group(2) == "-1":
                continue
            src, kind = int(m.group(2)), int(m.group(3))
            group = (src, kind if src in runs else None)
            if src in runs and kind not in (0, 1):
                continue
            cond = m.group(4)
            for c in before.setdefault(group, []):
                cond = f"({cond}) and not ({c})"
            before[group].append(m.group(4))
            lines[i] = f'{m.group(1)}"{cond}"{m.group(5)}'
        with open(path, "w") as f:
            f.write("\n".join(lines))


def run(cmd, cwd):
    p = subprocess.run(cmd, cwd=cwd, capture_output=True, timeout=600)
    return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")


def non_deterministic(zem, cwd, file):
    """The non-deterministic states `zem check` finds, or None when it fails."""
    _, out, _ = run([zem, "check", "--json", file], cwd)
    try:
        findings = json.loads(out)["findings"]
    except (ValueError, KeyError):
        return None
    return [f for f in findings if f.get("kind") == "non-deterministic"]


REFUSAL = re.compile(r"^ERROR: causality error in (.*) at instant \{[^}]*\}: ", re.M)
FINDING = re.compile(r"^causality error in (.*?): (no reaction|the reaction is not determined)")


def causality_configurations(zem, cwd, file):
    """The configurations in which `zem check` finds a causality error, or
    None when it fails."""
    _, out, _ = run([zem, "check", "--json", file], cwd)
    try:
        findings = json.loads(out)["findings"]
    except (ValueError, KeyError):
        return None
    found = set()
    for f in findings:
        if f.get("kind") == "causality error":
            m = FINDING.match(f.get("message", ""))
            found.add(m.group(1) if m else f.get("message", ""))
    return found


def check_locals(skelvo, zem, work, top, figures):
    """The complete flattening of a hierarchy with local signals: refused
    exactly where zem check finds a causality error, in a configuration it
    names; None when it agrees."""
    base = top[:-len(".zem")]
    status, _, err = run([skelvo, base, "-full"], work)
    errors = causality_configurations(zem, work, top)
    if errors is None:
        return "zem check gave no findings list"
    written = os.path.exists(os.path.join(work, base + "_expand.zem"))
    if status == 0:
        if errors:
            return "skelvo -full flattened a hierarchy zem check finds causality errors in: " + \
                   ", ".join(sorted(errors))
        status, out, err = run([zem, "equiv", top, base + "_expand.zem"], work)
        if status != 0:
            return f"zem equiv status {status}:\n{out[-3000:]}{err[-1000:]}"
        figures["equivalent"] += 1
        return None
    m = REFUSAL.search(err)
    if status != 1 or not m:
        return f"skelvo -full exit status {status}: {err[-1000:]}"
    if written:
        return "skelvo -full refused the hierarchy and wrote a result all the same"
    if m.group(1) not in errors:
        return f"skelvo -full refused in {m.group(1)}, zem check finds causality errors in: " + \
               (", ".join(sorted(errors)) or "none")
    figures["refused"] += 1
    return None


def check_flattening(skelvo, zem, work, top, figures):
    """The complete flattening of a hierarchy without local signals: done,
    equivalent, deterministic where the hierarchy is; None when it agrees."""
    base = top[:-len(".zem")]
    status, _, err = run([skelvo, base, "-full"], work)
    if status != 0:
        return f"skelvo -full exit status {status}: {err[-1000:]}"
    status, out, err = run([zem, "equiv", top, base + "_expand.zem"], work)
    if status != 0:
        return f"zem equiv status {status}:\n{out[-3000:]}{err[-1000:]}"
    figures["equivalent"] += 1
    h = non_deterministic(zem, work, top)
    f = non_deterministic(zem, work, base + "_expand.zem")
    if h is None or f is None:
        return "zem check gave no findings list"
    if not h:
        figures["deterministic"] += 1
        if f:
            return "the hierarchy is deterministic, the result is not:\n" + \
                   "\n".join(x.get("message", "") for x in f[:5])
    return None


def check(skelvo, zem, seed, figures, parallel=False, local_signals=False):
    work = tempfile.mkdtemp(prefix="skelvo-full-")
    cls = "all" if parallel else CLASSES[seed % len(CLASSES)]
    try:
        if parallel:
            top = write_hierarchy(seed, work, cls, levels=2 + seed % 2, parallel=True,
                                  local_signals=local_signals)
            figures["parallel"] += any(
                "par_automata_model:" in open(p).read()
                for p in glob.glob(os.path.join(work, "**", "*.zem"), recursive=True))
        else:
            top = write_hierarchy(seed, work, cls)
        if seed % 2 == 0:
            make_deterministic(work)
        if local_signals:
            problem = check_locals(skelvo, zem, work, top, figures)
        else:
            problem = check_flattening(skelvo, zem, work, top, figures)
        if problem is None:
            return None
        keep = tempfile.mkdtemp(prefix=f"skelvo-full-fail-{seed}-")
        shutil.copytree(work, keep, dirs_exist_ok=True)
        return f"seed {seed} ({cls}, files kept in {keep}): {problem}"
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    local_signals = "--locals" in sys.argv
    parallel = "--parallel" in sys.argv or local_signals
    argv = [a for a in sys.argv if a not in ("--parallel", "--locals")]
    skelvo, zem = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    seeds = int(argv[3]) if len(argv) > 3 else 100
    first = int(argv[4]) if len(argv) > 4 else 1
    figures = {"equivalent": 0, "deterministic": 0, "parallel": 0, "refused": 0}
    failures = [m for m in (check(skelvo, zem, s, figures, parallel, local_signals)
                            for s in range(first, first + seeds)) if m]
    for m in failures:
        print("FAIL", m)
    print(f"equivalent: {figures['equivalent']} of {seeds}; deterministic hierarchies, "
          f"deterministic results: {figures['deterministic']}")
    if local_signals:
        print(f"refused for a causality error that zem check finds too: {figures['refused']} "
              f"of {seeds}")
    elif parallel:
        print(f"hierarchies with a parallel file: {figures['parallel']} of {seeds}")
    print(f"complete flattening: {seeds - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
