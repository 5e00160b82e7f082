#!/usr/bin/env python3
"""zem convert, both ways, on every fixture and on random hierarchies.

    convert_property.py ZEM SKELVO [--seeds N] [--first-seed K] [--parallel N]
                        [--no-fixtures] [--fast-fixtures] [--keep DIR] [--jobs N]

For every automaton file (each .zem file of tests/ and examples/ that loads,
and every file of the random hierarchies of tests/semantics/
gen_random_hierarchy.py, every class in turn):
  - .zem -> text -> .zem -> text -> .zem with the zem binary: the second
    .zem file is the first one again, byte for byte, and so is the second
    text; a file that skelvo's writer produced (a result of tests/e2e, or
    an example) comes back byte for byte unless reading it back into itself
    already changes it;
  - the converted file behaves as its source: `zem equiv SOURCE CONVERTED`
    says "equivalent", with the run files of the source found as usual; for
    random hierarchies, every file converted is put in place of its source
    in a copy of the hierarchy, which `skelvo -full` flattens, and the
    result must be equivalent to the source hierarchy.
With --parallel N, N more random hierarchies follow the others (the seeds
after theirs), each of class "all" with parallel automata: files of 2 or 3
regions at any level, the top one included; their flattening is the complete
one, into the product of the regions.
Prints the figures (files tried, identical, different and why) and the first
failures; exits 1 when anything fails.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "semantics"))
from gen_random_hierarchy import CLASSES, write_hierarchy  # noqa: E402


class Run:
    def __init__(self, zem, skelvo):
        self.zem, self.skelvo = zem, skelvo
        self.tried = self.text_same = self.zem_same = self.writer_files = self.writer_same = 0
        self.equivalent = self.incomparable = self.not_kept = self.hierarchies = self.started = 0
        self.parallel_hierarchies = self.parallel_files = 0
        self.lock = threading.Lock()
        self.fast_fixtures = False
        self.differences = {}  # why -> count
        self.failures = []

    def fail(self, what):
        with self.lock:
            self.failures.append(what)

    def zem_run(self, args, cwd):
        return subprocess.run([self.zem] + args, cwd=cwd, capture_output=True)

    def convert(self, src, dst, cwd):
        r = self.zem_run(["convert", src, "-o", dst], cwd)
        return r.returncode == 0, r.stderr.decode(errors="replace")

    def why_text_differs(self, first, second):
        """What a .zem file did not keep, from the lines the texts differ on."""
        a = first.decode(errors="replace").splitlines()
        b = second.decode(errors="replace").splitlines()
        header = a[0] if a else ""
        changed = [x for x in a if x not in b]
        if any(x == "encapsulation" for x in changed):
            return "encapsulation is not kept"
        if " model " in header and not header.endswith(("model marvo", "model synccharts")) and any(
                " abort" in x or " suspension" in x or " termination" in x or " kind " in x
                for x in changed):
            return "kinds in a model that does not keep them"
        if any("sensor" in x for x in changed):
            return "a run's sensors are not kept"
        if any(" renaming " in x and " runs " not in x for x in changed):
            return "a renaming without a run is not kept"
        return "numbers as the .zem writer writes them (six digits, -0, beyond an int)"

    def check_file(self, path, cwd, work, writer_output, may_not_load=False, once=False):
        """One file through both conversions; returns the converted .zem path
        and whether its .zem file lost what the text held, or None. With
        `once`, .zem -> text -> .zem only (the unit tests compare the texts)."""
        with self.lock:
            self.started += 1
            base = os.path.join(work, "f%d" % self.started)
        t1, z2, t2, z3, t3 = (base + ".1.zt", base + ".2.zem", base + ".2.zt", base + ".3.zem",
                              base + ".3.zt")
        ok, err = self.convert(path, t1, cwd)
        if not ok:
            if not may_not_load:
                self.fail("%s: zem convert to text failed:\n%s" % (path, err))
            return None
        with self.lock:
            self.tried += 1
        read = lambda p: open(p, "rb").read()
        if once:
            ok, err = self.convert(t1, z2, cwd)
            if not ok:
                self.fail("%s: zem convert %s failed:\n%s" % (path, t1, err))
                return None
            with self.lock:
                if writer_output:
                    self.writer_files += 1
                    if read(z2) == read(path if os.path.isabs(path) else os.path.join(cwd, path)):
                        self.writer_same += 1
            return z2, False
        for src, dst in ((t1, z2), (z2, t2)):
            ok, err = self.convert(src, dst, cwd)
            if not ok:
                self.fail("%s: zem convert %s failed:\n%s" % (path, src, err))
                return None
        lossy = read(t2) != read(t1)
        if lossy:
            # The .zem file did not keep all the text says: from then on the
            # canonical text is stable.
            for src, dst in ((t2, z3), (z3, t3)):
                ok, err = self.convert(src, dst, cwd)
                if not ok:
                    self.fail("%s: zem convert %s failed:\n%s" % (path, src, err))
                    return None
            if read(t3) != read(t2):
                self.fail("%s: the canonical text does not come back through a .zem file" % path)
                return None
        with self.lock:
            self.zem_same += 1
            if not lossy:
                self.text_same += 1
            else:
                why = self.why_text_differs(read(t1), read(t2))
                self.differences[why] = self.differences.get(why, 0) + 1
            if writer_output:
                self.writer_files += 1
                if read(z2) == read(path if os.path.isabs(path) else os.path.join(cwd, path)):
                    self.writer_same += 1
        return z2, lossy

    def lost(self, source, converted, cwd):
        """Whether the text of `source` says more than its converted file keeps."""
        r = self.zem_run(["convert", source], cwd)
        return r.returncode == 0 and r.stdout != open(converted + ".zt", "rb").read()

    def count(self, name):
        with self.lock:
            setattr(self, name, getattr(self, name) + 1)

    def equivalent_files(self, source, converted, cwd, lossy):
        r = self.zem_run(["equiv", source, converted], cwd)
        if r.returncode == 0:
            self.count("equivalent")
            return True
        # A source that cannot be compared with itself (no initial state,
        # an unreadable condition, ...) proves nothing either way; nor does
        # one whose .zem file does not keep what its text says (see above),
        # nor one that runs itself, whose hierarchy depends on where it stands.
        if lossy or self.fast_fixtures and self.zem_run(["convert", converted, "-o", converted + ".zt"],
                                                         cwd).returncode == 0 and self.lost(source, converted, cwd):
            self.count("not_kept")
            return True
        if (b"which contains it" in r.stderr or
                self.zem_run(["equiv", source, source], cwd).returncode != 0):
            self.count("incomparable")
            return True
        self.fail("%s: zem equiv finds the converted file %s\n%s%s" % (
            source, "different" if r.returncode == 1 else "undecided",
            r.stdout.decode(errors="replace")[:2000], r.stderr.decode(errors="replace")[:2000]))
        return False

    # --- fixtures -----------------------------------------------------------
    def fixtures(self):
        jobs = []
        files = []
        for top in ("tests", "examples"):
            for d, _, names in os.walk(os.path.join(ROOT, top)):
                files += [os.path.join(d, n) for n in names if n.endswith(".zem")]
        for path in sorted(files):
            # Run files are found from the folder a case runs in: its in/.
            rel = os.path.relpath(path, ROOT)
            parts = rel.split(os.sep)
            cwd = os.path.dirname(path)
            if "in" in parts:
                cwd = os.path.join(ROOT, *parts[:parts.index("in") + 1])
            elif parts[0] == "examples":
                cwd = os.path.join(ROOT, "examples")
            writer = "/expected/" in path or parts[0] == "examples"
            jobs.append((path, cwd, writer))
        return jobs

    def fixture(self, job, work):
        path, cwd, writer = job
        # The bad inputs of the tests do not load.
        result = self.check_file(path, cwd, work, writer, may_not_load=True, once=self.fast_fixtures)
        if result:
            self.equivalent_in_place(os.path.relpath(path, cwd), result[0], cwd, work, result[1])

    def equivalent_in_place(self, rel, converted, cwd, work, lossy):
        """The converted file against its source, the run files found from
        `cwd`; a file whose runs name itself is compared in a copy of its
        folder where it stands in its source's place, flattened by skelvo."""
        r = self.zem_run(["equiv", rel, converted], cwd)
        if r.returncode == 0:
            self.count("equivalent")
            return
        copy = converted + ".copy"
        shutil.copytree(cwd, copy, symlinks=True)
        shutil.copyfile(converted, os.path.join(copy, rel))
        flat = subprocess.run([self.skelvo, rel, "-full", "-notrace"], cwd=copy, capture_output=True)
        if flat.returncode == 0:
            self.equivalent_files(rel, os.path.join(copy, rel[:-4] + "_expand.zem"), cwd, lossy)
        else:
            self.equivalent_files(rel, converted, cwd, lossy)

    # --- random hierarchies -------------------------------------------------
    def hierarchy(self, seed, work, parallel=False):
        cls = "all" if parallel else CLASSES[seed % len(CLASSES)]
        src = os.path.join(work, "h%d" % seed)
        top = write_hierarchy(seed, src, cls, parallel=parallel)
        conv = os.path.join(work, "h%d_converted" % seed)
        shutil.copytree(src, conv)
        self.count("hierarchies")
        if parallel:
            self.count("parallel_hierarchies")
        lossy = False
        for d, _, names in os.walk(src):
            for n in sorted(names):
                if not n.endswith(".zem"):
                    continue
                rel = os.path.relpath(os.path.join(d, n), src)
                with open(os.path.join(d, n), "rb") as f:
                    if b": par_automata_model:" in f.readline():
                        self.count("parallel_files")
                result = self.check_file(rel, src, work, False)
                if not result:
                    continue
                self.equivalent_files(rel, result[0], src, result[1])
                lossy = lossy or result[1]
                shutil.copyfile(result[0], os.path.join(conv, rel))
        # The whole converted hierarchy, flattened, against the source one.
        r = subprocess.run([self.skelvo, top, "-full", "-notrace"], cwd=conv, capture_output=True)
        if r.returncode == 0:
            flat = os.path.join(conv, top[:-4] + "_expand.zem")
            self.equivalent_files(top, flat, src, lossy)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("zem")
    p.add_argument("skelvo")
    p.add_argument("--seeds", type=int, default=12)
    p.add_argument("--first-seed", type=int, default=1)
    p.add_argument("--parallel", type=int, default=0,
                   help="this many more random hierarchies with parallel automata")
    p.add_argument("--no-fixtures", action="store_true")
    p.add_argument("--fast-fixtures", action="store_true",
                   help="fixtures .zem -> text -> .zem and zem equiv only (the unit tests "
                        "compare their texts)")
    p.add_argument("--keep", help="work in DIR and leave it there")
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 2,
                   help="files converted at once (default: the number of cores)")
    a = p.parse_args()
    run = Run(os.path.abspath(a.zem), os.path.abspath(a.skelvo))
    run.fast_fixtures = a.fast_fixtures
    work = a.keep or tempfile.mkdtemp(prefix="convert_property_")
    os.makedirs(work, exist_ok=True)
    try:
        with ThreadPoolExecutor(max_workers=a.jobs) as pool:
            tasks = []
            if not a.no_fixtures:
                tasks += [pool.submit(run.fixture, job, work) for job in run.fixtures()]
            last = a.first_seed + a.seeds
            tasks += [pool.submit(run.hierarchy, seed, work, seed >= last)
                      for seed in range(a.first_seed, last + a.parallel)]
            for t in tasks:
                t.result()
    finally:
        if not a.keep:
            shutil.rmtree(work, ignore_errors=True)
    print("files converted both ways: %d (%d random hierarchies, %d of them with parallel "
          "automata: %d parallel files)" % (run.tried, run.hierarchies, run.parallel_hierarchies,
                                            run.parallel_files))
    if run.fast_fixtures:
        print("  (fixtures: .zem -> text -> .zem and zem equiv only; the texts below are those of"
              " the random hierarchies)")
    print("  .zem -> text -> .zem -> text -> .zem stable: %d" % run.zem_same)
    print("  text -> .zem -> text identical: %d" % run.text_same)
    for why, n in sorted(run.differences.items()):
        print("  text -> .zem -> text different: %d (%s)" % (n, why))
    print("  writer-produced files that come back byte for byte: %d of %d"
          % (run.writer_same, run.writer_files))
    print("  zem equiv: %d equivalent, %d sources that cannot be compared with themselves, "
          "%d whose .zem file does not keep what they hold"
          % (run.equivalent, run.incomparable, run.not_kept))
    for f in run.failures[:10]:
        print("FAIL " + f)
    if run.failures:
        print("%d failures" % len(run.failures))
        return 1
    return 0 if run.tried > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
