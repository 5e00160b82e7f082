#!/usr/bin/env python3
"""Flattens randomly generated hierarchies and checks what must always hold.

For every seed: a main automaton and a few sub-automata, each of which may run
the later ones (and, now and then, an earlier one, which is a cycle), with
transitions of every kind, final states, actions shared between files, and now
and then identifiers outside their tables. The tool must end with status 0 or
1 and print nothing from a sanitizer; on status 0 the result must load and
flatten again into the same counts (it holds no run states any more). The
same run with -notrace, on a copy of the same files, must print the same
bytes, end with the same status and write the same output, and leave no trace
file.

usage: random_hierarchies.py SKELVO [SEEDS]
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

ACTIONS = ["emit a", "emit b", "x := x + 1", "emit c", "stop"]


def automaton(rng, name, runs, nb_states):
    """The text of one automaton file that may run the files in `runs`."""
    lines = [f"Name: {name} : {rng.choice(['synccharts_model:', 'marvo_model:', '2'])};", ""]
    lines += ["Type:", ";", "", "Input:", "a: bool,", "b: bool", ";", "", "Sensor:", ";", ""]
    outs = rng.sample(["o", "p", "q"], rng.randint(0, 3))
    lines += ["Output:"] + [f"{o}: bool" + ("," if k < len(outs) - 1 else "") for k, o in enumerate(outs)]
    lines += [";", "", "Local:", ";", "", "Variable:", ";", "", "Run:"]
    for k, r in enumerate(runs):
        lines += [f'"lib": {r}: {r}: ', "Input:", ";", "Sensor:", ";", "Output:", ";"]
        if k < len(runs) - 1:
            lines.append(",")
    lines += [";", "", "Function:", ";", "", "Constant:", ";", "", "Action:"]
    acts = rng.sample(ACTIONS, rng.randint(0, len(ACTIONS)))
    lines += [f'"{a}"' + ("," if k < len(acts) - 1 else "") for k, a in enumerate(acts)]
    lines += [";", "", "Star:"]

    def ident(limit):
        # Mostly valid, sometimes -1 or far outside the table.
        roll = rng.random()
        if roll < 0.03:
            return rng.choice([-1, limit, limit + 5, 99999])
        return rng.randrange(limit) if limit > 0 else -1

    states = []
    for k in range(nb_states):
        kind = "FS" if rng.random() < 0.25 else "NS"
        run = ident(len(runs)) if runs and rng.random() < 0.35 else -1
        name_text = "" if rng.random() < 0.1 else f"S{k}"
        state_actions = " ".join(str(ident(len(acts) + 1)) for _ in range(rng.randint(0, 2)))
        x, y = rng.choice([10 * k, 10 * k + 0.5]), rng.randint(-50, 50)
        states.append(f'{kind}: "{name_text}" {x} {y} : {run} : {state_actions}')
    lines += [s + ("," if k < len(states) - 1 else "") for k, s in enumerate(states)]
    lines += [";", "", "Transition:"]
    transitions = []
    nb_initial = 1 if rng.random() < 0.9 else rng.choice([0, 2])
    for _ in range(nb_initial):
        transitions.append((-1, ident(nb_states)))
    for _ in range(rng.randint(0, 2 * nb_states)):
        transitions.append((ident(nb_states), ident(nb_states)))
    out = []
    for src, dst in transitions:
        kind = rng.choice([0, 1, 1, 1, 2, 3, 3, 3]) if rng.random() > 0.02 else 7
        cond = rng.choice(["", "a", "b", "a and not b"])
        pts = " ".join(f"{rng.randint(0, 99)},{rng.randint(0, 99)}" for _ in range(rng.randint(0, 2)))
        tr_actions = " ".join(str(ident(len(acts) + 1)) for _ in range(rng.randint(0, 2)))
        out.append(f'From: {src} To: {dst} Type: {kind} By: {pts} : 1 2 {rng.randint(-1, 3)} "{cond}" / {tr_actions}')
    lines += [t + ("," if k < len(out) - 1 else "") for k, t in enumerate(out)]
    lines += [";", ""]
    return "\n".join(lines)


def run(tool, cwd, *args):
    p = subprocess.run([tool, *args], cwd=cwd, capture_output=True, timeout=120)
    return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")


def notrace_differences(tool, quiet, traced, traced_output):
    """What a run with -notrace in `quiet` does otherwise than the traced run."""
    problems = []
    got = run(tool, quiet, "top", "-notrace")
    for what, a, b in zip(("exit status", "standard output", "standard error"), traced, got):
        if a != b:
            problems.append(f"-notrace changes the {what}")
    output = os.path.join(quiet, "top_expand.zem")
    if os.path.exists(traced_output) != os.path.exists(output):
        problems.append("-notrace changes whether the output is written")
    elif os.path.exists(output):
        with open(traced_output, "rb") as a, open(output, "rb") as b:
            if a.read() != b.read():
                problems.append("-notrace changes the output")
    for folder, _, files in os.walk(quiet):
        problems += [f"-notrace wrote {os.path.join(folder, f)}" for f in files if f.endswith(".log")]
    return problems


def check(tool, seed):
    rng = random.Random(seed)
    work = tempfile.mkdtemp(prefix="skelvo-random-")
    try:
        os.makedirs(os.path.join(work, "lib"))
        nb_subs = rng.randint(1, 4)
        subs = [f"s{k}" for k in range(nb_subs)]
        with open(os.path.join(work, "top.zem"), "w") as f:
            f.write(automaton(rng, "top", subs, rng.randint(1, 6)))
        for k, sub in enumerate(subs):
            later = subs[k + 1:]
            if rng.random() < 0.05:
                later = later + [subs[rng.randrange(k + 1)]]  # a cycle
            with open(os.path.join(work, "lib", sub + ".zem"), "w") as f:
                f.write(automaton(rng, sub, later, rng.randint(1, 5)))

        quiet = os.path.join(work, "notrace")
        shutil.copytree(work, quiet)
        status, out, err = run(tool, work, "top")
        problems = notrace_differences(tool, quiet, (status, out, err),
                                       os.path.join(work, "top_expand.zem"))
        if status not in (0, 1):
            problems.append(f"exit status {status}")
        if re.search(r"Sanitizer|runtime error|Segmentation", err):
            problems.append("sanitizer report:\n" + err[-3000:])
        if status == 0:
            found = re.findall(r"^finding (\d+) states and (\d+) transitions$", out, re.M)
            if not found:
                problems.append("no 'finding' line on a successful run")
            shutil.copy(os.path.join(work, "top_expand.zem"), os.path.join(work, "flat.zem"))
            status2, out2, err2 = run(tool, work, "flat")
            if status2 != 0:
                problems.append(f"the result does not flatten again (status {status2}):\n{err2[-2000:]}")
            elif found and re.findall(r"^finding (\d+) states and (\d+) transitions$", out2, re.M) != found:
                problems.append("flattening the result again changed its counts")
        if problems:
            keep = tempfile.mkdtemp(prefix=f"skelvo-random-fail-{seed}-")
            shutil.copytree(work, keep, dirs_exist_ok=True)
            return f"seed {seed} (files kept in {keep}): " + "; ".join(problems)
        return None
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    tool = os.path.abspath(sys.argv[1])
    seeds = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    failures = [msg for msg in (check(tool, seed) for seed in range(1, seeds + 1)) if msg]
    for msg in failures:
        print("FAIL", msg)
    print(f"random hierarchies: {seeds - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
