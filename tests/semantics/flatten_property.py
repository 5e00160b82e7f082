#!/usr/bin/env python3
"""The flattener under proof: random hierarchies, flattened by skelvo, are
compared with their flat result by zem equiv.

    flatten_property.py SKELVO ZEM COUNT [--first-seed N] [--keep DIR]
                        [--flatten-option OPT]... [--all-equivalent]

For seed k (from the first seed on), the class is taken in turn from CLASSES:
  all           anything goes: the answer must merely be sound (no crash);
  kept          the verdict must be "equivalent", and three corruptions of
                the flat result (a re-targeted transition, a dropped guard,
                a lost action) must each be found "different";
  a departure   (see gen_random_hierarchy.py) the verdict must be "different",
                with a counterexample that shows the departure.
With --flatten-option (given to skelvo after the file name, e.g. -full) and
--all-equivalent, every class but "all"'s unflattenable cases must be found
equivalent: the check of a flattening that keeps every behaviour.
Prints the figures (hierarchies tried, equivalent, different by class,
undecided) and the first failures; exits 1 when any case fails.
"""
import argparse
import itertools
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_random_hierarchy import write_hierarchy  # noqa: E402

CLASSES = ["kept", "kept", "kept", "all", "weak", "suspend", "final-no-strong", "entry-actions",
           "absorbed-final", "handdown-actions", "nested-unloaded"]

# What the counterexample of each departure must show: a signal of its last
# instant, and a prefix of an action text that only the left side performs
# there (None: any difference will do).
SHOWS = {
    "weak": ("w", "weak_"),
    "suspend": ("z", None),
    # The stayed final sub-state lets the right side do nothing where the
    # left side aborts: either side may show the extra outputs.
    "final-no-strong": (None, None),
    "entry-actions": (None, None),
    "absorbed-final": ("w", "finentry_"),
    "handdown-actions": (None, "nt_"),
    "nested-unloaded": (None, None),
}


def run(cmd, cwd):
    return subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True, errors="replace")


def equiv(zem, cwd, left, right):
    p = run([zem, "equiv", "--json", "--max-seconds", "60", left, right], cwd)
    if "Sanitizer" in p.stderr or "runtime error" in p.stderr:
        return {"verdict": "crash", "reason": p.stderr[-2000:]}
    try:
        r = json.loads(p.stdout)
    except ValueError:
        return {"verdict": "crash", "reason": f"status {p.returncode}: {p.stdout}{p.stderr}"}
    expected = {"equivalent": 0, "different": 1, "undecided": 2}[r["verdict"]]
    if p.returncode != expected:
        r["verdict"] = "crash"
        r["reason"] = f"exit status {p.returncode} for {r['verdict']}"
    return r


# --- reading and corrupting a flat result ---------------------------------

TRANSITION = re.compile(r'^From: (-?\d+) To: (-?\d+)(.*?)"([^"]*)" /([ \d]*)(,?)\s*$')
STATE = re.compile(r'^(NS|FS): "([^"]*)" (\S+) (\S+) : (-?\d+) :([ \d]*)(,?)\s*$')


def sections(lines):
    """Indices of the lines of each body section's entries."""
    out = {"Action:": [], "Star:": [], "Transition:": []}
    current = None
    for i, line in enumerate(lines):
        s = line.strip()
        if s in out:
            current = s
            continue
        if s == ";" or s.endswith(":") and s in ("Type:", "Input:", "Function:", "Constant:", "Run:"):
            current = None
            continue
        if current and s:
            out[current].append(i)
    return out


def satisfiable(cond):
    names = sorted(set(re.findall(r"[A-Za-z0-9_]+", cond)) - {"and", "or", "not", "true", "false"})
    expr = re.sub(r"\(\s*\)", " True ", cond)
    expr = re.sub(r"\btrue\b", "True", re.sub(r"\bfalse\b", "False", expr))
    if not expr.strip():
        return True
    for values in itertools.product([False, True], repeat=len(names)):
        env = dict(zip(names, values))
        env.update({"True": True, "False": False})
        try:
            if eval(re.sub(r"\b([A-Za-z0-9_]+)\b",
                           lambda m: m.group(1) if m.group(1) in ("and", "or", "not", "True", "False")
                           else f"env['{m.group(1)}']", expr), {"env": env}):
                return True
        except SyntaxError:
            return True
    return False


def parse_flat(text):
    lines = text.split("\n")
    sec = sections(lines)
    actions = [re.match(r'\s*"([^"]*)"', lines[i]).group(1) for i in sec["Action:"]]
    states, transitions = [], []
    for i in sec["Star:"]:
        m = STATE.match(lines[i])
        ids = [int(x) for x in m.group(6).split()]
        states.append(sorted(actions[k] for k in ids if 0 <= k < len(actions)))
    for i in sec["Transition:"]:
        m = TRANSITION.match(lines[i])
        transitions.append({"line": i, "src": int(m.group(1)), "dst": int(m.group(2)),
                            "cond": m.group(4), "actions": m.group(5).split(), "m": m})
    return lines, states, transitions


def reachable_transitions(states, transitions):
    init = [t["dst"] for t in transitions if t["src"] == -1]
    seen = set(s for s in init if 0 <= s < len(states))
    todo = list(seen)
    while todo:
        s = todo.pop()
        for t in transitions:
            if t["src"] == s and satisfiable(t["cond"]) and 0 <= t["dst"] < len(states) \
                    and t["dst"] not in seen:
                seen.add(t["dst"])
                todo.append(t["dst"])
    return [t for t in transitions if t["src"] in seen and satisfiable(t["cond"])
            and 0 <= t["dst"] < len(states)]


