#!/usr/bin/env python3
"""Writes a random hierarchy of automata (.zem files) for property tests.

    gen_random_hierarchy.py --seed N --out DIR [--levels L] [--class C]
                            [--kinds K,K,...]

DIR receives main.zem and, under DIR/lib, one file per run state (each run
state runs a file of its own, so that the constraints of a class stay local).
The name of the top file is printed on standard output. The same arguments
always give the same files. Run the flattener and zem with DIR as the
current directory: run files are found as lib/NAME.zem relative to it.

--levels L   depth of the hierarchy, 1 to 3 (default: drawn from the seed).
             Level 1 is a single automaton without run states.
--class C    what the hierarchy may contain:
  kept       only what the default flattening keeps: strong aborts (several
             on one run state) and normal terminations leaving run states,
             hand-down of a termination to nested run states, transitions of
             every kind between plain states, actions on transitions, entry
             actions on plain states that are not final. No entry actions on
             run or final states, no actions on sub-automata's initial
             transitions, no final initial sub-state, no termination back to
             its own run state.
  Each of the following is a kept hierarchy (at least 2 levels) with one
  departure of the default flattening made observable at the top run state:
  weak            a weak abort with an action
  suspend         a suspension
  final-no-strong a final sub-state that stays (no normal termination above
                  it) while a strong abort with an action leaves its run state
  entry-actions   entry actions on the run state, or actions on the initial
                  transition of the automaton it runs
  absorbed-final  entry actions on a final sub-state that a termination absorbs
  handdown-actions  (3 levels) a termination with actions handed down to a
                  nested run state
  nested-unloaded (3 levels) a nested run state whose file does not load,
                  below a run state with a normal termination
  all        anything: weak aborts and suspensions, several of each kind on
             one run state, actions everywhere, final initial states,
             terminations back to their run state (no expectation attached).
--kinds K,.. the kinds of transitions leaving run states in class "all"
             (0 weak, 1 strong, 2 suspend, 3 normal termination; default all).
--parallel   (class "all" only) parallel automata too: a run state's file,
             or the top file, may be a parallel automaton (par_automata_model)
             of 2 or 3 regions, at any level: most regions run an automaton
             of their own (with final states, so that regions become done),
             some are plain (final or not), regions may have entry actions,
             and now and then the parallel file has transitions and an
             initial transition of its own (never taken). The run states
             around it get every kind of transition, as any other's.
--locals     local signals too: some files declare L or M (parallel ones
             most often; an inner declaration may hide an outer one), and
             the conditions, transitions, entry and initial actions of the
             files below a declaration read and emit them, across regions
             and levels. Many such hierarchies have causality errors.
--deterministic  conditions rewritten so that no two transitions that could
             be taken in one instant are ever enabled together: each of a
             group (the transitions leaving a plain state; the strong aborts,
             or the weak aborts, of a run state) excludes those before it.

Signals: a, b, c in the conditions of sub-automata, x, y in aborts, w and z
for the injected weak abort and suspension. Every action text is unique, so
that any lost or extra action shows in the outputs.
"""
import argparse
import os
import random

INNER = ["a", "b", "not a", "a and b", "a or c", "b and not c", "c", "", "true",
         "(a or b) and not c"]
ABORTS = ["x", "y", "x and not y", "x or y", "y and a"]
DEPARTURES = ["weak", "suspend", "final-no-strong", "entry-actions", "absorbed-final",
              "handdown-actions", "nested-unloaded"]
CLASSES = ["kept", "all"] + DEPARTURES


class Automaton:
    def __init__(self, name):
        self.name = name
        self.parallel = False  # a parallel automaton: its states are regions
        self.initial = True    # it has a transition from -1
        self.states = []       # dicts: name, final, run (Automaton, "missing" or None), actions
        self.transitions = []  # dicts: src, dst, kind, cond, actions
        self.init_actions = []
        self.locals = []       # its Local: section (with --locals)

    def add_state(self, final=False):
        self.states.append({"name": f"{self.name}_q{len(self.states)}", "final": final,
                            "run": None, "actions": []})
        return len(self.states) - 1


