// What a document means to the editor, and every edit of it. A document is
// the JSON form the server gives (every field of the file, kinds it does not
// know as numbers, texts that are not UTF-8 as bytes); an edit goes through
// a change of the history (history.js) and touches only what it changes, so
// that everything else is saved as it was read.
"use strict";

(function () {
  const KINDS = ["weak", "strong", "suspension", "termination"];
  const KIND_NAMES = {
    weak: "weak abort",
    strong: "strong abort",
    suspension: "suspension",
    termination: "normal termination",
  };

  const M = {};
  Zem.model = M;
  M.KINDS = KINDS;
  M.kindName = (k) => (typeof k === "number" ? "kind " + k : KIND_NAMES[k] || String(k));

  // Model kinds as the file numbers them.
  M.MODEL = { basic: 0, parallel: 1, marvo: 2, synccharts: 3 };

  // A new, empty automaton: a SyncCharts model, as the examples are.
  M.empty = function (module) {
    return {
      module, model: M.MODEL.synccharts, encapsulation: false, types: [], inputs: [], sensors: [], outputs: [],
      locals: [], variables: [], runs: [], functions: [], constants: [], actions: [],
      states: [], transitions: [],
    };
  };

  // Only the SyncCharts and Marvo models store a transition's kind; the
  // others read every transition back as a weak abort. The same two models
  // size a run state after the module it runs (M.diameter).
  M.storesKinds = (doc) => doc.model === M.MODEL.marvo || doc.model === M.MODEL.synccharts;
  // A parallel automaton: its states are regions that run together.
  M.isParallel = (doc) => doc.model === M.MODEL.parallel;

  M.stateName = (s) => Zem.txt(s.name) || Zem.txt(s.default_name || "") || "";
  M.isFinal = (s) => s.kind === "final";
  M.isRun = (s) => s.run !== -1;
  M.actionText = (doc, a) => (a >= 0 && a < doc.actions.length ? Zem.txt(doc.actions[a]) : "(action " + a + ", which does not exist)");
  M.actionTexts = (doc, list) => list.map((a) => M.actionText(doc, a));

  // The diameter the loader gives a state: the models that store kinds size
  // a run state after the name of the module it runs.
  M.diameter = function (doc, s) {
    if (!M.storesKinds(doc)) return 1;
    if (s.run === -1) return 1;
    if (s.run < 0 || s.run >= doc.runs.length) return 1;
    const d = Zem.txt(doc.runs[s.run].module).length / 3.4;
    return d > 1 ? d : 1;
  };

  // The file a run identifier names, relative to the folder of the document:
  // path/file.zem.
  M.runFile = function (doc, run) {
    if (run < 0 || run >= doc.runs.length) return "";
    const r = doc.runs[run];
    return Zem.txt(r.path) + "/" + Zem.txt(r.file) + ".zem";
  };
  // The same relative to the served directory, for a document at `docPath`.
  M.runPath = function (doc, run, docPath) {
    const f = M.runFile(doc, run);
    if (!f) return "";
    if (f.startsWith("/")) return f;
    return Zem.normalise((Zem.dirname(docPath) ? Zem.dirname(docPath) + "/" : "") + f);
  };

  M.initialTransitions = (doc, i) => {
    const r = [];
    doc.transitions.forEach((t, j) => {
      if (t.from === -1 && t.to === i) r.push(j);
    });
    return r;
  };

  // The index of an action text in the table: the first entry with that
  // text, or a new entry (the table keeps its duplicates and unused entries).
  M.actionIndex = function (doc, text, ch) {
    for (let i = 0; i < doc.actions.length; ++i) if (Zem.txt(doc.actions[i]) === text && !Zem.isRawText(doc.actions[i])) return i;
    return ch.push(doc.actions, text);
  };

  // A name no state has yet: S1, S2, ...
  M.freshName = function (doc, base) {
    const used = new Set(doc.states.map((s) => Zem.txt(s.name)));
    for (let k = 1; ; ++k) if (!used.has(base + k)) return base + k;
  };

  M.addState = function (doc, ch, x, y, final) {
    const s = {
      name: M.freshName(doc, final ? "F" : "S"), kind: final ? "final" : "normal",
      x: Math.round(x), y: Math.round(y), run: -1, renamings: "", actions: [],
    };
    return ch.push(doc.states, s);
  };

  M.addTransition = function (doc, ch, from, to) {
    const a = from >= 0 ? doc.states[from] : null;
    const b = doc.states[to];
    let lx, ly;
    const points = [];
    if (from === to) {
      // On the freest side of the state (as zem draw chooses), away from
      // its name and from what a run state names above it.
      const angle = M.freeLoopAngle(doc, to);
      const v = Zem.geometry.view(doc);
      const s = v.states[to];
      const probe = { points: [{ x: s.cx, y: s.cy - 1 }] };
      Zem.geometry.loopPath(s, probe, angle, 0);
      const apex = probe.points[0];
      points.push(Math.round(apex.x), Math.round(apex.y));
      const l = Zem.geometry.loopLabel(s, angle, probe.reach, 0);
      lx = l.x;
      ly = l.y;
    } else if (a) {
      const ax = Zem.num(a.x), ay = Zem.num(a.y), bx = Zem.num(b.x), by = Zem.num(b.y);
      lx = (ax + bx) / 2;
      ly = (ay + by) / 2 - 10;
      // A transition between two states already joined bends to its left,
      // so that it lies beside the others (one each way: one on each side).
      const joined = doc.transitions.filter((t) => (t.from === from && t.to === to) || (t.from === to && t.to === from)).length;
      if (joined) {
        const len = Math.hypot(bx - ax, by - ay) || 1;
        const nx = (by - ay) / len, ny = -(bx - ax) / len;
        const off = 36 * Math.ceil((joined + 1) / 2);
        const px = (ax + bx) / 2 + nx * off, py = (ay + by) / 2 + ny * off;
        points.push(Math.round(px), Math.round(py));
        lx = px + nx * 12;
        ly = py + ny * 12 + 4;
      }
    } else {
      lx = Zem.num(b.x) - 20 * M.diameter(doc, b) - 20;
      ly = Zem.num(b.y) - 20 * M.diameter(doc, b) - 20;
    }
    const t = {
      from, to, kind: "strong", points, label_x: Math.round(lx), label_y: Math.round(ly),
      priority: 0, condition: "", actions: [],
    };
    return ch.push(doc.transitions, t);
  };

  // The direction, as an angle, where a new loop of state i meets the
  // fewest other arrows and loops: up, right, down, left, then the
  // diagonals; not up on a run state (its file is named there), not down
  // where its name is written under it.
  M.freeLoopAngle = function (doc, i, ignore) {
    const v = Zem.geometry.view(doc);
    const s = v.states[i];
    // The directions, from its centre, of what already meets it.
    const busy = [];
    const toward = (p) => {
      const l = Math.hypot(p.x - s.cx, p.y - s.cy);
      if (l > 1e-9) busy.push({ x: (p.x - s.cx) / l, y: (p.y - s.cy) / l });
    };
    for (const t of v.transitions) {
      if (ignore && ignore.has(t.j)) continue;
      if (t.from === i && t.to === i) {
        busy.push({ x: Math.cos(t.angle), y: Math.sin(t.angle) });
        continue;
      }
      if (t.path.length < 2) continue;
      if (t.from === i) toward(t.path[1]);
      if (t.to === i) toward(t.path[t.path.length - 2]);
    }
    const nameBelow = s.run || Zem.textWidth(s.label, 11) > 2 * s.r - 6;
    const sides = [[0, -1], [1, 0], [0, 1], [-1, 0], [0.71, -0.71], [0.71, 0.71], [-0.71, 0.71], [-0.71, -0.71]];
    let best = Infinity, dir = sides[0];
    sides.forEach(([x, y], k) => {
      let cost = 0.01 * k + (s.run && y < -0.5 ? 2 : 0) + (nameBelow && y > 0.5 ? 2 : 0);
      for (const d of busy) if (d.x * x + d.y * y > 0.8) cost += 1; // within 37 degrees
      if (cost < best) {
        best = cost;
        dir = [x, y];
      }
    });
    return Math.atan2(dir[1], dir[0]);
  };

  // Every loop placed again, one after the other, each on the freest side
  // of its state, its label beyond it (after an automatic layout, which
  // puts a state's loops on one another).
  M.placeLoops = function (doc, ch) {
    const pending = new Set();
    doc.transitions.forEach((t, j) => {
      if (t.from >= 0 && t.from === t.to && t.from < doc.states.length) pending.add(j);
    });
    for (const j of [...pending]) {
      const t = doc.transitions[j];
      const angle = M.freeLoopAngle(doc, t.from, pending);
      const s = Zem.geometry.state(doc, t.from);
      const probe = { points: [{ x: s.cx, y: s.cy - 1 }] };
      Zem.geometry.loopPath(s, probe, angle, 0);
      ch.set(t, "points", [Math.round(probe.points[0].x), Math.round(probe.points[0].y)]);
      const text = Zem.txt(t.condition) + (t.actions.length ? " / " + M.actionTexts(doc, t.actions).join(", ") : "");
      const l = Zem.geometry.loopLabel(s, angle, probe.reach, Zem.textWidth(text, 11));
      ch.set(t, "label_x", Math.round(l.x));
      ch.set(t, "label_y", Math.round(l.y));
      pending.delete(j);
    }
  };

  // After a change of transition j's text: its label moved beside its
  // line when the text now lies on it.
  M.placeLabelBeside = function (doc, ch, j) {
    const states = doc.states.map((_, i) => Zem.geometry.state(doc, i));
    const v = Zem.geometry.transition(doc, states, j);
    const p = Zem.geometry.besideLine(v, states);
    if (!p) return;
    ch.set(doc.transitions[j], "label_x", Math.round(p.x));
    ch.set(doc.transitions[j], "label_y", Math.round(p.y));
  };

  M.setInitial = function (doc, ch, i, on) {
    const existing = M.initialTransitions(doc, i);
    if (on && existing.length === 0) M.addTransition(doc, ch, -1, i);
    if (!on) for (const j of existing.reverse()) M.deleteTransitions(doc, ch, [j]);
  };

  // Removes transitions (by index).
  M.deleteTransitions = function (doc, ch, list) {
    const sorted = [...new Set(list)].sort((a, b) => b - a);
    for (const j of sorted) if (j >= 0 && j < doc.transitions.length) ch.splice(doc.transitions, j, 1);
  };

  // Removes states with the transitions that touch them, and renumbers the
  // ends of the others as the file's identifiers must be.
  M.deleteStates = function (doc, ch, list) {
    const gone = new Set(list.filter((i) => i >= 0 && i < doc.states.length));
    if (!gone.size) return;
    const touching = [];
    doc.transitions.forEach((t, j) => {
      if (gone.has(t.from) || gone.has(t.to)) touching.push(j);
    });
    M.deleteTransitions(doc, ch, touching);
    const sorted = [...gone].sort((a, b) => b - a);
    for (const i of sorted) ch.splice(doc.states, i, 1);
    // An end that named a state after a removed one moves down.
    const shift = (v) => {
      if (v < 0) return v;
      let below = 0;
      for (const g of gone) if (g < v) ++below;
      return v - below;
    };
    const ordered = [...gone].sort((a, b) => a - b);
    const shiftFast = (v) => {
      if (v < 0) return v;
      let lo = 0, hi = ordered.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (ordered[mid] < v) lo = mid + 1;
        else hi = mid;
      }
      return v - lo;
    };
    const f = ordered.length > 8 ? shiftFast : shift;
    for (const t of doc.transitions) {
      const nf = f(t.from), nt = f(t.to);
      if (nf !== t.from) ch.set(t, "from", nf);
      if (nt !== t.to) ch.set(t, "to", nt);
    }
  };

  // Moves states by (dx, dy); transitions between two moved states move
  // whole, the label of one with a single moved end half as far.
  M.moveStates = function (doc, ch, list, dx, dy, origin) {
    const moved = new Set(list);
    for (const i of moved) {
      const s = doc.states[i];
      const o = origin.states.get(i);
      ch.set(s, "x", Math.round(o.x + dx));
      ch.set(s, "y", Math.round(o.y + dy));
    }
    // Where a state stood before the move.
    const at = (i) => {
      const o = origin.states.get(i);
      if (o) return o;
      const st = doc.states[i];
      return st ? { x: Zem.num(st.x), y: Zem.num(st.y) } : null;
    };
    doc.transitions.forEach((t, j) => {
      const a = moved.has(t.from), b = moved.has(t.to);
      if (!a && !b) return;
      const o = origin.transitions.get(j);
      if (!o) return;
      // Both ends moved: all of it. One: each bend point and the label by
      // how near that end they lie (their place along the line between the
      // two states), so that the line keeps its shape.
      const A = at(t.from), B = at(t.to);
      const whole = (a && b) || (t.from === -1 && b) || !A || !B;
      const share = (x, y) => {
        if (whole) return 1;
        const ux = B.x - A.x, uy = B.y - A.y, l2 = ux * ux + uy * uy;
        const f = l2 > 1e-9 ? Math.min(1, Math.max(0, ((x - A.x) * ux + (y - A.y) * uy) / l2)) : 0.5;
        return a ? 1 - f : f;
      };
      const kl = share(o.lx, o.ly);
      ch.set(t, "label_x", Math.round(o.lx + dx * kl));
      ch.set(t, "label_y", Math.round(o.ly + dy * kl));
      if (o.points.length) {
        const pts = o.points.slice();
        for (let n = 0; n + 1 < pts.length; n += 2) {
          if (typeof pts[n] !== "number" || typeof pts[n + 1] !== "number") continue;
          const k = share(pts[n], pts[n + 1]);
          pts[n] = Math.round(pts[n] + dx * k);
          pts[n + 1] = Math.round(pts[n + 1] + dy * k);
        }
        ch.set(t, "points", pts);
      }
    });
  };

  // What a move starts from: the positions before it.
  M.moveOrigin = function (doc, list) {
    const moved = new Set(list);
    const o = { states: new Map(), transitions: new Map() };
    for (const i of moved) o.states.set(i, { x: Zem.num(doc.states[i].x), y: Zem.num(doc.states[i].y) });
    doc.transitions.forEach((t, j) => {
      if (moved.has(t.from) || moved.has(t.to))
        o.transitions.set(j, { lx: Zem.num(t.label_x), ly: Zem.num(t.label_y), points: t.points.slice() });
    });
    return o;
  };

  // Uses of each action entry: by states and by transitions.
  M.actionUses = function (doc) {
    const uses = doc.actions.map(() => 0);
    for (const s of doc.states) for (const a of s.actions) if (a >= 0 && a < uses.length) ++uses[a];
    for (const t of doc.transitions) for (const a of t.actions) if (a >= 0 && a < uses.length) ++uses[a];
    return uses;
  };

  // Removes the action entries nothing uses, renumbering the others.
  M.removeUnusedActions = function (doc, ch) {
    const uses = M.actionUses(doc);
    const map = [];
    let next = 0;
    for (let i = 0; i < uses.length; ++i) map.push(uses[i] ? next++ : -1);
    for (let i = uses.length - 1; i >= 0; --i) if (!uses[i]) ch.splice(doc.actions, i, 1);
    const renumber = (list) => list.map((a) => (a >= 0 && a < map.length ? map[a] : a));
    for (const s of doc.states) if (s.actions.some((a) => a >= 0 && a < map.length && map[a] !== a)) ch.set(s, "actions", renumber(s.actions));
    for (const t of doc.transitions) if (t.actions.some((a) => a >= 0 && a < map.length && map[a] !== a)) ch.set(t, "actions", renumber(t.actions));
  };

  // The signal names read by the conditions (a rough reading: words that
  // are not keywords), for declaring them as inputs.
  // The names of what the conditions may read, and of the outputs.
  M.declared = function (doc) {
    const names = (list) => list.map((v) => Zem.txt(v.name));
    return { inputs: names(doc.inputs), sensors: names(doc.sensors), locals: names(doc.locals), outputs: names(doc.outputs) };
  };

  // State number -> the numbers of the other states with the same name.
  M.duplicateNames = function (doc) {
    const byName = new Map();
    doc.states.forEach((s, i) => {
      const n = Zem.txt(s.name);
      if (!n) return;
      if (!byName.has(n)) byName.set(n, []);
      byName.get(n).push(i);
    });
    const out = new Map();
    for (const list of byName.values()) if (list.length > 1) for (const i of list) out.set(i, list);
    return out;
  };

  // As zem check says it.
  M.duplicateMessage = function (doc, list) {
    const which = list.map((i, k) => (k === 0 ? "" : k + 1 === list.length ? " and " : ", ") + i).join("");
    return "state " + Zem.txt(doc.states[list[0]].name) + ": " + list.length + " states have this name (states " + which + ")";
  };

  M.conditionNames = function (doc) {
    const names = new Set();
    for (const t of doc.transitions) {
      for (const w of Zem.txt(t.condition).split(/[^A-Za-z0-9_]+/)) if (w && Zem.isSignalName(w)) names.add(w);
    }
    return [...names];
  };

  // Every run declaration that names the file `file` (path, file name).
  M.findRun = function (doc, path, file) {
    for (let i = 0; i < doc.runs.length; ++i) if (Zem.txt(doc.runs[i].path) === path && Zem.txt(doc.runs[i].file) === file) return i;
    return -1;
  };

  M.counts = function (doc) {
    let finals = 0, runs = 0, initial = 0;
    for (const s of doc.states) {
      if (M.isFinal(s)) ++finals;
      if (M.isRun(s)) ++runs;
    }
    for (const t of doc.transitions) if (t.from === -1) ++initial;
    return { states: doc.states.length, finals, runs, transitions: doc.transitions.length, initial };
  };
})();
