"""The automata the drawing tests draw: the bundled examples, every input of
the end-to-end cases, the results those cases keep, and the flattening of
every example and case by skelvo, by default and with -full.

    fixtures.collect(source_dir, skelvo, work_dir) -> [(name, path)]

Files are copied into work_dir (the flattener writes beside its inputs); a
case whose files need a setup script, or whose command line is about the
command line itself, gives only its kept results.
"""

import glob
import os
import shutil
import subprocess


def top_name(args_file):
    """The file a case flattens: the first argument that is not an option."""
    with open(args_file, "rb") as f:
        words = [w.decode("utf-8", "replace") for w in f.read().split(b"\n") if w]
    skip = False
    for w in words:
        if skip:
            skip = False
            continue
        if w == "-rename":
            skip = True
            continue
        if not w.startswith("-"):
            return w
    return None


def flatten(skelvo, directory, top, full):
    """Flattens top in directory; the result's path, or None."""
    args = [skelvo, top, "-notrace"] + (["-full"] if full else [])
    try:
        r = subprocess.run(args, cwd=directory, capture_output=True, timeout=120)
    except subprocess.TimeoutExpired:
        return None
    base = top[:-4] if top.endswith(".zem") else top
    result = os.path.join(directory, base + "_expand.zem")
    if r.returncode != 0 or not os.path.isfile(result):
        return None
    kept = os.path.join(directory, base + ("_full" if full else "_default") + ".zem")
    os.replace(result, kept)
    return kept


def collect(source, skelvo, work):
    found = []
    examples = os.path.join(work, "examples")
    shutil.copytree(os.path.join(source, "examples"), examples)
    for path in sorted(glob.glob(os.path.join(examples, "**", "*.zem"), recursive=True)):
        found.append(("examples/" + os.path.relpath(path, examples), path))
    for top in ("line.zem", "press.zem"):
        for full in (False, True):
            result = flatten(skelvo, examples, top, full)
            if result:
                found.append(("examples/%s %s" % (top, "-full" if full else "flattened"), result))

    # A hierarchy that declares local signals (the README's relay): its
    # pictures list them beside the inputs and outputs.
    local = os.path.join(work, "locals")
    shutil.copytree(os.path.join(source, "tests", "draw", "locals"), local)
    for path in sorted(glob.glob(os.path.join(local, "*.zem"))):
        found.append(("locals/" + os.path.relpath(path, local), path))

    cases = os.path.join(source, "tests", "e2e", "cases")
    for case in sorted(os.listdir(cases)):
        case_dir = os.path.join(cases, case)
        for path in sorted(glob.glob(os.path.join(case_dir, "expected", "files", "*_expand.zem"))):
            found.append(("%s result" % case, path))
        inputs = os.path.join(case_dir, "in")
        if not os.path.isdir(inputs) or os.path.exists(os.path.join(case_dir, "setup")) or case.startswith("cli_"):
            continue
        copy = os.path.join(work, "cases", case)
        shutil.copytree(inputs, copy, symlinks=True)
        for path in sorted(glob.glob(os.path.join(copy, "**", "*.zem"), recursive=True)):
            if os.path.isfile(path) and not os.path.islink(path):
                found.append(("%s %s" % (case, os.path.relpath(path, copy)), path))
        top = top_name(os.path.join(case_dir, "args"))
        if not top or not os.path.isfile(os.path.join(copy, top if top.endswith(".zem") else top + ".zem")):
            continue
        for full in (False, True):
            result = flatten(skelvo, copy, top, full)
            if result:
                found.append(("%s %s" % (case, "-full" if full else "flattened"), result))
    return found
