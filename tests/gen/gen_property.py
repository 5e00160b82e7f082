#!/usr/bin/env python3
"""Generated code under proof: on random hierarchies, the C harness and the
Verilog testbench that `zem gen` writes print the same bytes as
`zem sim --first`, instant by instant; the C step in both its forms (a switch
and tables), one or the other by seed.

    gen_property.py ZEM SKELVO COUNT [--first-seed N] [--parallel N] [--locals N] [--instants N]
                    [--languages c,verilog] [--cc gcc] [--keep DIR]

For each seed a hierarchy is drawn (tests/semantics/gen_random_hierarchy.py;
the class, the number of levels and the transition kinds vary with the
seed, every other one is deterministic and must be found so), code is generated with its harness, and each harness runs on random
instant files (valid lines, comments, commas, repeated and unknown names,
now and then a bad word or a last line without its newline) and on the
instants of the counterexample `zem equiv` gives between the hierarchy and
its default flattening. With --parallel N, N more hierarchies follow the
COUNT ones (the seeds after theirs), each of class "all" with parallel
automata (files of 2 or 3 regions at any level, the top one included, every
kind of transition around the run states that run them), whose code comes
through the complete flattening into their product. With --locals N, N more
follow those, with parallel automata and local signals emitted and read
across regions and levels: a coherent one is generated and its harness must
print what `zem sim --first` prints but its lines of local signals (which
the generated code resolved away); an incoherent one must be refused by
`zem gen` with a causality error that `zem check` reports too. Standard output, standard error and the exit status
must be those of `zem sim --first`; the Verilog testbench (iverilog) must
print the same standard output and messages.

All C harnesses of a run are compiled in one call of the compiler, and all
testbenches in one call of iverilog, so that a run costs few processes.
Prints the figures and the first differences; exits 1 when any case fails.
"""
import argparse
import json
import os
import re
import random
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "semantics"))
from gen_random_hierarchy import write_hierarchy  # noqa: E402
sys.path.insert(0, HERE)
from compile_check import misra_findings  # noqa: E402

CLASSES = ["all", "kept", "all", "weak", "all", "suspend", "all", "final-no-strong",
           "entry-actions", "all", "absorbed-final", "handdown-actions", "all", "nested-unloaded"]
SIGNALS = ["a", "b", "c", "x", "y", "w", "z"]



# zem sim warns of the names of an instant that no condition reads and no
# input declares (typing errors, mostly); the generated code takes them as
# signals nothing reads, as zem sim does, without a word.
NAME_WARNING = re.compile(rb"^zem sim: line \d+: warning: no condition of .* and no input "
                          rb"declares it;.*\n", re.M)


def without_name_warnings(p):
    p.stderr = NAME_WARNING.sub(b"", p.stderr)
    return p

LOCALS_LINE = re.compile(rb"^ *local signals:.*\n", re.M)


def without_locals(p):
    """The local signals present in each instant are the simulator's to
    show: the generated code resolved them away, as the complete flattening
    does, and prints what remains."""
    p.stdout = LOCALS_LINE.sub(b"", p.stdout)
    return p


def has_parallel_file(d):
    """Whether a file of the hierarchy written under `d` is a parallel
    automaton (the generator draws them, so some hierarchies have none)."""
    for folder, _, names in os.walk(d):
        for n in names:
            if n.endswith(".zem"):
                with open(os.path.join(folder, n), "rb") as f:
                    if b": par_automata_model:" in f.readline():
                        return True
    return False


def run(cmd, cwd, stdin=None):
    return subprocess.run(cmd, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)


def instants(rng, count):
    """A random instants file: mostly valid lines, some comments, commas,
    tabs, repeated and unknown names; sometimes a bad word, sometimes no
    newline at the end."""
    lines = []
    for _ in range(count):
        words = [s for s in SIGNALS if rng.random() < 0.35]
        rng.shuffle(words)
        if words and rng.random() < 0.1:
            words.append(words[0])  # a name twice
        if rng.random() < 0.05:
            words.append("unknown_1")  # a name no condition reads
        sep = rng.choice([" ", " ", ",", ", ", "\t", "  "])
        line = sep.join(words)
        r = rng.random()
        if r < 0.05:
            line = "# a comment line"
        elif r < 0.08:
            line += "  # a comment"
        elif r < 0.10:
            line = " \t" + line + "\r"
        lines.append(line)
    if rng.random() < 0.1:
        lines.insert(rng.randrange(len(lines) + 1), rng.choice(["a !b", "x-y", "and", "é"]))
    text = "\n".join(lines)
    if rng.random() < 0.8:
        text += "\n"
    return text


def counterexample_instants(zem, skelvo, d):
    """The instants of a shortest difference between the hierarchy and its
    default flattening, as lines; None when they are equivalent."""
    if run([skelvo, "main.zem", "-notrace"], d).returncode != 0:
        return None
    p = run([zem, "equiv", "--json", "--max-seconds", "20", "main.zem", "main_expand.zem"], d)
    try:
        r = json.loads(p.stdout)
    except ValueError:
        return None
    ce = r.get("counterexample") or []
    lines = [" ".join(i["signals"]) for i in ce if i["instant"] > 0]
    return "\n".join(lines) + "\n" if lines else None