class Generator:
    def __init__(self, rng, cls, levels, kinds, parallel=False):
        self.rng = rng
        self.cls = cls
        self.levels = levels
        self.kinds = kinds
        self.parallel = parallel and cls == "all"
        self.files = []
        self.count = 0

    def action(self, where):
        self.count += 1
        return f"{where}_{self.count}"

    def maybe_action(self, where, p=0.6):
        return [self.action(where)] if self.rng.random() < p else []

    def automaton(self, level, may_omit_termination):
        """An automaton at `level` (0 top). Run states inside it may go without
        a normal termination when `may_omit_termination` (their terminations
        are handed down to the run state above, whose terminations then carry
        no action)."""
        rng = self.rng
        loose = self.cls == "all"
        a = Automaton("main" if level == 0 else f"m{len(self.files)}")
        self.files.append(a)
        n_plain = rng.randint(2, 4)
        for _ in range(n_plain):
            a.add_state()
        has_final = rng.random() < (0.25 if level == 0 else 0.7)
        if has_final:
            f = a.add_state(final=True)
            if loose and rng.random() < 0.5:
                a.states[f]["actions"] = [self.action("fin")]
        if loose and level > 0 and rng.random() < 0.15:
            a.states[0]["final"] = True  # a final initial state
        if level == 0 or loose:
            a.init_actions = self.maybe_action("init", 0.3)
        # Run states among the plain ones (the initial one included).
        if level + 1 < self.levels:
            candidates = [s for s in range(n_plain) if not a.states[s]["final"]]
            chosen = rng.sample(candidates, rng.randint(1, min(2, len(candidates))))
            for s in chosen:
                a.states[s]["run"] = "pending"
        for s, st in enumerate(a.states):
            if st["run"] is None and not st["final"] and rng.random() < 0.4:
                st["actions"] = [self.action("in")]
            if st["run"] is not None and loose and rng.random() < 0.4:
                st["actions"] = [self.action("in")]
        plain = [s for s, st in enumerate(a.states) if not st["final"]]
        finals = [s for s, st in enumerate(a.states) if st["final"]]
        # Ordinary transitions leaving plain states; the initial state's first
        # one carries an action, so that a reaction of this automaton shows.
        for s in plain:
            if a.states[s]["run"] is not None:
                continue
            for k in range(rng.randint(1, 3)):
                kind = rng.choice([1, 1, 1, 0, 2, 3])
                a.transitions.append({
                    "src": s, "dst": rng.randrange(len(a.states)), "kind": kind,
                    "cond": rng.choice(INNER),
                    "actions": [self.action("t")] if (s == 0 and k == 0) else self.maybe_action("t")})
        for f in finals:
            src = rng.choice([s for s in plain if a.states[s]["run"] is None] or plain)
            if a.states[src]["run"] is None:
                a.transitions.append({"src": src, "dst": f, "kind": 1, "cond": rng.choice(INNER),
                                      "actions": self.maybe_action("t")})
        # Run states: their automaton, their aborts and terminations.
        for s in plain:
            if a.states[s]["run"] != "pending":
                continue
            omit = may_omit_termination and rng.random() < 0.5 and not loose
            has_term = not omit and rng.random() < 0.75
            # Below a run state with an action-free termination (or one that
            # hands its own down further), nested run states may go without.
            hand_down_ok = omit or (has_term and rng.random() < 0.5)
            child = self.child(level + 1, hand_down_ok)
            a.states[s]["run"] = child
            child_finals = any(st["final"] for st in child.states)
            targets = [t for t in range(len(a.states))]
            for _ in range(rng.randint(0, 2)):
                a.transitions.append({"src": s, "dst": rng.choice(targets), "kind": 1,
                                      "cond": rng.choice(ABORTS),
                                      "actions": self.maybe_action("sa", 0.5)})
            if loose:
                for kind in (0, 2):
                    if kind in self.kinds:
                        for _ in range(rng.randint(0, 2)):
                            a.transitions.append({"src": s, "dst": rng.choice(targets), "kind": kind,
                                                  "cond": rng.choice(ABORTS + INNER),
                                                  "actions": self.maybe_action("wa", 0.5)})
            if 3 not in self.kinds and loose:
                continue
            if omit:
                continue
            if child_finals and not loose:
                has_term = True  # a final sub-state that stays is a departure
            n_term = rng.randint(1, 2) if (has_term or (loose and rng.random() < 0.5)) else 0
            term_targets = [t for t in plain if t != s] or [s]
            for _ in range(n_term):
                dst = rng.choice(targets) if loose else rng.choice(term_targets)
                a.transitions.append({"src": s, "dst": dst, "kind": 3,
                                      "cond": rng.choice(["", "", "a"]),
                                      "actions": [] if (hand_down_ok and not loose)
                                      else self.maybe_action("nt", 0.6)})
        rng.shuffle(a.transitions)
        return a

    def child(self, level, may_omit_termination):
        """The automaton a run state at `level` runs: now and then a parallel
        one (only with --parallel)."""
        if self.parallel and level < self.levels and self.rng.random() < 0.4:
            return self.parallel_automaton(level, f"p{len(self.files)}")
        return self.automaton(level, may_omit_termination)

    def parallel_automaton(self, level, name):
        """A parallel automaton at `level`; its regions run automata of the
        level below."""
        rng = self.rng
        a = Automaton(name)
        a.parallel = True
        a.initial = rng.random() < 0.2
        self.files.append(a)
        for _ in range(rng.randint(2, 3)):
            r = a.add_state()
            roll = rng.random()
            if roll < 0.8:
                a.states[r]["run"] = self.child(level + 1, rng.random() < 0.5)
            elif roll < 0.9:
                a.states[r]["final"] = True
            if rng.random() < 0.4:
                a.states[r]["actions"] = [self.action("reg")]
        if a.initial:
            a.init_actions = self.maybe_action("parinit", 0.5)
        if rng.random() < 0.2:
            # Never taken: a region is left only with the parallel automaton.
            a.transitions.append({"src": 0, "dst": len(a.states) - 1, "kind": 1,
                                  "cond": rng.choice(INNER), "actions": [self.action("partr")]})
        return a

    def inject(self, top):
        """Makes the departure of the class observable at the top's initial
        run state R (state 0), running B."""
        r = 0
        b = top.states[r]["run"]
        t = top.transitions
        if self.cls == "weak":
            t.append({"src": r, "dst": 1, "kind": 0, "cond": "w", "actions": [self.action("weak")]})
        elif self.cls == "suspend":
            t.append({"src": r, "dst": r, "kind": 2, "cond": "z", "actions": []})
        elif self.cls == "final-no-strong":
            top.transitions = [x for x in t if not (x["src"] == r and x["kind"] == 3)]
            f = b.add_state(final=True)
            b.transitions.append({"src": 0, "dst": f, "kind": 1, "cond": "w", "actions": []})
            top.transitions.append({"src": r, "dst": 1, "kind": 1, "cond": "z",
                                    "actions": [self.action("strong")]})
        elif self.cls == "entry-actions":
            if self.rng.random() < 0.5:
                top.states[r]["actions"] = [self.action("runentry")]
            else:
                b.init_actions = [self.action("subinit")]
        elif self.cls == "absorbed-final":
            f = b.add_state(final=True)
            b.states[f]["actions"] = [self.action("finentry")]
            b.transitions.append({"src": 0, "dst": f, "kind": 1, "cond": "w", "actions": []})
            if not any(x["src"] == r and x["kind"] == 3 for x in t):
                t.append({"src": r, "dst": 1, "kind": 3, "cond": "", "actions": []})
        elif self.cls in ("handdown-actions", "nested-unloaded"):
            # B's initial state M runs C (or a file that does not exist), M
            # has no termination of its own, R has one with an action.
            m = 0
            b.transitions = [x for x in b.transitions if not (x["src"] == m and x["kind"] in (0, 2, 3))]
            if self.cls == "nested-unloaded":
                b.states[m]["run"] = "missing"
                b.transitions = [x for x in b.transitions if x["src"] != m]
            else:
                c = b.states[m]["run"]
                if c is None or c == "pending":
                    c = Automaton(f"m{len(self.files)}")
                    self.files.append(c)
                    c.add_state()
                    c.transitions.append({"src": 0, "dst": 0, "kind": 1, "cond": "c",
                                          "actions": [self.action("t")]})
                    b.states[m]["run"] = c
                    b.states[m]["actions"] = []
                    b.transitions = [x for x in b.transitions if x["src"] != m]
                f = c.add_state(final=True)
                c.transitions.append({"src": 0, "dst": f, "kind": 1, "cond": "w", "actions": []})
            top.transitions = [x for x in t if not (x["src"] == r and x["kind"] == 3)]
            target = 1
            top.states[target]["run"] = top.states[target]["run"] if top.states[target]["run"] else None
            top.transitions.append({"src": r, "dst": target, "kind": 3, "cond": "",
                                    "actions": [self.action("nt")]})
            if top.states[target]["run"] is None:
                top.transitions.append({"src": target, "dst": target, "kind": 1, "cond": "",
                                        "actions": [self.action("after")]})

    def generate(self):
        if self.parallel and self.rng.random() < 0.25:
            return self.parallel_automaton(0, "main")
        top = self.automaton(0, False)
        if self.cls in DEPARTURES:
            # The departure sits at state 0, a run state entered at the start.
            if top.states[0]["run"] is None:
                child = self.automaton(1, False) if self.levels > 1 else None
                top.states[0]["run"] = child
                top.states[0]["actions"] = []
                top.transitions = [x for x in top.transitions if x["src"] != 0]
            self.inject(top)
        return top


