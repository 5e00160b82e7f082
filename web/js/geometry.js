// Where the elements of a document stand on the drawing, as zem draw places
// them from a file's own drawing: a state's circle (a run state's frame) at
// its position, a transition from border to border through its drawn
// points, a loop on the side its points or label lean to, an initial arrow
// from the side of its label.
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
    const angle = Math.atan2(dir.y, dir.x);
    const at = (a, d) => ({ x: s.cx + Math.cos(a) * d, y: s.cy + Math.sin(a) * d });
    const spread = 0.45;
    const p0 = border(s, at(angle - spread, 2 * s.r), dir);
    const p3 = border(s, at(angle + spread, 2 * s.r), dir);
    t.path = [p0, at(angle - 0.75, s.r * 2.6 + 12), at(angle + 0.75, s.r * 2.6 + 12), p3];
    t.curved = true;
    const apex = s.r * 2.2 + 14;
    const fl = t.fileLabel;
    if (!inside(s, fl) && len(fl.x - s.cx, fl.y - s.cy) < 8 * s.r + 200) t.label = fl;
    else t.label = at(angle, apex);
  }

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
    // For each state, the transitions that touch it (a drag redraws only those).
    const touching = states.map(() => []);
    doc.transitions.forEach((t, j) => {
      if (t.from >= 0 && t.from < states.length) touching[t.from].push(j);
      if (t.to >= 0 && t.to < states.length && t.to !== t.from) touching[t.to].push(j);
    });
    return { states, transitions, touching };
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
  G.bounds = function (view) {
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
      add(s.cx + half, s.cy + s.r + 16);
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
