#!/usr/bin/env python3
"""Complete flattening against its hierarchy, on random hierarchies.

For every seed: a top automaton and files nested up to three levels below it,
whose run states have several transitions of every kind (strong and weak
aborts, suspensions, normal terminations), with entry actions on states,
actions on initial transitions and on every transition, final states, loops,
files run by several states and now and then a run of a file that is
missing. `skelvo -full` flattens it, and `zem equiv` must find the result
equivalent to the hierarchy.

usage: full_equivalence.py SKELVO ZEM [SEEDS [FIRST]]
Exit status 0 when every seed passes; the failing cases are kept and named.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

SIGNALS = ["a", "b", "c"]
CONDITIONS = ["a", "b", "c", "a and b", "not a", "a or c", "b and not c", ""]


def zem_file(name, runs, actions, states, transitions):
    lines = [f"Name: {name} : synccharts_model:;", "", "Type:", ";", "", "Input:"]
    lines += [f"{s}: bool" + ("," if k < len(SIGNALS) - 1 else "") for k, s in enumerate(SIGNALS)]
    lines += [";", "", "Sensor:", ";", "", "Output:", ";", "", "Local:", ";", "", "Variable:", ";", "",
              "Run:"]
    for k, run in enumerate(runs):
        lines += [f'"lib": {run}: {run}: ', "Input:", ";", "Sensor:", ";", "Output:", ";"]
        if k < len(runs) - 1:
            lines.append(",")
    lines += [";", "", "Function:", ";", "", "Constant:", ";", "", "Action:"]
    lines += [f'"{a}"' + ("," if k < len(actions) - 1 else "") for k, a in enumerate(actions)]
    lines += [";", "", "Star:"]
    lines += [s + ("," if k < len(states) - 1 else "") for k, s in enumerate(states)]
    lines += [";", "", "Transition:"]
    lines += [t + ("," if k < len(transitions) - 1 else "") for k, t in enumerate(transitions)]
    lines += [";", ""]
    return "\n".join(lines)


def generate(rng, work):
    """Writes top.zem and lib/*.zem into `work`."""
    os.makedirs(os.path.join(work, "lib"), exist_ok=True)
    depth = rng.randint(1, 3)
    levels = [["top"]] + [[f"f{k}_{j}" for j in range(rng.randint(1, 2))] for k in range(1, depth + 1)]
    serial = [0]

    for k, names in enumerate(levels):
        for name in names:
            runs = list(levels[k + 1]) if k + 1 < len(levels) else []
            if runs and rng.random() < 0.1:
                runs.append("missing")  # a run file that does not load
            actions = []

            def action(tag, p):
                if rng.random() >= p:
                    return ""
                serial[0] += 1
                actions.append(f"{tag}{serial[0]}")
                return str(len(actions) - 1)

            n = rng.randint(2, 3) if k == 0 else rng.randint(2, 4)
            states, is_run = [], []
            for s in range(n):
                final = k > 0 and rng.random() < 0.3
                run = rng.randrange(len(runs)) if runs and (rng.random() < 0.5 or (k == 0 and s == 0)) else -1
                is_run.append(run != -1)
                states.append(f'{"FS" if final else "NS"}: "S{s}" {10 * s} 0 : {run} : {action("e", 0.4)} ')
            initial = rng.randrange(n) if rng.random() < 0.3 else 0
            transitions = [f'From: -1 To: {initial} Type: 1 By: : 0 0 0 "" / {action("i", 0.4)}']
            for s in range(n):
                if is_run[s]:
                    for kind in (1, 2, 0, 3):
                        for _ in range(rng.choice([0, 0, 1, 1, 2])):
                            condition = rng.choice(CONDITIONS[:-1] if kind != 3 else CONDITIONS)
                            transitions.append(f'From: {s} To: {rng.randrange(n)} Type: {kind} By: : 1 2 0 '
                                               f'"{condition}" / {action("t", 0.5)}')
                else:
                    for _ in range(rng.randint(0, 2)):
                        transitions.append(f'From: {s} To: {rng.randrange(n)} Type: {rng.choice([0, 1, 2, 3])} '
                                           f'By: : 1 2 0 "{rng.choice(CONDITIONS)}" / {action("t", 0.5)}')
            path = os.path.join(work, "top.zem" if k == 0 else os.path.join("lib", name + ".zem"))
            with open(path, "w") as f:
                f.write(zem_file(name, runs, actions, states, transitions))


def run(cmd, cwd):
    p = subprocess.run(cmd, cwd=cwd, capture_output=True, timeout=300)
    return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")


def check(skelvo, zem, seed):
    work = tempfile.mkdtemp(prefix="skelvo-full-")
    try:
        generate(random.Random(seed), work)
        status, _, err = run([skelvo, "top", "-full"], work)
        if status != 0:
            problem = f"skelvo -full exit status {status}: {err[-1000:]}"
        else:
            status, out, err = run([zem, "equiv", "top.zem", "top_expand.zem"], work)
            problem = None if status == 0 else f"zem equiv status {status}:\n{out[-3000:]}{err[-1000:]}"
        if problem is None:
            return None
        keep = tempfile.mkdtemp(prefix=f"skelvo-full-fail-{seed}-")
        shutil.copytree(work, keep, dirs_exist_ok=True)
        return f"seed {seed} (files kept in {keep}): {problem}"
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    skelvo, zem = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    seeds = int(sys.argv[3]) if len(sys.argv) > 3 else 100
    first = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    failures = [m for m in (check(skelvo, zem, s) for s in range(first, first + seeds)) if m]
    for m in failures:
        print("FAIL", m)
    print(f"complete flattening: {seeds - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