LOCAL_NAMES = ["L", "M"]


def add_locals(files, rng):
    """Local signals: some files declare L or M (an inner declaration may hide
    an outer one); conditions read, and actions emit, the names in scope
    (those some file above declares), across regions and levels."""
    parents = {id(a): [] for a in files}
    for a in files:
        for st in a.states:
            if isinstance(st["run"], Automaton):
                parents[id(st["run"])].append(a)
    for a in files:
        if rng.random() < (0.8 if a.parallel else 0.3):
            a.locals = sorted(rng.sample(LOCAL_NAMES, rng.randint(1, 2)))

    def in_scope(a):
        names, todo, seen = set(), [a], set()
        while todo:
            b = todo.pop()
            if id(b) in seen:
                continue
            seen.add(id(b))
            names.update(b.locals)
            todo.extend(parents[id(b)])
        return sorted(names)

    for a in files:
        names = in_scope(a)
        if not names:
            continue
        for t in a.transitions:
            if rng.random() < 0.4:
                n = rng.choice(names)
                c = t["cond"] or "true"
                t["cond"] = rng.choice([n, f"not {n}", f"({c}) and {n}", f"({c}) and not {n}",
                                        f"({c}) or {n}"])
            if rng.random() < 0.4:
                t["actions"] = t["actions"] + [f"emit {rng.choice(names)}"]
        for st in a.states:
            if rng.random() < 0.2:
                st["actions"] = st["actions"] + [f"emit {rng.choice(names)}"]
        if a.initial and rng.random() < 0.2:
            a.init_actions = a.init_actions + [f"emit {rng.choice(names)}"]


