// Flatten, check and prove from the page: the flattened automaton drawn
// beside the hierarchy, each of its elements linked to where it came from
// (point at one, the other lights up); the findings of zem check linked to
// their elements; zem equiv of the hierarchy and its flattening, with a
// counterexample to play in the simulation panel.
"use strict";

(function () {
  const el = Zem.el;

  // The flattened drawing: read-only, panned and zoomed like the editor's.
  class FlatView {
    constructor(svg, app) {
      this.svg = svg;
      this.box = svg.parentElement;
      this.app = app;
      this.renderer = new Zem.Renderer(svg, "f-");
      this.viewport = { tx: 0, ty: 0, k: 1 };
      this.view = null;
      this.drag = null;
      const box = this.box;
      box.addEventListener("wheel", (e) => {
        e.preventDefault();
        const r = box.getBoundingClientRect();
        this.zoomBy(Math.exp(-e.deltaY * 0.0015), e.clientX - r.left, e.clientY - r.top);
      }, { passive: false });
      box.addEventListener("pointerdown", (e) => {
        this.drag = { sx: e.clientX, sy: e.clientY, tx: this.viewport.tx, ty: this.viewport.ty };
        box.setPointerCapture(e.pointerId);
        box.style.cursor = "grabbing";
      });
      box.addEventListener("pointermove", (e) => {
        if (!this.drag) return;
        this.viewport.tx = this.drag.tx + e.clientX - this.drag.sx;
        this.viewport.ty = this.drag.ty + e.clientY - this.drag.sy;
        this.apply();
      });
      box.addEventListener("pointerup", () => {
        this.drag = null;
        box.style.cursor = "";
      });
      box.addEventListener("pointerover", (e) => this.hover(e, true));
      box.addEventListener("pointerout", (e) => this.hover(e, false));
    }

    hover(e, on) {
      if (this.drag) return;
      if (on && e.target.closest) this.renderer.giveTitle(e.target.closest(".state, .transition"));
      const s = e.target.closest && e.target.closest(".state");
      const t = e.target.closest && e.target.closest(".transition");
      if (s) this.app.linkFromFlat(on ? { kind: "s", index: parseInt(s.dataset.i, 10) } : null);
      else if (t) this.app.linkFromFlat(on ? { kind: "t", index: parseInt(t.dataset.j, 10) } : null);
    }

    show(flat) {
      this.view = flat ? sceneView(flat.scene) : { states: [], transitions: [], touching: [] };
      this.renderer.draw(this.view);
      this.fit();
      this.table(flat);
    }

    // The transitions of the result as a table beside the drawing: each
    // row points at its transition in both drawings.
    table(flat) {
      const table = Zem.clear(document.getElementById("flat-table"));
      if (!flat) return;
      const doc = flat.document;
      const name = (i) => (i >= 0 && i < doc.states.length ? Zem.model.stateName(doc.states[i]) : i === -1 ? "(initial)" : "state " + i);
      const limit = 2000;
      table.append(el("tr", null, el("th", null, "#"), el("th", null, "from"), el("th", null, "to"), el("th", null, "condition"), el("th", null, "actions")));
      doc.transitions.slice(0, limit).forEach((t, j) => {
        const tr = el("tr", { "data-j": j },
          el("td", null, String(j)), el("td", null, name(t.from)), el("td", null, name(t.to)),
          el("td", { class: "code" }, Zem.txt(t.condition) || "(always)"),
          el("td", { class: "code" }, Zem.model.actionTexts(doc, t.actions).join(", ")));
        tr.addEventListener("pointerenter", () => {
          this.renderer.setClass("linked", ["t" + j]);
          this.app.linkFromFlat({ kind: "t", index: j });
        });
        tr.addEventListener("pointerleave", () => {
          this.renderer.setClass("linked", []);
          this.app.linkFromFlat(null);
        });
        table.append(tr);
      });
      document.getElementById("flat-table-summary").textContent = "Transitions (" + doc.transitions.length + (doc.transitions.length > limit ? ", the first " + limit + " listed" : "") + ")";
    }

    // The names stay readable however far the result is zoomed out: their
    // size grows as the scale shrinks; the lines keep their width.
    apply() {
      const k = this.viewport.k;
      this.renderer.setTransform(this.viewport.tx, this.viewport.ty, k);
      const size = Math.max(11, 10 / k);
      if (size !== this.nameSize) {
        this.nameSize = size;
        this.svg.style.setProperty("--name-size", size.toFixed(2) + "px");
      }
      const text = Math.round(k * 100) + "%";
      const level = document.getElementById("flat-zoom-level");
      if (level.textContent !== text) level.textContent = text;
    }

    fit() {
      const b = Zem.geometry.bounds(this.view);
      const w = this.box.clientWidth || 600, h = this.box.clientHeight || 400;
      const k = Math.min(2, Math.max(0.01, Math.min((w - 40) / (b.x1 - b.x0 || 1), (h - 40) / (b.y1 - b.y0 || 1))));
      this.viewport = { k, tx: (w - (b.x1 - b.x0) * k) / 2 - b.x0 * k, ty: (h - (b.y1 - b.y0) * k) / 2 - b.y0 * k };
      this.apply();
    }

    zoomBy(f, cx, cy) {
      const v = this.viewport;
      if (cx === undefined) {
        cx = (this.box.clientWidth || 600) / 2;
        cy = (this.box.clientHeight || 400) / 2;
      }
      const k = Math.min(8, Math.max(0.01, v.k * f));
      v.tx = cx - ((cx - v.tx) * k) / v.k;
      v.ty = cy - ((cy - v.ty) * k) / v.k;
      v.k = k;
      this.apply();
    }
  }

  // The server's laid-out scene as the renderer's view.
  const sceneView = (scene) => Zem.geometry.sceneView(scene);

  class FlattenPanel {
    constructor(app) {
      this.app = app;
      this.panel = document.getElementById("panel-flat");
      this.mode = "standard";
    }

    get tab() {
      return this.app.current();
    }

    body(tab, extra) {
      return Object.assign({ path: tab.path, document: tab.doc, mode: this.mode }, extra || {});
    }

    async flatten() {
      const tab = this.tab;
      if (!tab || !tab.doc) return;
      tab.flatBusy = true;
      this.render();
      const r = await Zem.api.post("/api/flatten", this.body(tab));
      tab.flatBusy = false;
      if (r.status !== 200) {
        tab.flatError = r.data.error || "the flattening failed (" + r.status + ")";
        tab.flatDiagnostics = r.data.diagnostics || [];
        tab.flat = null;
      } else {
        tab.flat = r.data;
        tab.flat.mode = this.mode;
        tab.flatStale = false;
        tab.flatError = null;
        tab.flatDiagnostics = r.data.diagnostics;
        indexPlaces(tab.flat, tab.path);
      }
      this.app.showFlat(tab);
      this.render();
      // The side-by-side column follows the new result (or goes with the old one).
      if (tab.sim && tab.sim.compare && (tab.sim.result || tab.sim.error)) this.app.simulation.run();
      else if (tab.sim) this.app.simulation.render();
    }

    async saveResult() {
      const tab = this.tab;
      if (!tab || !tab.flat || tab.flatStale) return;
      await this.app.saveDocument(tab.flat.result_path, tab.flat.document, null, "the flattened result");
    }

    async check() {
      const tab = this.tab;
      if (!tab || !tab.doc) return;
      // Findings of another document stay shown, marked, until these come.
      const seq = (tab.checkSeq || 0) + 1;
      tab.checkSeq = seq;
      tab.checkBusy = true;
      this.render();
      const r = await Zem.api.post("/api/check", this.body(tab));
      if (tab.checkSeq !== seq) return;
      tab.checkBusy = false;
      tab.findings = r.status === 200 ? r.data : { error: r.data.error };
      if (tab === this.tab) this.render();
    }

    async equiv() {
      const tab = this.tab;
      if (!tab || !tab.doc) return;
      tab.equivBusy = true;
      // The verdict shown was another one's: gone while this one is decided.
      tab.equiv = null;
      this.render();
      const r = await Zem.api.post("/api/equiv", this.body(tab));
      tab.equivBusy = false;
      tab.equiv = r.status === 200 ? r.data : { error: r.data.error };
      tab.equiv.mode = this.mode;
      this.render();
    }

    render() {
      const p = Zem.clear(this.panel);
      const tab = this.tab;
      if (!tab || !tab.doc) {
        p.append(el("p", { class: "note" }, "Open an automaton to flatten or check it."));
        return;
      }
      p.append(el("h3", null, "Flatten"));
      const mode = el("select", { id: "flat-mode" },
        el("option", { value: "standard", selected: this.mode === "standard" }, "default (as skelvo)"),
        el("option", { value: "complete", selected: this.mode === "complete" }, "complete (as skelvo -full)"));
      mode.addEventListener("change", () => (this.mode = mode.value));
      p.append(el("div", { class: "buttons" }, mode,
        el("button", { type: "button", id: "btn-flatten", class: "primary", disabled: tab.flatBusy, onclick: () => this.flatten() }, "Flatten")));
      if (tab.flatBusy) p.append(el("p", { class: "note" }, "flattening…"));
      if (tab.flatError) p.append(el("p", { class: "error", id: "flat-error" }, tab.flatError));
      if (tab.flatDiagnostics && tab.flatDiagnostics.length) {
        const ul = el("ul", { class: "diagnostics" });
        for (const d of tab.flatDiagnostics) ul.append(el("li", { class: d.severity }, d.message));
        p.append(ul);
      }
      if (tab.flat) {
        const f = tab.flat;
        if (tab.flatStale) p.append(el("p", { class: "warn", id: "flat-stale-note" }, "Out of date: the document changed since this flattening. Flatten again to save or compare it."));
        p.append(el("p", { id: "flat-summary", class: tab.flatStale ? "stale" : "" }, `${f.name}: ${f.document.states.length} states, ${f.document.transitions.length} transitions (${f.mode === "complete" ? "complete" : "default"} flattening). Point at an element of either drawing: where it comes from, or what became of it, lights up.`));
        p.append(el("div", { class: "buttons" },
          el("button", { type: "button", id: "btn-flat-save", class: "edit", disabled: !!tab.flatStale, title: tab.flatStale ? "out of date: Flatten again first" : "", onclick: () => this.saveResult() }, "Save it as " + f.result_path),
          el("button", { type: "button", id: "btn-flat-show", onclick: () => this.app.showFlat(tab) }, "Show the drawing")));
      }

      p.append(el("h3", null, "Check"));
      p.append(el("div", { class: "buttons" }, el("button", { type: "button", id: "btn-check", onclick: () => this.check() }, "Check (zem check)")));
      if (tab.checkBusy) p.append(el("p", { class: "note" }, "checking…"));
      if (tab.findings) {
        if (tab.findings.stale) p.append(el("p", { class: "warn", id: "check-stale" }, "Out of date: these findings are of the document before the last change; checking again…"));
        if (tab.findings.error) p.append(el("p", { class: "error" }, tab.findings.error));
        else {
          const list = tab.findings.findings;
          const ul = el("ul", { class: "findings" + (tab.findings.stale ? " stale" : ""), id: "check-findings" });
          if (!list.length) ul.append(el("li", { class: "ok" }, "nothing to report in " + tab.findings.automata + (tab.findings.automata === 1 ? " automaton" : " automata")));
          list.forEach((f, n) => {
            const here = f.path === tab.path;
            const li = el("li", { class: "finding", "data-finding": n },
              el("span", { class: "kind" }, f.kind), " ", f.message, here ? "" : el("span", { class: "where" }, " (" + f.path + ")"));
            li.addEventListener("click", () => this.app.showFinding(tab, f));
            ul.append(li);
          });
          p.append(ul);
        }
      }

      p.append(el("h3", null, "Equivalence"));
      p.append(el("p", { class: "note" }, "zem equiv of this hierarchy and its flattening (in the mode chosen above)."));
      p.append(el("div", { class: "buttons" }, el("button", { type: "button", id: "btn-equiv", disabled: tab.equivBusy, onclick: () => this.equiv() }, "Decide")));
      if (tab.equivBusy) p.append(el("p", { class: "note" }, "deciding…"));
      const e = tab.equiv;
      if (e) {
        if (e.error) p.append(el("p", { class: "error", id: "equiv-verdict" }, e.error));
        else {
          if (e.stale) p.append(el("p", { class: "warn", id: "equiv-stale" }, "Out of date: this verdict is of the document before the last change. Decide again."));
          p.append(el("p", { class: "note" }, "with the " + (e.mode === "complete" ? "complete" : "default") + " flattening" + (e.stale ? ", before the last change" : "") + ":"));
          p.append(el("p", { id: "equiv-verdict", class: (e.verdict === "equivalent" ? "ok" : "warn") + (e.stale ? " stale" : "") },
            e.verdict + ": " + e.left_configurations + " and " + e.right_configurations + " configurations, " + e.classes + " classes, " + e.pairs + " pairs, " + e.signals + " signals, " + e.seconds.toFixed(3) + " s" + (e.reason ? " (" + e.reason + ")" : "")));
          if (e.counterexample && e.counterexample.length) {
            const t = el("table", { class: "history", id: "equiv-counterexample" },
              el("tr", null, el("th", null, "#"), el("th", null, "signals"), el("th", null, "hierarchy"), el("th", null, "flattened")));
            for (const i of e.counterexample)
              t.append(el("tr", null, el("td", null, String(i.instant)), el("td", null, i.instant === 0 ? "(start)" : i.signals.join(" ") || "(none)"),
                el("td", null, alternatives(i.left)), el("td", null, alternatives(i.right))));
            p.append(t);
            p.append(el("button", {
              type: "button", id: "btn-equiv-play", disabled: !!e.stale,
              onclick: async () => {
                if (!tab.flat || tab.flatStale || tab.flat.mode !== this.mode) await this.flatten();
                this.app.simulation.play(e.counterexample.filter((i) => i.instant > 0).map((i) => i.signals), true);
              },
            }, "Play it in the simulation"));
          }
        }
      }
    }
  }

  function alternatives(list) {
    if (!list.length) return "(cannot be entered)";
    return list.map((o) => (o.length ? o.map((x) => '"' + x + '"').join(" ") : "(nothing)")).join("  |  ");
  }

  // Reverse indexes of the places: what of the result came from each
  // element of the edited file.
  function indexPlaces(flat, path) {
    const byState = new Map(), byTransition = new Map();
    const add = (map, key, value) => {
      if (!map.has(key)) map.set(key, []);
      map.get(key).push(value);
    };
    flat.places.states.forEach((list, k) => {
      if (list.length && list[0][0] === path) add(byState, list[0][1], k);
    });
    flat.places.transitions.forEach((t, j) => {
      for (const key of ["from", "by"]) if (t[key] && t[key][0] === path) add(byTransition, t[key][1], j);
    });
    flat.fromState = byState;
    flat.fromTransition = byTransition;
  }

  Zem.FlatView = FlatView;
  Zem.FlattenPanel = FlattenPanel;
})();
