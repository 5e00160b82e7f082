// The simulation panel: the engine of zem sim, run by the server on the
// document as it is being edited (its run files as saved). The page keeps
// the instants and the choices made at non-deterministic ones, and replays
// them from the start at each step; every active state of the
// configuration is lit, down the hierarchy.
"use strict";

(function () {
  const el = Zem.el;

  // The instants of a text as zem sim reads them: one a line, names
  // separated by spaces or commas, '#' starts a comment, a line holding only
  // a comment is no instant.
  function readInstants(text) {
    const instants = [];
    const lines = text.split("\n");
    if (lines.length && lines[lines.length - 1] === "") lines.pop();
    for (let n = 0; n < lines.length; ++n) {
      const line = lines[n];
      const first = line.replace(/^[ \t\r]+/, "");
      if (first.startsWith("#")) continue;
      const words = line.split("#")[0].replace(/[,\t\r]/g, " ").split(" ").filter(Boolean);
      for (const w of words) if (!Zem.isSignalName(w)) return { error: "line " + (n + 1) + ": '" + w + "' is not a signal name" };
      instants.push([...new Set(words)]);
    }
    return { instants };
  }
  Zem.readInstants = readInstants;

  class Simulation {
    constructor(app) {
      this.app = app;
      this.panel = document.getElementById("panel-sim");
    }

    get tab() {
      return this.app.current();
    }

    state(tab) {
      if (!tab.sim) tab.sim = { instants: [], choices: [], first: false, pending: new Set(), result: null, shown: -1, flat: null, compare: false, busy: false };
      return tab.sim;
    }

    // Runs the instants from the start on the server.
    async run() {
      const tab = this.tab;
      if (!tab || !tab.doc) return;
      const st = this.state(tab);
      // Only the last run's answer counts: an edit made while one is under
      // way runs again.
      const seq = (st.seq || 0) + 1;
      st.seq = seq;
      st.busy = true;
      st.stale = false;
      if (tab === this.tab) this.render();
      const body = { path: tab.path, document: tab.doc, instants: st.instants, choices: st.choices, first: st.first };
      const r = await Zem.api.post("/api/simulate", body);
      if (st.seq !== seq) return;
      st.busy = false;
      if (r.status !== 200) {
        st.result = null;
        st.error = r.data.error || "the simulation failed (" + r.status + ")";
      } else {
        st.result = r.data;
        st.error = null;
        // Instants past a stop were not simulated: they are dropped.
        const simulated = r.data.steps.length - 1;
        if (st.instants.length > simulated) st.instants.length = simulated;
      }
      st.flat = null;
      // A flattening of the document as it was is no flattening of this one:
      // it is not run beside it.
      if (st.compare && tab.flat && !tab.flatStale && st.result) {
        const f = await Zem.api.post("/api/simulate", { path: tab.flat.result_path, document: tab.flat.document, instants: st.instants, first: st.first });
        if (st.seq !== seq) return;
        st.flat = f.status === 200 ? f.data : { error: f.data.error };
      }
      st.shown = st.result ? st.result.steps.length - 1 : -1;
      if (tab !== this.tab) return;
      this.render();
      this.light();
    }

    async step() {
      const st = this.state(this.tab);
      st.instants.push([...st.pending]);
      await this.run();
    }

    async reset() {
      const st = this.state(this.tab);
      st.instants = [];
      st.choices = [];
      await this.run();
    }

    // The instants of a list run from the start, as zem sim runs them (and
    // as the API does), or after the history when `append`.
    async runList(text, append) {
      const st = this.state(this.tab);
      const read = readInstants(text);
      if (read.error) {
        st.error = read.error;
        this.render();
        return;
      }
      if (append) {
        st.instants = st.instants.concat(read.instants);
      } else {
        st.instants = read.instants;
        st.choices = [];
      }
      await this.run();
    }

    async choose(k) {
      const st = this.state(this.tab);
      const n = st.instants.length - 1;
      while (st.choices.length < n) st.choices.push(null);
      st.choices[n] = k;
      await this.run();
    }

    // Plays a sequence of instants from the start (an equivalence's counterexample).
    async play(instants, compare) {
      const st = this.state(this.tab);
      st.instants = instants.map((i) => i.slice());
      st.choices = [];
      st.pending = new Set();
      st.first = true;
      st.compare = !!compare;
      this.app.showPanel("sim");
      await this.run();
    }

    // The configuration of the step shown, lit on the drawings.
    // Lit while the panel is shown, so that it does not mix with the other
    // marks (the links of the flattened drawing, the findings).
    light() {
      const tab = this.tab;
      const editor = this.app.editor;
      if (!tab || !tab.sim || !tab.sim.result || this.panel.hidden) {
        editor.renderer.setClass("active", []);
        editor.renderer.setClass("done", []);
        editor.renderer.setClass("fault", []);
        editor.renderer.setInnerLabels(new Map());
        this.app.flatView.renderer.setClass("active", []);
        return;
      }
      const st = tab.sim;
      const step = st.result.steps[st.shown];
      const keys = [];
      const done = [];
      // A step that could not be performed (a causality error) shows the
      // configuration it was reacting from.
      const from = step && step.fault && st.shown > 0 ? st.result.steps[st.shown - 1] : step;
      const choice = from && from.choices.length ? from.choices[chosenIndex(from)] : null;
      const inner = new Map();
      const view = editor.view;
      if (choice && view && view.parallel) {
        // Every region's active states, down the pictures the regions hold.
        for (const [a, i] of choice.places) {
          if (a === 0) keys.push("s" + i);
          else keys.push("q" + a + ":" + i, "d" + a + ":" + i);
        }
        markDone(choice.configuration, view.regions, true, done);
      } else if (choice) {
        const places = choice.places;
        if (places.length) keys.push("s" + places[0][1]);
        if (places.length > 1) {
          keys.push("m" + places[0][1] + ":" + places[1][1]);
          inner.set(places[0][1], (choice.text || "").split(" > ").slice(1).join(" > "));
        }
      }
      editor.renderer.setClass("active", keys);
      editor.renderer.setClass("done", done);
      editor.renderer.setClass("fault", step && step.fault ? keys : []);
      editor.renderer.setInnerLabels(inner);
      const fkeys = [];
      if (st.flat && st.flat.steps && st.flat.steps[st.shown] && !tab.flatStale) {
        const fs = st.flat.steps[st.shown];
        const fc = fs.choices.length ? fs.choices[chosenIndex(fs)] : null;
        if (fc && fc.places.length) fkeys.push("s" + fc.places[0][1]);
      }
      this.app.flatView.renderer.setClass("active", fkeys);
    }

    render() {
      const p = Zem.clear(this.panel);
      const tab = this.tab;
      if (!tab || !tab.doc) {
        p.append(el("p", { class: "note" }, "Open an automaton to simulate it."));
        return;
      }
      const st = this.state(tab);
      p.append(el("h3", null, "Simulation"));
      p.append(el("p", { class: "note" }, "The engine of zem sim, on this document as edited (the files it runs as saved). Toggle the signals present, then Step."));
      const signals = new Set();
      if (st.result) for (const s of st.result.signals) signals.add(s);
      for (const v of tab.doc.inputs) if (Zem.isSignalName(Zem.txt(v.name))) signals.add(Zem.txt(v.name));
      // Local signals are the reaction's to decide, not the instant's to give.
      const localNames = new Set((st.result && st.result.locals) || []);
      for (const v of tab.doc.locals) localNames.add(Zem.txt(v.name));
      for (const l of localNames) signals.delete(l);
      const toggles = el("div", { class: "signals", id: "sim-signals" });
      for (const s of [...signals].sort()) {
        const on = st.pending.has(s);
        toggles.append(el("button", {
          type: "button", class: "signal" + (on ? " on" : ""), "aria-pressed": on ? "true" : "false", "data-signal": s,
          onclick: () => {
            if (st.pending.has(s)) st.pending.delete(s);
            else st.pending.add(s);
            this.render();
          },
        }, s));
      }
      if (!signals.size) toggles.append(el("span", { class: "note" }, "No signal yet: press Reset to start, or write conditions."));
      p.append(toggles);
      const first = el("input", { type: "checkbox", id: "sim-first", checked: st.first });
      first.addEventListener("change", () => {
        st.first = first.checked;
      });
      const stopped = st.result && st.result.stopped;
      p.append(el("div", { class: "buttons" },
        el("button", { type: "button", id: "sim-step", class: "primary", disabled: st.busy || stopped || !st.result, onclick: () => this.step() }, "Step"),
        el("button", { type: "button", id: "sim-reset", disabled: st.busy, onclick: () => this.reset() }, st.result ? "Reset" : "Start"),
        el("label", { class: "inline" }, first, " take the first outcome at a non-deterministic instant")));
      if (tab.flat) {
        const compare = el("input", { type: "checkbox", id: "sim-compare", checked: st.compare, disabled: !!tab.flatStale });
        compare.addEventListener("change", () => {
          st.compare = compare.checked;
          this.run();
        });
        p.append(el("label", { class: "inline" + (tab.flatStale ? " stale" : "") }, compare, " also run the flattened result, side by side"));
        if (tab.flatStale && st.compare)
          p.append(el("p", { class: "warn", id: "sim-flat-stale" }, "The flattening is out of date (the document changed since): it is not run beside it. ",
            el("button", { type: "button", id: "sim-flatten-again", onclick: () => {
              this.app.flattenPanel.mode = tab.flat.mode;
              this.app.flattenPanel.flatten();
            } }, "Flatten again")));
      }
      // The list and whether it shows are kept across the panel's redraws.
      const list = el("textarea", { id: "sim-list", rows: 3, placeholder: "instants, one a line (as zem sim reads them)", spellcheck: "false" });
      list.value = st.listText || "";
      list.addEventListener("input", () => (st.listText = list.value));
      const details = el("details", { class: "run-list", open: !!st.listOpen });
      details.addEventListener("toggle", () => (st.listOpen = details.open));
      p.append(details);
      details.append(el("summary", null, "Run a list of instants"), list,
        el("div", { class: "buttons" },
          el("button", { type: "button", id: "sim-run", disabled: st.busy, onclick: () => this.runList(list.value, false) }, "Run them from the start"),
          el("button", { type: "button", id: "sim-append", disabled: st.busy || !st.result, onclick: () => this.runList(list.value, true) }, "Append them to the history")));
      if (st.busy) p.append(el("p", { class: "note" }, "simulating…"));
      if (st.error) p.append(el("p", { class: "error", id: "sim-error" }, st.error));
      if (!st.result) return;
      const r = st.result;
      if (r.warnings && r.warnings.length) for (const w of r.warnings) p.append(el("p", { class: "warn" }, w));
      const table = el("table", { class: "history", id: "sim-history" });
      const flat = st.flat && st.flat.steps && !tab.flatStale ? st.flat.steps : null;
      const locals = !!r.has_locals;
      table.append(el("tr", null, el("th", null, "#"), el("th", null, "signals"), el("th", null, "outputs"), locals ? el("th", null, "local signals") : null,
        flat ? el("th", null, "flattened") : null, el("th", null, "configuration")));
      r.steps.forEach((s, n) => {
        const k = chosenIndex(s);
        const c = s.choices[k];
        const outs = c ? c.outputs : null;
        const fo = flat && flat[n] && flat[n].choices.length ? flat[n].choices[chosenIndex(flat[n])].outputs : null;
        const differs = flat && JSON.stringify(sorted(outs)) !== JSON.stringify(sorted(fo));
        const tr = el("tr", {
          class: (n === st.shown ? "shown" : "") + (differs ? " differs" : "") + (s.fault ? " fault" : ""), "data-step": n,
          onclick: () => {
            st.shown = n;
            this.render();
            this.light();
          },
        },
        el("td", null, String(s.instant)),
        el("td", null, n === 0 ? "(start)" : s.signals.join(" ") || "(none)"),
        el("td", { class: "outputs" }, ...(s.fault ? ["cannot go on: " + s.fault] : [].concat(outputsCell(outs)))),
        locals ? el("td", { class: "locals" }, c ? (c.locals.length ? c.locals.join(" ") : "(none)") : "") : null,
        flat ? el("td", { class: "outputs" }, ...[].concat(fo ? outputsCell(fo) : "")) : null,
        el("td", { class: "config" }, c ? configCell(c) : ""));
        table.append(tr);
        if (s.choices.length > 1) {
          const choices = el("div", { class: "choices" }, el("span", null, "non-deterministic: " + s.choices.length + " outcomes" + (s.chose_first ? ", the first taken" : "") + (s.chosen !== undefined ? ", outcome " + (s.chosen + 1) + " chosen" : "")));
          s.choices.forEach((ch, i) => {
            const b = el("button", { type: "button", class: "choice", id: "sim-choice-" + i, disabled: !(r.stopped && n === r.steps.length - 1) },
              (i + 1) + ". " + outputsText(ch.outputs) + (locals ? " (local signals: " + (ch.locals.join(" ") || "none") + ")" : "") + " → " + configText(ch));
            b.addEventListener("click", (e) => {
              e.stopPropagation();
              this.choose(i);
            });
            choices.append(b);
          });
          table.append(el("tr", { class: "choices-row" }, el("td", { colspan: 4 + (flat ? 1 : 0) + (locals ? 1 : 0) }, choices)));
        }
      });
      p.append(table);
      // A fault of the model (a causality error) says so; the states it
      // happened in are lit on the drawing.
      const last = r.steps[r.steps.length - 1];
      if (r.stopped) p.append(el("p", { class: last && last.fault ? "error" : "warn", id: "sim-stopped" }, r.reason));

      if (st.flat && st.flat.error) p.append(el("p", { class: "error" }, "flattened: " + st.flat.error));
    }
  }

  // The configuration as zem sim writes it, each region of a parallel
  // automaton a part of its own (a done one marked).
  function configCell(choice) {
    const parts = [];
    const walk = (configuration, out) => {
      const names = configuration.filter((x) => typeof x === "string");
      const last = configuration[configuration.length - 1];
      out.push(names.join(" > "));
      if (!last || typeof last !== "object" || !last.regions) return;
      out.push(names.length ? " > [" : "[");
      last.regions.forEach((r, k) => {
        if (k) out.push(" | ");
        const inner = [];
        walk(r.configuration, inner);
        if (r.done) inner.push(" (done)");
        out.push(el("span", { class: "region-config" + (r.done ? " done" : "") }, ...inner));
      });
      out.push("]");
    };
    walk(choice.configuration, parts);
    const cell = el("span", null, ...parts);
    // Should the two ever differ, zem sim's words are shown.
    return choice.text && cell.textContent !== choice.text ? choice.text : cell;
  }

  // The configuration as zem sim writes it.
  function configText(choice) {
    return choice.text || choice.configuration.filter((x) => typeof x === "string").join(" > ");
  }

  // The regions of the configuration that are done, as keys of the drawing:
  // the edited automaton's own regions ("s"), and those of a parallel
  // automaton that a region runs ("d").
  function markDone(configuration, regions, top, out) {
    if (!regions) return;
    const last = configuration.length ? configuration[configuration.length - 1] : null;
    if (!last || typeof last !== "object" || !last.regions) return;
    // Only where the regions' list is the parallel automaton drawn here.
    if (configuration.length !== (top ? 1 : 2)) return;
    last.regions.forEach((c, k) => {
      const view = regions[k];
      if (!view) return;
      if (c.done) out.push(top ? "s" + view.state : "d" + view.automatonOf + ":" + view.state);
      if (view.view && view.view.regions) {
        for (const r of view.view.regions) r.automatonOf = view.automaton;
        markDone(c.configuration, view.view.regions, false, out);
      }
    });
  }

  function chosenIndex(step) {
    return typeof step.chosen === "number" ? step.chosen : 0;
  }
  function sorted(list) {
    return list ? list.slice().sort() : list;
  }
  function outputsText(outs) {
    if (!outs) return "";
    if (!outs.length) return "(none)";
    return outs.map((o) => '"' + o + '"').join(" ");
  }
  // The same, each output whole on its line: a long list wraps between them.
  function outputsCell(outs) {
    if (!outs || !outs.length) return outputsText(outs);
    const cell = [];
    outs.forEach((o, k) => {
      if (k) cell.push(" ");
      cell.push(el("span", { class: "output" }, '"' + o + '"'));
    });
    return cell;
  }

  Zem.Simulation = Simulation;
})();