def rewrite(lines, t, dst=None, cond=None, actions=None):
    m = t["m"]
    new = f'From: {m.group(1)} To: {t["dst"] if dst is None else dst}{m.group(3)}' \
          f'"{t["cond"] if cond is None else cond}" /' \
          f'{m.group(5) if actions is None else " " + " ".join(actions) + " "}{m.group(6)}'
    out = list(lines)
    out[t["line"]] = new
    return "\n".join(out)


def corruptions(text, rng):
    """(name, corrupted text) for each corruption that surely shows."""
    lines, states, transitions = parse_flat(text)
    live = reachable_transitions(states, transitions)
    out = []
    for t in rng.sample(live, len(live)):
        others = [d for d in range(len(states)) if states[d] != states[t["dst"]]]
        if others:
            out.append(("retarget", rewrite(lines, t, dst=rng.choice(others))))
            break
    for t in rng.sample(live, len(live)):
        if t["actions"] and not satisfiable(f"not ({t['cond']})") is False and t["cond"].strip() \
                and satisfiable(f"not ({t['cond']})"):
            out.append(("dropped-guard", rewrite(lines, t, cond="")))
            break
    for t in rng.sample(live, len(live)):
        if t["actions"]:
            out.append(("lost-action", rewrite(lines, t, actions=t["actions"][1:])))
            break
    return out


def shows_departure(cls, r):
    signal, prefix = SHOWS[cls]
    ce = r.get("counterexample") or []
    if not ce:
        return False
    last = ce[-1]
    if signal and signal not in last["signals"]:
        return False
    if prefix:
        right = {tuple(o) for o in last["right"]}
        only_left = [o for o in last["left"] if tuple(o) not in right]
        if not any(a.startswith(prefix) for o in only_left for a in o):
            return False
    return True


def main():
    p = argparse.ArgumentParser()
    p.add_argument("skelvo")
    p.add_argument("zem")
    p.add_argument("count", type=int)
    p.add_argument("--first-seed", type=int, default=0)
    p.add_argument("--keep", help="keep the failing cases under this folder")
    p.add_argument("--flatten-option", action="append", default=[])
    p.add_argument("--all-equivalent", action="store_true")
    args = p.parse_args()
    import random
    tried = 0
    verdicts = {}
    failures = []
    corrupted = {"retarget": [0, 0], "dropped-guard": [0, 0], "lost-action": [0, 0]}
    work = tempfile.mkdtemp(prefix="flatten_property_")
    try:
        for seed in range(args.first_seed, args.first_seed + args.count):
            cls = CLASSES[seed % len(CLASSES)]
            d = os.path.join(work, f"s{seed}")
            write_hierarchy(seed, d, cls)
            tried += 1
            fl = run([args.skelvo, "main.zem"] + args.flatten_option, d)
            crashed = fl.returncode not in (0, 1) or "Sanitizer" in fl.stderr \
                or "runtime error" in fl.stderr
            if fl.returncode != 0 and (cls != "all" or crashed):
                failures.append((seed, cls, f"skelvo exit {fl.returncode}: {fl.stderr[-500:]}", d))
                continue
            if fl.returncode != 0:
                verdicts.setdefault(cls, {}).setdefault("not flattened", 0)
                verdicts[cls]["not flattened"] += 1
                continue
            r = equiv(args.zem, d, "main.zem", "main_expand.zem")
            verdicts.setdefault(cls, {}).setdefault(r["verdict"], 0)
            verdicts[cls][r["verdict"]] += 1
            if cls == "kept" or args.all_equivalent:
                ok = r["verdict"] == "equivalent"
            elif cls == "all":
                ok = r["verdict"] != "crash"  # no expectation but a sound answer
            else:
                ok = r["verdict"] == "different" and shows_departure(cls, r)
            if not ok:
                failures.append((seed, cls, f'{r["verdict"]}: {r.get("reason", "")}', d))
                continue
            if cls != "kept" and not args.all_equivalent:
                continue
            with open(os.path.join(d, "main_expand.zem")) as f:
                flat = f.read()
            for name, text in corruptions(flat, random.Random(seed)):
                with open(os.path.join(d, "corrupt.zem"), "w") as f:
                    f.write(text)
                c = equiv(args.zem, d, "main_expand.zem", "corrupt.zem")
                corrupted[name][0] += 1
                if c["verdict"] == "different" and c.get("counterexample"):
                    corrupted[name][1] += 1
                else:
                    shutil.copy(os.path.join(d, "corrupt.zem"), os.path.join(d, f"corrupt_{name}.zem"))
                    failures.append((seed, cls, f'{name} corruption: {c["verdict"]}: '
                                                f'{c.get("reason", "")}', d))
        print(f"hierarchies tried: {tried}")
        for cls in sorted(verdicts):
            print(f"  {cls}: " + ", ".join(f"{v} {n}" for v, n in sorted(verdicts[cls].items())))
        for name, (n, found) in corrupted.items():
            print(f"  corruption {name}: {found} of {n} found different")
        for seed, cls, why, d in failures[:20]:
            print(f"FAIL seed {seed} ({cls}): {why}")
            if args.keep:
                shutil.copytree(d, os.path.join(args.keep, f"s{seed}"), dirs_exist_ok=True)
        print(f"{tried - len({f[0] for f in failures})} passed, {len({f[0] for f in failures})} failed")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
