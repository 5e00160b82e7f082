#!/usr/bin/env python3
"""Writes a synthetic automaton hierarchy for benchmarking skelvo.

    gen_hierarchy.py SHAPE SIZE OUTDIR [PARAM]

SHAPE is one of:

  flat  one file of SIZE states and about P*SIZE transitions, no run states;
        PARAM is P, the transitions leaving each state (default 2).
  wide  a main file whose SIZE/M run states all run sub/unit.zem (M states);
        PARAM is M (default 100).
  deep  a chain of files, each with F run states running the next level's
        file, down to a plain leaf; PARAM is F (default 10).  The depth and
        the leaf size are picked so that F**depth * leaf ~ SIZE.
  aborts  deep, with every run state also left by a suspension and a weak
        abort (for skelvo -full); PARAM is F (default 10).

Every file is written in the same layout as skelvo writes its own output.  Run
paths are relative to OUTDIR, so skelvo must be started with OUTDIR as its
working directory.  The path of the main file is printed on standard output.
Output is deterministic: the same arguments always give the same bytes.
"""

import argparse
import math
import os
import random
import sys

SYNCCHARTS = 3
MODEL_NAMES = ["basic_model:", "par_automata_model:", "marvo_model:",
               "synccharts_model:"]

NORMAL, FINAL = 1, 2
WEAK, STRONG, SUSPEND, NORMAL_TERM = 0, 1, 2, 3

# Signals shared by every file, so that the inputs of a sub-automaton are
# found by name in the main document and not added again.
INPUTS = [("a", "bool"), ("b", "bool"), ("c", "bool"), ("tick", "bool"),
          ("go", "bool"), ("stop", "bool"), ("abort", "bool"),
          ("hold", "bool"), ("level", "level_t")]
OUTPUTS = [("motor", "bool"), ("alarm", "bool"), ("ready", "")]

# The first three texts also stand in every sub-automaton's action table
# (in another order), so each expansion folds them into the main ones.
MAIN_ACTIONS = ["emit motor", "count := count + 1", "emit alarm",
                "emit ready"]
SUB_ACTIONS = ["emit alarm", "emit motor", "count := count + 1",
               "emit unit_done", "step := step + 1"]

CONDITIONS = ["a", "b", "a and b", "not c", "a or b", "tick",
              "b and not a", "c and (a or b)", "tick and not hold",
              "above(level, limit)"]
ABORTS = ["stop", "abort", "stop or abort", "abort and not hold"]


def fmt_num(v):
    """A coordinate as the tool writes it: integers plain, reals %g."""
    if isinstance(v, int):
        return str(v)
    return "%g" % v


