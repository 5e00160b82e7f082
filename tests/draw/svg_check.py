#!/usr/bin/env python3
"""Draws every example and test fixture (and the flattened results kept
beside the end-to-end cases) with `zem draw`, parses each picture with an XML
parser and checks it against a second reading of the file: one group per
state and per transition with the right id, ends, kind marks, labels and
titles, nothing that runs, and the bundled example drawn as docs/line.svg.

    svg_check.py ZEM SOURCE_DIR [--bless]

--bless rewrites docs/line.svg from the tool's output.
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zem_body  # noqa: E402

SVG = "{http://www.w3.org/2000/svg}"
KIND_MARK = {1: "strong", 2: "suspension", 3: "termination"}

failures = []


def fail(where, what):
    failures.append("%s: %s" % (where, what))


def hostile_fixture(directory):
    """Names, conditions and actions that try to break out of the markup,
    bytes that are not UTF-8, dangling ends, loops and unknown kinds."""
    path = os.path.join(directory, "hostile.zem")
    with open(path, "wb") as f:
        f.write(b'Name: hostile : synccharts_model:;\nType:\n;\nInput:\na: bool\n;\nSensor:\n;\n'
                b'Output:\n;\nLocal:\n;\nVariable:\n;\nRun:\n;\nFunction:\n;\nConstant:\n;\n'
                b'Action:\n"</text><script>alert(1)</script>",\n"x & y \x01 \xff\xfe"\n;\nStar:\n'
                b'NS: "<b onmouseover=\'alert(1)\'>" 100 100 : -1 : 0 ,\n'
                b'FS: "]]><!--" 300 100 : -1 : 1 ,\n'
                b'NS: "caf\xc3\xa9 \xe2\x86\x92 \xc3" 500 100 : 7 :\n;\n'
                b'Transition:\n'
                b'From: -1 To: 0 Type: 1 By: : 80 80 0 "" / 1,\n'
                b'From: 0 To: 1 Type: 2 By: 200,60 : 200 50 0 "a && \'<x>\'" / 0 1 9,\n'
                b'From: 1 To: 1 Type: 3 By: 301,101 301,99 : 301 100 0 "loop" / ,\n'
                b'From: 1 To: 12 Type: 7 By: : 400 90 0 "gone" / ,\n'
                b'From: -5 To: 2 Type: 0 By: : 450 140 0 "from nowhere" / ,\n'
                b'From: 2 To: 0 Type: 0 By: 500,200 100,200 : 300 210 3 "back" /\n;\n')
    return path


def check_picture(where, svg_path, body):
    try:
        root = ET.parse(svg_path).getroot()
    except ET.ParseError as e:
        fail(where, "not well-formed XML: %s" % e)
        return
    if root.tag != SVG + "svg":
        fail(where, "root element is %s" % root.tag)
    for el in root.iter():
        tag = el.tag.replace(SVG, "")
        if tag in ("script", "foreignObject", "iframe", "a"):
            fail(where, "a <%s> element" % tag)
        for attr in el.attrib:
            if attr.lower().startswith("on"):
                fail(where, "an event attribute %s" % attr)
            if "href" in attr:
                fail(where, "a link attribute %s" % attr)
    if body["parallel"] and body["states"]:
        check_regions(where, root, body)
        return
    groups = {}
    for g in root.iter(SVG + "g"):
        classes = g.get("class", "").split()
        if "state" in classes or "transition" in classes:
            if g.get("id") in groups:
                fail(where, "id %s twice" % g.get("id"))
            groups[g.get("id")] = (classes, g)
    states, transitions = body["states"], body["transitions"]
    n = len(states)
    if len([k for k in groups if k.startswith("s")]) != n:
        fail(where, "%d state groups for %d states" % (len([k for k in groups if k.startswith("s")]), n))
    if len([k for k in groups if k.startswith("t")]) != len(transitions):
        fail(where, "transition groups do not match the %d transitions" % len(transitions))
    for i, s in enumerate(states):
        entry = groups.get("s%d" % i)
        if entry is None:
            fail(where, "no group s%d" % i)
            continue
        classes, g = entry
        title = g.find(SVG + "title")
        if title is None or not title.text.startswith("state %d: " % i):
            fail(where, "state %d has no title of its own" % i)
            continue
        name = zem_body.shown(s["name"])
        if name and name not in title.text:
            fail(where, "state %d title %r lacks its name %r" % (i, title.text, name))
        if ("final" in classes) != s["final"]:
            fail(where, "state %d final mark is wrong" % i)
        if ("run" in classes) != (s["run"] != -1):
            fail(where, "state %d run mark is wrong" % i)
        circles = g.findall(SVG + "circle") + g.findall(SVG + "rect")
        if len(circles) != (2 if s["final"] else 1):
            fail(where, "state %d drawn with %d shapes" % (i, len(circles)))
    for j, t in enumerate(transitions):
        entry = groups.get("t%d" % j)
        if entry is None:
            fail(where, "no group t%d" % j)
            continue
        classes, g = entry
        if g.get("data-source") != str(t["source"]) or g.get("data-target") != str(t["target"]):
            fail(where, "transition %d ends %s -> %s" % (j, g.get("data-source"), g.get("data-target")))
        dangling = not (0 <= t["target"] < n) or not (t["source"] == -1 or 0 <= t["source"] < n)
        if ("dangling" in classes) != dangling:
            fail(where, "transition %d dangling mark is wrong" % j)
        path = g.find(SVG + "path")
        if path is None or not path.get("d", "").startswith("M"):
            fail(where, "transition %d has no path" % j)
            continue
        start = path.get("marker-start", "")
        end = path.get("marker-end", "")
        if t["source"] == -1:
            want = None
        elif not 0 <= t["source"] < n:
            want = "missing"
        else:
            want = KIND_MARK.get(t["kind"])
        if (want is None and start) or (want is not None and not start.endswith(want + ")")):
            fail(where, "transition %d of kind %d has the mark %r" % (j, t["kind"], start))
        if not end.endswith(("missing)" if not 0 <= t["target"] < n else "arrow)")):
            fail(where, "transition %d ends with %r" % (j, end))
        texts = [x for x in g.findall(SVG + "text") if x.get("class") != "kind"]
        kind_texts = [x.text for x in g.findall(SVG + "text") if x.get("class") == "kind"]
        if t["source"] != -1 and t["kind"] not in (0, 1, 2, 3) and kind_texts != [str(t["kind"])]:
            fail(where, "transition %d of kind %d does not show its number" % (j, t["kind"]))
        want_label = zem_body.label(t, body["actions"])
        got = texts[0].text if texts else ""
        if want_label is not None and (got or "") != want_label:
            fail(where, "transition %d label %r, expected %r" % (j, got, want_label))
        title = g.find(SVG + "title")
        if title is None or not title.text.startswith("transition %d: " % j):
            fail(where, "transition %d has no title of its own" % j)


def check_regions(where, root, body):
    """A parallel automaton is drawn as its regions: one group a state, in
    order, with its name and what it runs; none of its own transitions (they
    are never taken). The pictures of what the regions run have ids of their
    own, "r<k>-s<i>"."""
    top = None
    for g in root.iter(SVG + "g"):
        if "regions" in g.get("class", "").split():
            top = g
            break
    if top is None:
        fail(where, "a parallel automaton drawn without its regions")
        return
    regions = [g for g in top.findall(SVG + "g") if "region" in g.get("class", "").split()]
    if len(regions) != len(body["states"]):
        fail(where, "%d regions drawn for %d states" % (len(regions), len(body["states"])))
        return
    separators = top.findall(SVG + "path")
    if len(separators) != len(regions) - 1:
        fail(where, "%d dashed lines between %d regions" % (len(separators), len(regions)))
    for i, (g, s) in enumerate(zip(regions, body["states"])):
        if g.get("id") != "r%d" % i or g.get("data-index") != str(i):
            fail(where, "region %d has the id %r" % (i, g.get("id")))
        title = g.find(SVG + "title")
        name = zem_body.shown(s["name"])
        if title is None or not title.text.startswith("region %d: " % i) or (name and name not in title.text):
            fail(where, "region %d has no title of its own" % i)
        if ("final" in g.get("class", "").split()) != s["final"]:
            fail(where, "region %d final mark is wrong" % i)
    for g in root.iter(SVG + "g"):
        gid = g.get("id") or ""
        if "transition" in g.get("class", "").split() and not gid.startswith("r"):
            fail(where, "transition %s of the parallel automaton drawn" % gid)


def run_zem(zem, args, cwd):
    return subprocess.run([zem] + args, cwd=cwd, capture_output=True, timeout=120)


def main():
    zem, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    bless = "--bless" in sys.argv[3:]
    work = tempfile.mkdtemp(prefix="zem_svg_check_")
    try:
        files = [os.path.join(source, "examples", "line.zem"), os.path.join(source, "examples", "lib", "cycle.zem")]
        files += sorted(glob.glob(os.path.join(source, "tests", "e2e", "cases", "*", "in", "**", "*.zem"),
                                  recursive=True))
        files += sorted(glob.glob(os.path.join(source, "tests", "e2e", "cases", "*", "expected", "files",
                                               "*_expand.zem")))
        files.append(hostile_fixture(work))
        drawn = 0
        for path in files:
            where = os.path.relpath(path, source) if path.startswith(source) else os.path.basename(path)
            # Every layout for the flattened files and the examples, the
            # default for the rest.
            every = "/expected/files/" in path or "/examples/" in path or path.endswith("hostile.zem")
            for layout in ([], ["--layout", "positions"], ["--layout", "spread"])[: 3 if every else 1]:
                out = os.path.join(work, "out.svg")
                if os.path.exists(out):
                    os.remove(out)
                r = run_zem(zem, ["draw"] + layout + [path, "-o", out], work)
                tag = where + (" " + " ".join(layout) if layout else "")
                if r.returncode not in (0, 1) or b"AddressSanitizer" in r.stderr or b"runtime error" in r.stderr:
                    fail(tag, "status %d: %s" % (r.returncode, r.stderr.decode(errors="replace")[-400:]))
                    continue
                if r.returncode == 1 and every:
                    fail(tag, "not drawn: %s" % r.stderr.decode(errors="replace")[-400:])
                    continue
                if r.returncode == 1:
                    # A file the reader refuses: its messages, nothing written.
                    if os.path.exists(out) or not r.stderr or r.stdout:
                        fail(tag, "refused file left output or said nothing")
                    continue
                check_picture(tag, out, zem_body.read(path))
                drawn += 1
        # The bundled example, drawn from the source tree, is the picture the README shows.
        r = run_zem(zem, ["draw", "examples/line.zem"], source)
        golden = os.path.join(source, "docs", "line.svg")
        if bless:
            with open(golden, "wb") as f:
                f.write(r.stdout)
            print("blessed", golden)
        elif not os.path.exists(golden) or open(golden, "rb").read() != r.stdout:
            fail("docs/line.svg", "differs from `zem draw examples/line.zem` (review, then --bless)")
        print("%d pictures checked" % drawn)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures[:50]:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
