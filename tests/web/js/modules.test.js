// Unit tests of the page's modules that touch no page: the paths of the
// served folder, undo and redo, the edits of a document and where the
// drawing puts things. Run by Node's own test runner: node --test.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { load, random } = require("./load.js");

const Zem = load("util", "history", "geometry", "model");
const M = Zem.model;

// A document of `n` states with random transitions and actions, as the
// server gives one.
function randomDoc(rand, n) {
  const doc = M.empty("m");
  doc.actions = ["emit a", "emit b", "emit c", "o1", "o2"];
  for (let i = 0; i < n; ++i) {
    doc.states.push({
      name: "S" + i, kind: rand() < 0.2 ? "final" : "normal", x: rand.int(800), y: rand.int(600),
      run: -1, renamings: "", actions: rand() < 0.5 ? [rand.int(5)] : [],
    });
  }
  doc.transitions.push({ from: -1, to: 0, kind: "strong", points: [], label_x: 0, label_y: 0, priority: 0, condition: "", actions: [] });
  for (let k = 0; k < 2 * n; ++k) {
    const from = rand.int(n), to = rand.int(n);
    doc.transitions.push({
      from, to, kind: rand.pick(M.KINDS), points: rand() < 0.3 ? [rand.int(800), rand.int(600)] : [],
      label_x: rand.int(800), label_y: rand.int(600), priority: 0, condition: rand.pick(["a", "not b", "a and b", ""]),
      actions: rand() < 0.5 ? [rand.int(5)] : [],
    });
  }
  return doc;
}

const copy = (doc) => JSON.parse(JSON.stringify(doc));
// A plain object from the context's own objects, so that deepEqual compares
// values and not where they were made.
const plain = (v) => JSON.parse(JSON.stringify(v));

test("paths: normalise and relative agree", () => {
  const cases = [
    ["a/./b/../c", "a/c"],
    ["../x", "../x"],
    ["a/../../x", "../x"],
    ["/a//b/", "a/b"],
    ["", ""],
  ];
  for (const [p, want] of cases) assert.equal(Zem.normalise(p), want, p);
  assert.equal(Zem.relative("lib", "lib/a.zem"), "a.zem");
  assert.equal(Zem.relative("lib/x", "top.zem"), "../../top.zem");
  assert.equal(Zem.relative("a", "a"), ".");
  const rand = random(7);
  const word = () => rand.pick(["a", "b", "lib", "x"]);
  for (let k = 0; k < 500; ++k) {
    const from = Array.from({ length: rand.int(4) }, word).join("/");
    const to = Array.from({ length: 1 + rand.int(4) }, word).join("/");
    const joined = Zem.normalise((from ? from + "/" : "") + Zem.relative(from, to));
    assert.equal(joined, Zem.normalise(to), `from ${from} to ${to}`);
  }
});

test("history: any edits undone give the document back, redone give them again", () => {
  for (let seed = 1; seed <= 60; ++seed) {
    const rand = random(seed);
    const doc = randomDoc(rand, 3 + rand.int(10));
    const before = copy(doc);
    const h = new Zem.History(() => {});
    const after = [];
    for (let step = 0; step < 12; ++step) {
      const what = rand.int(6);
      const made = h.edit("edit " + step, (ch) => {
        const n = doc.states.length;
        if (what === 0) M.addState(doc, ch, rand.int(800), rand.int(600), rand() < 0.3);
        else if (what === 1 && n) M.addTransition(doc, ch, rand.int(n + 1) - 1, rand.int(n));
        else if (what === 2 && n) M.deleteStates(doc, ch, Array.from({ length: 1 + rand.int(3) }, () => rand.int(n)));
        else if (what === 3 && n) {
          const list = [rand.int(n)];
          M.moveStates(doc, ch, list, rand.int(100) - 50, rand.int(100) - 50, M.moveOrigin(doc, list));
        } else if (what === 4) M.removeUnusedActions(doc, ch);
        else M.deleteTransitions(doc, ch, [rand.int(doc.transitions.length + 1)]);
      });
      // An edit that changed nothing is no change, and nothing to undo.
      if (made) after.push(copy(doc));
      else assert.deepEqual(plain(doc), after.length ? after[after.length - 1] : before);
    }
    const last = copy(doc);
    // Undone one at a time, each change gives the document as it was
    // after the change before it.
    for (let k = after.length - 1; k >= 0; --k) {
      assert.deepEqual(plain(doc), after[k], `seed ${seed}, before undoing change ${k}`);
      h.undo();
    }
    assert.equal(h.canUndo(), false);
    while (h.canUndo()) h.undo();
    assert.deepEqual(plain(doc), before, `seed ${seed}: undone`);
    while (h.canRedo()) h.redo();
    assert.deepEqual(plain(doc), last, `seed ${seed}: redone`);
  }
});

