#!/usr/bin/env python3
"""The README's examples of `zem gen` run with the commands shown and print
what is shown.

    readme_example.py ZEM SOURCE_DIR

Every indented block of the README's section on `zem gen` is a session: lines
starting with "$ " are commands, run by the shell in a copy of the source's
examples folder ("cd examples" enters it), with the `zem` given first on the
PATH; the lines that follow a command are what it must print (standard output
and standard error together). Commands of a tool that is not installed
(iverilog) are reported and skipped with the rest of their block.
"""
import os
import shutil
import subprocess
import sys
import tempfile

SECTION = "## Running it anywhere: `zem gen`"


def sessions(readme):
    with open(readme) as f:
        text = f.read()
    start = text.index(SECTION)
    end = text.find("\n## ", start + len(SECTION))
    blocks, block = [], []
    for line in text[start:end].split("\n"):
        if line.startswith("    "):
            block.append(line[4:])
        elif block:
            blocks.append(block)
            block = []
    if block:
        blocks.append(block)
    # Each block: [(command, [expected lines])].
    out = []
    for b in blocks:
        steps = []
        for line in b:
            if line.startswith("$ "):
                steps.append((line[2:], []))
            elif steps:
                steps[-1][1].append(line)
        if steps:
            out.append(steps)
    return out


def main():
    zem = os.path.abspath(sys.argv[1])
    source = os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="gen_readme_")
    env = dict(os.environ, PATH=os.path.dirname(zem) + os.pathsep + os.environ.get("PATH", ""))
    failures = 0
    try:
        shutil.copytree(os.path.join(source, "examples"), os.path.join(work, "examples"))
        cwd = work
        for steps in sessions(os.path.join(source, "README.md")):
            for command, expected in steps:
                if command == "cd examples":
                    cwd = os.path.join(work, "examples")
                    continue
                tool = command.split()[0]
                if shutil.which(tool, path=env["PATH"]) is None and not tool.startswith("./"):
                    print(f"{tool} is not installed: '{command}' and the rest of its block are "
                          "skipped (bash scripts/deps.sh installs it)")
                    break
                p = subprocess.run(command, shell=True, cwd=cwd, env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
                got = p.stdout.decode(errors="replace").rstrip("\n").split("\n") if p.stdout else []
                if p.returncode != 0 or got != expected:
                    failures += 1
                    print(f"FAIL '{command}': status {p.returncode}")
                    print("  shown:   " + "\n           ".join(expected))
                    print("  printed: " + "\n           ".join(got))
                else:
                    print(f"ok '{command}'")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