def zem_text(a):
    actions = []
    index = {}

    def act(text):
        if text not in index:
            index[text] = len(actions)
            actions.append(text)
        return index[text]

    runs = []
    for st in a.states:
        if st["run"] == "missing":
            st["run_ident"] = len(runs)
            runs.append("missing_" + st["name"])
        elif isinstance(st["run"], Automaton):
            st["run_ident"] = len(runs)
            runs.append(st["run"].name)
        else:
            st["run_ident"] = -1
    star = []
    for st in a.states:
        ids = " ".join(str(act(x)) for x in st["actions"])
        star.append(f'{"FS" if st["final"] else "NS"}: "{st["name"]}" 0 0 : {st["run_ident"]} : {ids} ')
    trans = []
    init = " ".join(str(act(x)) for x in a.init_actions)
    if a.initial:
        trans.append(f'From: -1 To: 0 Type: 1 By: : 0 0 0 "" / {init} ')
    for t in a.transitions:
        ids = " ".join(str(act(x)) for x in t["actions"])
        trans.append(f'From: {t["src"]} To: {t["dst"]} Type: {t["kind"]} By: : 0 0 0 '
                     f'"{t["cond"]}" / {ids} ')
    model = "par_automata_model:" if a.parallel else "synccharts_model:"
    lines = [f"Name: {a.name} : {model};", "Type:", ";", "Input:", ";", "Sensor:", ";",
             "Output:", ";", "Local:"] + ([",\n".join(f"{n}: bool" for n in a.locals)]
                                         if a.locals else []) + [";", "Variable:", ";", "Run:",
             ",\n".join(f'"lib": {r}: {r}' for r in runs), ";", "Function:", ";",
             "Constant:", ";", "Action:", ",\n".join(f'"{x}"' for x in actions), ";",
             "Star:", ",\n".join(star), ";", "Transition:", ",\n".join(trans), ";"]
    return "\n".join(lines) + "\n"