test("history: saved mark, a cancelled change, and a change that throws", () => {
  const doc = randomDoc(random(3), 4);
  const before = copy(doc);
  const h = new Zem.History(() => {});
  assert.equal(h.dirty(), false);
  h.edit("add", (ch) => M.addState(doc, ch, 10, 10, false));
  assert.equal(h.dirty(), true);
  h.markSaved();
  assert.equal(h.dirty(), false);
  h.undo();
  assert.equal(h.dirty(), true);
  h.redo();
  assert.equal(h.dirty(), false);
  // A drag given up leaves nothing behind.
  const ch = h.begin("drag");
  M.moveStates(doc, ch, [0], 40, 40, M.moveOrigin(doc, [0]));
  h.cancel();
  assert.equal(doc.states[0].x, before.states[0].x);
  // A change that fails half way is taken back whole.
  const mid = copy(doc);
  assert.throws(() =>
    h.edit("half", (c) => {
      M.addState(doc, c, 1, 1, false);
      throw new Error("stop");
    }),
  );
  assert.deepEqual(plain(doc), mid);
  // An edit that changes nothing is no change.
  assert.equal(h.edit("nothing", () => {}), null);
});

test("model: deleting states keeps every other transition between the same states", () => {
  for (let seed = 1; seed <= 80; ++seed) {
    const rand = random(seed);
    const doc = randomDoc(rand, 4 + rand.int(20));
    const name = (i) => (i === -1 ? "(initial)" : doc.states[i].name);
    const n = doc.states.length;
    // Past eight removed states the renumbering takes another way: both.
    const gone = Array.from({ length: seed % 2 ? 1 + rand.int(3) : 9 + rand.int(4) }, () => rand.int(n));
    const goneNames = new Set(gone.map((i) => doc.states[i].name));
    const kept = doc.transitions
      .filter((t) => !goneNames.has(name(t.from)) && !goneNames.has(name(t.to)))
      .map((t) => [name(t.from), name(t.to), t.condition]);
    new Zem.History(() => {}).edit("delete", (ch) => M.deleteStates(doc, ch, gone));
    assert.equal(doc.states.length, n - goneNames.size, `seed ${seed}`);
    assert.deepEqual(
      doc.transitions.map((t) => [name(t.from), name(t.to), t.condition]),
      kept,
      `seed ${seed}`,
    );
  }
});

test("model: unused actions removed, every element's action texts kept", () => {
  for (let seed = 1; seed <= 40; ++seed) {
    const doc = randomDoc(random(seed), 6);
    doc.actions.push("never used", "emit a");
    const texts = (d) => [...d.states, ...d.transitions].map((e) => M.actionTexts(d, e.actions));
    const before = texts(doc);
    new Zem.History(() => {}).edit("tidy", (ch) => M.removeUnusedActions(doc, ch));
    assert.deepEqual(texts(doc), before, `seed ${seed}`);
    assert.ok(M.actionUses(doc).every((u) => u > 0), `seed ${seed}: an unused entry is left`);
    assert.ok(!doc.actions.includes("never used"));
  }
});

test("model: a fresh name is new, and duplicate names are found as zem check says them", () => {
  const doc = randomDoc(random(5), 3);
  assert.equal(M.freshName(doc, "S"), "S3");
  doc.states[2].name = "S0";
  const dup = M.duplicateNames(doc);
  assert.deepEqual(plain(dup.get(0)), [0, 2]);
  assert.equal(dup.has(1), false);
  assert.equal(M.duplicateMessage(doc, dup.get(0)), "state S0: 2 states have this name (states 0 and 2)");
});

test("model: which model kinds store transition kinds, size run states and are parallel", () => {
  // kind, stores kinds (and sizes run states), parallel
  const cases = [[0, false, false], [1, false, true], [2, true, false], [3, true, false], [4, false, false], [-1, false, false]];
  for (const [model, stores, parallel] of cases) {
    const doc = M.empty("m");
    doc.model = model;
    doc.runs = [{ module: "a_long_module_name", path: ".", file: "x" }];
    doc.states = [{ name: "S", kind: "normal", x: 0, y: 0, run: 0, renamings: "", actions: [] }];
    assert.equal(M.storesKinds(doc), stores, `model ${model}`);
    assert.equal(M.isParallel(doc), parallel, `model ${model}`);
    assert.equal(M.diameter(doc, doc.states[0]) > 1, stores, `model ${model}`);
  }
});

test("geometry: arrows leave and reach their states on the border", () => {
  for (let seed = 1; seed <= 40; ++seed) {
    const doc = randomDoc(random(seed), 2 + (seed % 9));
    const view = Zem.geometry.view(doc);
    for (const t of view.transitions) {
      assert.ok(t.path.length >= 2, `seed ${seed}, transition ${t.j}`);
      for (const p of t.path) assert.ok(Number.isFinite(p.x) && Number.isFinite(p.y));
      if (t.from === t.to || t.from < 0) continue;
      const s = view.states[t.from], d = view.states[t.to];
      const start = t.path[0], end = t.path[t.path.length - 1];
      assert.ok(Math.abs(Math.hypot(start.x - s.cx, start.y - s.cy) - s.r) < 1e-6, `seed ${seed}: start off the border`);
      assert.ok(Math.abs(Math.hypot(end.x - d.cx, end.y - d.cy) - d.r) < 1e-6, `seed ${seed}: end off the border`);
    }
    // Every transition that touches a state is in its list, once.
    view.states.forEach((_, i) => {
      const want = doc.transitions.flatMap((t, j) => ((t.from === i || t.to === i) ? [j] : []));
      assert.deepEqual(plain(view.touching[i]).sort((a, b) => a - b), plain(want));
    });
  }
});