def main():
    p = argparse.ArgumentParser()
    p.add_argument("zem")
    p.add_argument("skelvo")
    p.add_argument("count", type=int)
    p.add_argument("--first-seed", type=int, default=0)
    p.add_argument("--parallel", type=int, default=0,
                   help="this many more hierarchies with parallel automata")
    p.add_argument("--locals", type=int, default=0,
                   help="this many more hierarchies with parallel automata and local signals")
    p.add_argument("--instants", type=int, default=40, help="instants per file")
    p.add_argument("--files", type=int, default=3, help="random instant files per hierarchy")
    p.add_argument("--languages", default="c,verilog")
    p.add_argument("--cc", default="gcc")
    p.add_argument("--keep", help="keep the failing cases under this folder")
    p.add_argument("--misra", type=int, default=0,
                   help="run cppcheck's MISRA addon on the C code of this many hierarchies")
    args = p.parse_args()
    zem = os.path.abspath(args.zem)
    skelvo = os.path.abspath(args.skelvo)
    languages = [x for x in args.languages.split(",") if x]
    if "verilog" in languages and not (shutil.which("iverilog") and shutil.which("vvp")):
        print("iverilog is not installed: the Verilog testbenches are skipped "
              "(bash scripts/deps.sh installs it)")
        languages.remove("verilog")

    work = tempfile.mkdtemp(prefix="gen_property_")
    failures = []
    figures = {"hierarchies": 0, "parallel": 0, "with locals": 0, "refused (causality)": 0, "generated": 0, "nondeterministic": 0, "runs": 0,
               "instants": 0, "agreements": 0, "counterexamples": 0, "testbench runs": 0,
               "testbench agreements": 0}
    cases = []  # (seed, dir, [input files])
    try:
        last = args.first_seed + args.count
        for seed in range(args.first_seed, last + args.parallel + args.locals):
            rng = random.Random(seed)
            parallel = seed >= last
            local_signals = seed >= last + args.parallel
            cls = "all" if parallel else CLASSES[seed % len(CLASSES)]
            levels = rng.choice([1, 2, 2, 3, 3])
            kinds = rng.choice([(0, 1, 2, 3), (0, 1, 2, 3), (1, 3), (0, 1), (1, 2)])
            deterministic = seed % 2 == 1
            d = os.path.join(work, f"s{seed}")
            write_hierarchy(seed, d, cls, levels, kinds, deterministic, parallel, local_signals)
            figures["hierarchies"] += 1
            if parallel:
                cls = "all, parallel" + (", locals" if local_signals else "")
                figures["parallel"] += has_parallel_file(d)
                figures["with locals"] += local_signals
            # Both forms of the C step, each on deterministic and
            # non-deterministic hierarchies.
            style = "table" if (seed // 2) % 2 == 0 else "switch"
            g = run([zem, "gen", "c", "--harness", "--style", style, "--prefix", f"m{seed}", "-o", "c",
                     "main.zem"], d)
            err = g.stderr.decode(errors="replace")
            if local_signals and g.returncode == 2 and "causality error" in err:
                # Refused as the complete flattening refuses it: zem check
                # must find the causality error too.
                c = run([zem, "check", "main.zem"], d)
                if b"causality error" not in c.stdout:
                    failures.append((seed, cls, "zem gen refused a causality error that zem check does not "
                                     "report: " + err[-800:], d))
                else:
                    figures["refused (causality)"] += 1
                continue
            if g.returncode != 0:
                failures.append((seed, cls, f"zem gen c --style {style}: status {g.returncode}: {err[-800:]}", d))
                continue
            if seed < args.first_seed + args.misra and shutil.which("cppcheck"):
                for finding in misra_findings(d, [], f"m{seed}"):
                    failures.append((seed, cls, f"MISRA: {finding}", d))
            if "verilog" in languages:
                v = run([zem, "gen", "verilog", "--harness", "--prefix", f"m{seed}", "-o", "v",
                         "main.zem"], d)
                if v.returncode != 0:
                    failures.append((seed, cls, f"zem gen verilog: status {v.returncode}: "
                                     f"{v.stderr.decode(errors='replace')[-800:]}", d))
                    continue
            figures["generated"] += 1
            figures["nondeterministic"] += "non-deterministic state" in err
            # With local signals, conditions exclusive as written no longer
            # make a deterministic hierarchy: each reaction is read with the
            # locals it emits, so two reactions that emit the same locals
            # may both be coherent (the simulator, the complete flattening
            # and the code agree on it). Only hierarchies without locals
            # must stay deterministic.
            if deterministic and not local_signals and "non-deterministic state" in err:
                failures.append((seed, cls, "a deterministic hierarchy has non-deterministic "
                                 "states: " + err[-800:], d))
            inputs = []
            for k in range(args.files):
                name = f"in{k}.txt"
                with open(os.path.join(d, name), "w") as f:
                    f.write(instants(rng, args.instants))
                inputs.append(name)
            ce = counterexample_instants(zem, skelvo, d)
            if ce:
                with open(os.path.join(d, "ce.txt"), "w") as f:
                    f.write(ce)
                inputs.append("ce.txt")
                figures["counterexamples"] += 1
            cases.append((seed, cls, d, inputs))

        # One compilation for every C harness: each main renamed, one
        # dispatcher choosing by the first argument.
        if cases:
            dispatcher = os.path.join(work, "dispatch.c")
            with open(dispatcher, "w") as f:
                f.write("#include <stdlib.h>\n#include <string.h>\n")
                for seed, *_ in cases:
                    f.write(f"int main_{seed}(int, char **);\n")
                f.write("int main(int argc, char **argv)\n{\n")
                for seed, *_ in cases:
                    f.write(f'  if (argc > 1 && strcmp(argv[1], "{seed}") == 0)\n'
                            f"    return main_{seed}(argc - 1, argv + 1);\n")
                f.write("  return 99;\n}\n")
            objects = []
            for seed, cls, d, _ in cases:
                for src in ("c", "main"):
                    name = f"{d}/c/m{seed}" + ("" if src == "c" else "_main")
                    objects.append((seed, name + ".c", name + ".o"))
            # Each model's names carry its own prefix; only the mains are
            # renamed, for the dispatcher.
            procs = []
            for seed, src, out in objects:
                procs.append(subprocess.Popen(
                    [args.cc, "-std=c99", "-O0", "-c", src, "-o", out, f"-Dmain=main_{seed}"],
                    stderr=subprocess.PIPE))
                if len(procs) >= 2 * (os.cpu_count() or 1):
                    procs.pop(0).wait()
            for q in procs:
                q.wait()
            exe = os.path.join(work, "harnesses")
            link = run([args.cc, "-o", exe, dispatcher] + [o for _, _, o in objects], work)
            if link.returncode != 0:
                print(link.stderr.decode(errors="replace")[-3000:])
                return 1

        for seed, cls, d, inputs in cases:
            for name in inputs:
                with open(os.path.join(d, name), "rb") as f:
                    lines = f.read().count(b"\n") + 1
                z = without_locals(without_name_warnings(run([zem, "sim", "--first", "--inputs", name, "main.zem"], d)))
                h = run([exe, str(seed), name], d)
                figures["runs"] += 1
                figures["instants"] += lines
                if (h.stdout, h.stderr, h.returncode) != (z.stdout, z.stderr, z.returncode):
                    failures.append((seed, cls, f"C harness differs on {name}: " +
                                     describe(z, h), d))
                    continue
                figures["agreements"] += 1

        if "verilog" in languages:
            for seed, cls, d, inputs in cases:
                c = run(["iverilog", "-g2005", "-o", "tb", f"m{seed}.v", f"m{seed}_tb.v"],
                        os.path.join(d, "v"))
                if c.returncode != 0:
                    failures.append((seed, cls, "iverilog: " + c.stderr.decode(errors="replace")[-800:], d))
                    continue
                for name in inputs:
                    z = without_locals(without_name_warnings(run([zem, "sim", "--first", "--inputs", name, "main.zem"], d)))
                    t = run(["vvp", "-n", "v/tb", f"+inputs={name}"], d)
                    figures["testbench runs"] += 1
                    # The testbench's exit status is the simulator's own.
                    if (t.stdout, t.stderr) != (z.stdout, z.stderr):
                        failures.append((seed, cls, f"Verilog testbench differs on {name}: " +
                                         describe(z, t, statuses=False), d))
                        continue
                    figures["testbench agreements"] += 1

        print("hierarchies: {hierarchies} (with a parallel file: {parallel}; with local signals: {with locals}, "
              "refused for a causality error: {refused (causality)}), generated: {generated} (with non-deterministic "
              "states: {nondeterministic}), instant files: {runs} ({instants} lines, "
              "{counterexamples} equiv counterexamples); C harness agreements: {agreements}, "
              "Verilog testbench runs: {testbench runs}, agreements: {testbench agreements}"
              .format(**figures))
        for seed, cls, why, d in failures[:20]:
            print(f"FAIL seed {seed} ({cls}): {why}")
            if args.keep:
                shutil.copytree(d, os.path.join(args.keep, f"s{seed}"), dirs_exist_ok=True)
        print(f"{figures['hierarchies'] - len({f[0] for f in failures})} passed, "
              f"{len({f[0] for f in failures})} failed")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


def describe(z, h, statuses=True):
    if statuses and z.returncode != h.returncode:
        return f"status {h.returncode}, zem sim {z.returncode}; stderr {h.stderr[-300:]!r} / {z.stderr[-300:]!r}"
    for stream, a, b in (("stdout", h.stdout, z.stdout), ("stderr", h.stderr, z.stderr)):
        if a != b:
            al, bl = a.split(b"\n"), b.split(b"\n")
            for i, (x, y) in enumerate(zip(al, bl)):
                if x != y:
                    return f"{stream} line {i + 1}: {x!r} where zem sim prints {y!r}"
            return f"{stream}: {len(al)} lines where zem sim prints {len(bl)}"
    return "?"


if __name__ == "__main__":
    sys.exit(main())