class Automaton:
    """One file's content, kept as plain lists of tuples."""

    def __init__(self, module):
        self.module = module
        self.model = SYNCCHARTS
        self.types = ["level_t"]
        self.inputs = list(INPUTS)
        self.sensors = []
        self.outputs = list(OUTPUTS)
        self.locals = []
        self.variables = [("count", "int")]
        self.runs = []        # (path, file, module, inputs, outputs)
        self.functions = [("bool", "above", ["level_t", "int"])]
        self.constants = [("int", "limit", "12")]
        self.actions = list(MAIN_ACTIONS)
        self.states = []      # (kind, name, x, y, run, renaming, actions)
        self.transitions = []  # (src, dst, kind, points, cx, cy, prio,
        #                        cond, actions)

    def add_state(self, kind, name, x, y, run=-1, renaming="", actions=()):
        self.states.append((kind, name, x, y, run, renaming, tuple(actions)))
        return len(self.states) - 1

    def add_transition(self, src, dst, kind, cond="", prio=0, points=(),
                       actions=(), cx=None, cy=None):
        if cx is None:
            cx, cy = self._label_position(src, dst)
        self.transitions.append((src, dst, kind, tuple(points), cx, cy,
                                 prio, cond, tuple(actions)))

    def _label_position(self, src, dst):
        if src < 0:
            x, y = self.states[dst][2], self.states[dst][3]
            return _plus(x, -20), _plus(y, -20)
        xs, ys = self.states[src][2], self.states[src][3]
        xd, yd = self.states[dst][2], self.states[dst][3]
        return _mid(xs, xd), _plus(_mid(ys, yd), -10)

    def write(self, path):
        out = []
        w = out.append
        w("Name: %s : %s;\n\n" % (self.module, MODEL_NAMES[self.model]))
        w("Type:\n")
        _entries(w, self.types)
        sections = [
            ("Input:", [_var(v) for v in self.inputs]),
            ("Sensor:", [_var(v) for v in self.sensors]),
            ("Output:", [_var(v) for v in self.outputs]),
            ("Local:", [_var(v) for v in self.locals]),
            ("Variable:", [_var(v) for v in self.variables]),
            ("Run:", [_run(r) for r in self.runs]),
            ("Function:", ["%s %s(%s)" % (r, n, ",".join(a))
                           for r, n, a in self.functions]),
            ("Constant:", ['%s %s "%s"' % c for c in self.constants]),
            ("Action:", ['"%s"' % a for a in self.actions]),
        ]
        for header, entries in sections:
            w(";\n\n%s\n" % header)
            _entries(w, entries)
        w(";\n\nStar:\n")
        _entries(w, (_state(s) for s in self.states), len(self.states))
        w(";\n\nTransition:\n")
        _entries(w, (_transition(t, self.model) for t in self.transitions),
                 len(self.transitions))
        w(";\n")
        os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
        with open(path, "w", encoding="ascii", newline="\n") as f:
            f.write("".join(out))


def _plus(v, d):
    return v + d


def _mid(a, b):
    m = (a + b) / 2
    return int(m) if m == int(m) else m


def _entries(w, entries, n=None):
    """Entries one per line, a comma after all but the last."""
    if n is None:
        entries = list(entries)
        n = len(entries)
    for i, e in enumerate(entries):
        w(e)
        w(",\n" if i < n - 1 else "\n")


def _var(v):
    return "%s: %s" % v


def _signal_list(signals):
    if not signals:
        return ";\n"
    return ",\n".join(_var(s) for s in signals) + ";\n"


def _run(r):
    path, file, module, inputs, outputs = r
    return ('"%s": %s: %s: \nInput:\n%sSensor:\n;\nOutput:\n%s'
            % (path, file, module, _signal_list(inputs),
               _signal_list(outputs)))


def _state(s):
    kind, name, x, y, run, renaming, actions = s
    prefix = {NORMAL: "NS", FINAL: "FS"}[kind]
    ren = ' "%s"' % renaming if run != -1 and renaming else ""
    acts = "".join("%d " % a for a in actions)
    return '%s: "%s" %s %s : %d%s : %s ' % (prefix, name, fmt_num(x),
                                            fmt_num(y), run, ren, acts)


def _transition(t, model):
    src, dst, kind, points, cx, cy, prio, cond, actions = t
    kind_text = " Type: %d" % kind if model in (2, 3) else ""
    pts = "".join(" %s,%s" % (fmt_num(x), fmt_num(y)) for x, y in points)
    acts = " ".join(str(a) for a in actions)
    return 'From: %d To: %d%s By:%s : %s %s %d "%s" / %s' % (
        src, dst, kind_text, pts, fmt_num(cx), fmt_num(cy), prio, cond, acts)


