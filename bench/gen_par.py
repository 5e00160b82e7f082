#!/usr/bin/env python3
"""Writes a parallel automaton for the product benchmark (bench/run_par.sh).

    gen_par.py SHAPE N K DIR

DIR receives main.zem, whose state `body` runs lib/par.zem, a parallel
automaton of N regions, each running an automaton of its own under lib/.
`main` leaves `body` by a strong abort on `reset` (back to itself) and by a
normal termination, so that the product is wrapped as any run automaton is.

SHAPE:
  own     region i is a cycle of K states that steps on its own signal a<i>
          (emitting o<i> at each step): every combination is reachable (K^N
          states) and each state has 2^N - 1 transitions.
  shared  region i is a cycle of K states; from state j it steps on s<(i+j)
          mod 3>, one of three shared signals: regions drift apart and come
          together again, at most 7 transitions per state.
  mix     a controller: regions in turn await a signal of their own and are
          done (2 states, final), count ticks (a cycle of K states on `tick`,
          all in step), or follow a mode (`on` climbs, `off` falls back, K
          states, all in step): 2^(awaits) times K times K combinations at
          most. The counters and modes never end, so neither does the product.
"""
import os
import sys


def zem(name, model, runs, actions, states, transitions, inputs):
    lines = [f"Name: {name} : {model};", "Type:", ";", "Input:",
             ",\n".join(f"{i}: bool" for i in inputs), ";", "Sensor:", ";", "Output:", ";",
             "Local:", ";", "Variable:", ";", "Run:",
             ",\n".join(f'"lib": {r}: {r}' for r in runs), ";", "Function:", ";",
             "Constant:", ";", "Action:", ",\n".join(f'"{a}"' for a in actions), ";",
             "Star:", ",\n".join(states), ";", "Transition:", ",\n".join(transitions), ";"]
    return "\n".join(lines) + "\n"


def st(name, final=False, run=-1):
    return f'{"FS" if final else "NS"}: "{name}" 0 0 : {run} : '


def tr(src, dst, cond, acts="", kind=1):
    return f'From: {src} To: {dst} Type: {kind} By: : 0 0 0 "{cond}" / {acts} '


def region(shape, i, k):
    """(module text, inputs) of region i."""
    name = f"r{i}"
    if shape == "own":
        ts = [tr(-1, 0, "")] + [tr(j, (j + 1) % k, f"a{i}", "0") for j in range(k)]
        return zem(name, "synccharts_model:", [], [f"emit o{i}"],
                   [st(f"q{j}") for j in range(k)], ts, [f"a{i}"])
    if shape == "shared":
        ts = [tr(-1, 0, "")] + [tr(j, (j + 1) % k, f"s{(i + j) % 3}", "0") for j in range(k)]
        return zem(name, "synccharts_model:", [], [f"emit o{i}"],
                   [st(f"q{j}") for j in range(k)], ts, ["s0", "s1", "s2"])
    kind = i % 3
    if kind == 0:
        return zem(name, "synccharts_model:", [], [f"emit seen{i}"], [st("wait"), st("done", True)],
                   [tr(-1, 0, ""), tr(0, 1, f"a{i}", "0")], [f"a{i}"])
    if kind == 1:
        ts = [tr(-1, 0, "")] + [tr(j, (j + 1) % k, "tick", "0" if j == k - 1 else "")
                                for j in range(k)]
        return zem(name, "synccharts_model:", [], [f"emit wrap{i}"],
                   [st(f"c{j}") for j in range(k)], ts, ["tick"])
    ts = [tr(-1, 0, "")]
    for j in range(k):
        ts.append(tr(j, min(j + 1, k - 1), "on and not off", ""))
        ts.append(tr(j, 0, "off", "0") if j else tr(j, j, "off and not on", ""))
    return zem(name, "synccharts_model:", [], [f"emit idle{i}"],
               [st(f"m{j}") for j in range(k)], ts, ["on", "off"])


def main():
    shape, n, k, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    os.makedirs(os.path.join(out, "lib"), exist_ok=True)
    for i in range(n):
        with open(os.path.join(out, "lib", f"r{i}.zem"), "w") as f:
            f.write(region(shape, i, k))
    with open(os.path.join(out, "lib", "par.zem"), "w") as f:
        f.write(zem("par", "par_automata_model:", [f"r{i}" for i in range(n)], [],
                    [st(f"g{i}", run=i) for i in range(n)], [], []))
    with open(os.path.join(out, "main.zem"), "w") as f:
        f.write(zem("main", "synccharts_model:", ["par"], ["emit restart", "emit over"],
                    [st("body", run=0), st("after")],
                    [tr(-1, 0, ""), tr(0, 0, "reset", "0"), tr(0, 1, "", "1", kind=3)], ["reset"]))


if __name__ == "__main__":
    main()
