// The drawing being edited: pointing, dragging, zooming and the keyboard.
//
// Select tool: a click selects (Shift adds), a drag moves the selected
// states, a transition's label and bend points; a drag on the background
// pans, Shift+drag selects in a box; the wheel zooms; a double-click on the
// background adds a state, on a transition adds a bend point, on a bend
// point removes it, on a run state opens the automaton it runs.
// State tools: a click adds one. Transition tool: drag from the source to
// the target (onto the source itself for a loop).
"use strict";

(function () {
  const M = Zem.model;
  const G = Zem.geometry;

  class Editor {
    constructor(svg, app) {
      this.svg = svg;
      // Pointing, focus and panning belong to the box around the drawing.
      this.box = svg.parentElement;
      this.app = app;
      this.renderer = new Zem.Renderer(svg, "e-", document.getElementById("canvas-drag"));
      this.tab = null;
      this.view = null;
      this.tool = "select";
      this.gesture = null;
      this.stateIndex = new WeakMap();
      this.transitionIndex = new WeakMap();
      const box = this.box;
      box.addEventListener("pointerdown", (e) => this.down(e));
      box.addEventListener("pointermove", (e) => this.move(e));
      box.addEventListener("pointerup", (e) => this.up(e));
      box.addEventListener("pointercancel", () => this.cancelGesture());
      box.addEventListener("dblclick", (e) => this.double(e));
      box.addEventListener("wheel", (e) => this.wheel(e), { passive: false });
      box.addEventListener("pointerover", (e) => this.hover(e, true));
      box.addEventListener("pointerout", (e) => this.hover(e, false));
    }

    // ----------------------------------------------------------------- tabs

    setTab(tab) {
      this.cancelGesture();
      this.tab = tab;
      // A file shown for the first time is fitted before it is drawn: its
      // first layout then happens once, at the scale it is seen at.
      this.redraw(tab && !tab.viewSet);
      this.applyTransform();
    }

    get doc() {
      return this.tab ? this.tab.doc : null;
    }

    editable() {
      return this.tab && this.tab.doc && !this.tab.readOnly;
    }

    redraw(fitFirst) {
      if (!this.doc) {
        this.renderer.draw({ states: [], transitions: [], touching: [] });
        return;
      }
      // A parallel automaton is drawn as its regions, framed where the
      // server lays them out (with the pictures of what they run); until
      // its answer comes, as states.
      const picture = M.isParallel(this.doc) ? this.app.picture(this.tab) : null;
      this.view = picture ? G.parallelView(this.doc, picture.scene) : G.view(this.doc);
      if (fitFirst) this.fit();
      this.marks();
      this.decorate();
      this.stateIndex = new WeakMap();
      this.transitionIndex = new WeakMap();
      this.doc.states.forEach((s, i) => this.stateIndex.set(s, i));
      this.doc.transitions.forEach((t, j) => this.transitionIndex.set(t, j));
      this.renderer.miniatures = this.view.parallel ? new Map() : this.app.miniatures(this.tab, this.view);
      this.renderer.draw(this.view);
      this.showSelection();
    }

    // What the drawing marks as doubtful: conditions that do not read or
    // read names nothing declares, states that share a name.
    marks() {
      const marks = this.app.conditionMarks(this.tab);
      this.renderer.badConditions = marks.bad;
      this.renderer.undeclared = marks.undeclared;
      this.renderer.duplicates = M.duplicateNames(this.doc);
      this.tab.marksDrawn = this.app.marksKey(this.tab, marks);
    }

    // When what is known of the conditions changed: only the transitions
    // whose marks changed are drawn again.
    remark() {
      if (!this.doc || !this.view || this.view.parallel || this.doc.model === 1) return this.redraw();
      const bad = this.renderer.badConditions, undeclared = this.renderer.undeclared;
      const names = (m, j) => (m.has(j) ? m.get(j).join("\n") : null);
      this.marks();
      const js = new Set();
      for (const j of bad) if (!this.renderer.badConditions.has(j)) js.add(j);
      for (const j of this.renderer.badConditions) if (!bad.has(j)) js.add(j);
      for (const j of new Set([...undeclared.keys(), ...this.renderer.undeclared.keys()]))
        if (names(undeclared, j) !== names(this.renderer.undeclared, j)) js.add(j);
      for (const j of js) {
        if (!this.view.transitions[j]) continue;
        this.decorateTransition(this.view.transitions[j]);
        this.renderer.updateTransition(j);
      }
      this.renderer.reapplyClasses();
      this.showSelection();
    }

    // Titles and "runs ..." texts the geometry does not know.
    decorate() {
      const initial = new Set();
      for (const t of this.doc.transitions) if (t.from === -1) initial.add(t.to);
      for (const s of this.view.states) this.decorateState(s, initial.has(s.i));
      for (const t of this.view.transitions) this.decorateTransition(t);
    }
    decorateState(s, initial) {
      const doc = this.doc;
      const st = doc.states[s.i];
      if (initial === undefined) initial = M.initialTransitions(doc, s.i).length > 0;
      if (s.run) {
        const f = M.runFile(doc, st.run);
        s.runs = f ? f.replace(/\.zem$/, "") : "identifier " + st.run + ", which names no run";
      }
      const texts = M.actionTexts(doc, st.actions);
      const acts = texts.join(", ");
      if (!s.region) s.entry = st.actions.every((a) => a >= 0 && a < doc.actions.length) ? G.entryText(texts) : "";
      if (s.run && !s.region) {
        const regions = this.app.runRegions(this.tab, s.i);
        s.regions = regions;
        if (regions && regions.length) s.runs += " [" + regions.join(" || ") + "]";
      }
      const same = this.renderer.duplicates ? this.renderer.duplicates.get(s.i) : null;
      s.title = "state " + s.i + ": " + s.label + (s.named ? "" : " (no name: its default name)") +
        "\n" + (s.final ? "final state" : "normal state") + (s.run ? ", runs " + s.runs : "") +
        (initial ? ", initial" : "") + (acts ? "\nentry actions: " + acts : "") +
        (same ? "\n" + M.duplicateMessage(doc, same) : "");
    }
    decorateTransition(t) {
      const doc = this.doc;
      const tr = doc.transitions[t.j];
      const end = (i) => (i >= 0 && i < doc.states.length ? M.stateName(doc.states[i]) : i === -1 ? "(none)" : "(state " + i + ", which does not exist)");
      t.title = "transition " + t.j + ": " + (t.initial ? "initial, into " + end(t.to) : end(t.from) + " -> " + end(t.to)) +
        "\n" + M.kindName(tr.kind) + ", priority " + tr.priority +
        "\ncondition: " + (Zem.txt(tr.condition) || "(always)");
      const undeclared = this.renderer.undeclared ? this.renderer.undeclared.get(t.j) : null;
      if (undeclared) t.title += "\n" + undeclared.join("\n");
    }

    // After a change of the document (from the history): what it touched is
    // redrawn; a change that added or removed elements redraws everything.
    changed(change) {
      if (!this.doc || !this.view || this.view.parallel || M.isParallel(this.doc)) return this.redraw();
      const states = new Set(), transitions = new Set();
      const GEOMETRY = new Set(["x", "y", "label_x", "label_y", "points"]);
      let geometry = true;
      for (const r of change.records) {
        if (r.kind !== "set") return this.redraw();
        geometry = geometry && GEOMETRY.has(r.key);
        if (this.stateIndex.has(r.obj)) {
          if (r.key === "run" || r.key === "kind" || r.key === "name") return this.redraw();
          states.add(this.stateIndex.get(r.obj));
        } else if (this.transitionIndex.has(r.obj)) {
          if (r.key === "from" || r.key === "to") return this.redraw();
          transitions.add(this.transitionIndex.get(r.obj));
        } else {
          return this.redraw();
        }
      }
      this.refresh([...states], [...transitions], geometry);
    }

    // The loops of the states that loops of `js` turn on, made again and
    // fanned out together; returns them all.
    refan(js) {
      const states = new Set();
      for (const j of js) {
        const t = this.view.transitions[j];
        if (t && t.from === t.to && t.from >= 0) states.add(t.from);
      }
      const all = [];
      for (const i of states) {
        const loops = (this.view.touching[i] || []).filter((j) => this.view.transitions[j].from === i && this.view.transitions[j].to === i);
        for (const j of loops) if (!js.includes(j)) this.view.transitions[j] = G.transition(this.doc, this.view.states, j);
        G.fanLoops(this.view.states, loops.map((j) => this.view.transitions[j]));
        all.push(...loops);
      }
      return all;
    }

    // During a drag: the views of what moves, drawn on the layer above.
    dragged(states, transitions) {
      for (const i of states) this.view.states[i] = G.state(this.doc, i);
      for (const j of transitions) this.view.transitions[j] = G.transition(this.doc, this.view.states, j);
      this.refan(transitions);
      this.renderer.drawDrag();
      if (this.tab.selection.transitions.size === 1 && transitions.length === 1) this.renderer.showHandles(this.view.transitions[transitions[0]]);
    }

    // Redraws states and transitions after a change of theirs; a change of
    // places only (a drag) moves what is drawn instead of making it again.
    refresh(states, transitions, geometryOnly) {
      for (const i of states) {
        this.view.states[i] = G.state(this.doc, i);
        this.decorateState(this.view.states[i]);
      }
      const js = new Set(transitions);
      for (const i of states) for (const j of this.view.touching[i]) js.add(j);
      for (const j of js) this.view.transitions[j] = G.transition(this.doc, this.view.states, j);
      for (const j of this.refan([...js])) js.add(j);
      for (const j of js) this.decorateTransition(this.view.transitions[j]);
      if (geometryOnly) {
        for (const i of states) this.renderer.placeState(i);
        for (const j of js) this.renderer.placeTransition(j);
        this.showSelection();
        return;
      }
      this.marks();
      for (const i of states) if (this.view.states[i]) this.decorateState(this.view.states[i]);
      for (const j of js) if (this.view.transitions[j]) this.decorateTransition(this.view.transitions[j]);
      this.renderer.updateStates(states);
      for (const j of js) this.renderer.updateTransition(j);
      this.renderer.reapplyClasses();
      this.showSelection();
    }

    // ------------------------------------------------------------ selection

    selection() {
      return this.tab ? this.tab.selection : { states: new Set(), transitions: new Set() };
    }

    select(states, transitions, add) {
      if (!this.tab) return;
      const sel = this.tab.selection;
      if (!add) {
        sel.states = new Set();
        sel.transitions = new Set();
      }
      for (const i of states || []) sel.states.add(i);
      for (const j of transitions || []) sel.transitions.add(j);
      this.showSelection();
      this.app.selectionChanged();
    }

    toggle(kind, index) {
      const set = kind === "s" ? this.tab.selection.states : this.tab.selection.transitions;
      if (set.has(index)) set.delete(index);
      else set.add(index);
      this.showSelection();
      this.app.selectionChanged();
    }

    showSelection() {
      if (!this.tab || !this.view) return;
      const sel = this.tab.selection;
      // Indices past the end (after a deletion or an undo) are forgotten.
      for (const i of [...sel.states]) if (i >= this.view.states.length) sel.states.delete(i);
      for (const j of [...sel.transitions]) if (j >= this.view.transitions.length) sel.transitions.delete(j);
      const keys = [...sel.states].map((i) => "s" + i).concat([...sel.transitions].map((j) => "t" + j));
      this.renderer.setClass("selected", keys);
      const only = sel.transitions.size === 1 && sel.states.size === 0 ? this.view.transitions[[...sel.transitions][0]] : null;
      this.renderer.showHandles(this.editable() ? only : null);
    }

    // ------------------------------------------------------------ zoom, pan

    applyTransform() {
      if (!this.tab) return;
      const v = this.tab.viewport;
      this.renderer.setTransform(v.tx, v.ty, v.k);
      this.app.zoomChanged(v.k);
    }

    fit() {
      if (!this.tab) return;
      const b = G.bounds(this.view || { states: [], transitions: [] });
      const w = this.box.clientWidth || 800, h = this.box.clientHeight || 600;
      const pad = 40;
      const empty = !this.view || !this.view.states.length;
      const k = empty ? 1 : Math.min(2, Math.max(0.02, Math.min((w - 2 * pad) / (b.x1 - b.x0 || 1), (h - 2 * pad) / (b.y1 - b.y0 || 1))));
      const v = this.tab.viewport;
      v.k = k;
      v.tx = (w - (b.x1 - b.x0) * k) / 2 - b.x0 * k;
      v.ty = (h - (b.y1 - b.y0) * k) / 2 - b.y0 * k;
      this.tab.viewSet = true;
      this.applyTransform();
    }

    zoomBy(f, cx, cy) {
      if (!this.tab) return;
      const v = this.tab.viewport;
      if (cx === undefined) {
        cx = (this.box.clientWidth || 800) / 2;
        cy = (this.box.clientHeight || 600) / 2;
      }
      const k = Math.min(8, Math.max(0.02, v.k * f));
      v.tx = cx - ((cx - v.tx) * k) / v.k;
      v.ty = cy - ((cy - v.ty) * k) / v.k;
      v.k = k;
      this.tab.viewSet = true;
      this.applyTransform();
    }

    // The drawing's coordinates of a pointer event.
    world(e) {
      const r = this.box.getBoundingClientRect();
      const v = this.tab.viewport;
      return { x: (e.clientX - r.left - v.tx) / v.k, y: (e.clientY - r.top - v.ty) / v.k, sx: e.clientX - r.left, sy: e.clientY - r.top };
    }

    wheel(e) {
      if (!this.tab) return;
      e.preventDefault();
      const p = this.world(e);
      this.zoomBy(Math.exp(-e.deltaY * 0.0015), p.sx, p.sy);
    }

    // ------------------------------------------------------------ pointing

    // What the pointer is on: {kind: "s"|"t"|"point"|"label"|null, index, k}.
    target(e) {
      return this.targetOf(e.target);
    }

    // The transition whose line passes within a few pixels of a point of the
    // drawing, or -1.
    nearTransition(p) {
      if (!this.view) return -1;
      const reach = 6 / this.tab.viewport.k;
      let best = -1, bestD = reach;
      for (const t of this.view.transitions) {
        const pts = t.curved ? bezierPoints(t.path) : t.path;
        for (let k = 0; k + 1 < pts.length; ++k) {
          const a = pts[k], b = pts[k + 1];
          if (Math.min(a.x, b.x) - reach > p.x || Math.max(a.x, b.x) + reach < p.x ||
              Math.min(a.y, b.y) - reach > p.y || Math.max(a.y, b.y) + reach < p.y) continue;
          const d = segmentDistance(p, a, b);
          if (d < bestD) {
            bestD = d;
            best = t.j;
          }
        }
      }
      return best;
    }

    // What is under the pointer: an element, or a line near it.
    pointed(e) {
      const t = this.targetOf(document.elementFromPoint(e.clientX, e.clientY));
      if (t.kind !== null) return t;
      const j = this.nearTransition(this.world(e));
      return j >= 0 ? { kind: "t", index: j } : t;
    }

    targetOf(el) {
      if (!el) return { kind: null };
      const h = el.closest && el.closest(".handle");
      if (h) {
        const j = parseInt(h.dataset.j, 10);
        if (h.classList.contains("point")) return { kind: "point", index: j, k: parseInt(h.dataset.k, 10) };
        return { kind: "label", index: j };
      }
      // Inside a region, what its picture shows is the region's.
      const s = el.closest && (el.closest(".state.region") || el.closest(".state"));
      if (s) return { kind: "s", index: parseInt(s.dataset.i, 10) };
      const t = el.closest && el.closest(".transition");
      if (t) return { kind: el.classList.contains("label") ? "label" : "t", index: parseInt(t.dataset.j, 10) };
      return { kind: null };
    }

    hover(e, on) {
      if (!this.tab || this.gesture) return;
      if (on && e.target.closest) this.renderer.giveTitle(e.target.closest(".state, .transition"));
      const t = this.target(e);
      if (t.kind === "s") this.app.pointedAt(on ? { kind: "s", index: t.index } : null);
      else if (t.kind === "t" || t.kind === "label") this.app.pointedAt(on ? { kind: "t", index: t.index } : null);
    }

    down(e) {
      if (!this.tab || !this.doc) return;
      this.box.focus({ preventScroll: true });
      if (e.button === 1 || e.button === 2) {
        this.startPan(e);
        return;
      }
      if (e.button !== 0) return;
      const p = this.world(e);
      const t = this.pointed(e);
      const edit = this.editable();
      if ((this.tool === "state" || this.tool === "final") && edit && t.kind === null) {
        const final = this.tool === "final";
        let added = -1;
        this.tab.history.edit(final ? "add a final state" : "add a state", (ch) => {
          added = M.addState(this.doc, ch, p.x, p.y, final);
        });
        this.select([added], []);
        if (!e.shiftKey) this.app.setTool("select");
        // Named next, as a double-click's state is.
        this.app.focusProperty("name");
        return;
      }
      if (this.tool === "transition" && edit) {
        if (this.view.parallel) {
          this.app.status("a parallel automaton's transitions are never taken: its regions run together");
          return;
        }
        if (t.kind === "s") {
          const s = this.view.states[t.index];
          this.gesture = { kind: "connect", from: t.index, start: { x: s.cx, y: s.cy } };
          this.box.setPointerCapture(e.pointerId);
        }
        return;
      }
      if (t.kind === "s") {
        const sel = this.tab.selection;
        if (e.shiftKey) {
          this.toggle("s", t.index);
        } else if (!sel.states.has(t.index)) {
          this.select([t.index], []);
        }
        this.app.selectedByHand();
        // Regions stand where the layout puts them: they are not dragged.
        if (edit && this.tab.selection.states.has(t.index) && !this.view.parallel) {
          const list = [...this.tab.selection.states];
          this.gesture = { kind: "move", list, origin: M.moveOrigin(this.doc, list), from: p, moved: false };
          this.box.setPointerCapture(e.pointerId);
        }
        return;
      }
      if (t.kind === "point" && edit) {
        const tr = this.doc.transitions[t.index];
        // From where the point is drawn (a loop's is on its curve).
        const drawn = this.view.transitions[t.index].points;
        const origin = tr.from === tr.to && drawn.length ? drawn.flatMap((q) => [Math.round(q.x), Math.round(q.y)]) : tr.points.slice();
        // A loop's label goes with its apex.
        const label = tr.from === tr.to ? { x: Zem.num(tr.label_x), y: Zem.num(tr.label_y) } : null;
        this.gesture = { kind: "point", j: t.index, k: t.k, origin, file: tr.points.slice(), label, from: p, moved: false };
        this.box.setPointerCapture(e.pointerId);
        return;
      }
      if (t.kind === "label" || t.kind === "t") {
        if (e.shiftKey) this.toggle("t", t.index);
        else if (!this.tab.selection.transitions.has(t.index) || this.tab.selection.states.size) this.select([], [t.index]);
        this.app.selectedByHand();
        if (t.kind === "label" && edit) {
          const tr = this.doc.transitions[t.index];
          this.gesture = { kind: "label", j: t.index, origin: { x: Zem.num(tr.label_x), y: Zem.num(tr.label_y) }, from: p, moved: false };
          this.box.setPointerCapture(e.pointerId);
        }
        return;
      }
      // The background.
      if (e.shiftKey) {
        this.gesture = { kind: "band", from: p, to: p };
        this.box.setPointerCapture(e.pointerId);
      } else {
        this.startPan(e);
        this.gesture.clears = true;
      }
    }

    startPan(e) {
      const v = this.tab.viewport;
      this.gesture = { kind: "pan", sx: e.clientX, sy: e.clientY, tx: v.tx, ty: v.ty, moved: false };
      this.box.setPointerCapture(e.pointerId);
      this.box.style.cursor = "grabbing"; // a class would restyle the whole drawing
    }

    move(e) {
      const g = this.gesture;
      if (!g || !this.tab) return;
      const p = this.world(e);
      switch (g.kind) {
        case "pan": {
          const v = this.tab.viewport;
          v.tx = g.tx + e.clientX - g.sx;
          v.ty = g.ty + e.clientY - g.sy;
          g.moved = g.moved || Math.abs(e.clientX - g.sx) + Math.abs(e.clientY - g.sy) > 3;
          this.tab.viewSet = true;
          this.applyTransform();
          break;
        }
        case "move": {
          const dx = Math.round(p.x - g.from.x), dy = Math.round(p.y - g.from.y);
          if (!g.moved && Math.abs(dx) + Math.abs(dy) < 2) return;
          const js = [...g.origin.transitions.keys()];
          if (!g.moved) this.renderer.beginDrag(g.list, js);
          g.moved = true;
          g.dx = dx;
          g.dy = dy;
          // Live, without recording: the change is recorded once, at the end.
          M.moveStates(this.doc, { set: (o, k, v) => (o[k] = v) }, g.list, dx, dy, g.origin);
          this.dragged(g.list, js);
          break;
        }
        case "label": {
          const tr = this.doc.transitions[g.j];
          if (!g.moved) this.renderer.beginDrag([], [g.j]);
          g.moved = true;
          tr.label_x = Math.round(g.origin.x + p.x - g.from.x);
          tr.label_y = Math.round(g.origin.y + p.y - g.from.y);
          this.dragged([], [g.j]);
          break;
        }
        case "point": {
          const tr = this.doc.transitions[g.j];
          if (!g.moved) this.renderer.beginDrag([], [g.j]);
          g.moved = true;
          const pts = g.origin.slice();
          pts[2 * g.k] = Math.round(Zem.num(g.origin[2 * g.k]) + p.x - g.from.x);
          pts[2 * g.k + 1] = Math.round(Zem.num(g.origin[2 * g.k + 1]) + p.y - g.from.y);
          tr.points = pts;
          if (g.label) {
            tr.label_x = Math.round(g.label.x + p.x - g.from.x);
            tr.label_y = Math.round(g.label.y + p.y - g.from.y);
          }
          this.dragged([], [g.j]);
          break;
        }
        case "connect":
          this.renderer.rubber(g.start, p);
          break;
        case "band":
          g.to = p;
          this.renderer.band({ x0: g.from.x, y0: g.from.y, x1: p.x, y1: p.y });
          break;
      }
    }

    up(e) {
      const g = this.gesture;
      if (!g || !this.tab) return;
      this.gesture = null;
      this.box.style.cursor = "";
      this.renderer.endDrag();
      const p = this.world(e);
      const doc = this.doc;
      const h = this.tab.history;
      switch (g.kind) {
        case "pan":
          if (g.clears && !g.moved) this.select([], []);
          break;
        case "move":
          if (!g.moved) break;
          // Back to the start, then the whole move as one change.
          M.moveStates(doc, { set: (o, k, v) => (o[k] = v) }, g.list, 0, 0, g.origin);
          for (const [j, o] of g.origin.transitions) doc.transitions[j].points = o.points;
          h.edit(g.list.length === 1 ? "move a state" : "move " + g.list.length + " states", (ch) =>
            M.moveStates(doc, ch, g.list, g.dx, g.dy, g.origin));
          break;
        case "label": {
          if (!g.moved) break;
          const tr = doc.transitions[g.j];
          const x = tr.label_x, y = tr.label_y;
          tr.label_x = g.origin.x;
          tr.label_y = g.origin.y;
          h.edit("move a label", (ch) => {
            ch.set(tr, "label_x", x);
            ch.set(tr, "label_y", y);
          });
          break;
        }
        case "point": {
          if (!g.moved) break;
          const tr = doc.transitions[g.j];
          const pts = tr.points;
          const x = tr.label_x, y = tr.label_y;
          tr.points = g.file;
          if (g.label) {
            tr.label_x = g.label.x;
            tr.label_y = g.label.y;
          }
          h.edit("move a bend point", (ch) => {
            ch.set(tr, "points", pts);
            if (g.label) {
              ch.set(tr, "label_x", x);
              ch.set(tr, "label_y", y);
            }
          });
          break;
        }
        case "connect": {
          this.renderer.rubber(null);
          // The pointer was captured: what lies under it is the target.
          const t = this.targetOf(document.elementFromPoint(e.clientX, e.clientY));
          if (t.kind === "s") {
            let added = -1;
            h.edit("add a transition", (ch) => {
              added = M.addTransition(doc, ch, g.from, t.index);
            });
            this.select([], [added]);
            if (!e.shiftKey) this.app.setTool("select");
            this.app.focusProperty("condition");
          }
          break;
        }
        case "band": {
          this.renderer.band(null);
          const x0 = Math.min(g.from.x, p.x), x1 = Math.max(g.from.x, p.x);
          const y0 = Math.min(g.from.y, p.y), y1 = Math.max(g.from.y, p.y);
          const inside = this.view.states.filter((s) => s.cx >= x0 && s.cx <= x1 && s.cy >= y0 && s.cy <= y1).map((s) => s.i);
          this.select(inside, [], true);
          break;
        }
      }
    }

    cancelGesture() {
      const g = this.gesture;
      this.gesture = null;
      this.box.style.cursor = "";
      this.renderer.endDrag();
      if (!g || !this.doc) return;
      if (g.kind === "move" && g.moved) {
        M.moveStates(this.doc, { set: (o, k, v) => (o[k] = v) }, g.list, 0, 0, g.origin);
        for (const [j, o] of g.origin.transitions) this.doc.transitions[j].points = o.points;
        this.redraw();
      } else if (g.kind === "label" && g.moved) {
        this.doc.transitions[g.j].label_x = g.origin.x;
        this.doc.transitions[g.j].label_y = g.origin.y;
        this.redraw();
      } else if (g.kind === "point" && g.moved) {
        const tr = this.doc.transitions[g.j];
        tr.points = g.file;
        if (g.label) {
          tr.label_x = g.label.x;
          tr.label_y = g.label.y;
        }
        this.redraw();
      }
      this.renderer.rubber(null);
      this.renderer.band(null);
    }

    double(e) {
      if (!this.tab || !this.doc) return;
      const p = this.world(e);
      // After a captured press, the event comes to the drawing itself: what
      // lies under the pointer is what was double-clicked.
      const t = this.pointed(e);
      const h = this.tab.history;
      if (t.kind === "s") {
        const s = this.doc.states[t.index];
        if (s.run !== -1) this.app.openRun(this.tab, t.index);
        else this.app.focusProperty("name");
        return;
      }
      if (!this.editable()) return;
      if (t.kind === null) {
        let added = -1;
        h.edit("add a state", (ch) => {
          added = M.addState(this.doc, ch, p.x, p.y, false);
        });
        this.select([added], []);
        this.app.focusProperty("name");
        return;
      }
      if (t.kind === "point") {
        const tr = this.doc.transitions[t.index];
        const pts = tr.points.slice();
        pts.splice(2 * t.k, 2);
        h.edit("remove a bend point", (ch) => ch.set(tr, "points", pts));
        return;
      }
      if (t.kind === "t") {
        // A bend point where the pointer is, between the points it lies between.
        const v = this.view.transitions[t.index];
        const tr = this.doc.transitions[t.index];
        if (v.from === v.to) return;
        let best = 0, bestD = Infinity;
        for (let k = 0; k + 1 < v.path.length; ++k) {
          const d = segmentDistance(p, v.path[k], v.path[k + 1]);
          if (d < bestD) {
            bestD = d;
            best = k;
          }
        }
        // Segment k runs from path point k: the drawn points are path[1..].
        const at = Math.min(best, v.points.length);
        const pts = tr.points.slice();
        pts.splice(2 * at, 0, Math.round(p.x), Math.round(p.y));
        h.edit("add a bend point", (ch) => ch.set(tr, "points", pts));
        this.select([], [t.index]);
      }
    }

    // ------------------------------------------------------------ keyboard

    key(e) {
      if (!this.tab) return false;
      const ctrl = e.ctrlKey || e.metaKey;
      const k = e.key;
      if (ctrl && (k === "a" || k === "A")) {
        this.select(this.doc.states.map((_, i) => i), this.doc.transitions.map((_, j) => j));
        return true;
      }
      if (ctrl) return false;
      if (k === "Escape") {
        this.cancelGesture();
        this.app.setTool("select");
        this.select([], []);
        return true;
      }
      if (k === "+" || k === "=") {
        this.zoomBy(1.25);
        return true;
      }
      if (k === "-" || k === "_") {
        this.zoomBy(0.8);
        return true;
      }
      if (k === "0") {
        this.fit();
        return true;
      }
      if ((k === "r" || k === "R") && !e.altKey && this.doc && M.isParallel(this.doc) && this.editable()) {
        this.app.panels.addRegion();
        return true;
      }
      const tools = { v: "select", s: "state", f: "final", t: "transition" };
      if (tools[k.toLowerCase()] && !e.altKey) {
        this.app.setTool(tools[k.toLowerCase()]);
        return true;
      }
      if (!this.editable()) return false;
      if (k === "Delete" || k === "Backspace") {
        this.deleteSelection();
        return true;
      }
      const arrows = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
      if (arrows[k] && this.tab.selection.states.size && !this.view.parallel) {
        const step = e.shiftKey ? 10 : 1;
        const list = [...this.tab.selection.states];
        const origin = M.moveOrigin(this.doc, list);
        this.tab.history.edit("nudge", (ch) => M.moveStates(this.doc, ch, list, arrows[k][0] * step, arrows[k][1] * step, origin));
        return true;
      }
      return false;
    }

    deleteSelection() {
      const sel = this.tab.selection;
      if (!sel.states.size && !sel.transitions.size) return;
      const states = [...sel.states], transitions = [...sel.transitions];
      const what = [states.length ? states.length + (states.length === 1 ? " state" : " states") : "",
        transitions.length ? transitions.length + (transitions.length === 1 ? " transition" : " transitions") : ""].filter(Boolean).join(" and ");
      this.tab.history.edit("delete " + what, (ch) => {
        // Transitions first (their indices), then the states with theirs.
        M.deleteTransitions(this.doc, ch, transitions);
        M.deleteStates(this.doc, ch, states);
      });
      this.select([], []);
    }
  }

  // Points along a path of cubic pieces (p0, then three points a piece).
  function bezierPoints(path) {
    const out = [path[0]];
    for (let k = 1; k + 2 < path.length; k += 3) {
      const p0 = path[k - 1], p1 = path[k], p2 = path[k + 1], p3 = path[k + 2];
      for (let n = 1; n <= 8; ++n) {
        const u = n / 8, v = 1 - u;
        out.push({
          x: v * v * v * p0.x + 3 * v * v * u * p1.x + 3 * v * u * u * p2.x + u * u * u * p3.x,
          y: v * v * v * p0.y + 3 * v * v * u * p1.y + 3 * v * u * u * p2.y + u * u * u * p3.y,
        });
      }
    }
    return out;
  }

  function segmentDistance(p, a, b) {
    const dx = b.x - a.x, dy = b.y - a.y;
    const l2 = dx * dx + dy * dy;
    let t = l2 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
    t = Math.max(0, Math.min(1, t));
    const x = a.x + t * dx - p.x, y = a.y + t * dy - p.y;
    return Math.sqrt(x * x + y * y);
  }

  Zem.Editor = Editor;
})();
