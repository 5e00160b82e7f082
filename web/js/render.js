// Drawing a view (geometry.js) in an SVG element, as zem draw draws a file:
// circles, run frames, the mark of each transition kind at its origin,
// labels. Each state and transition is a group of its own, so that a drag
// redraws only what it moves, and classes light elements up (selected,
// pointed at, active in the simulation, linked from the other drawing).
"use strict";

(function () {
  const S = Zem.svg;
  const esc = (text) => String(text).replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);

  class Renderer {
    // `dragSvg`, when given, is a drawing of its own laid over this one: what
    // is being dragged is drawn there, so that the browser lays out only
    // those few elements at every move, not the whole automaton.
    constructor(svg, prefix, dragSvg) {
      this.svg = svg;
      this.prefix = prefix;
      this.dragSvg = dragSvg || null;
      if (this.dragSvg) {
        Zem.clear(this.dragSvg);
        this.dragWorld = S("g", { class: "world" });
        this.dragSvg.append(this.dragWorld);
      }
      this.dragging = null;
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
      this.undeclared = new Map(); // transition -> messages
      this.duplicates = new Map(); // state -> the states of its name
      this.innerLabels = new Map(); // run state -> what is active inside it
    }

    // Writes under each run state of `labels` (state -> text) what is active
    // inside it; the others lose theirs.
    setInnerLabels(labels) {
      const changed = new Set([...this.innerLabels.keys(), ...labels.keys()]);
      for (const i of [...changed]) if (this.innerLabels.get(i) === labels.get(i)) changed.delete(i);
      this.innerLabels = labels;
      if (!this.view) return;
      for (const i of changed) {
        const old = this.stateEls[i];
        const st = this.view.states[i];
        if (!old || !st) continue;
        const g = this.stateGroup(st);
        g.setAttribute("class", old.getAttribute("class"));
        if (old.getAttribute("transform")) g.setAttribute("transform", old.getAttribute("transform"));
        old.replaceWith(g);
        this.stateEls[i] = g;
      }
      this.reapplyClasses();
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

    // The scale is the drawing's own (a change lays it out again); the
    // shift moves the picture as a whole.
    setTransform(tx, ty, k) {
      if (k !== this.scale) {
        this.scale = k;
        this.world.setAttribute("transform", `scale(${k})`);
        if (this.dragWorld) this.dragWorld.setAttribute("transform", `scale(${k})`);
        // Texts too small to read are not drawn: a big automaton seen whole
        // paints in a fraction of the time.
        this.svg.classList.toggle("far", k * 11 < 5);
        if (this.dragSvg) this.dragSvg.classList.toggle("far", k * 11 < 5);
      }
      const shift = `translate(${tx}px, ${ty}px)`;
      this.svg.style.transform = shift;
      if (this.dragSvg) this.dragSvg.style.transform = shift;
    }

    // Everything again. Made as one text that the browser reads at once:
    // far faster than element after element for thousands of them.
    draw(view) {
      this.view = view;
      Zem.clear(this.clusterLayer);
      if (view.clusters) for (let c = 0; c < view.clusters.length; ++c) this.drawCluster(view.clusters[c], c);
      if (view.regions) this.clusterLayer.innerHTML = `<g class="regions">${this.separators(view.regions, view.stacked)}</g>`;
      this.transitionLayer.innerHTML = view.transitions.map((t) => this.transitionMarkup(t)).join("");
      this.stateLayer.innerHTML = view.states.map((st) => this.stateMarkup(st)).join("");
      this.transitionEls = [...this.transitionLayer.children];
      this.stateEls = [...this.stateLayer.children];
      // Miniatures are elements of their own (few, and with their titles).
      for (const [i, mini] of this.miniatures) {
        const g = this.stateEls[i];
        const st = view.states[i];
        if (g && st && st.run && !st.region) g.insertBefore(this.miniature(st, mini), g.querySelector(":scope > text.name"));
      }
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

    // A tooltip, made when the pointer first comes over the element (a
    // title for each of thousands of elements would double the drawing).
    giveTitle(g) {
      if (!g || g.querySelector(":scope > title")) return;
      // Inside a region: the element of another automaton.
      if (g.closest(".region-body")) return;
      let text = null;
      if (g.classList.contains("state")) {
        const s = this.view.states[parseInt(g.dataset.i, 10)];
        if (s) text = s.title || "state " + s.i + ": " + s.label + (s.named ? "" : " (no name: its default name)");
      } else if (g.classList.contains("transition")) {
        const t = this.view.transitions[parseInt(g.dataset.j, 10)];
        if (t) text = t.title || null;
      }
      if (text) g.prepend(S("title", null, text));
    }

    stateMarkup(s) {
      if (s.region) return this.regionMarkup(s);
      const x = s.cx, y = s.cy, r = s.r;
      const dup = this.duplicates.has(s.i) ? " duplicate-name" : "";
      let m = `<g class="state${s.final ? " final" : ""}${s.run ? " run" : ""}${s.named ? "" : " unnamed"}${dup}" data-i="${s.i}" data-x="${x}" data-y="${y}">`;
      if (s.run) {
        m += `<rect class="frame" x="${x - r}" y="${y - r}" width="${2 * r}" height="${2 * r}" rx="${Math.min(10, r / 2)}"/>`;
        if (s.final) m += `<rect class="inner" x="${x - r + 5}" y="${y - r + 5}" width="${2 * r - 10}" height="${2 * r - 10}" rx="${Math.min(7, r / 3)}"/>`;
        if (s.runs) m += `<text class="runs" x="${x}" y="${y - r - 6}">runs ${esc(s.runs)}</text>`;
        // What it runs is a parallel automaton: a part of the frame a region.
        const parts = Math.min(s.regions ? s.regions.length : 0, 8);
        for (let k = 1; k < parts; ++k) m += `<path class="divide" d="M${x - r + (2 * r * k) / parts},${y - r + 3}v${2 * r - 6}"/>`;
      } else {
        m += `<circle class="outline" cx="${x}" cy="${y}" r="${r}"/>`;
        if (s.final) m += `<circle class="inner" cx="${x}" cy="${y}" r="${Math.max(r - 4.5, r * 0.7)}"/>`;
      }
      const fits = Zem.textWidth(s.label, 11) <= 2 * r - 6;
      const ty = fits ? (s.run && this.miniatures.has(s.i) ? y + r - 6 : y + 4) : y + r + 14;
      m += `<text class="name" x="${x}" y="${ty}">${esc(s.label)}</text>`;
      // Its entry actions, under it (where zem draw writes them).
      let below = fits ? y + r : ty;
      if (s.entry) {
        const at = s.entryAt || { x, y: below + 13 };
        m += `<text class="entry" x="${at.x}" y="${at.y}">${esc(s.entry)}</text>`;
        below = Math.max(below, at.y);
      }
      // The active states of the automaton it runs, by name, under the frame:
      // the miniature's own are too small to see.
      const inner = s.run ? this.innerLabels.get(s.i) : null;
      if (inner) m += `<text class="inner-active" x="${x}" y="${below + 15}">in ${esc(inner)}</text>`;
      return m + "</g>";
    }

    // A region of a parallel automaton: its frame, its title lines, and the
    // picture of the automaton it runs as the server laid it out (the
    // elements of that picture are marked by the automaton they belong to,
    // data-a, which a simulation's places name).
    regionMarkup(s) {
      const r = s.region;
      let m = `<g class="state region${r.final ? " final" : ""}${s.run ? " run" : ""}" data-i="${s.i}" data-x="${s.cx}" data-y="${s.cy}">`;
      m += this.regionBody(r);
      return m + "</g>";
    }

    regionBody(r) {
      let m = `<rect class="region-frame" x="${r.x0}" y="${r.y0}" width="${r.x1 - r.x0}" height="${r.y1 - r.y0}"/>`;
      r.lines.forEach((line, k) => {
        const cls = k === 0 ? "head" : k === 1 ? "runs" : "entry";
        m += `<text class="${cls}" x="${line.x}" y="${line.y}">${esc(line.text)}</text>`;
      });
      m += `<text class="done-mark" x="${r.x1 - 10}" y="${r.y0 + 18}">done</text>`;
      if (r.view) m += `<g class="region-body" data-a="${r.automaton}">${this.subMarkup(r.view, r.automaton)}</g>`;
      return m;
    }

    // The picture of an automaton inside a region: read-only, its own
    // regions when it is a parallel automaton itself.
    subMarkup(view, a) {
      // The marks of the edited automaton are not this one's.
      const kept = [this.badConditions, this.undeclared, this.duplicates, this.innerLabels, this.miniatures];
      this.badConditions = new Set();
      this.undeclared = new Map();
      this.duplicates = new Map();
      this.innerLabels = new Map();
      this.miniatures = new Map();
      try {
        return this.subMarkupOf(view, a);
      } finally {
        [this.badConditions, this.undeclared, this.duplicates, this.innerLabels, this.miniatures] = kept;
      }
    }

    subMarkupOf(view, a) {
      if (view.regions) {
        let m = this.separators(view.regions, view.stacked);
        for (const r of view.regions)
          m += `<g class="sub-region${r.final ? " final" : ""}" data-a="${a}" data-i="${r.state}">${this.regionBody(r)}</g>`;
        return m;
      }
      let m = view.transitions.map((t) => this.transitionMarkup(t).replace('<g class="transition', '<g class="sub-transition transition').replace(/^<g ([^>]*)data-j=/, `<g $1data-a="${a}" data-j=`)).join("");
      for (const st of view.states) {
        const g = this.stateMarkup(st).replace('<g class="state', '<g class="sub-state state').replace(/^<g ([^>]*)data-i=/, `<g $1data-a="${a}" data-i=`);
        m += g;
      }
      return m;
    }

    // The frame around regions and the dashed lines between them.
    separators(regions, stacked) {
      if (!regions.length) return "";
      let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
      for (const r of regions) {
        x0 = Math.min(x0, r.x0);
        y0 = Math.min(y0, r.y0);
        x1 = Math.max(x1, r.x1);
        y1 = Math.max(y1, r.y1);
      }
      let m = `<rect class="regions-frame" x="${x0}" y="${y0}" width="${x1 - x0}" height="${y1 - y0}" rx="12"/>`;
      for (let k = 1; k < regions.length; ++k) {
        const r = regions[k];
        m += stacked ? `<path class="separator" d="M${x0},${r.y0}H${x1}"/>` : `<path class="separator" d="M${r.x0},${y0}V${y1}"/>`;
      }
      return m;
    }

    // One element from its markup.
    element(markup) {
      const holder = document.createElementNS("http://www.w3.org/2000/svg", "g");
      holder.innerHTML = markup;
      return holder.firstElementChild;
    }

    stateGroup(s) {
      const g = this.element(this.stateMarkup(s));
      const mini = s.run && !s.region ? this.miniatures.get(s.i) : null;
      if (mini) g.insertBefore(this.miniature(s, mini), g.querySelector(":scope > text.name"));
      return g;
    }

    // The automaton a run state runs, small, inside its frame.
    miniature(s, mini) {
      const g = S("g", { class: "mini" });
      if (mini.error) {
        g.append(S("text", { class: "mini-missing", x: s.cx, y: s.cy + 4 }, mini.error));
        return g;
      }
      if (mini.regions) {
        // A parallel automaton: the frame is divided, one part a region,
        // and the "runs" line names them.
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

    transitionMarkup(t) {
      let cls = "transition kind-" + t.kind;
      if (t.initial) cls += " initial";
      if (t.sourceMissing || t.targetMissing) cls += " dangling";
      if (t.across) cls += " across";
      if (this.badConditions.has(t.j)) cls += " bad-condition";
      if (this.undeclared.has(t.j)) cls += " undeclared-condition";
      const d = Zem.geometry.pathData(t);
      const p = this.prefix;
      let marks = "";
      if (t.sourceMissing) marks += ` marker-start="url(#${p}missing)"`;
      else if (!t.initial) {
        const mark = { strong: "strong", suspension: "suspension", termination: "termination" }[t.kind];
        if (mark) marks += ` marker-start="url(#${p}${mark})"`;
      }
      marks += ` marker-end="url(#${p}${t.targetMissing ? "missing" : "arrow"})"`;
      // No wider stroke to point at: a big drawing would hold twice the
      // paths; the editor finds the line nearest to the pointer instead.
      let m = `<g class="${cls}" data-j="${t.j}"><path class="line" d="${d}"${marks}/>`;
      if (!t.initial && typeof t.kind === "number" && t.path.length)
        m += `<text class="kind" x="${t.path[0].x + 6}" y="${t.path[0].y - 5}">${t.kind}</text>`;
      if (t.text) m += `<text class="label" x="${t.label.x}" y="${t.label.y}">${esc(t.text)}</text>`;
      return m + "</g>";
    }

    transitionGroup(t) {
      return this.element(this.transitionMarkup(t));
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

    // What is dragged leaves the drawing for the layer above it, until the end.
    beginDrag(states, transitions) {
      if (!this.dragSvg || this.dragging) return;
      // The elements left behind stay as they are, where they were, until the
      // end: changing them would lay the whole drawing out again.
      this.dragging = { states: [...states], transitions: [...transitions] };
      this.dragSvg.classList.add("on");
      this.drawDrag();
    }

    drawDrag() {
      if (!this.dragging) return;
      Zem.clear(this.dragWorld);
      for (const j of this.dragging.transitions) {
        const g = this.transitionGroup(this.view.transitions[j]);
        if (this.transitionEls[j]) g.setAttribute("class", this.transitionEls[j].getAttribute("class") + " dragged");
        this.dragWorld.append(g);
      }
      for (const i of this.dragging.states) {
        const g = this.stateGroup(this.view.states[i]);
        if (this.stateEls[i]) g.setAttribute("class", this.stateEls[i].getAttribute("class") + " dragged");
        this.dragWorld.append(g);
      }
    }

    endDrag() {
      if (!this.dragging) return;
      this.dragging = null;
      Zem.clear(this.dragWorld);
      this.dragSvg.classList.remove("on");
    }

    // A state drawn again where its view now says, without making it anew:
    // the group is shifted from where it was made.
    placeState(i) {
      const g = this.stateEls[i];
      const s = this.view.states[i];
      if (!g) return;
      const dx = s.cx - Number(g.dataset.x), dy = s.cy - Number(g.dataset.y);
      if (dx || dy) g.setAttribute("transform", `translate(${dx},${dy})`);
      else g.removeAttribute("transform");
    }

    placeTransition(j) {
      const g = this.transitionEls[j];
      const t = this.view.transitions[j];
      if (!g) return;
      const d = Zem.geometry.pathData(t);
      for (const p of g.querySelectorAll("path")) p.setAttribute("d", d);
      const label = g.querySelector("text.label");
      if (label && t.label) {
        label.setAttribute("x", t.label.x);
        label.setAttribute("y", t.label.y);
      }
      const kind = g.querySelector("text.kind");
      if (kind && t.path.length) {
        kind.setAttribute("x", t.path[0].x + 6);
        kind.setAttribute("y", t.path[0].y - 5);
      }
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
      if (key[0] === "q" || key[0] === "d") {
        // "q3:5": state 5 of automaton 3 inside a region; "d3:1": region 1
        // of the parallel automaton 3 inside a region.
        const [a, b] = key.slice(1).split(":");
        const sel = key[0] === "q" ? `.sub-state[data-a="${a}"][data-i="${b}"]` : `.sub-region[data-a="${a}"][data-i="${b}"]`;
        return this.stateLayer.querySelector(sel);
      }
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

  // One sample of every mark the drawing uses, with zem draw's words.
  Zem.drawLegend = function (svg) {
    const r = new Renderer(svg, "lg-");
    const w = r.world;
    const samples = [["strong", "strong abort"], [null, "weak abort"], ["termination", "normal termination"],
      ["suspension", "suspension"], ["kind", "other kind (its number)"]];
    let y = 10;
    for (const [mark, text] of samples) {
      const line = S("path", { class: "line", d: `M6,${y}h30`, "marker-end": "url(#lg-arrow)" });
      if (mark && mark !== "kind") line.setAttribute("marker-start", `url(#lg-${mark})`);
      w.append(line);
      if (mark === "kind") w.append(S("text", { class: "kind", x: 12, y: y - 3 }, "7"));
      w.append(S("text", { x: 44, y: y + 4 }, text));
      y += 17;
    }
    w.append(S("path", { class: "line", d: `M4,${y}h14`, "marker-end": "url(#lg-arrow)" }), S("circle", { class: "outline", cx: 27, cy: y, r: 7 }),
      S("text", { x: 44, y: y + 4 }, "initial state"));
    y += 19;
    w.append(S("circle", { class: "outline", cx: 27, cy: y, r: 8 }), S("circle", { class: "outline", cx: 27, cy: y, r: 5 }),
      S("text", { x: 44, y: y + 4 }, "final state"));
    y += 20;
    w.append(S("rect", { class: "frame", x: 19, y: y - 8, width: 16, height: 16, rx: 4 }), S("text", { x: 44, y: y + 4 }, "run state (runs path/file)"));
    svg.setAttribute("width", 200);
    svg.setAttribute("height", y + 12);
  };

  Zem.Renderer = Renderer;
})();