def grid_position(i, columns, x0=100, y0=100):
    """Drawing position of state i: a grid, every third one off by a half
    so that integer and real coordinates are mixed."""
    x = x0 + (i % columns) * 150
    y = y0 + (i // columns) * 120
    if i % 3 == 1:
        y += 0.5
    elif i % 3 == 2:
        x += 0.25
    return x, y


def maybe_points(rng, a, src, dst):
    """A drawn path for about one transition in four."""
    if src < 0 or rng.random() >= 0.25:
        return ()
    xs, ys = a.states[src][2], a.states[src][3]
    xd, yd = a.states[dst][2], a.states[dst][3]
    p1 = (_mid(xs, xd), _plus(_mid(ys, yd), 40))
    if rng.random() < 0.5:
        return (p1,)
    return (p1, (_plus(_mid(xs, xd), 10.5), _plus(_mid(ys, yd), 60)))


def maybe_actions(rng, n_actions, rate):
    if rng.random() >= rate:
        return ()
    if rng.random() < 0.7:
        return (rng.randrange(n_actions),)
    return tuple(sorted(rng.sample(range(n_actions), 2)))


def random_graph(a, rng, n, final_last, name_prefix="S", random_out=1):
    """n states with an initial transition into state 0; every non-final
    state i has a transition to i+1 and random_out to pseudo-random states."""
    columns = max(10, int(math.isqrt(n)))
    if n > 10000:
        columns = 1000   # keeps every coordinate below one million
    n_actions = len(a.actions)
    for i in range(n):
        last = final_last and i == n - 1
        x, y = grid_position(i, columns)
        name = "Done" if last else "%s%d" % (name_prefix, i)
        a.add_state(FINAL if last else NORMAL, name, x, y,
                    actions=maybe_actions(rng, n_actions, 0.1))
    a.add_transition(-1, 0, STRONG)
    for i in range(n):
        if final_last and i == n - 1:
            break
        if i + 1 < n:
            dst = i + 1
            a.add_transition(i, dst, rng.choice((WEAK, STRONG)),
                             rng.choice(CONDITIONS), 1,
                             maybe_points(rng, a, i, dst),
                             maybe_actions(rng, n_actions, 0.2))
        for k in range(random_out):
            dst = rng.randrange(n)
            a.add_transition(i, dst, rng.choice((WEAK, STRONG)),
                             rng.choice(CONDITIONS), 2 + k,
                             maybe_points(rng, a, i, dst),
                             maybe_actions(rng, n_actions, 0.2))


def leaf_automaton(module, n_states, seed):
    """A plain sub-automaton: n_states - 1 normal states and a final one."""
    a = Automaton(module)
    a.inputs = INPUTS[:4]
    a.outputs = [("motor", "bool"), ("alarm", "bool")]
    a.locals = [("step", "int")]
    a.actions = list(SUB_ACTIONS)
    random_graph(a, random.Random(seed), max(n_states, 2), final_last=True)
    return a


def chain_automaton(module, n_runs, run_file, top, seed, all_kinds=False):
    """Start, n_runs run states of run_file, and an end state.

    Each run state is entered from the previous state and left by a strong
    abort and a normal termination, both to the next state.  In a nested
    file the end state is final, so a normal termination of the parent
    leaves through it; in the top file it loops back to Start."""
    rng = random.Random(seed)
    a = Automaton(module)
    if not top:
        a.outputs = [("motor", "bool"), ("ready", "")]
        a.locals = [("phase", "int")]
        a.actions = ["emit ready", "emit motor", "emit %s_started" % module]
    run_inputs = [("a", "bool"), ("b", "bool")]
    run_outputs = [("motor", "bool")]
    a.runs = [("sub", run_file, run_file, run_inputs, run_outputs)]
    columns = 20
    n_actions = len(a.actions)
    start = a.add_state(NORMAL, "Start", *grid_position(0, columns))
    pause = a.add_state(NORMAL, "Pause", 100, 20)
    first = len(a.states)
    for k in range(n_runs):
        x, y = grid_position(k + 1, columns)
        renaming = "motor/pump" if k % 7 == 3 else ""
        a.add_state(NORMAL, "Unit%d" % k, x, y, run=0, renaming=renaming)
    end = a.add_state(NORMAL if top else FINAL, "Stop" if top else "End",
                      *grid_position(n_runs + 1, columns))
    a.add_transition(-1, start, STRONG)
    a.add_transition(start, pause, WEAK, "hold", 2)
    a.add_transition(pause, start, WEAK, "not hold", 1)
    a.add_transition(start, first, WEAK, "go", 1, actions=(0,))
    for k in range(n_runs):
        src = first + k
        dst = src + 1   # the next run state, or the end state
        a.add_transition(src, dst, STRONG, rng.choice(ABORTS), 1,
                         maybe_points(rng, a, src, dst),
                         maybe_actions(rng, n_actions, 0.3))
        a.add_transition(src, dst, NORMAL_TERM, "", 2,
                         maybe_points(rng, a, src, dst),
                         maybe_actions(rng, n_actions, 0.3))
        if all_kinds:
            a.add_transition(src, src, SUSPEND, "hold", 3)
            a.add_transition(src, pause, WEAK, rng.choice(ABORTS), 4,
                             (), maybe_actions(rng, n_actions, 0.3))
    if top:
        a.add_transition(end, start, WEAK, "go and not stop", 1,
                         ((100, 400.5),), (3,))
    return a


def deep_plan(size, fanout, leaf_default=100):
    """Depth d and leaf size l with fanout**d * (l - 1) ~ size."""
    d = max(1, round(math.log(max(size / leaf_default, 1.0), fanout)))
    leaf = max(3, round(size / fanout ** d) + 1)
    return d, leaf


def generate(shape, size, outdir, param):
    os.makedirs(outdir, exist_ok=True)
    main = os.path.join(outdir, shape + ".zem")
    if shape == "flat":
        a = Automaton("flat")
        per_state = param or 2
        if per_state < 2:
            sys.exit("gen_hierarchy.py: flat needs at least 2 transitions "
                     "per state")
        random_graph(a, random.Random(1), size, final_last=True,
                     random_out=per_state - 1)
        a.write(main)
        info = "states=%d transitions=%d" % (len(a.states),
                                             len(a.transitions))
    elif shape == "wide":
        m = param or 100
        if m < 2:
            sys.exit("gen_hierarchy.py: wide needs a sub-automaton of at "
                     "least 2 states")
        r = max(1, round(size / m))
        chain_automaton("wide", r, "unit", True, 2).write(main)
        leaf_automaton("unit", m, 3).write(
            os.path.join(outdir, "sub", "unit.zem"))
        # Start, Pause and Stop stay; each run state becomes the
        # sub-automaton's states less its final state.
        info = "runs=%d sub_states=%d expected_states=%d" % (
            r, m, r * (m - 1) + 3)
    elif shape in ("deep", "aborts"):
        full = shape == "aborts"
        f = param or 10
        if f < 1:
            sys.exit("gen_hierarchy.py: deep needs a fanout of at least 1")
        d, leaf = deep_plan(size, f)
        files = ["level%d" % k for k in range(1, d)] + ["leaf"]
        chain_automaton(shape, f, files[0], True, 10, full).write(main)
        for k in range(1, d):
            chain_automaton(files[k - 1], f, files[k], False, 10 + k,
                            full).write(
                os.path.join(outdir, "sub", files[k - 1] + ".zem"))
        leaf_automaton("leaf", leaf, 3).write(
            os.path.join(outdir, "sub", "leaf.zem"))
        # Start, Pause and Stop of the main file, Start and Pause of every
        # nested chain, and every leaf less its final state.
        nested = sum(f ** k for k in range(1, d))
        info = "fanout=%d depth=%d leaf_states=%d expected_states=%d" % (
            f, d, leaf, 3 + 2 * nested + f ** d * (leaf - 1))
    else:
        sys.exit("gen_hierarchy.py: unknown shape '%s' (flat, wide, deep, aborts)"
                 % shape)
    print(main)
    print(info, file=sys.stderr)


def main():
    p = argparse.ArgumentParser(
        description="Write a synthetic automaton hierarchy for skelvo.")
    p.add_argument("shape", choices=["flat", "wide", "deep", "aborts"])
    p.add_argument("size", type=int,
                   help="target number of states after flattening")
    p.add_argument("outdir")
    p.add_argument("param", type=int, nargs="?", default=0,
                   help="wide: states of the sub-automaton (100); "
                        "deep, aborts: run states per level (10)")
    args = p.parse_args()
    if args.size < 1:
        p.error("size must be at least 1")
    generate(args.shape, args.size, args.outdir, args.param)


if __name__ == "__main__":
    main()
