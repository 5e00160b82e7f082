#!/usr/bin/env python3
"""The generated code as an engineer builds it: every model below is
generated as C and as Verilog; the C passes cppcheck's MISRA C:2012 addon
(but for the deviations zem-gen(1) lists), with its names and without, in
both forms of the step (a switch, tables), and
compiles without a warning by gcc and
by clang at the strictest settings, its harness runs clean under
AddressSanitizer and UndefinedBehaviorSanitizer and prints what
`zem sim --first` prints; the Verilog compiles with iverilog, its testbench
prints what `zem sim --first` prints, and yosys synthesises the module with
no latch and a clean `check -assert`.

    compile_check.py ZEM SOURCE_DIR

The models: the bundled examples (hierarchies), a hostile one whose names
hold every byte that could break a C or Verilog text (quotes aside, which
the format cannot hold: "*/", "/*", "??/", "%", backslashes, new lines, a
zero byte, bytes above 127, texts longer than a C99 string literal, names
that are C keywords), the same names inside a hierarchy, an automaton that
reads no signal and performs no action, and a non-deterministic one. A tool
that is missing (clang, iverilog, yosys) is reported and its part skipped.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

STRICT = ["-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror", "-Wshadow",
          "-Wstrict-prototypes", "-Wmissing-prototypes", "-Wcast-qual", "-Wconversion", "-O2"]
SANITIZE = ["-std=c99", "-g", "-O1", "-fsanitize=address,undefined", "-fno-sanitize-recover=all",
            "-fno-omit-frame-pointer"]



# zem sim warns of the names of an instant that no condition reads and no
# input declares (typing errors, mostly); the generated code takes them as
# signals nothing reads, as zem sim does, without a word.
NAME_WARNING = re.compile(rb"^zem sim: line \d+: warning: no condition of .* and no input "
                          rb"declares it;.*\n", re.M)


def without_name_warnings(p):
    p.stderr = NAME_WARNING.sub(b"", p.stderr)
    return p

def q(text):
    return '"' + text + '"'


def zem_file(module, actions, states, transitions, runs=()):
    """An automaton file: states (name, final, run, actions), transitions
    (from, to, kind, condition, actions)."""
    lines = [f"Name: {module} : synccharts_model:;", "Type:", ";", "Input:", ";", "Sensor:", ";",
             "Output:", ";", "Local:", ";", "Variable:", ";", "Run:",
             ",\n".join(f'"lib": {r}: {r}' for r in runs), ";", "Function:", ";", "Constant:",
             ";", "Action:", ",\n".join(q(a) for a in actions), ";", "Star:",
             ",\n".join(f'{"FS" if f else "NS"}: {q(n)} 0 0 : {r} : {" ".join(map(str, a))} '
                        for n, f, r, a in states), ";", "Transition:",
             ",\n".join(f'From: {s} To: {d} Type: {k} By: : 0 0 0 {q(c)} / '
                        f'{" ".join(map(str, a))} ' for s, d, k, c, a in transitions), ";"]
    return ("\n".join(lines) + "\n").encode("latin-1")


HOSTILE_ACTIONS = ["*/ x", "/* y", "back\\slash", "??/", "%d %s %%", "line\nbreak", "\x00nul",
                   "\xc3\xa9 \xc3\xbc", "\xff\xfe", "L" * 5000, "", "int", "trailing\\", "??=",
                   "\t\r\v\f", "*/"]
HOSTILE_STATES = ["*/", "if", "", "s\n1", "\x00", "N" * 5000, "??/", "%s", "Working > Fill",
                  "back\\"]
LONG_SIGNAL = "q" * 300
HOSTILE_TRANSITIONS = [
    (-1, 0, 1, "", [0, 1]), (0, 1, 1, "int and not _x", [2, 3, 4]), (0, 2, 1, "int or 0", [5]),
    (1, 3, 1, "main and (if or NULL)", [6, 7, 8, 9]), (2, 4, 1, "a__b", [10, 11, 11]),
    (3, 5, 1, LONG_SIGNAL, [12]), (4, 6, 1, "present and count", [13, 14]),
    (5, 7, 1, "s or k", [15]), (6, 8, 1, "EOF", []), (7, 9, 1, "not errno", [0]),
    (8, 0, 1, "() and true", [1]), (9, 0, 1, "", [2]), (1, 1, 1, "int", [3]),
    (3, 3, 1, "false or not main", [])]
HOSTILE_INPUTS = ("int\nmain if\n\n" + LONG_SIGNAL + "\ns\npresent count\nEOF\n\n\nint\na__b\n"
                  "main,if,NULL\n# comment\nk s k\nerrno\n\n\nq\n")


def models(source):
    """(name, files as {path: bytes}, the model file, instant files)."""
    ex = os.path.join(source, "examples")
    examples = {}
    for root, _, names in os.walk(ex):
        for n in names:
            with open(os.path.join(root, n), "rb") as f:
                examples[os.path.relpath(os.path.join(root, n), ex)] = f.read()
    line_inputs = "start\nfull\nhot\nstart\nstop\n\nfull hot start\n"
    press_inputs = "start\npause full\nfull\nstop\nstart\nfull\nhot\nstart pause\nstop pause\n"
    hostile = zem_file("hostile", HOSTILE_ACTIONS,
                       [(n, False, -1, [i % len(HOSTILE_ACTIONS)]) for i, n in enumerate(HOSTILE_STATES)],
                       HOSTILE_TRANSITIONS)
    # The hostile names one level down, under a run state with a name of its own.
    top = zem_file("top", ["enter */", "leave ??/"],
                   [("Run */ ??/ \n", False, 0, [0]), ("after", False, -1, [])],
                   [(-1, 0, 1, "", []), (0, 1, 1, "stop and int", [1]), (0, 1, 3, "", []),
                    (1, 0, 1, "again", [])], runs=["hostile"])
    quiet = zem_file("quiet", [], [("only", False, -1, [])], [(-1, 0, 1, "", []), (0, 0, 1, "", [])])
    choice = zem_file("choice", ["left", "right", "both"],
                      [("p", False, -1, []), ("q", False, -1, [2]), ("r", False, -1, [])],
                      [(-1, 0, 1, "", []), (0, 1, 1, "a", [0]), (0, 2, 1, "a or b", [1]),
                       (0, 1, 1, "b and a", [0]), (1, 0, 1, "", []), (2, 0, 1, "c", [2, 2])])
    # More states than one function of the step takes: a ring of 150, with a
    # way back to the start from every tenth.
    n = 150
    ring = zem_file("ring", ["tick", "back"], [(f"r{i}", False, -1, [0] if i % 7 == 0 else [])
                                              for i in range(n)],
                    [(-1, 0, 1, "", [])] + [(i, (i + 1) % n, 1, "a or not b", []) for i in range(n)] +
                    [(i, 0, 1, "b and c", [1]) for i in range(0, n, 10)])
    ring_inputs = "\n".join(["a", "", "b", "a b c", "c"] * 80) + "\n"
    return [
        ("ring", {"ring.zem": ring}, "ring.zem", [ring_inputs]),
        ("line", examples, "line.zem", [line_inputs]),
        ("press", examples, "press.zem", [press_inputs]),
        ("hostile", {"hostile model.zem": hostile}, "hostile model.zem", [HOSTILE_INPUTS]),
        ("hostile below", {"top.zem": top, "lib/hostile.zem": hostile}, "top.zem",
         ["again\n" + HOSTILE_INPUTS + "stop int\nagain\n"]),
        ("quiet", {"quiet.zem": quiet}, "quiet.zem", ["\n\nnothing\n"]),
        ("choice", {"choice.zem": choice}, "choice.zem", ["a\n\nb\na b\n\nc\nb\na b c\n"]),
    ]


def run(cmd, cwd):
    return subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


MISRA_FINDING = re.compile(r"^(\S+?):(\d+):\d+: \w+: .*\[misra-c2012-(\d+\.\d+)\]$")
CPPCHECK_FAULT = re.compile(r"^\S+:\d+:\d+: error: ")


def misra_findings(d, defines, prefix="m", folder="c"):
    """The findings of cppcheck's MISRA C:2012 addon on c/PREFIX.c and .h that
    zem-gen(1) does not list as deviations, and cppcheck's own errors. The
    deviations: rule 2.4 on the enumeration of the signals (it has no tag),
    rule 2.5 on the macros of the interface (the caller's code uses them)."""
    c = run(["cppcheck", "--addon=misra", "-q", "--std=c99", "--template=gcc"] + defines +
            [f"{folder}/{prefix}.c", f"{folder}/{prefix}.h"], d)
    with open(os.path.join(d, folder, prefix + ".h"), encoding="latin-1") as f:
        header = f.read().split("\n")
    found = []
    for line in c.stderr.decode(errors="replace").splitlines() + c.stdout.decode(errors="replace").splitlines():
        m = MISRA_FINDING.match(line)
        if m:
            path, number, rule = m.group(1), int(m.group(2)), m.group(3)
            line_text = header[number - 1] if path.endswith(prefix + ".h") and 0 < number <= len(header) else ""
            if rule == "2.4" and line_text == "enum {":
                continue
            if rule == "2.5" and line_text.startswith("#define " + prefix.upper() + "_"):
                continue
            found.append(line)
        elif CPPCHECK_FAULT.match(line):
            found.append(line)
    if c.returncode != 0:
        found.append(f"cppcheck exited with status {c.returncode}")
    return found


def main():
    zem = os.path.abspath(sys.argv[1])
    source = os.path.abspath(sys.argv[2])
    compilers = [c for c in ("gcc", "clang") if shutil.which(c)]
    for c in ("gcc", "clang"):
        if c not in compilers:
            print(f"{c} is not installed: its part is skipped (bash scripts/deps.sh installs it)")
    verilog = bool(shutil.which("iverilog") and shutil.which("vvp"))
    if not verilog:
        print("iverilog is not installed: the Verilog part is skipped (bash scripts/deps.sh installs it)")
    yosys = bool(shutil.which("yosys"))
    if not yosys:
        print("yosys is not installed: synthesis is skipped (bash scripts/deps.sh installs it)")
    cppcheck = bool(shutil.which("cppcheck"))
    if not cppcheck:
        print("cppcheck is not installed: the MISRA check is skipped (bash scripts/deps.sh installs it)")
    verilator = bool(shutil.which("verilator"))
    if not verilator:
        print("verilator is not installed: its lint is skipped (bash scripts/deps.sh installs it)")
    failures = []
    work = tempfile.mkdtemp(prefix="gen_compile_")
    try:
        for name, files, model, inputs in models(source):
            d = os.path.join(work, name.replace(" ", "_"))
            for path, data in files.items():
                os.makedirs(os.path.dirname(os.path.join(d, path)), exist_ok=True)
                with open(os.path.join(d, path), "wb") as f:
                    f.write(data)
            for k, text in enumerate(inputs):
                with open(os.path.join(d, f"in{k}.txt"), "wb") as f:
                    f.write(text.encode("latin-1"))
            expected = [without_name_warnings(
                            run([zem, "sim", "--first", "--inputs", f"in{k}.txt", model], d))
                        for k in range(len(inputs))]
            fail = lambda why: failures.append(f"{name}: {why}")  # noqa: E731

            g = run([zem, "gen", "c", "--harness", "--prefix", "m", "-o", "c", model], d)
            if g.returncode != 0:
                fail(f"zem gen c: {g.stderr.decode(errors='replace')[-500:]}")
                continue
            for cc in compilers:
                c = run([cc] + STRICT + ["-o", f"sim_{cc}", "c/m.c", "c/m_main.c"], d)
                if c.returncode != 0:
                    fail(f"{cc} {' '.join(STRICT)}:\n{c.stderr.decode(errors='replace')[-2000:]}")
                # Without the names: no table, no text in the object code.
                c = run([cc] + STRICT + ["-DM_NO_NAMES", "-c", "-o", f"m_{cc}.o", "c/m.c"], d)
                if c.returncode != 0:
                    fail(f"{cc} -DM_NO_NAMES:\n{c.stderr.decode(errors='replace')[-2000:]}")
                elif shutil.which("nm"):
                    symbols = run(["nm", f"m_{cc}.o"], d).stdout.decode()
                    if "signal_name" in symbols or "configuration" in symbols:
                        fail(f"{cc} -DM_NO_NAMES left names in the object code:\n{symbols}")
            if cppcheck:
                for defines in ([], ["-DM_NO_NAMES"]):
                    for finding in misra_findings(d, defines):
                        fail(f"MISRA {' '.join(defines)}: {finding}")
            # The table form of the step: as strict, as clean, the same outputs.
            g = run([zem, "gen", "c", "--harness", "--style", "table", "--prefix", "m", "-o", "ct",
                     model], d)
            if g.returncode != 0:
                fail(f"zem gen c --style table: {g.stderr.decode(errors='replace')[-500:]}")
            else:
                cc = "gcc" if "gcc" in compilers else compilers[0]
                c = run([cc] + STRICT + ["-o", "sim_table", "ct/m.c", "ct/m_main.c"], d)
                if c.returncode != 0:
                    fail(f"{cc} table form:\n{c.stderr.decode(errors='replace')[-2000:]}")
                else:
                    for k, z in enumerate(expected):
                        h = run(["./sim_table", f"in{k}.txt"], d)
                        if (h.stdout, h.stderr, h.returncode) != (z.stdout, z.stderr, z.returncode):
                            fail(f"the table form differs from zem sim on in{k}.txt")
                if cppcheck:
                    for finding in misra_findings(d, [], "m", "ct"):
                        fail(f"MISRA table form: {finding}")
            cc = "gcc" if "gcc" in compilers else compilers[0]
            c = run([cc] + SANITIZE + ["-o", "sim_sanitized", "c/m.c", "c/m_main.c"], d)
            if c.returncode != 0:
                fail(f"{cc} with sanitizers: {c.stderr.decode(errors='replace')[-2000:]}")
            else:
                for k, z in enumerate(expected):
                    h = run(["./sim_sanitized", f"in{k}.txt"], d)
                    if (h.stdout, h.stderr, h.returncode) != (z.stdout, z.stderr, z.returncode):
                        fail(f"the sanitized harness differs from zem sim on in{k}.txt: status "
                             f"{h.returncode}/{z.returncode}, stderr {h.stderr[-600:]!r}")
                # The instants from standard input, named "-" or not at all,
                # and from a file that does not exist.
                with open(os.path.join(d, "in0.txt"), "rb") as f:
                    data = f.read()
                for harness_args, sim_args in ((["-"], ["--inputs", "-"]), ([], []),
                                               (["missing.txt"], ["--inputs", "missing.txt"])):
                    h = subprocess.run(["./sim_sanitized"] + harness_args, cwd=d, input=data,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    z = subprocess.run([zem, "sim", "--first"] + sim_args + [model], cwd=d,
                                       input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    without_name_warnings(z)
                    if (h.stdout, h.stderr, h.returncode) != (z.stdout, z.stderr, z.returncode):
                        fail(f"the harness with {harness_args} differs from zem sim {sim_args}: "
                             f"status {h.returncode}/{z.returncode}, stderr {h.stderr[-300:]!r} / "
                             f"{z.stderr[-300:]!r}")

            g = run([zem, "gen", "verilog", "--harness", "--prefix", "m", "-o", "v", model], d)
            if g.returncode != 0:
                fail(f"zem gen verilog: {g.stderr.decode(errors='replace')[-500:]}")
                continue
            if verilog:
                c = run(["iverilog", "-g2005", "-Wall", "-o", "tb", "m.v", "m_tb.v"], os.path.join(d, "v"))
                if c.returncode != 0 or c.stderr:
                    fail(f"iverilog: {c.stderr.decode(errors='replace')[-2000:]}")
                else:
                    for k, z in enumerate(expected):
                        t = run(["vvp", "-n", "v/tb", f"+inputs=in{k}.txt"], d)
                        if (t.stdout, t.stderr) != (z.stdout, z.stderr):
                            fail(f"the testbench differs from zem sim on in{k}.txt")
            if verilator:
                y = run(["verilator", "--lint-only", "-Wall", "m.v"], os.path.join(d, "v"))
                if y.returncode != 0 or y.stderr:
                    fail(f"verilator: {(y.stdout + y.stderr).decode(errors='replace')[-2000:]}")
            if yosys:
                script = ("read_verilog -noautowire m.v; synth -top m; check -assert; "
                          "select -assert-none t:$dlatch t:$_DLATCH_* t:$sr t:$_SR_*")
                y = run(["yosys", "-q", "-p", script], os.path.join(d, "v"))
                if y.returncode != 0:
                    fail(f"yosys: {(y.stdout + y.stderr).decode(errors='replace')[-2000:]}")
            print(f"{name}: checked")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
