#!/usr/bin/env python3
"""Every format of `zem draw` for every example and fixture (and their
flattenings, and a file of hostile texts), each read back by a tool that is
not ours:

  svg  an XML parser;
  pdf  pdfinfo (poppler): one page a picture, or a page per automaton of a report;
  ps   its document structure (header, page count, end); for the examples
       and the hostile file, Ghostscript renders every page without a word
       on standard error;
  png  a PNG decoder written here from the format (chunks, CRCs, zlib, sizes);
  fig  fig2dev converts it to SVG (parsed as XML) without a warning; for the
       examples and the hostile file, to PNG as well;
  txt  UTF-8 with no control character, a row for every state and transition
       of the file as a second reader of it sees them.

    formats_check.py ZEM SKELVO SOURCE_DIR
"""

import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixtures  # noqa: E402
import svg_check  # noqa: E402
import zem_body  # noqa: E402

FORMATS = ("svg", "pdf", "ps", "png", "fig", "txt")


def run(args, cwd=None, timeout=300):
    return subprocess.run(args, cwd=cwd, capture_output=True, timeout=timeout)


def png_problem(data):
    """None when data is a whole PNG image, else what is wrong."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return "no PNG signature"
    at, idat, header = 8, b"", None
    while at < len(data):
        if at + 8 > len(data):
            return "a chunk cut short"
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc = data[at + 8 + length:at + 12 + length]
        if len(body) != length or len(crc) != 4:
            return "a chunk cut short"
        if struct.unpack(">I", crc)[0] != zlib.crc32(kind + body) & 0xFFFFFFFF:
            return "a bad CRC in %r" % kind
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        at += 12 + length
    if not header:
        return "no IHDR"
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(colour)
    if channels is None or depth not in (1, 2, 4, 8, 16) or interlace:
        return "an unexpected pixel format %r" % (header,)
    try:
        raw = zlib.decompress(idat)
    except zlib.error as e:
        return "pixels that do not inflate: %s" % e
    if len(raw) != height * (1 + (width * channels * depth + 7) // 8):
        return "%d bytes of pixels for %dx%d" % (len(raw), width, height)
    if width < 2 or height < 2 or len(set(raw[::97])) < 3:
        return "a blank image"
    return None


def listed(raw):
    """A text of the file as a listing shows it: control characters as U+FFFD;
    None when its bytes are not UTF-8."""
    s = zem_body.shown(raw) if raw is not None else None
    if s is None:
        return None
    return "".join("\ufffd" if ord(c) < 0x20 else c for c in s)


def check_txt(text, body):
    """What is wrong with a listing of the file whose second reading is body."""
    try:
        s = text.decode("utf-8")
    except UnicodeDecodeError:
        return "not UTF-8"
    if any(ord(c) < 0x20 and c != "\n" for c in s):
        return "a control character"
    lines = s.split("\n")
    try:
        at = lines.index("states") + 2
        states = []
        while lines[at]:
            states.append(lines[at])
            at += 1
        at = lines.index("transitions", at) + 2
        transitions = [l for l in lines[at:] if l]
    except (ValueError, IndexError):
        return "no states or transitions section"
    if len(states) != len(body["states"]):
        return "%d state rows for %d states" % (len(states), len(body["states"]))
    if len(transitions) != len(body["transitions"]):
        return "%d transition rows for %d transitions" % (len(transitions), len(body["transitions"]))
    for i, (row, st) in enumerate(zip(states, body["states"])):
        name = listed(st["name"])
        if not row.startswith("%d " % i) or (name and name not in row):
            return "state row %d is %r" % (i, row)
    for j, (row, t) in enumerate(zip(transitions, body["transitions"])):
        cond = listed(t["condition"])
        if not row.startswith("%d " % j) or (cond and cond not in row):
            return "transition row %d is %r" % (j, row)
    return None


def check(zem, name, path, fmt, work, thorough):
    """Draws path in one format and reads it back; a list of problems.
    `thorough`: render PostScript and FIG fully (Ghostscript is slow to start)."""
    out = os.path.join(work, "%s.%s" % (hashlib.sha1((name + fmt).encode()).hexdigest()[:16], fmt))
    r = run([zem, "draw", path, "-o", out], cwd=os.path.dirname(path))
    if r.returncode == 1 and not os.path.exists(out):
        return None  # a file the reader refuses: nothing written
    if r.returncode != 0 or b"runtime error" in r.stderr or b"Sanitizer" in r.stderr:
        return ["zem draw exited %d: %s" % (r.returncode, r.stderr.decode(errors="replace")[-300:])]
    with open(out, "rb") as f:
        data = f.read()
    problems = []
    if fmt == "svg":
        try:
            ET.fromstring(data)
        except ET.ParseError as e:
            problems.append("not XML: %s" % e)
    elif fmt == "pdf":
        info = run(["pdfinfo", out])
        pages = re.search(rb"^Pages:\s+(\d+)", info.stdout, re.M)
        if info.returncode != 0 or not pages or int(pages.group(1)) != 1:
            problems.append("pdfinfo: status %d, %r" % (info.returncode, info.stderr[-200:] + info.stdout[-200:]))
    elif fmt == "ps":
        if not data.startswith(b"%!PS-Adobe-3.0\n") or b"\n%%Pages: 1\n" not in data or \
                data.count(b"\n%%Page: ") != 1 or not data.rstrip().endswith(b"%%EOF"):
            problems.append("not a PostScript document of one page")
        if thorough:
            gs = run(["gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=nullpage", out])
            if gs.returncode != 0 or gs.stderr.strip() or gs.stdout.strip():
                problems.append("Ghostscript: status %d, %r" % (gs.returncode, (gs.stderr + gs.stdout)[-200:]))
    elif fmt == "png":
        p = png_problem(data)
        if p:
            problems.append(p)
    elif fmt == "fig":
        for lang in ("svg", "png") if thorough else ("svg",):
            converted = out + "." + lang
            f2d = run(["fig2dev", "-L", lang, out, converted])
            if f2d.returncode != 0 or f2d.stderr.strip() or f2d.stdout.strip():
                problems.append("fig2dev -L %s: status %d, %r" % (lang, f2d.returncode, f2d.stderr[-300:]))
            elif lang == "svg":
                try:
                    ET.parse(converted)
                except ET.ParseError as e:
                    problems.append("fig2dev's SVG is not XML: %s" % e)
            elif lang == "png":
                with open(converted, "rb") as f:
                    p = png_problem(f.read())
                if p:
                    problems.append("fig2dev's PNG: %s" % p)
    elif fmt == "txt":
        p = check_txt(data, zem_body.read(path))
        if p:
            problems.append(p)
    return problems


def check_report(zem, work, examples):
    """The report of the example with its flattening: a page per automaton."""
    problems = []
    for fmt in ("pdf", "ps", "txt", "png", "fig"):
        out = os.path.join(work, "report." + fmt)
        r = run([zem, "draw", "--html", "press.zem", "press_full.zem", "-o", out], cwd=examples)
        if r.returncode != 0:
            problems.append("report %s: status %d: %s" % (fmt, r.returncode, r.stderr.decode(errors="replace")))
            continue
        data = open(out, "rb").read()
        if fmt == "pdf":
            info = run(["pdfinfo", out])
            pages = re.search(rb"^Pages:\s+(\d+)", info.stdout, re.M)
            if not pages or int(pages.group(1)) != 3:
                problems.append("report pdf: %r pages, expected 3 (top, run, flattened)" % (pages and pages.group(1)))
        elif fmt == "ps":
            if data.count(b"\n%%Page: ") != 3:
                problems.append("report ps: %d pages, expected 3" % data.count(b"\n%%Page: "))
        elif fmt == "txt":
            for heading in (b"== Top automaton: press.zem ==", b"== Run: lib/cycle.zem ==",
                            b"== Flattened: press_full.zem =="):
                if heading not in data:
                    problems.append("report txt lacks %r" % heading)
        elif fmt == "png":
            p = png_problem(data)
            if p:
                problems.append("report png: %s" % p)
        elif fmt == "fig":
            f2d = run(["fig2dev", "-L", "svg", out, out + ".svg"])
            if f2d.returncode != 0 or f2d.stderr.strip():
                problems.append("report fig: fig2dev %r" % f2d.stderr[-300:])
    return problems


def main():
    zem, skelvo, source = (os.path.abspath(a) for a in sys.argv[1:4])
    work = tempfile.mkdtemp(prefix="zem_formats_check_")
    failures = []
    try:
        files = fixtures.collect(source, skelvo, os.path.join(work, "files"))
        files.append(("hostile", svg_check.hostile_fixture(work)))
        # The same bytes are drawn once (a flattening is often a case's kept result).
        seen, unique = set(), []
        for name, path in files:
            digest = hashlib.sha1(open(path, "rb").read()).hexdigest()
            if digest not in seen:
                seen.add(digest)
                unique.append((name, path))
        out = os.path.join(work, "out")
        os.makedirs(out)
        jobs = [(name, path, fmt) for name, path in unique for fmt in FORMATS]

        def one(job):
            name, path, fmt = job
            return job, check(zem, name, path, fmt, out, name.startswith(("examples", "hostile")))

        with ThreadPoolExecutor(max_workers=2) as pool:
            results = pool.map(one, jobs)
            checked = 0
            for (name, path, fmt), problems in results:
                if problems is None:
                    continue
                checked += 1
                failures += ["%s (%s): %s" % (name, fmt, p) for p in problems]
        failures += check_report(zem, out, os.path.join(work, "files", "examples"))
        print("%d drawings of %d files (%d distinct) checked in %d formats" % (checked, len(files), len(unique),
                                                                              len(FORMATS)))
        if checked == 0:
            failures.append("nothing drawn")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures[:60]:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