def make_deterministic(a):
    """Each transition of a group that the reaction chooses among excludes
    the ones before it."""
    groups = {}
    for t in a.transitions:
        run = isinstance(a.states[t["src"]]["run"], Automaton)
        if run and t["kind"] not in (0, 1):
            continue
        groups.setdefault((t["src"], t["kind"] if run else None), []).append(t)
    for group in groups.values():
        before = []
        for t in group:
            cond = t["cond"]
            if before:
                t["cond"] = f"({cond}) and not (" + " or ".join(f"({c})" for c in before) + ")"
            before.append(cond)


def write_hierarchy(seed, out, cls="kept", levels=None, kinds=(0, 1, 2, 3), deterministic=False,
                    parallel=False, local_signals=False):
    """Writes the hierarchy of these arguments under `out`; returns the name
    of the top file (for use as a module). With `local_signals`, the same
    hierarchy then gets local signals (add_locals, from a generator of its
    own, so that the rest does not change)."""
    rng = random.Random(seed)
    levels = levels or rng.randint(1, 3)
    if cls in DEPARTURES:
        levels = max(levels, 3 if cls in ("handdown-actions", "nested-unloaded") else 2)
    g = Generator(rng, cls, levels, set(kinds), parallel)
    top = g.generate()
    if local_signals:
        add_locals(g.files, random.Random(seed * 7919 + 17))
    if deterministic:
        for a in g.files:
            make_deterministic(a)
    os.makedirs(os.path.join(out, "lib"), exist_ok=True)
    for a in g.files:
        path = os.path.join(out, "main.zem" if a is top else os.path.join("lib", a.name + ".zem"))
        with open(path, "w") as f:
            f.write(zem_text(a))
    return "main.zem"


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--seed", type=int, required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--levels", type=int, choices=[1, 2, 3])
    p.add_argument("--class", dest="cls", choices=CLASSES, default="kept")
    p.add_argument("--kinds", default="0,1,2,3")
    p.add_argument("--deterministic", action="store_true")
    p.add_argument("--parallel", action="store_true")
    p.add_argument("--locals", action="store_true")
    args = p.parse_args()
    kinds = [int(k) for k in args.kinds.split(",") if k]
    print(write_hierarchy(args.seed, args.out, args.cls, args.levels, kinds, args.deterministic,
                          args.parallel, args.locals))


if __name__ == "__main__":
    main()
