#!/usr/bin/env python3
"""Writes a ring of regions that pass a token through local signals in one
instant, for the local-signal benchmark (bench/run_ring.sh).

    gen_ring.py N DIR

DIR receives main.zem, whose state `body` runs lib/ring.zem, a parallel
automaton of N regions that declares the local signals L0 .. L(N-1). Region
0 waits for the input `go` and emits L0; region i waits for L(i-1) and emits
L(i); the last one emits the output `done` too. All of it happens in the
instant of `go`: every region is then done, and so is the ring, whose normal
termination leads `main` to `idle`; `reset` (a strong abort) starts it over.
Without deciding each local as soon as the regions that can emit it have
moved, the product would try 2^N combinations of moves in the first state.
"""
import os
import sys


def zem(name, model, runs, actions, states, transitions, inputs=(), local=()):
    lines = [f"Name: {name} : {model};", "Type:", ";", "Input:",
             ",\n".join(f"{i}: bool" for i in inputs), ";", "Sensor:", ";", "Output:", ";",
             "Local:", ",\n".join(f"{n}: bool" for n in local), ";", "Variable:", ";", "Run:",
             ",\n".join(f'"lib": {r}: {r}' for r in runs), ";", "Function:", ";",
             "Constant:", ";", "Action:", ",\n".join(f'"{a}"' for a in actions), ";",
             "Star:", ",\n".join(states), ";", "Transition:", ",\n".join(transitions), ";"]
    return "\n".join(line for line in lines if line != "") + "\n"


def st(name, final=False, run=-1):
    return f'{"FS" if final else "NS"}: "{name}" 0 0 : {run} : '


def tr(src, dst, kind, cond, actions=()):
    ids = " ".join(str(a) for a in actions)
    return f'From: {src} To: {dst} Type: {kind} By: : 0 0 0 "{cond}" / {ids} '


def main():
    n, out = int(sys.argv[1]), sys.argv[2]
    os.makedirs(os.path.join(out, "lib"), exist_ok=True)
    for i in range(n):
        wait = "go" if i == 0 else f"L{i - 1}"
        actions = [f"emit L{i}"] + (["done"] if i == n - 1 else [])
        with open(os.path.join(out, "lib", f"r{i}.zem"), "w") as f:
            f.write(zem(f"r{i}", "synccharts_model:", [], actions, [st("w"), st("d", True)],
                        [tr(-1, 0, 1, ""), tr(0, 1, 1, wait, range(len(actions)))],
                        inputs=["go"] if i == 0 else []))
    with open(os.path.join(out, "lib", "ring.zem"), "w") as f:
        f.write(zem("ring", "par_automata_model:", [f"r{i}" for i in range(n)], [],
                    [st(f"g{i}", run=i) for i in range(n)], [],
                    local=[f"L{i}" for i in range(n)]))
    with open(os.path.join(out, "main.zem"), "w") as f:
        f.write(zem("main", "synccharts_model:", ["ring"], [],
                    [st("body", run=0), st("idle")],
                    [tr(-1, 0, 1, ""), tr(0, 1, 3, ""), tr(0, 0, 1, "reset"),
                     tr(1, 0, 1, "reset")], inputs=["go", "reset"]))


if __name__ == "__main__":
    main()
