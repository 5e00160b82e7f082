// Drawing a view (geometry.js) in an SVG element, as zem draw draws a file:
// circles, run frames, the mark of each transition kind at its origin,
// labels. Each state and transition is a group of its own, so that a drag
// redraws only what it moves, and classes light elements up (selected,
// pointed at, active in the simulation, linked from the other drawing).
"use strict";

(function () {
  const S = Zem.svg;

  class Renderer {
    constructor(svg, prefix) {
      this.svg = svg;
      this.prefix = prefix;
      Zem.clear(svg);
      svg.append(this.defs());
      this.world = S("g", { class: "world" });
      this.clusterLayer = S("g", { class: "clusters" });
      this.transitionLayer = S("g", { class: "transitions" });
      this.stateLayer = S("g", { class: "states" });
      this.overlay = S("g", { class: "overlay" });
      this.world.append(this.clusterLayer, this.transitionLayer, this.stateLayer, this.overlay);
      svg.append(this.world);
      this.view = null;
      this.stateEls = [];
      this.transitionEls = [];
      this.extraClasses = new Map(); // element key -> Set of classes
      this.miniatures = new Map(); // state index -> mini view
      this.badConditions = new Set();
    }

    defs() {
      const p = this.prefix;
      const marker = (name, viewBox, refX, size, orient, body) => {
        const m = S("marker", {
          id: p + name, viewBox, refX, refY: 5, markerUnits: "userSpaceOnUse",
          markerWidth: size, markerHeight: size, orient: orient ? "auto" : null,
        });
        m.append(body);
        return m;
      };
      return S("defs", null,
        marker("arrow", "0 0 10 10", 9.5, 11, true, S("path", { d: "M0,0L10,5L0,10z", class: "m-arrow" })),
        marker("strong", "0 0 10 10", 5, 9, false, S("circle", { cx: 5, cy: 5, r: 4.5, class: "m-strong" })),
        marker("termination", "0 0 12 10", 0.5, 13, true, S("path", { d: "M1,5L11,0.5L11,9.5z", class: "m-termination" })),
        marker("suspension", "0 0 14 10", 0.5, 14, true, S("path", { d: "M1,5L7,0.8L13,5L7,9.2z", class: "m-suspension" })),
        marker("missing", "0 0 10 10", 5, 11, false, S("path", { d: "M1,1L9,9M9,1L1,9", class: "m-missing" })),
        marker("arrow-lit", "0 0 10 10", 9.5, 11, true, S("path", { d: "M0,0L10,5L0,10z", class: "m-arrow-lit" })));
    }

    setTransform(tx, ty, k) {
      this.world.setAttribute("transform", `translate(${tx},${ty}) scale(${k})`);
    }

    // Everything again.
    draw(view) {
      this.view = view;
      Zem.clear(this.clusterLayer);
      Zem.clear(this.transitionLayer);
      Zem.clear(this.stateLayer);
      if (view.clusters) for (let c = 0; c < view.clusters.length; ++c) this.drawCluster(view.clusters[c], c);
      const tf = document.createDocumentFragment();
      this.transitionEls = view.transitions.map((t) => {
        const g = this.transitionGroup(t);
        tf.append(g);
        return g;
      });
      this.transitionLayer.append(tf);
      const sf = document.createDocumentFragment();
      this.stateEls = view.states.map((s) => {
        const g = this.stateGroup(s);
        sf.append(g);
        return g;
      });
      this.stateLayer.append(sf);
      this.reapplyClasses();
    }

    drawCluster(c, index) {
      if (!c.placed) return;
      const g = S("g", { class: "cluster", "data-c": index },
        S("title", null, "expansion " + c.expansion + (c.module ? " of module " + c.module : "")),
        S("rect", { x: c.x0, y: c.y0, width: c.x1 - c.x0, height: c.y1 - c.y0, rx: 10 }),
        S("text", { x: c.x0 + 8, y: c.y0 + 14 }, (c.module || "expansion") + " #" + c.expansion));
      this.clusterLayer.append(g);
    }

    stateGroup(s) {
      const g = S("g", { class: "state" + (s.final ? " final" : "") + (s.run ? " run" : "") + (s.named ? "" : " unnamed"), "data-i": s.i });
      const title = s.title || "state " + s.i + ": " + s.label + (s.named ? "" : " (no name: its default name)");
      g.append(S("title", null, title));
      const x = s.cx, y = s.cy, r = s.r;
      if (s.run) {
        g.append(S("rect", { class: "frame", x: x - r, y: y - r, width: 2 * r, height: 2 * r, rx: Math.min(10, r / 2) }));
        if (s.final) g.append(S("rect", { class: "inner", x: x - r + 5, y: y - r + 5, width: 2 * r - 10, height: 2 * r - 10, rx: Math.min(7, r / 3) }));
        const mini = this.miniatures.get(s.i);
        if (mini) g.append(this.miniature(s, mini));
        if (s.runs) g.append(S("text", { class: "runs", x, y: y - r - 6 }, "runs " + s.runs));
      } else {
        g.append(S("circle", { class: "outline", cx: x, cy: y, r }));
        if (s.final) g.append(S("circle", { class: "inner", cx: x, cy: y, r: Math.max(r - 4.5, r * 0.7) }));
      }
      const fits = Zem.textWidth(s.label, 11) <= 2 * r - 6;
      const text = S("text", { class: "name", x, y: fits ? (s.run && this.miniatures.has(s.i) ? y + r - 6 : y + 4) : y + r + 14 }, s.label);
      g.append(text);
      return g;
    }

    // The automaton a run state runs, small, inside its frame.
    miniature(s, mini) {
      const g = S("g", { class: "mini" });
      if (mini.error) {
        g.append(S("text", { class: "mini-missing", x: s.cx, y: s.cy + 4 }, mini.error));
        return g;
      }
      // Above the state's name, centred in what is left of the frame.
      const b = mini.bounds;
      const boxW = 2 * s.r - 12, boxH = 2 * s.r - 30;
      const w = Math.max(1, b.x1 - b.x0), h = Math.max(1, b.y1 - b.y0);
      const k = Math.min(boxW / w, boxH / h);
      const top = s.cy - s.r + 6 + (boxH - h * k) / 2;
      const ox = s.cx - (w * k) / 2 - b.x0 * k, oy = top - b.y0 * k;
      const inner = S("g", { transform: `translate(${ox},${oy}) scale(${k})` });
      for (const t of mini.view.transitions) {
        if (!t.path.length) continue;
        inner.append(S("path", { class: "mini-t", d: Zem.geometry.pathData(t), "data-j": t.j }));
      }
      for (const st of mini.view.states) {
        const e = st.run
          ? S("rect", { class: "mini-s", x: st.cx - st.r, y: st.cy - st.r, width: 2 * st.r, height: 2 * st.r, rx: 4, "data-i": st.i })
          : S("circle", { class: "mini-s", cx: st.cx, cy: st.cy, r: st.r, "data-i": st.i });
        e.append(S("title", null, st.label));
        inner.append(e);
      }
      g.append(inner);
      return g;
    }

    transitionGroup(t) {
      const cls = ["transition", "kind-" + t.kind];
      if (t.initial) cls.push("initial");
      if (t.sourceMissing || t.targetMissing) cls.push("dangling");
      if (t.across) cls.push("across");
      if (this.badConditions.has(t.j)) cls.push("bad-condition");
      const g = S("g", { class: cls.join(" "), "data-j": t.j });
      if (t.title) g.append(S("title", null, t.title));
      const d = Zem.geometry.pathData(t);
      // A wide transparent stroke under the line makes it easy to point at.
      g.append(S("path", { class: "hit", d }));
      const line = S("path", { class: "line", d });
      const p = this.prefix;
      if (t.sourceMissing) line.setAttribute("marker-start", `url(#${p}missing)`);
      else if (!t.initial) {
        const mark = { strong: "strong", suspension: "suspension", termination: "termination" }[t.kind];
        if (mark) line.setAttribute("marker-start", `url(#${p}${mark})`);
      }
      line.setAttribute("marker-end", `url(#${p}${t.targetMissing ? "missing" : "arrow"})`);
      g.append(line);
      if (!t.initial && typeof t.kind === "number" && t.path.length) {
        g.append(S("text", { class: "kind", x: t.path[0].x + 6, y: t.path[0].y - 5 }, String(t.kind)));
      }
      if (t.text) g.append(S("text", { class: "label", x: t.label.x, y: t.label.y }, t.text));
      return g;
    }

    // After a change of some states' positions or looks: those states and
    // the transitions that touch them (`view` updated by the caller).
    updateStates(list) {
      const js = new Set();
      for (const i of list) {
        const old = this.stateEls[i];
        const g = this.stateGroup(this.view.states[i]);
        old.replaceWith(g);
        this.stateEls[i] = g;
        for (const j of this.view.touching[i]) js.add(j);
      }
      for (const j of js) this.updateTransition(j);
      this.reapplyClasses();
    }

    updateTransition(j) {
      const old = this.transitionEls[j];
      const g = this.transitionGroup(this.view.transitions[j]);
      if (old) old.replaceWith(g);
      this.transitionEls[j] = g;
    }

    // Classes that a redraw keeps: key "s3" or "t5" -> classes.
    setClass(cls, keys) {
      for (const [key, set] of this.extraClasses) {
        if (set.has(cls)) {
          set.delete(cls);
          const e = this.elementOf(key);
          if (e) e.classList.remove(cls);
        }
      }
      for (const key of keys) {
        if (!this.extraClasses.has(key)) this.extraClasses.set(key, new Set());
        this.extraClasses.get(key).add(cls);
        const e = this.elementOf(key);
        if (e) e.classList.add(cls);
      }
    }

    elementOf(key) {
      const i = parseInt(key.slice(1), 10);
      if (key[0] === "s") return this.stateEls[i];
      if (key[0] === "t") return this.transitionEls[i];
      if (key[0] === "m") {
        // "m3:5": state 5 of the miniature in run state 3.
        const [a, b] = key.slice(1).split(":");
        const g = this.stateEls[parseInt(a, 10)];
        return g ? g.querySelector(`.mini-s[data-i="${b}"]`) : null;
      }
      return null;
    }

    reapplyClasses() {
      for (const [key, set] of this.extraClasses) {
        const e = this.elementOf(key);
        if (e) for (const c of set) e.classList.add(c);
      }
    }

    // Handles of the selected transition: its bend points and its label.
    showHandles(t) {
      Zem.clear(this.overlay);
      if (!t) return;
      t.points.forEach((p, k) => {
        this.overlay.append(S("circle", { class: "handle point", cx: p.x, cy: p.y, r: 5, "data-j": t.j, "data-k": k },
          S("title", null, "bend point: drag it; double-click removes it")));
      });
      if (t.label) {
        // Under the text's baseline, where it hides nothing of it.
        this.overlay.append(S("path", { class: "handle label-handle", d: `M${t.label.x},${t.label.y + 1}l3,3l-3,3l-3,-3z`, "data-j": t.j },
          S("title", null, "the label's place: drag the label or this mark")));
      }
    }

    // A line while a transition is being drawn.
    rubber(from, to) {
      let r = this.overlay.querySelector(".rubber");
      if (!from) {
        if (r) r.remove();
        return;
      }
      if (!r) {
        r = S("path", { class: "rubber", "marker-end": `url(#${this.prefix}arrow-lit)` });
        this.overlay.append(r);
      }
      r.setAttribute("d", `M${from.x},${from.y}L${to.x},${to.y}`);
    }

    band(box) {
      let r = this.overlay.querySelector(".band");
      if (!box) {
        if (r) r.remove();
        return;
      }
      if (!r) {
        r = S("rect", { class: "band" });
        this.overlay.append(r);
      }
      r.setAttribute("x", Math.min(box.x0, box.x1));
      r.setAttribute("y", Math.min(box.y0, box.y1));
      r.setAttribute("width", Math.abs(box.x1 - box.x0));
      r.setAttribute("height", Math.abs(box.y1 - box.y0));
    }
  }

  Zem.Renderer = Renderer;
})();
