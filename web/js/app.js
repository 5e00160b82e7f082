// The editor: open files as tabs, save them without ever overwriting a file
// changed on disk unasked, undo and redo, and the glue between the drawing,
// the panels and the flattened drawing.
"use strict";

(function () {
  const el = Zem.el;
  const M = Zem.model;
  const $ = (id) => document.getElementById(id);
  // Whether a tab's text form holds edits not applied to its drawing.
  const textEdited = (t) => !!(t.textForm && t.textForm.edited);

  class App {
    constructor() {
      this.tabs = [];
      this.active = -1;
      this.files = [];
      this.runCache = new Map(); // path -> {doc} | {error} | {pending}
      this.info = null;
      this.editor = new Zem.Editor($("canvas"), this);
      this.flatView = new Zem.FlatView($("flat-canvas"), this);
      this.panels = new Zem.Panels(this);
      this.simulation = new Zem.Simulation(this);
      this.flattenPanel = new Zem.FlattenPanel(this);
      this.textPanel = new Zem.TextPanel(this);
      this.checkConditions = Zem.debounce(() => this.scanConditions(), 250);
      // After an edit, whichever panel is showing: the history of instants
      // run again on the document as it now is, and the findings made again.
      this.rerunSimulation = Zem.debounce(() => {
        const t = this.current();
        if (t && t.sim && (t.sim.result || t.sim.error)) this.simulation.run();
      }, 300);
      this.recheck = Zem.debounce(() => {
        const t = this.current();
        if (t && t.findings && t.findings.stale) this.flattenPanel.check();
      }, 400);
      this.wire();
    }

    current() {
      return this.active >= 0 ? this.tabs[this.active] : null;
    }

    // ------------------------------------------------------------- wiring

    wire() {
      $("btn-new").addEventListener("click", () => this.newFile());
      $("btn-open").addEventListener("click", () => this.openDialog());
      $("btn-save").addEventListener("click", () => this.save());
      $("btn-saveas").addEventListener("click", () => this.saveAs());
      $("btn-undo").addEventListener("click", () => this.undo());
      $("btn-redo").addEventListener("click", () => this.redo());
      $("btn-layout").addEventListener("click", () => this.autoLayout());
      $("btn-fit").addEventListener("click", () => this.editor.fit());
      $("btn-zoom-in").addEventListener("click", () => this.editor.zoomBy(1.25));
      $("btn-zoom-out").addEventListener("click", () => this.editor.zoomBy(0.8));
      $("btn-flat-close").addEventListener("click", () => this.hideFlat());
      $("btn-flat-fit").addEventListener("click", () => this.flatView.fit());
      $("btn-flat-zoom-in").addEventListener("click", () => this.flatView.zoomBy(1.25));
      $("btn-flat-zoom-out").addEventListener("click", () => this.flatView.zoomBy(0.8));
      $("btn-flat-again").addEventListener("click", () => {
        const t = this.current();
        if (t && t.flat) this.flattenPanel.mode = t.flat.mode;
        this.flattenPanel.flatten();
      });
      for (const b of document.querySelectorAll(".tool")) b.addEventListener("click", () => this.setTool(b.dataset.tool));
      for (const b of document.querySelectorAll(".side-tab")) b.addEventListener("click", () => this.showPanel(b.dataset.panel));
      document.addEventListener("keydown", (e) => this.key(e));
      window.addEventListener("beforeunload", (e) => {
        if (this.tabs.some((t) => (t.history && t.history.dirty()) || textEdited(t))) {
          e.preventDefault();
          e.returnValue = "";
        }
      });
      window.addEventListener("resize", () => this.editor.applyTransform());
    }

    key(e) {
      const ctrl = e.ctrlKey || e.metaKey;
      const k = e.key.toLowerCase();
      if (!$("dialog-back").hidden) {
        if (e.key === "Escape") this.closeDialog(null);
        return;
      }
      if (ctrl && k === "s") {
        e.preventDefault();
        if (e.shiftKey) this.saveAs();
        else this.save();
        return;
      }
      if (ctrl && k === "o") {
        e.preventDefault();
        this.openDialog();
        return;
      }
      if (ctrl && e.altKey && k === "n") {
        e.preventDefault();
        this.newFile();
        return;
      }
      const typing = e.target && e.target.closest && e.target.closest("input, textarea, select, [contenteditable]");
      if (typing) return;
      if (ctrl && k === "z") {
        e.preventDefault();
        if (e.shiftKey) this.redo();
        else this.undo();
        return;
      }
      if (ctrl && k === "y") {
        e.preventDefault();
        this.redo();
        return;
      }
      if (this.editor.key(e)) e.preventDefault();
    }

    setTool(tool) {
      this.editor.tool = tool;
      for (const b of document.querySelectorAll(".tool")) b.classList.toggle("active", b.dataset.tool === tool);
      const hints = {
        select: "drag: move · drag the background: pan · Shift+drag: select · wheel: zoom · double-click: add a state",
        state: "click where the state goes",
        final: "click where the final state goes",
        transition: "drag from the source state to the target state",
      };
      $("tool-hint").textContent = hints[tool] || "";
      $("canvas-box").dataset.tool = tool;
    }

    showPanel(name) {
      for (const b of document.querySelectorAll(".side-tab")) b.classList.toggle("active", b.dataset.panel === name);
      for (const p of ["props", "decls", "sim", "flat", "text"]) $("panel-" + p).hidden = p !== name;
      this.simulation.light();
      if (name === "sim") {
        const t = this.current();
        if (t && t.doc && (!t.sim || !t.sim.result) && !(t.sim && t.sim.busy)) this.simulation.run();
        else this.simulation.render();
      }
      if (name === "flat") this.flattenPanel.render();
      if (name === "text") this.textPanel.shown();
    }

    // The status bar speaks of the tab showing: each tab keeps its last
    // message, and a switch shows the new tab's own.
    status(text, kind) {
      const t = this.current();
      if (t) t.statusLine = { text, kind: kind || "" };
      this.showStatus(text, kind);
    }

    showStatus(text, kind) {
      const s = $("status");
      s.textContent = text;
      s.className = kind || "";
    }

    zoomChanged(k) {
      // Only when it changes: any change of the page's text lays it out again.
      const text = Math.round(k * 100) + "%";
      if ($("zoom-level").textContent !== text) $("zoom-level").textContent = text;
    }

    // ------------------------------------------------------------- files

    async start() {
      this.setTool("select");
      Zem.drawLegend($("legend-svg"));
      const info = await Zem.api.get("/api/info");
      if (info.status !== 200) {
        this.status(info.data.error || "the server refused the page", "error");
        return;
      }
      this.info = info.data;
      await this.refreshFiles();
      if (this.info.open) await this.openFile(this.info.open);
      else this.render();
      const where = this.info.directory ? " in " + this.info.directory : "";
      if (!this.info.open) this.status("zem edit " + this.info.version + where + ": Open a file, or make a New one.");
    }

    async refreshFiles() {
      const r = await Zem.api.get("/api/files");
      if (r.status === 200) {
        this.files = r.data.files;
        this.filesTruncated = r.data.truncated;
      }
    }

    newTab(path) {
      return {
        path, doc: null, stamp: null, readOnly: false, reason: "", text: null, diagnostics: [],
        selection: { states: new Set(), transitions: new Set() }, viewport: { tx: 0, ty: 0, k: 1 }, viewSet: false,
        history: null, sim: null, flat: null, findings: null, equiv: null, isNew: false,
      };
    }

    attachHistory(tab) {
      tab.history = new Zem.History((change) => this.changed(tab, change));
    }

    async openFile(path, select) {
      const open = this.tabs.findIndex((t) => t.path === path);
      if (open >= 0) {
        this.switchTo(open);
        if (select) this.editor.select(select.states, select.transitions);
        return this.tabs[open];
      }
      this.status("opening " + path + "…");
      const r = await Zem.api.post("/api/load", { path });
      if (r.status !== 200) {
        this.status(r.data.error || "cannot open " + path, "error");
        return null;
      }
      const tab = this.newTab(r.data.path);
      this.fill(tab, r.data);
      this.tabs.push(tab);
      this.switchTo(this.tabs.length - 1);
      if (select) this.editor.select(select.states, select.transitions);
      this.status(tab.doc ? "opened " + tab.path + (tab.readOnly ? " (read-only: " + tab.reason + ")" : "") : tab.path + " does not load: shown read-only", tab.doc ? "" : "error");
      return tab;
    }

    fill(tab, data) {
      tab.doc = data.document;
      tab.stamp = data.stamp;
      tab.readOnly = !!data.read_only;
      tab.reason = data.reason || "";
      tab.text = data.text === undefined ? null : data.text;
      tab.diagnostics = data.diagnostics || [];
      tab.selection = { states: new Set(), transitions: new Set() };
      tab.flat = null;
      tab.findings = null;
      tab.equiv = null;
      tab.sim = null;
      tab.textForm = null;
      tab.isNew = false;
      this.attachHistory(tab);
      this.runCache.clear();
    }

    async newFile() {
      // What kind of automaton: states and transitions, or regions that run together.
      const kind = el("select", { id: "dialog-kind" },
        el("option", { value: "automaton" }, "an automaton (states and transitions)"),
        el("option", { value: "parallel" }, "a parallel automaton (regions that run together)"));
      const name = await this.ask("New automaton", "File name, relative to the served folder:", this.freshFileName(), (v) => {
        if (!/\.zem$/.test(v)) return "the name must end in .zem";
        if (v.startsWith("/") || v.split("/").includes("..")) return "a name inside the served folder";
        if (this.files.includes(v) || this.tabs.some((t) => t.path === v)) return v + " exists already";
        return "";
      }, el("label", null, "It is ", kind));
      if (!name) return;
      const tab = this.newTab(name);
      let module = Zem.basename(name).replace(/\.zem$/, "");
      if (!Zem.isWord(module)) module = "automaton";
      tab.doc = M.empty(module);
      if (kind.value === "parallel") tab.doc.model = M.MODEL.parallel;
      tab.isNew = true;
      this.attachHistory(tab);
      // A new file counts as changed until it is saved.
      tab.history.savedMark = -1;
      this.tabs.push(tab);
      this.switchTo(this.tabs.length - 1);
      this.status("new " + (M.isParallel(tab.doc) ? "parallel automaton " + name + ": add its regions (R); Save writes it." : "automaton " + name + ": double-click to add states; Save writes it."));
    }

    freshFileName() {
      for (let k = 1; ; ++k) {
        const n = "automaton" + k + ".zem";
        if (!this.files.includes(n) && !this.tabs.some((t) => t.path === n)) return n;
      }
    }

    async openDialog() {
      await this.refreshFiles();
      const list = el("ul", { class: "file-list", id: "file-list" });
      const dlg = this.dialog("Open a file", list);
      for (const f of this.files) {
        const li = el("li", { "data-path": f, tabindex: 0 }, f);
        li.addEventListener("click", () => {
          this.closeDialog(null);
          this.openFile(f);
        });
        li.addEventListener("keydown", (e) => {
          if (e.key === "Enter") li.click();
        });
        list.append(li);
      }
      if (!this.files.length) list.append(el("li", { class: "note" }, "No automaton file (*.zem) in the served folder."));
      if (this.filesTruncated) list.append(el("li", { class: "note" }, "(more files than are listed)"));
      dlg.buttons([["Cancel", null]]);
      const first = list.querySelector("li[data-path]");
      if (first) first.focus();
    }

    switchTo(index) {
      this.active = index;
      this.render();
      const line = this.current() && this.current().statusLine;
      this.showStatus(line ? line.text : this.current() ? this.current().path : "", line ? line.kind : "");
      const t = this.current();
      if (t && t.doc) this.checkConditions();
      // Changed while another tab was showing.
      if (t && t.sim && t.sim.stale && (t.sim.result || t.sim.error)) this.simulation.run();
      if (t && t.findings && t.findings.stale) this.recheck();
    }

    closeTab(index) {
      const t = this.tabs[index];
      const close = () => {
        const at = this.tabs.indexOf(t);
        if (at < 0) return;
        const wasActive = at === this.active;
        this.tabs.splice(at, 1);
        // The tab showing stays the one showing.
        if (at < this.active) this.active -= 1;
        if (this.active >= this.tabs.length) this.active = this.tabs.length - 1;
        if (wasActive) this.switchTo(this.active);
        else this.render();
      };
      if ((t.history && t.history.dirty()) || textEdited(t)) {
        const dirty = t.history && t.history.dirty();
        const what = dirty ? " has changes that are not saved." : " has edits of its text form that are not applied.";
        const dlg = this.dialog("Close " + t.path, el("p", null, t.path + what));
        const choices = [];
        if (dirty && t.doc && !t.readOnly) choices.push(["Save and close", async () => {
          this.switchTo(this.tabs.indexOf(t));
          // Closed only when the save was made (a conflict asks first).
          if (await this.save()) close();
        }, "primary"]);
        choices.push(["Close without saving", () => close(), "danger"], ["Cancel", null]);
        dlg.buttons(choices);
        return;
      }
      close();
    }

    // ------------------------------------------------------------- saving

    async save() {
      const tab = this.current();
      if (!tab || !tab.doc) return;
      if (tab.readOnly) {
        this.status(tab.path + " is read-only: " + tab.reason + ". Save as… writes another file.", "error");
        return;
      }
      const r = await this.saveDocument(tab.path, tab.doc, tab.isNew ? null : tab.stamp, tab.path, tab);
      // What is saved is the drawing: edits of the text not applied are not in it.
      if (r && textEdited(tab)) this.status("saved " + tab.path + " without the edits of the text form, which are not applied (Apply, then Save)", "error");
      return r;
    }

    async saveAs() {
      const tab = this.current();
      if (!tab || !tab.doc) return;
      const name = await this.ask("Save as", "File name, relative to the served folder:", tab.path, (v) => (/\.zem$/.test(v) ? "" : "the name must end in .zem"));
      if (!name) return;
      const saved = await this.saveDocument(name, tab.doc, null, name, null);
      if (saved && name !== tab.path) {
        // The tab now stands for the new file.
        tab.path = name;
        tab.stamp = saved.stamp;
        tab.readOnly = false;
        tab.reason = "";
        tab.isNew = false;
        tab.history.markSaved();
        this.render();
      }
    }

    // Saves `doc` at `path`. `stamp`: what the file was when it was read (null:
    // it should not exist). A conflict asks what to do. Returns the answer of
    // the save that was made, or null.
    async saveDocument(path, doc, stamp, what, tab, overwrite) {
      this.status("saving " + path + "…");
      const r = await Zem.api.post("/api/save", { path, document: doc, stamp, overwrite: !!overwrite });
      if (r.status === 200) {
        await this.refreshFiles();
        this.runCache.clear();
        // The pictures of parallel automata hold the files their regions run.
        for (const t of this.tabs) t.pictureAsked = null;
        for (const t of this.tabs) t.picture = t.picture ? { key: null, data: t.picture.data } : null;
        if (tab) {
          tab.stamp = r.data.stamp;
          tab.isNew = false;
          tab.history.markSaved();
          // Only the marks of changes: the drawing is as it was.
          this.renderBar();
        }
        this.status("saved " + r.data.path + " (" + r.data.bytes + " bytes)");
        return r.data;
      }
      if (r.status === 409) return this.conflict(path, doc, stamp, what, tab, r.data);
      this.status(r.data.error || "not saved", "error");
      const dlg = this.dialog("Not saved", el("p", { class: "error" }, r.data.error || "the save failed (" + r.status + ")"),
        el("p", null, "The file on disk is as it was."));
      dlg.buttons([["OK", null]]);
      return null;
    }

    conflict(path, doc, stamp, what, tab, facts) {
      const when = (s) => (s ? new Date(Number(s.mtime_ns) / 1e6).toLocaleString() + ", " + s.size + " bytes" : "");
      const body = [];
      if (facts.conflict === "changed") {
        body.push(el("p", null, path + " was changed on disk since it was opened."));
        body.push(el("table", { class: "facts" },
          el("tr", null, el("td", null, "on disk now"), el("td", null, when(facts.disk))),
          el("tr", null, el("td", null, "when opened"), el("td", null, when(facts.yours)))));
      } else if (facts.conflict === "exists") {
        body.push(el("p", null, path + " exists already."));
      } else {
        body.push(el("p", null, path + " was removed from disk since it was opened."));
      }
      return new Promise((resolve) => {
        const dlg = this.dialog("Not saved: " + path, ...body);
        const choices = [["Overwrite", async () => resolve(await this.saveDocument(path, doc, stamp, what, tab, true)), "danger"]];
        if (tab) choices.push(["Save as…", async () => {
          await this.saveAs();
          resolve(null);
        }]);
        if (tab && facts.conflict === "changed") choices.push(["Reload from disk (drop my changes)", async () => {
          await this.reload(tab);
          resolve(null);
        }]);
        choices.push(["Cancel", () => {
          this.status("not saved: " + path + " is as it was on disk");
          resolve(null);
        }]);
        dlg.buttons(choices);
        dlg.onCancel = () => resolve(null);
      });
    }

    async reload(tab) {
      const r = await Zem.api.post("/api/load", { path: tab.path });
      if (r.status !== 200) {
        this.status(r.data.error, "error");
        return;
      }
      this.fill(tab, r.data);
      this.render();
      this.status("reloaded " + tab.path + " from disk");
    }

    // ------------------------------------------------------------- editing

    undo() {
      const t = this.current();
      if (!t || !t.history) return;
      const c = t.history.undo();
      this.status(c ? "undone: " + c.label : "nothing to undo");
    }

    redo() {
      const t = this.current();
      if (!t || !t.history) return;
      const c = t.history.redo();
      this.status(c ? "redone: " + c.label : "nothing to redo");
    }

    // After every change of a document. What was derived from it before
    // (the flattening, the verdicts, the findings, the simulation) is out of
    // date from now on, whichever tab and panel are showing: it is marked so
    // at once, and what is cheap to make again is made again.
    changed(tab, change) {
      if (tab.flat) tab.flatStale = true;
      if (tab.equiv) tab.equiv.stale = true;
      if (tab.findings) tab.findings.stale = true;
      if (tab.sim) tab.sim.stale = true;
      if (tab !== this.current()) return;
      this.editor.changed(change);
      this.panels.refresh();
      this.renderBar();
      this.checkConditions();
      this.textPanel.changed();
      this.flattenPanel.render();
      this.simulation.render();
      this.showFlatTitle(tab);
      this.rerunSimulation();
      this.recheck();
    }

    async autoLayout() {
      const tab = this.current();
      if (!tab || !tab.doc || tab.readOnly) return;
      this.status("laying out…");
      const r = await Zem.api.post("/api/layout", { document: tab.doc });
      if (r.status !== 200) {
        this.status(r.data.error || "the layout failed", "error");
        return;
      }
      const doc = tab.doc;
      tab.history.edit("automatic layout", (ch) => {
        r.data.states.forEach((p, i) => {
          ch.set(doc.states[i], "x", p.x);
          ch.set(doc.states[i], "y", p.y);
        });
        r.data.transitions.forEach((p, j) => {
          const t = doc.transitions[j];
          ch.set(t, "points", p.points);
          ch.set(t, "label_x", p.label_x);
          ch.set(t, "label_y", p.label_y);
        });
        // Graphviz draws a state's loops on one another, their labels far:
        // fanned out on the state's free sides instead, labels beside them.
        M.placeLoops(doc, ch);
        // And every label beside its line.
        doc.transitions.forEach((_, j) => M.placeLabelBeside(doc, ch, j));
      });
      this.editor.redraw();
      this.editor.fit();
      this.status("laid out by Graphviz (Undo takes it back)");
    }

    // The conditions that do not read, and those that read names nothing
    // declares, marked on the drawing.
    async scanConditions() {
      const tab = this.current();
      if (!tab || !tab.doc) return;
      const texts = new Set();
      const known = this.panels.conditionResults(tab.doc);
      for (const t of tab.doc.transitions) {
        const c = Zem.txt(t.condition);
        if (!known(c)) texts.add(c);
        if (texts.size > 200) break;
      }
      for (const text of texts) await this.panels.askCondition(tab.doc, text, () => {});
      // Marked again when what the drawing marks is not what is known now.
      if (tab === this.current() && this.marksKey(tab) !== tab.marksDrawn) this.editor.remark();
    }

    marksKey(tab, marks) {
      const m = marks || this.conditionMarks(tab);
      return [...m.bad].join(",") + "/" + [...m.undeclared.keys()].join(",");
    }

    // The transitions whose condition does not read (bad), and those whose
    // condition reads names nothing declares (transition -> messages).
    conditionMarks(tab) {
      const bad = new Set(), undeclared = new Map();
      if (!tab || !tab.doc) return { bad, undeclared };
      const known = this.panels.conditionResults(tab.doc);
      tab.doc.transitions.forEach((t, j) => {
        const r = known(Zem.txt(t.condition));
        if (!r) return;
        if (!r.readable) bad.add(j);
        else if (r.undeclared && r.undeclared.length) undeclared.set(j, r.undeclared.map((u) => u.message));
      });
      return { bad, undeclared };
    }

    badConditions(tab) {
      return this.conditionMarks(tab).bad;
    }

    // Transition -> what its condition reads that nothing declares.
    undeclaredConditions(tab) {
      return this.conditionMarks(tab).undeclared;
    }

    // ------------------------------------------------------------- runs

    // For each run state whose file loads: its automaton, small, in its frame.
    miniatures(tab, view) {
      const result = new Map();
      if (!tab || !tab.doc) return result;
      const want = [];
      view.states.forEach((s) => {
        if (!s.run) return;
        const path = M.runPath(tab.doc, tab.doc.states[s.i].run, tab.path);
        if (!path) return;
        const c = this.runCache.get(path);
        if (!c) want.push(path);
        else if (c.doc && M.isParallel(c.doc)) {
          result.set(s.i, { regions: c.doc.states.map((x) => M.stateName(x)) });
        } else if (c.doc) {
          const v = Zem.geometry.view(c.doc);
          result.set(s.i, { view: v, bounds: Zem.geometry.bounds(v) });
        } else if (c.error) result.set(s.i, { error: "(" + c.error + ")" });
      });
      if (want.length && view.states.length <= 2000) this.fetchRuns([...new Set(want)].slice(0, 50));
      return result;
    }

    // The names of the regions of what run state i runs, when that is a
    // parallel automaton whose file was read (else null).
    runRegions(tab, i) {
      if (!tab || !tab.doc || !tab.doc.states[i]) return null;
      const path = M.runPath(tab.doc, tab.doc.states[i].run, tab.path);
      const c = path ? this.runCache.get(path) : null;
      if (!c || !c.doc || !M.isParallel(c.doc)) return null;
      return c.doc.states.map((s) => M.stateName(s));
    }

    // The picture of a parallel automaton as the server lays it out (its
    // regions and what they run), for the document as it now is: null until
    // it comes, when the drawing is made again.
    picture(tab) {
      const key = JSON.stringify(tab.doc);
      if (tab.picture && tab.picture.key === key) return tab.picture.data;
      if (!tab.pictureAsked || tab.pictureAsked !== key) {
        tab.pictureAsked = key;
        this.askPicture(tab, key);
      }
      // The last one while the new one is made: the regions stay in place.
      return tab.picture ? tab.picture.data : null;
    }

    async askPicture(tab, key) {
      const r = await Zem.api.post("/api/picture", { path: tab.path, document: tab.doc });
      if (tab.pictureAsked !== key) return;
      if (r.status === 200) {
        tab.picture = { key, data: r.data };
      } else {
        tab.picture = null;
        this.status(r.data.error || "the regions could not be laid out", "error");
      }
      if (tab === this.current()) {
        this.editor.redraw();
        this.simulation.light();
      }
    }

    async fetchRuns(paths) {
      for (const p of paths) this.runCache.set(p, { pending: true });
      for (const p of paths) {
        const r = await Zem.api.post("/api/load", { path: p });
        if (r.status === 200 && r.data.document) this.runCache.set(p, { doc: r.data.document });
        else this.runCache.set(p, { error: r.status === 404 ? "missing" : "does not load" });
      }
      if (this.current()) this.editor.redraw();
    }

    openRun(tab, i) {
      const path = M.runPath(tab.doc, tab.doc.states[i].run, tab.path);
      if (path) this.openFile(path);
    }

    // ------------------------------------------------------------- links

    pointedAt(p) {
      this.linkFromEditor(p);
    }

    linkFromEditor(p) {
      const tab = this.current();
      const keys = [];
      if (p && tab && tab.flat && tab.flat.fromState) {
        const list = p.kind === "s" ? tab.flat.fromState.get(p.index) : tab.flat.fromTransition.get(p.index);
        for (const k of list || []) keys.push((p.kind === "s" ? "s" : "t") + k);
      }
      this.flatView.renderer.setClass("linked", keys);
    }

    linkFromFlat(p) {
      const tab = this.current();
      const keys = [];
      if (p && tab && tab.flat) {
        if (p.kind === "s") {
          const places = tab.flat.places.states[p.index] || [];
          if (places.length && places[0][0] === tab.path) {
            keys.push("s" + places[0][1]);
            if (places.length > 1) keys.push("m" + places[0][1] + ":" + places[1][1]);
          }
        } else {
          const t = tab.flat.places.transitions[p.index] || {};
          for (const key of ["from", "by"]) if (t[key] && t[key][0] === tab.path) keys.push("t" + t[key][1]);
        }
      }
      this.editor.renderer.setClass("linked", keys);
    }

    showFlat(tab) {
      if (tab !== this.current()) return;
      if (!tab.flat) {
        this.hideFlat();
        return;
      }
      const opening = $("flat-pane").hidden;
      $("flat-pane").hidden = false;
      this.showFlatTitle(tab);
      this.flatView.show(tab.flat);
      // The hierarchy has half the room it had.
      if (opening) this.editor.fit();
    }

    // The flattened pane's title, which says when the drawing is out of date.
    showFlatTitle(tab) {
      if (tab !== this.current() || !tab.flat) return;
      const mode = (tab.flat.mode === "complete" ? "complete" : "default") + " flattening";
      $("flat-title").textContent = tab.flat.name + " (" + mode + ", read-only)";
      const stale = $("flat-stale");
      stale.hidden = !tab.flatStale;
      $("flat-pane").classList.toggle("stale", !!tab.flatStale);
    }

    hideFlat() {
      if ($("flat-pane").hidden) return;
      $("flat-pane").hidden = true;
      if (this.current() && this.current().doc) this.editor.fit();
    }

    async showFinding(tab, f) {
      const select = { states: typeof f.state_index === "number" ? [f.state_index] : [], transitions: f.transitions || [] };
      if (f.path === tab.path) this.editor.select(select.states, select.transitions);
      else await this.openFile(f.path, select);
    }

    focusProperty(field) {
      setTimeout(() => this.panels.focus(field), 0);
    }

    selectionChanged() {
      this.panels.renderProps();
    }

    // A click on a state or a transition shows its properties, but from the
    // simulation panel, whose lit states a click should not hide.
    selectedByHand() {
      const shown = document.querySelector(".side-tab.active");
      const panel = shown ? shown.dataset.panel : "props";
      if (panel !== "props" && panel !== "sim") this.showPanel("props");
    }

    // ------------------------------------------------------------- views

    render() {
      this.renderBar();
      const tab = this.current();
      const has = !!tab;
      $("empty-view").hidden = has;
      $("canvas-box").classList.toggle("gone", !(has && tab.doc));
      $("legend").hidden = !(has && tab.doc);
      $("text-view").hidden = !(has && !tab.doc);
      $("banner").hidden = !(has && tab.readOnly);
      if (has && tab.readOnly) $("banner").textContent = tab.path + " is read-only: " + tab.reason + ". Save as… writes a copy.";
      if (has && !tab.doc) this.renderText(tab);
      this.editor.setTab(has && tab.doc ? tab : null);
      this.panels.refresh();
      this.simulation.render();
      this.simulation.light();
      this.flattenPanel.render();
      if (!$("panel-text").hidden) this.textPanel.shown();
      if (has && tab.flat) this.showFlat(tab);
      else this.hideFlat();
    }

    renderBar() {
      const tabs = Zem.clear($("tabs"));
      this.tabs.forEach((t, i) => {
        const dirty = t.history && t.history.dirty();
        // The mark of a change keeps its room when there is none: the close
        // button does not move under the pointer.
        const b = el("button", { class: "tab" + (i === this.active ? " active" : "") + (dirty ? " dirty" : ""), "data-path": t.path, title: t.path + (dirty ? " (changed, not saved)" : "") },
          el("span", { class: "dot" + (dirty ? "" : " clean"), title: dirty ? "changed, not saved" : "" }, "●"), Zem.basename(t.path), t.readOnly ? el("span", { class: "ro" }, " (read-only)") : null);
        b.addEventListener("click", () => this.switchTo(i));
        const close = el("span", { class: "close", title: "close " + t.path, role: "button", "aria-label": "close " + t.path }, "×");
        close.addEventListener("click", (e) => {
          e.stopPropagation();
          this.closeTab(i);
        });
        b.append(close);
        tabs.append(b);
      });
      const t = this.current();
      const dirty = !!(t && t.history && t.history.dirty());
      document.title = (dirty ? "● " : "") + (t ? t.path + " — " : "") + "zem edit";
      $("btn-save").classList.toggle("dirty", dirty);
      $("btn-save").disabled = !t || !t.doc;
      $("btn-saveas").disabled = !t || !t.doc;
      $("btn-undo").disabled = !t || !t.history || !t.history.canUndo();
      $("btn-redo").disabled = !t || !t.history || !t.history.canRedo();
      $("btn-layout").disabled = !t || !t.doc || t.readOnly;
      document.body.classList.toggle("unsaved", dirty);
    }

    // A file that does not load: its text, the lines the reader stopped at marked.
    renderText(tab) {
      const box = Zem.clear($("text-view"));
      const messages = el("ul", { class: "diagnostics" });
      for (const d of tab.diagnostics)
        messages.append(el("li", { class: d.severity }, (d.line ? (d.file || tab.path) + ":" + d.line + ":" + d.column + ": " : "") + d.message));
      box.append(el("h3", null, tab.path + " does not load (read-only)"), messages);
      const bad = new Set(tab.diagnostics.filter((d) => d.line).map((d) => d.line));
      const pre = el("pre", { class: "source" });
      const lines = (tab.text || "").split("\n");
      lines.forEach((line, n) => {
        pre.append(el("span", { class: "line" + (bad.has(n + 1) ? " bad" : ""), "data-line": n + 1 }, el("span", { class: "no" }, String(n + 1).padStart(5)), " ", line, "\n"));
      });
      box.append(pre);
      const first = pre.querySelector(".bad");
      if (first) setTimeout(() => first.scrollIntoView({ block: "center" }), 0);
    }

    // ------------------------------------------------------------- dialogs

    dialog(title, ...content) {
      const back = $("dialog-back");
      const d = Zem.clear($("dialog"));
      d.append(el("h3", null, title), ...content);
      const bar = el("div", { class: "dialog-buttons" });
      d.append(bar);
      back.hidden = false;
      const handle = {
        onCancel: null,
        buttons: (list) => {
          for (const [text, action, cls] of list) {
            const b = el("button", { type: "button", class: cls || "" }, text);
            b.addEventListener("click", () => {
              const cancel = handle.onCancel;
              handle.onCancel = null;
              this.closeDialog(handle);
              if (action) action();
              else if (cancel) cancel();
            });
            bar.append(b);
          }
        },
      };
      this.openDialogHandle = handle;
      return handle;
    }

    closeDialog(handle) {
      const h = handle || this.openDialogHandle;
      $("dialog-back").hidden = true;
      if (!handle && h && h.onCancel) h.onCancel();
      this.openDialogHandle = null;
    }

    ask(title, question, value, validate, extra) {
      return new Promise((resolve) => {
        const input = el("input", { type: "text", value, id: "dialog-input", spellcheck: "false" });
        const problem = el("p", { class: "error" });
        const dlg = this.dialog(title, el("label", null, question, input), extra || "", problem);
        const ok = () => {
          const v = input.value.trim();
          const why = validate ? validate(v) : "";
          if (why) {
            problem.textContent = why;
            return false;
          }
          this.closeDialog(dlg);
          resolve(v);
          return true;
        };
        input.addEventListener("keydown", (e) => {
          if (e.key === "Enter") ok();
        });
        const bar = $("dialog").querySelector(".dialog-buttons");
        const okb = el("button", { type: "button", class: "primary", id: "dialog-ok" }, "OK");
        okb.addEventListener("click", ok);
        const cancel = el("button", { type: "button" }, "Cancel");
        cancel.addEventListener("click", () => {
          this.closeDialog(dlg);
          resolve(null);
        });
        bar.append(okb, cancel);
        dlg.onCancel = () => resolve(null);
        input.focus();
        input.select();
      });
    }
  }

  Zem.app = new App();
  Zem.app.start();
})();
