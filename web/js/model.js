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

  // A new, empty automaton: a SyncCharts model, as the examples are.
  M.empty = function (module) {
    return {
      module, model: 3, encapsulation: false, types: [], inputs: [], sensors: [], outputs: [],
      locals: [], variables: [], runs: [], functions: [], constants: [], actions: [],
      states: [], transitions: [],
    };
  };

  // Only the SyncCharts and Marvo models store a transition's kind; the
  // others read every transition back as a weak abort.
  M.storesKinds = (doc) => doc.model === 2 || doc.model === 3;

  M.stateName = (s) => Zem.txt(s.name) || Zem.txt(s.default_name || "") || "";
  M.isFinal = (s) => s.kind === "final";
  M.isRun = (s) => s.run !== -1;
  M.actionText = (doc, a) => (a >= 0 && a < doc.actions.length ? Zem.txt(doc.actions[a]) : "(action " + a + ", which does not exist)");
  M.actionTexts = (doc, list) => list.map((a) => M.actionText(doc, a));

  // The diameter the loader gives a state: Marvo and SyncCharts drawings size
  // a run state after the name of the module it runs.
  M.diameter = function (doc, s) {
    if (doc.model !== 2 && doc.model !== 3) return 1;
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
      // Below the state: a run state's file is named above it.
      const r = 20 * M.diameter(doc, b);
      const loops = doc.transitions.filter((t) => t.from === from && t.to === to).length;
      const angle = Math.PI / 2 + (loops % 2 ? -1 : 1) * Math.ceil(loops / 2) * 0.9;
      lx = Zem.num(b.x) + Math.cos(angle) * (r * 2.2 + 14);
      ly = Zem.num(b.y) + Math.sin(angle) * (r * 2.2 + 14) + 6;
      points.push(Math.round(Zem.num(b.x) + Math.cos(angle) * (r * 2.6)), Math.round(Zem.num(b.y) + Math.sin(angle) * (r * 2.6)));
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
    doc.transitions.forEach((t, j) => {
      const a = moved.has(t.from), b = moved.has(t.to);
      if (!a && !b) return;
      const o = origin.transitions.get(j);
      if (!o) return;
      const k = (a && b) || (t.from === -1 && b) ? 1 : 0.5;
      ch.set(t, "label_x", Math.round(o.lx + dx * k));
      ch.set(t, "label_y", Math.round(o.ly + dy * k));
      if (k === 1 && o.points.length) {
        ch.set(t, "points", o.points.map((v, n) => (typeof v === "number" ? Math.round(v + (n % 2 ? dy : dx)) : v)));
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
