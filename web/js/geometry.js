// Where the elements of a document stand on the drawing, as zem draw places
// them from a file's own drawing: a state's circle (a run state's frame) at
// its position, a transition from border to border through its drawn
// points, a loop on the side its points or label lean to, an initial arrow
// from the side of its label.
//
// This is the arithmetic of the positions layout (layout/layout.cpp: state
// radii, borders, loops, short arrows from and to nowhere; the entry line of
// layout/geometry.cpp), done again here because the page needs it live: a dragged state, bend point or label is
// redrawn at every move of the pointer, and the document being edited is the
// page's own until it is saved. What the server lays out is taken whole from
// its answers instead: the flattened result and the pictures of a parallel
// automaton's regions (sceneView, regionView, parallelView), and the
// automatic layout's places and bend points (/api/layout).
"use strict";

(function () {
  const BASE_RADIUS = 20;
  const G = {};
  Zem.geometry = G;

  const len = (dx, dy) => Math.sqrt(dx * dx + dy * dy);

  function border(s, toward, fallback) {
    let dx = toward.x - s.cx, dy = toward.y - s.cy;
    let l = len(dx, dy);
    if (l < 1e-9) {
      dx = fallback.x;
      dy = fallback.y;
      l = len(dx, dy);
    }
    dx /= l;
    dy /= l;
    let t = s.r;
    if (s.run) t = s.r / Math.max(Math.abs(dx), Math.abs(dy));
    return { x: s.cx + dx * t, y: s.cy + dy * t };
  }

  function inside(s, p) {
    const dx = p.x - s.cx, dy = p.y - s.cy;
    if (s.run) return Math.abs(dx) <= s.r && Math.abs(dy) <= s.r;
    return dx * dx + dy * dy <= s.r * s.r;
  }

  function direction(from, to, fallback) {
    const dx = to.x - from.x, dy = to.y - from.y;
    const l = len(dx, dy);
    if (l < 1e-9) return fallback;
    return { x: dx / l, y: dy / l };
  }

  // A loop on the side its bend points (or its label) lean to, through its
  // bend point when it has one: dragging the point turns the loop and makes
  // it longer or shorter, and the point stays on the curve.
  function loop(s, t) {
    let lean = { x: 0, y: 0 }, n = 0;
    for (const p of t.points) {
      if (inside(s, p)) continue;
      lean.x += p.x;
      lean.y += p.y;
      ++n;
    }
    let dir = { x: 0, y: -1 };
    if (n > 0) dir = direction({ x: s.cx, y: s.cy }, { x: lean.x / n, y: lean.y / n }, dir);
    else if (!inside(s, t.fileLabel)) dir = direction({ x: s.cx, y: s.cy }, t.fileLabel, dir);
    const reach = n > 0 ? len(lean.x / n - s.cx, lean.y / n - s.cy) : 0;
    loopPath(s, t, Math.atan2(dir.y, dir.x), reach);
    const fl = t.fileLabel;
    if (!inside(s, fl) && len(fl.x - s.cx, fl.y - s.cy) < 8 * s.r + 200) t.label = fl;
    else t.label = G.loopLabel(s, t.angle, t.reach, 0);
  }

  // The loop of state s towards `angle`, its apex `reach` from the centre
  // (0: the usual size).
  function loopPath(s, t, angle, reach) {
    const at = (a, d) => ({ x: s.cx + Math.cos(a) * d, y: s.cy + Math.sin(a) * d });
    const dir = { x: Math.cos(angle), y: Math.sin(angle) };
    const spread = 0.45;
    const p0 = border(s, at(angle - spread, 2 * s.r), dir);
    const p3 = border(s, at(angle + spread, 2 * s.r), dir);
    // The curve's middle is (p0 + 3 c1 + 3 c2 + p3) / 8: the controls are
    // put where it falls on the apex.
    const base = ((p0.x + p3.x - 2 * s.cx) * dir.x + (p0.y + p3.y - 2 * s.cy) * dir.y);
    const usual = (base + 6 * (s.r * 2.6 + 12) * Math.cos(0.75)) / 8;
    const apex = reach > 0 ? Math.max(s.r + 12, reach) : usual;
    const d = (8 * apex - base) / (6 * Math.cos(0.75));
    t.path = [p0, at(angle - 0.75, d), at(angle + 0.75, d), p3];
    t.curved = true;
    t.angle = angle;
    t.reach = apex;
    // Its bend point, drawn where the curve passes.
    if (t.points.length) t.points = [{ x: s.cx + dir.x * apex, y: s.cy + dir.y * apex }];
  }
  G.loopPath = loopPath;

  // Where a loop's label reads best: beyond its apex, clear of the bend
  // point's handle there (a text `width` wide, 11 pixels high over its
  // baseline, the mark of its place 7 pixels under it).
  G.loopLabel = function (s, angle, apex, width) {
    const dx = Math.cos(angle), dy = Math.sin(angle);
    const half = Math.abs(dx) * ((width || 0) / 2 + 2) + Math.abs(dy) * 9.5;
    const d = apex + half + 7;
    return { x: s.cx + dx * d, y: s.cy + dy * d + 1.5 };
  };

  function tail(s, t) {
    for (const p of t.points) if (!inside(s, p)) return p;
    let dir = direction({ x: s.cx, y: s.cy }, t.fileLabel, { x: -0.7071, y: -0.7071 });
    if (inside(s, t.fileLabel)) dir = { x: -0.7071, y: -0.7071 };
    const b = border(s, { x: s.cx + dir.x, y: s.cy + dir.y }, dir);
    return { x: b.x + dir.x * 28, y: b.y + dir.y * 28 };
  }

  function looseEnd(s, t) {
    for (let i = t.points.length - 1; i >= 0; --i) if (!inside(s, t.points[i])) return t.points[i];
    let dir = { x: 1, y: 0 };
    if (!inside(s, t.fileLabel)) dir = direction({ x: s.cx, y: s.cy }, t.fileLabel, dir);
    const b = border(s, { x: s.cx + dir.x, y: s.cy + dir.y }, dir);
    return { x: b.x + dir.x * 36, y: b.y + dir.y * 36 };
  }

  // The view of one state.
  G.state = function (doc, i) {
    const s = doc.states[i];
    const r = BASE_RADIUS * Math.min(50, Math.max(0.25, Zem.model.diameter(doc, s)));
    return {
      i, cx: Zem.num(s.x), cy: Zem.num(s.y), r, run: s.run !== -1, final: s.kind === "final",
      label: Zem.model.stateName(s), named: Zem.txt(s.name) !== "",
    };
  };

  function labelText(doc, t) {
    const cond = Zem.txt(t.condition);
    const acts = Zem.model.actionTexts(doc, t.actions).join(", ");
    if (!acts) return cond;
    return cond ? cond + " / " + acts : "/ " + acts;
  }

  // The view of one transition, given the states' views.
  G.transition = function (doc, states, j) {
    const t = doc.transitions[j];
    const pts = [];
    for (let k = 0; k + 1 < t.points.length; k += 2) pts.push({ x: Zem.num(t.points[k]), y: Zem.num(t.points[k + 1]) });
    const n = states.length;
    const src = t.from >= 0 && t.from < n ? states[t.from] : null;
    const dst = t.to >= 0 && t.to < n ? states[t.to] : null;
    const v = {
      j, from: t.from, to: t.to, kind: t.kind, initial: t.from === -1 && !!dst,
      sourceMissing: t.from !== -1 && !src, targetMissing: !dst,
      points: pts, fileLabel: { x: Zem.num(t.label_x), y: Zem.num(t.label_y) },
      path: [], curved: false, label: null, text: labelText(doc, t),
    };
    v.label = v.fileLabel;
    const kept = pts.filter((p) => !((src && inside(src, p)) || (dst && inside(dst, p))));
    if (src && dst && src === dst) {
      loop(src, v);
      return v;
    }
    if (src && dst) {
      const first = kept.length ? kept[0] : { x: dst.cx, y: dst.cy };
      const last = kept.length ? kept[kept.length - 1] : { x: src.cx, y: src.cy };
      const away = direction({ x: src.cx, y: src.cy }, { x: dst.cx, y: dst.cy }, { x: 1, y: 0 });
      v.path.push(border(src, first, away));
      v.path.push(...kept);
      v.path.push(border(dst, last, { x: -away.x, y: -away.y }));
    } else if (dst) {
      const tl = tail(dst, v);
      v.path.push(tl);
      for (const p of kept) if (p.x !== tl.x || p.y !== tl.y) v.path.push(p);
      v.path.push(border(dst, v.path[v.path.length - 1], { x: -1, y: 0 }));
    } else if (src) {
      const end = looseEnd(src, v);
      const first = kept.length ? kept[0] : end;
      v.path.push(border(src, first, { x: 1, y: 0 }));
      for (const p of kept) if (p.x !== end.x || p.y !== end.y) v.path.push(p);
      v.path.push(end);
    } else {
      v.path = [{ x: v.fileLabel.x - 30, y: v.fileLabel.y + 8 }, { x: v.fileLabel.x + 10, y: v.fileLabel.y + 8 }];
    }
    return v;
  };

  G.view = function (doc) {
    const states = doc.states.map((_, i) => G.state(doc, i));
    const transitions = doc.transitions.map((_, j) => G.transition(doc, states, j));
    G.fanLoops(states, transitions);
    // For each state, the transitions that touch it (a drag redraws only those).
    const touching = states.map(() => []);
    doc.transitions.forEach((t, j) => {
      if (t.from >= 0 && t.from < states.length) touching[t.from].push(j);
      if (t.to >= 0 && t.to < states.length && t.to !== t.from) touching[t.to].push(j);
    });
    return { states, transitions, touching };
  };

  // Several loops of one state that lean the same way are turned apart, so
  // that none covers another; a label left where the loop no longer is goes
  // beyond its new apex.
  G.fanLoops = function (states, transitions) {
    const byState = new Map();
    for (const t of transitions) {
      if (!t.curved || t.from !== t.to || !states[t.from]) continue;
      if (!byState.has(t.from)) byState.set(t.from, []);
      byState.get(t.from).push(t);
    }
    const GAP = 1.05;
    for (const [i, list] of byState) {
      if (list.length < 2) continue;
      const s = states[i];
      list.sort((a, b) => a.angle - b.angle || a.j - b.j);
      const norm = (a) => Math.atan2(Math.sin(a), Math.cos(a));
      let crowded = false;
      for (let k = 0; k < list.length; ++k) {
        const next = list[(k + 1) % list.length];
        const gap = k + 1 < list.length ? next.angle - list[k].angle : next.angle + 2 * Math.PI - list[k].angle;
        if (gap < GAP - 1e-6) crowded = true;
      }
      if (!crowded) continue;
      // Spread evenly around their mean direction, GAP apart (around the
      // whole state when there are too many for that).
      let mx = 0, my = 0;
      for (const t of list) {
        mx += Math.cos(t.angle);
        my += Math.sin(t.angle);
      }
      const mean = Math.hypot(mx, my) > 1e-6 ? Math.atan2(my, mx) : list[0].angle;
      const step = Math.min(GAP, (2 * Math.PI) / list.length);
      list.sort((a, b) => norm(a.angle - mean) - norm(b.angle - mean) || a.j - b.j);
      list.forEach((t, k) => {
        const angle = mean + (k - (list.length - 1) / 2) * step;
        const oldApex = { x: s.cx + Math.cos(t.angle) * t.reach, y: s.cy + Math.sin(t.angle) * t.reach };
        loopPath(s, t, angle, t.reach);
        // A label that stood by the loop's old place follows it.
        if (t.label && len(t.label.x - oldApex.x, t.label.y - oldApex.y) < 60 + Zem.textWidth(t.text || "", 11) / 2 || !t.label)
          t.label = G.loopLabel(s, angle, t.reach, Zem.textWidth(t.text || "", 11));
      });
    }
  };

  // The points a transition's line passes through (a curve sampled).
  G.linePoints = function (v) {
    if (!v.curved) return v.path;
    const out = [v.path[0]];
    for (let k = 1; k + 2 < v.path.length; k += 3) {
      const p0 = v.path[k - 1], p1 = v.path[k], p2 = v.path[k + 1], p3 = v.path[k + 2];
      for (let n = 1; n <= 16; ++n) {
        const u = n / 16, w = 1 - u;
        out.push({
          x: w * w * w * p0.x + 3 * w * w * u * p1.x + 3 * w * u * u * p2.x + u * u * u * p3.x,
          y: w * w * w * p0.y + 3 * w * w * u * p1.y + 3 * w * u * u * p2.y + u * u * u * p3.y,
        });
      }
    }
    return out;
  };

  // The box a label's text takes (11 pixels, centred on x, baseline y).
  G.labelBox = function (label, text) {
    const w = Zem.textWidth(text, 11);
    return { x0: label.x - w / 2 - 2, x1: label.x + w / 2 + 2, y0: label.y - 11, y1: label.y + 3 };
  };

  // Whether the line of v crosses a box.
  G.lineMeets = function (v, box) {
    const pts = G.linePoints(v);
    for (let k = 0; k + 1 < pts.length; ++k) {
      const a = pts[k], b = pts[k + 1];
      const n = Math.max(1, Math.ceil(len(b.x - a.x, b.y - a.y) / 2));
      for (let m = 0; m <= n; ++m) {
        const x = a.x + ((b.x - a.x) * m) / n, y = a.y + ((b.y - a.y) * m) / n;
        if (x > box.x0 && x < box.x1 && y > box.y0 && y < box.y1) return true;
      }
    }
    return false;
  };

  // A place for the label of v beside its line, never on it: where it is
  // when its text clears the line; else moved away from the line's nearest
  // part, on the side it leans to (above, or right, when it leans to none).
  // Null when it stays.
  G.besideLine = function (v, states) {
    if (!v.text || !v.label || v.path.length < 2) return null;
    if (!G.lineMeets(v, G.labelBox(v.label, v.text))) return null;
    const w = Zem.textWidth(v.text, 11);
    if (v.from === v.to && v.curved && states && states[v.from])
      return G.loopLabel(states[v.from], v.angle, v.reach, w);
    const c = { x: v.label.x, y: v.label.y - 4 };
    const pts = G.linePoints(v);
    let best = null;
    for (let k = 0; k + 1 < pts.length; ++k) {
      const a = pts[k], b = pts[k + 1];
      const ux = b.x - a.x, uy = b.y - a.y, l2 = ux * ux + uy * uy;
      const f = l2 > 1e-9 ? Math.min(1, Math.max(0, ((c.x - a.x) * ux + (c.y - a.y) * uy) / l2)) : 0;
      const q = { x: a.x + ux * f, y: a.y + uy * f };
      const d = len(c.x - q.x, c.y - q.y);
      if (!best || d < best.d) best = { d, q, ux, uy };
    }
    const l = len(best.ux, best.uy) || 1;
    let n = { x: -best.uy / l, y: best.ux / l };
    const lean = (c.x - best.q.x) * n.x + (c.y - best.q.y) * n.y;
    if (Math.abs(lean) > 0.5 ? lean < 0 : (Math.abs(n.y) > 0.3 ? n.y > 0 : n.x < 0)) n = { x: -n.x, y: -n.y };
    const half = Math.abs(n.x) * (w / 2 + 2) + Math.abs(n.y) * 7 + 5;
    return { x: best.q.x + n.x * half, y: best.q.y + n.y * half + 4 };
  };

  // The SVG path text of a transition's path.
  G.pathData = function (v) {
    let d = "";
    v.path.forEach((p, k) => {
      const x = Math.round(p.x * 10) / 10, y = Math.round(p.y * 10) / 10;
      if (k === 0) d += "M" + x + "," + y;
      else if (!v.curved) d += "L" + x + "," + y;
      else d += (k % 3 === 1 ? "C" : " ") + x + "," + y;
    });
    return d;
  };

  // The box around a view (states, paths, labels).
  const KIND_OF_CODE = ["weak", "strong", "suspension", "termination"];
  const LABEL_CHARS = 40;

  // A view of a scene laid out by the server (zem draw's layout): the
  // flattened result, the pictures that a parallel automaton's regions hold.
  G.sceneView = function (scene) {
    const states = scene.states.map((s, i) => ({
      i, cx: s.x, cy: s.y, r: s.r, run: s.run, final: s.final, label: s.label, named: true, runs: s.run ? s.runs : "",
      entry: s.entry || "", entryAt: s.entry ? { x: s.entry_x, y: s.entry_y } : null,
      title: "state " + i + ": " + s.name + (s.actions ? "\nentry actions: " + s.actions : ""),
    }));
    const transitions = scene.transitions.map((t, j) => {
      const path = [];
      for (let k = 0; k + 1 < t.path.length; k += 2) path.push({ x: t.path[k], y: t.path[k + 1] });
      const whole = t.actions ? (t.condition ? t.condition + " / " + t.actions : "/ " + t.actions) : t.condition;
      // A long label is cut short on the drawing; pointing at it shows it whole.
      const text = whole && whole.length > LABEL_CHARS ? whole.slice(0, LABEL_CHARS - 1) + "…" : whole;
      return {
        j, from: t.from, to: t.to, kind: KIND_OF_CODE[t.kind] || t.kind, initial: t.initial,
        sourceMissing: t.dangling && t.from !== -1 && !(t.from >= 0 && t.from < states.length),
        targetMissing: t.dangling && !(t.to >= 0 && t.to < states.length),
        across: t.across, path, curved: t.curved, label: { x: t.label_x, y: t.label_y }, text,
        title: "transition " + j + "\ncondition: " + (t.condition || "(always)") + (t.actions ? "\nactions: " + t.actions : ""),
      };
    });
    const view = { states, transitions, touching: states.map(() => []), clusters: scene.clusters };
    if (scene.regions) view.regions = scene.regions.map((r) => G.regionView(r));
    if (scene.regions) view.stacked = !!scene.stacked;
    return view;
  };

  // A region of a parallel automaton as the server laid it out: its frame,
  // its title lines, the picture of the automaton it runs.
  G.regionView = function (r) {
    return {
      state: r.state, name: r.name, runs: r.runs, actions: r.actions, final: r.final, automaton: r.automaton,
      x0: r.x0, y0: r.y0, x1: r.x1, y1: r.y1, lines: r.lines,
      view: r.scene ? G.sceneView(r.scene) : null,
    };
  };

  // The view of a parallel automaton drawn as its regions: each region is
  // the state it is (selected, lit, opened as one), framed where the
  // server's layout put it; its transitions are never taken and not drawn.
  G.parallelView = function (doc, scene) {
    // A picture of the document before its last change, until the new one
    // comes: only the regions that are still states.
    const regions = (scene.regions || []).filter((r) => r.state < doc.states.length).map((r) => G.regionView(r));
    const states = regions.map((r) => ({
      i: r.state, cx: (r.x0 + r.x1) / 2, cy: (r.y0 + r.y1) / 2, r: Math.min(r.x1 - r.x0, r.y1 - r.y0) / 2,
      run: !!r.runs, final: r.final, label: r.name, named: true, runs: r.runs, region: r,
    }));
    let box = null;
    for (const r of regions) {
      if (!box) box = { x0: r.x0, y0: r.y0, x1: r.x1, y1: r.y1 };
      box = { x0: Math.min(box.x0, r.x0), y0: Math.min(box.y0, r.y0), x1: Math.max(box.x1, r.x1), y1: Math.max(box.y1, r.y1) };
    }
    return { states, transitions: [], touching: states.map(() => []), regions, stacked: !!scene.stacked, box, parallel: true };
  };

  // "entry / emit red", as zem draw writes a state's entry actions (cut
  // short when long; none for an action outside the table).
  G.entryText = function (texts) {
    if (!texts.length) return "";
    const all = texts.join(", ");
    if (all.length <= 48) return "entry / " + all;
    return "entry / " + all.slice(0, 48).replace(/[ ,]+$/, "") + "...";
  };

  G.bounds = function (view) {
    if (view.box) return { x0: view.box.x0 - 10, y0: view.box.y0 - 10, x1: view.box.x1 + 10, y1: view.box.y1 + 10 };
    let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    const add = (x, y) => {
      x0 = Math.min(x0, x);
      y0 = Math.min(y0, y);
      x1 = Math.max(x1, x);
      y1 = Math.max(y1, y);
    };
    for (const s of view.states) {
      const half = Math.max(s.r, Zem.textWidth(s.label, 11) / 2);
      add(s.cx - half, s.cy - s.r - (s.run ? 18 : 0));
      add(s.cx + half, s.cy + s.r + 16 + (s.entry ? 14 : 0));
      if (s.entry) {
        const w = Zem.textWidth(s.entry, 10) / 2;
        add(s.cx - w, s.cy);
        add(s.cx + w, s.cy);
      }
    }
    for (const t of view.transitions) {
      for (const p of t.path) add(p.x, p.y);
      if (t.text && t.label) {
        const half = Zem.textWidth(t.text, 11) / 2;
        add(t.label.x - half, t.label.y - 11);
        add(t.label.x + half, t.label.y + 3);
      }
    }
    if (view.clusters) for (const c of view.clusters) if (c.placed) {
      add(c.x0, c.y0);
      add(c.x1, c.y1);
    }
    if (x0 > x1) return { x0: 0, y0: 0, x1: 400, y1: 300 };
    return { x0, y0, x1, y1 };
  };
})();
