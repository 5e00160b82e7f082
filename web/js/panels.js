// The side panels that edit what the drawing does not show: the properties
// of the selection (or of the document), and the declarations.
"use strict";

(function () {
  const M = Zem.model;
  const el = Zem.el;

  const MODELS = [[M.MODEL.basic, "basic"], [M.MODEL.parallel, "parallel automata"], [M.MODEL.marvo, "Marvo"], [M.MODEL.synccharts, "SyncCharts"]];

  // A labelled row.
  const row = (label, ...field) => el("label", { class: "row" }, el("span", { class: "row-label" }, label), ...field);

  // A text field that commits on Enter or when it loses the focus. A text
  // that is not UTF-8 is shown as well as it decodes and stays as it is
  // until edited.
  function textField(value, commit, attrs) {
    const raw = Zem.isRawText(value);
    const input = el("input", Object.assign({ type: "text", value: Zem.txt(value), spellcheck: "false" }, attrs || {}));
    if (raw) {
      input.classList.add("raw-text");
      input.title = "not UTF-8: kept byte for byte unless you change it";
    }
    const original = input.value;
    let committed = original;
    const done = () => {
      if (input.value !== committed) {
        committed = input.value;
        commit(input.value);
      }
    };
    input.addEventListener("change", done);
    input.addEventListener("keydown", (e) => {
      // Enter commits and leaves the focus where it is: a key pressed next
      // (Ctrl+A, Delete) acts on the field, never on the drawing.
      if (e.key === "Enter") {
        e.preventDefault();
        done();
      } else if (e.key === "Escape") {
        input.value = committed;
        input.blur();
      }
    });
    return input;
  }

  function wordField(value, commit, attrs) {
    const input = textField(value, commit, attrs);
    const check = () => input.classList.toggle("invalid", input.value !== "" && !Zem.isWord(input.value));
    input.addEventListener("input", check);
    check();
    input.title = input.title || "a word of letters, digits and _ (the file writes it without quotes)";
    return input;
  }

  function numberField(value, commit, attrs) {
    const input = el("input", Object.assign({ type: "number", value: String(value), step: "1" }, attrs || {}));
    let committed = input.value;
    const done = () => {
      const v = Number(input.value);
      if (input.value !== committed && input.value !== "" && isFinite(v)) {
        committed = input.value;
        commit(v);
      }
    };
    input.addEventListener("change", done);
    input.addEventListener("keydown", (e) => {
      if (e.key === "Enter") {
        e.preventDefault();
        done();
      }
    });
    return input;
  }

  function button(text, onclick, attrs) {
    return el("button", Object.assign({ type: "button", onclick }, attrs || {}), text);
  }

  // The sections that declare signals; a name declared in two of them (or
  // twice in one) is flagged where it is declared.
  const SIGNAL_SECTIONS = ["inputs", "outputs", "locals", "sensors"];
  const SECTION_NOUN = { inputs: "input", outputs: "output", locals: "local", sensors: "sensor" };
  function signalClashes(doc) {
    const by = new Map();
    for (const key of SIGNAL_SECTIONS)
      for (const v of doc[key]) {
        const n = Zem.txt(v.name);
        if (!n) continue;
        if (!by.has(n)) by.set(n, []);
        by.get(n).push(SECTION_NOUN[key]);
      }
    return by;
  }

  class Panels {
    constructor(app) {
      this.app = app;
      this.props = document.getElementById("panel-props");
      this.decls = document.getElementById("panel-decls");
      this.conditionChecks = new Map(); // [declarations, text] -> result
      this.checkCondition = Zem.debounce((text, show) => this.askCondition(this.tab.doc, text, show), 120);
    }

    get tab() {
      return this.app.current();
    }

    editable() {
      return this.tab && this.tab.doc && !this.tab.readOnly;
    }

    edit(label, fn) {
      if (!this.editable()) return;
      this.tab.history.edit(label, fn);
    }

    // Redraws both panels, keeping the focused field focused.
    refresh() {
      const focused = document.activeElement;
      const key = focused && focused.dataset ? focused.dataset.field : null;
      const caret = key && typeof focused.selectionStart === "number" ? focused.selectionStart : null;
      this.renderProps();
      this.renderDecls();
      if (key) {
        const again = document.querySelector(`[data-field="${key}"]`);
        if (again) {
          again.focus();
          if (caret !== null && again.setSelectionRange) try { again.setSelectionRange(caret, caret); } catch (e) { /* not a text field */ }
        }
      }
    }

    focus(field) {
      this.app.showPanel("props");
      const e = document.querySelector(`[data-field="${field}"]`);
      if (e) {
        e.focus();
        if (e.select) e.select();
      }
    }

    // ------------------------------------------------------------ properties

    renderProps() {
      const p = Zem.clear(this.props);
      const tab = this.tab;
      if (!tab) return;
      if (!tab.doc) {
        p.append(el("p", { class: "note" }, "This file does not load: it is shown as text, read-only, with what the reader said."));
        return;
      }
      const sel = tab.selection;
      if (sel.states.size === 1 && sel.transitions.size === 0) this.stateProps(p, [...sel.states][0]);
      else if (sel.transitions.size === 1 && sel.states.size === 0) this.transitionProps(p, [...sel.transitions][0]);
      else if (sel.states.size + sel.transitions.size > 1) this.manyProps(p, sel);
      else this.documentProps(p);
      if (tab.readOnly) for (const f of p.querySelectorAll("input, select, textarea, button.edit")) f.disabled = true;
    }

    documentProps(p) {
      const doc = this.tab.doc;
      const c = M.counts(doc);
      p.append(el("h3", null, "Automaton"));
      p.append(row("module", wordField(doc.module, (v) => this.edit("rename the module", (ch) => ch.set(doc, "module", v)), { "data-field": "module" })));
      const model = el("select", { "data-field": "model" });
      let known = false;
      for (const [n, name] of MODELS) {
        model.append(el("option", { value: n, selected: doc.model === n }, name));
        known = known || doc.model === n;
      }
      if (!known) model.append(el("option", { value: doc.model, selected: true }, "kind " + doc.model + " (kept as it is)"));
      model.addEventListener("change", () => this.edit("change the model kind", (ch) => ch.set(doc, "model", Number(model.value))));
      p.append(row("model", model));
      if (M.isParallel(doc)) {
        this.regionsEditor(p);
        return;
      }
      if (!M.storesKinds(doc)) p.append(el("p", { class: "warn" }, "This model kind does not store transition kinds: saved, every transition reads back as a weak abort."));
      if (doc.encapsulation) p.append(el("p", { class: "note" }, "The file declares encapsulation (kept)."));
      p.append(el("p", { class: "counts" },
        `${c.states} states (${c.finals} final, ${c.runs} run), ${c.transitions} transitions, ${c.initial} initial`));
      p.append(el("p", { class: "note" }, "Select a state or a transition to edit it. Double-click the drawing to add a state; the Transition tool (T) draws one from its source to its target."));
    }

    // A parallel automaton: its states are its regions, all entered together,
    // each running its own automaton. Each region is named, told what it
    // runs, removed here; Add appends one.
    regionsEditor(p) {
      const doc = this.tab.doc;
      p.append(el("p", { class: "note" }, "A parallel automaton: its states are regions that run together, each running its own automaton (a plain region does nothing; a final plain one is done from the start). It terminates when every region is done."));
      if (doc.transitions.length)
        p.append(el("p", { class: "warn" }, doc.transitions.length + " transitions: a parallel automaton's transitions are never taken."));
      p.append(el("h4", null, "Regions (" + doc.states.length + ")"));
      const table = el("table", { class: "decl-table", id: "regions-table" });
      const files = this.app.files.filter((f) => f !== this.tab.path);
      doc.states.forEach((s, i) => {
        const name = wordField(s.name, (v) => this.edit("rename a region", (ch) => ch.set(s, "name", v)), { "data-field": "region-name-" + i, placeholder: "name" });
        const select = el("select", { "data-field": "region-run-" + i, title: "what the region runs" });
        const current = s.run === -1 ? "" : M.runPath(doc, s.run, this.tab.path);
        select.append(el("option", { value: "" }, "nothing (a plain region)"));
        if (s.run !== -1 && !current) select.append(el("option", { value: "?", selected: true }, "identifier " + s.run + " (names no run: kept)"));
        if (current && !files.includes(current)) select.append(el("option", { value: current, selected: true }, current + " (not found)"));
        for (const f of files) select.append(el("option", { value: f, selected: f === current }, f));
        select.addEventListener("change", () => this.chooseRun(i, select.value));
        table.append(el("tr", { "data-region": i },
          el("td", { class: "index" }, String(i)),
          el("td", null, name),
          el("td", null, select),
          el("td", null, button("×", () => this.removeRegion(i), { class: "edit small", title: "remove the region", "data-remove-region": i }))));
      });
      p.append(table);
      p.append(el("div", { class: "buttons" }, button("+ Add a region (R)", () => this.addRegion(), { class: "edit", id: "btn-add-region" })));
      p.append(el("p", { class: "note" }, "Select a region on the drawing for its entry actions and the rest; double-click it to open what it runs."));
    }

    // A new region at the end, named, with its name field focused.
    addRegion() {
      if (!this.editable()) return;
      const doc = this.tab.doc;
      let added = -1;
      this.edit("add a region", (ch) => {
        const last = doc.states[doc.states.length - 1];
        added = M.addState(doc, ch, last ? Zem.num(last.x) + 200 : 100, last ? Zem.num(last.y) : 100, false);
        ch.set(doc.states[added], "name", M.freshName(doc, "Region"));
      });
      this.app.editor.select([], []);
      this.app.showPanel("props");
      const f = document.querySelector(`[data-field="region-name-${added}"]`);
      if (f) {
        f.focus();
        f.select();
      }
    }

    removeRegion(i) {
      const doc = this.tab.doc;
      this.edit("remove a region", (ch) => M.deleteStates(doc, ch, [i]));
      this.app.editor.select([], []);
    }

    manyProps(p, sel) {
      p.append(el("h3", null, "Selection"));
      p.append(el("p", null, `${sel.states.size} states and ${sel.transitions.size} transitions selected.`));
      p.append(button("Delete them (Delete)", () => this.app.editor.deleteSelection(), { class: "edit danger" }));
    }

    stateProps(p, i) {
      const doc = this.tab.doc;
      const s = doc.states[i];
      if (!s) return;
      const region = M.isParallel(doc);
      p.append(el("h3", null, (region ? "Region " : "State ") + i));
      const name = textField(s.name, (v) => this.edit("rename a state", (ch) => ch.set(s, "name", v)), { "data-field": "name" });
      p.append(row("name", name));
      if (!Zem.txt(s.name) && s.default_name) p.append(el("p", { class: "note" }, "No name: the tools call it " + Zem.txt(s.default_name) + "."));
      if (Zem.txt(s.name).includes('"')) p.append(el("p", { class: "warn" }, "A state name cannot hold a double quote: the file could not be saved."));
      const same = M.duplicateNames(doc).get(i);
      if (same) {
        name.classList.add("undeclared");
        p.append(el("p", { class: "warn", id: "duplicate-name" }, M.duplicateMessage(doc, same) + ": the simulation, the flattening and the generated code tell them apart only by number."));
      }
      const kind = el("select", { "data-field": "kind" },
        el("option", { value: "normal", selected: s.kind === "normal" }, "normal"),
        el("option", { value: "final", selected: s.kind === "final" }, "final"));
      kind.addEventListener("change", () => this.edit("change a state's kind", (ch) => ch.set(s, "kind", kind.value)));
      p.append(row("kind", kind));
      if (!region) {
        const initial = el("input", { type: "checkbox", checked: M.initialTransitions(doc, i).length > 0, "data-field": "initial" });
        initial.addEventListener("change", () => this.edit(initial.checked ? "make a state initial" : "make a state not initial", (ch) => M.setInitial(doc, ch, i, initial.checked)));
        p.append(row("initial", initial));
      }
      p.append(el("h4", null, "Entry actions"));
      p.append(this.actionsEditor(s, "entry"));
      p.append(el("h4", null, "Runs"));
      p.append(this.runEditor(i));
      if (region) {
        p.append(el("div", { class: "buttons" }, button("Remove the region", () => this.removeRegion(i), { class: "edit danger" })));
        return;
      }
      p.append(el("h4", null, "Position"));
      p.append(el("div", { class: "pair" },
        row("x", numberField(Zem.num(s.x), (v) => this.edit("move a state", (ch) => ch.set(s, "x", v)), { "data-field": "x" })),
        row("y", numberField(Zem.num(s.y), (v) => this.edit("move a state", (ch) => ch.set(s, "y", v)), { "data-field": "y" }))));
      p.append(el("div", { class: "buttons" }, button("Delete the state", () => this.app.editor.deleteSelection(), { class: "edit danger" })));
    }

    runEditor(i) {
      const doc = this.tab.doc;
      const s = doc.states[i];
      const box = el("div", { class: "run" });
      const select = el("select", { "data-field": "run" });
      select.append(el("option", { value: "" }, "nothing (a plain state)"));
      const current = s.run === -1 ? "" : M.runPath(doc, s.run, this.tab.path);
      const files = this.app.files.filter((f) => f !== this.tab.path);
      if (s.run !== -1 && !current) select.append(el("option", { value: "?", selected: true }, "identifier " + s.run + " (names no run: kept)"));
      if (current && !files.includes(current)) select.append(el("option", { value: current, selected: true }, current + " (not found)"));
      for (const f of files) select.append(el("option", { value: f, selected: f === current }, f));
      select.addEventListener("change", () => this.chooseRun(i, select.value));
      box.append(row("file", select));
      if (s.run !== -1) {
        box.append(row("renamings", textField(s.renamings, (v) => this.edit("change a run's renamings", (ch) => ch.set(s, "renamings", v)), { "data-field": "renamings" })));
        if (current) box.append(button("Open " + current, () => this.app.openRun(this.tab, i), { class: "link" }));
      }
      return box;
    }

    // Makes state i run `file` (relative to the served directory): through a
    // run declaration of that file, reused or added.
    async chooseRun(i, file) {
      const tab = this.tab;
      const doc = tab.doc;
      const s = doc.states[i];
      if (file === "?") return;
      if (file === "") {
        this.edit("make a state plain", (ch) => ch.set(s, "run", -1));
        return;
      }
      const path = Zem.relative(Zem.dirname(tab.path), Zem.dirname(file));
      const name = Zem.basename(file).replace(/\.zem$/, "");
      let k = M.findRun(doc, path, name);
      let decl = null;
      if (k < 0) {
        // The run's module and interface, from the file itself.
        const r = await Zem.api.post("/api/load", { path: file });
        const d = r.status === 200 && r.data.document ? r.data.document : null;
        decl = {
          path, file: name, module: d ? d.module : name,
          inputs: d ? d.inputs : [], sensors: [], outputs: d ? d.outputs : [],
        };
      }
      this.edit("make a state run " + file, (ch) => {
        if (k < 0) k = ch.push(doc.runs, decl);
        ch.set(s, "run", k);
      });
    }

    transitionProps(p, j) {
      const doc = this.tab.doc;
      const t = doc.transitions[j];
      if (!t) return;
      p.append(el("h3", null, "Transition " + j));
      const ends = (value, field, allowNone) => {
        const sel = el("select", { "data-field": field });
        if (allowNone) sel.append(el("option", { value: -1, selected: value === -1 }, "(none: initial)"));
        doc.states.forEach((s, i) => sel.append(el("option", { value: i, selected: value === i }, i + ": " + M.stateName(s))));
        if (value !== -1 && (value < 0 || value >= doc.states.length)) sel.append(el("option", { value, selected: true }, "state " + value + " (does not exist)"));
        sel.addEventListener("change", () => this.edit("change a transition's " + (field === "from" ? "source" : "target"), (ch) => ch.set(t, field, Number(sel.value))));
        return sel;
      };
      p.append(row("from", ends(t.from, "from", true)));
      p.append(row("to", ends(t.to, "to", false)));
      const kind = el("select", { "data-field": "tkind" });
      for (const k of M.KINDS) kind.append(el("option", { value: k, selected: t.kind === k }, M.kindName(k)));
      if (typeof t.kind === "number") kind.append(el("option", { value: "n" + t.kind, selected: true }, "kind " + t.kind + " (kept as it is)"));
      kind.addEventListener("change", () => {
        const v = kind.value[0] === "n" ? Number(kind.value.slice(1)) : kind.value;
        this.edit("change a transition's kind", (ch) => ch.set(t, "kind", v));
      });
      p.append(row("kind", kind));
      if (!M.storesKinds(doc)) p.append(el("p", { class: "note" }, "Not stored by this model kind."));
      else if (t.from >= 0 && t.from < doc.states.length && doc.states[t.from].run === -1)
        p.append(el("p", { class: "note" }, "Leaving a plain state, every kind acts as an ordinary transition."));
      // The condition, read as the simulator reads it while it is typed.
      const cond = el("input", { type: "text", value: Zem.txt(t.condition), "data-field": "condition", spellcheck: "false", class: "code" });
      const problem = el("div", { class: "condition-check", id: "condition-check" });
      let committed = cond.value;
      const show = (text, res) => {
        if (cond.value !== text) return;
        Zem.clear(problem);
        cond.classList.toggle("invalid", !res.readable);
        const undeclared = res.readable && res.undeclared ? res.undeclared : [];
        cond.classList.toggle("undeclared", undeclared.length > 0);
        if (res.readable) {
          problem.append(el("span", { class: "ok" }, text.trim() === "" ? "always true" : "reads " + (res.names || []).join(", ")));
          for (const u of undeclared) {
            const fix = u.suggestion
              ? button("use " + u.suggestion, () => {
                cond.value = cond.value.replace(new RegExp("(^|[^A-Za-z0-9_])" + u.name + "(?![A-Za-z0-9_])", "g"), "$1" + u.suggestion);
                cond.dispatchEvent(new Event("change"));
              }, { class: "edit small", "data-fix": u.name })
              : button("declare " + u.name + " as an input", () => this.edit("declare an input", (ch) => ch.push(this.tab.doc.inputs, { name: u.name, type: "bool" })), { class: "edit small", "data-declare": u.name });
            problem.append(el("div", { class: "warn undeclared-name" }, u.message, " ", fix));
          }
          return;
        }
        const at = Math.max(0, (res.position || 1) - 1);
        problem.append(el("div", { class: "error" }, res.message),
          el("pre", { class: "code" }, text.slice(0, at), el("mark", null, text.slice(at, at + Math.max(1, (res.token && res.token !== "end of text") ? res.token.length : 1)) || " "), text.slice(at + ((res.token && res.token !== "end of text") ? res.token.length : 1))));
      };
      cond.addEventListener("input", () => this.checkCondition(cond.value, (res) => show(cond.value, res)));
      const commitCondition = () => {
        if (cond.value === committed) return;
        committed = cond.value;
        this.edit("change a condition", (ch) => {
          ch.set(t, "condition", cond.value);
          M.placeLabelBeside(doc, ch, j);
        });
      };
      cond.addEventListener("change", commitCondition);
      cond.addEventListener("keydown", (e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          commitCondition();
        }
      });
      p.append(row("condition", cond));
      p.append(problem);
      this.checkCondition(cond.value, (res) => show(cond.value, res));
      p.append(el("h4", null, "Actions"));
      p.append(this.actionsEditor(t, "transition"));
      p.append(row("priority", numberField(t.priority, (v) => this.edit("change a priority", (ch) => ch.set(t, "priority", Math.trunc(v))), { "data-field": "priority" })));
      p.append(el("div", { class: "pair" },
        row("label x", numberField(Zem.num(t.label_x), (v) => this.edit("move a label", (ch) => ch.set(t, "label_x", v)), { "data-field": "label_x" })),
        row("label y", numberField(Zem.num(t.label_y), (v) => this.edit("move a label", (ch) => ch.set(t, "label_y", v)), { "data-field": "label_y" }))));
      const n = Math.floor(t.points.length / 2);
      p.append(el("p", { class: "note" }, n === 0 ? "No bend point: double-click the line to add one." :
        n + (n === 1 ? " bend point: drag it" : " bend points: drag them") + "; double-click the line to add one, a point to remove it."));
      if (n) p.append(button("Remove the bend points", () => this.edit("straighten a transition", (ch) => ch.set(t, "points", [])), { class: "edit" }));
      p.append(el("div", { class: "buttons" }, button("Delete the transition", () => this.app.editor.deleteSelection(), { class: "edit danger" })));
    }

    // A condition read by the server as the simulator reads it, with the
    // names it reads that the document does not declare.
    async askCondition(doc, text, show) {
      const declared = M.declared(doc);
      const key = JSON.stringify([declared, text]);
      if (this.conditionChecks.has(key)) return show(this.conditionChecks.get(key));
      const r = await Zem.api.post("/api/condition", { text, declared });
      if (r.status !== 200) return;
      if (this.conditionChecks.size > 5000) this.conditionChecks.clear();
      this.conditionChecks.set(key, r.data);
      show(r.data);
    }

    conditionResult(doc, text) {
      return this.conditionResults(doc)(text);
    }

    // What is known of each condition text of `doc`: the declarations are
    // read once, not once a transition, and each text looked up once.
    conditionResults(doc) {
      const prefix = "[" + JSON.stringify(M.declared(doc)) + ",";
      const seen = new Map();
      return (text) => {
        if (seen.has(text)) return seen.get(text);
        const r = this.conditionChecks.get(prefix + JSON.stringify(text) + "]") || null;
        seen.set(text, r);
        return r;
      };
    }

    // The action list of a state (entry) or a transition, as texts: a text
    // already in the table takes its first entry, a new one is added.
    actionsEditor(owner, what) {
      const doc = this.tab.doc;
      const box = el("div", { class: "actions-editor" });
      const listId = "action-texts";
      // A transition's label holds its actions: kept beside its line.
      const beside = (ch) => {
        const j = what === "transition" ? doc.transitions.indexOf(owner) : -1;
        if (j >= 0) M.placeLabelBeside(doc, ch, j);
      };
      owner.actions.forEach((a, k) => {
        const input = textField(a >= 0 && a < doc.actions.length ? doc.actions[a] : "", (v) => {
          this.edit("change an action", (ch) => {
            const list = owner.actions.slice();
            list[k] = M.actionIndex(doc, v, ch);
            ch.set(owner, "actions", list);
            beside(ch);
          });
        }, { list: listId, "data-field": what + "-action-" + k, class: "code" });
        const remove = button("×", () => this.edit("remove an action", (ch) => {
          const list = owner.actions.slice();
          list.splice(k, 1);
          ch.set(owner, "actions", list);
          beside(ch);
        }), { class: "edit small", title: "remove this action" });
        box.append(el("div", { class: "action-row" }, input, remove));
      });
      const add = el("input", { type: "text", list: listId, placeholder: "add an action (Enter)", "data-field": what + "-action-new", class: "code" });
      add.addEventListener("keydown", (e) => {
        if (e.key !== "Enter" || !add.value.trim()) return;
        e.preventDefault();
        const v = add.value;
        this.edit("add an action", (ch) => {
          const list = owner.actions.slice();
          list.push(M.actionIndex(doc, v, ch));
          ch.set(owner, "actions", list);
          beside(ch);
        });
      });
      box.append(add);
      const datalist = el("datalist", { id: listId });
      for (const t of new Set(doc.actions.map(Zem.txt))) datalist.append(el("option", { value: t }));
      box.append(datalist);
      return box;
    }

    // ---------------------------------------------------------- declarations

    renderDecls() {
      const p = Zem.clear(this.decls);
      const tab = this.tab;
      if (!tab || !tab.doc) return;
      const doc = tab.doc;
      const sections = [["inputs", "Inputs"], ["outputs", "Outputs"], ["locals", "Locals"], ["sensors", "Sensors"], ["variables", "Variables"]];
      p.append(el("p", { class: "note" }, "Locals are signals of this automaton and of what it runs: emitted (emit NAME) and read within an instant, never outputs; each entry makes them anew."));
      p.append(el("div", { class: "buttons" }, button("Declare the signals the conditions read", () => this.declareSignals(), { class: "edit", id: "btn-declare-signals" })));
      for (const [key, title] of sections) p.append(this.variableTable(doc, key, title));
      p.append(this.actionTable(doc));
      p.append(this.runTable(doc));
      p.append(this.simpleTable(doc, "types", "Types"));
      p.append(this.functionTable(doc));
      p.append(this.constantTable(doc));
      if (tab.readOnly) for (const f of p.querySelectorAll("input, select, textarea, button.edit")) f.disabled = true;
    }

    declareSignals() {
      const doc = this.tab.doc;
      // A local or a sensor is read as it is, not as an input (an output
      // read is, as zem check says).
      const have = new Set(["inputs", "sensors", "locals"].flatMap((key) => doc[key].map((v) => Zem.txt(v.name))));
      const missing = M.conditionNames(doc).filter((n) => !have.has(n));
      if (!missing.length) return this.app.status("every signal the conditions read is declared");
      this.edit("declare " + missing.length + " inputs", (ch) => {
        for (const n of missing) ch.push(doc.inputs, { name: n, type: "bool" });
      });
      this.app.status("declared as inputs: " + missing.join(", "));
    }

    section(title, count, ...content) {
      const d = el("details", { class: "decl", open: true });
      d.append(el("summary", null, title + " ", el("span", { class: "count" }, "(" + count + ")")), ...content);
      return d;
    }

    variableTable(doc, key, title) {
      const list = doc[key];
      const table = el("table", { class: "decl-table" });
      const clashes = SIGNAL_SECTIONS.includes(key) ? signalClashes(doc) : new Map();
      list.forEach((v, k) => {
        const name = wordField(v.name, (x) => this.edit("rename " + key.slice(0, -1), (ch) => ch.set(v, "name", x)), { "data-field": key + "-name-" + k });
        const clash = clashes.get(Zem.txt(v.name));
        if (SIGNAL_SECTIONS.includes(key)) {
          // A signal's name must also be one a condition can read (not a
          // word of the conditions' own, "not", "and"...).
          const signal = () => name.classList.toggle("invalid", name.value !== "" && !(Zem.isWord(name.value) && Zem.isSignalName(name.value)));
          name.addEventListener("input", signal);
          signal();
          name.title = "a signal name: letters, digits and _, not and, or, not, true, false";
        }
        table.append(el("tr", null,
          el("td", null, name),
          el("td", null, wordField(v.type, (x) => this.edit("change a type", (ch) => ch.set(v, "type", x)), { "data-field": key + "-type-" + k, placeholder: "type" })),
          el("td", null, button("×", () => this.edit("remove a declaration", (ch) => ch.splice(list, k, 1)), { class: "edit small", title: "remove", "data-remove": key + "-" + k }))));
        if (clash && clash.length > 1) {
          // One signal declared twice: which declaration a condition reads,
          // or whether an emission is an output, is anybody's guess.
          name.classList.add("undeclared");
          table.append(el("tr", null, el("td", { colspan: 3, class: "warn clash", "data-clash": key + "-" + k },
            Zem.txt(v.name) + " is declared " + clash.length + " times (" + clash.join(", ") + "): give each signal one declaration.")));
        }
      });
      const add = button("+ add", () => {
        // A fresh name, which no signal section holds yet; its field focused.
        const taken = signalClashes(doc);
        let n = list.length + 1;
        while (taken.has("x" + n)) ++n;
        this.edit("declare " + key.slice(0, -1), (ch) => ch.push(list, { name: "x" + n, type: "bool" }));
        const f = document.querySelector(`[data-field="${key}-name-${list.length - 1}"]`);
        if (f) {
          f.focus();
          f.select();
        }
      }, { class: "edit small", "data-add": key });
      return this.section(title, list.length, table, add);
    }

    simpleTable(doc, key, title) {
      const list = doc[key];
      const table = el("table", { class: "decl-table" });
      list.forEach((v, k) => {
        table.append(el("tr", null,
          el("td", null, wordField(v, (x) => this.edit("change a " + key.slice(0, -1), (ch) => ch.set(list, k, x)), { "data-field": key + "-" + k })),
          el("td", null, button("×", () => this.edit("remove a " + key.slice(0, -1), (ch) => ch.splice(list, k, 1)), { class: "edit small" }))));
      });
      const add = button("+ add", () => this.edit("add a " + key.slice(0, -1), (ch) => ch.push(list, "t" + (list.length + 1))), { class: "edit small" });
      return this.section(title, list.length, table, add);
    }

    actionTable(doc) {
      const uses = M.actionUses(doc);
      const seen = new Map();
      const table = el("table", { class: "decl-table" });
      doc.actions.forEach((a, k) => {
        const text = Zem.txt(a);
        const dup = seen.has(text);
        if (!dup) seen.set(text, k);
        table.append(el("tr", { class: uses[k] ? "" : "unused" },
          el("td", { class: "index" }, String(k)),
          el("td", null, textField(a, (x) => this.edit("change an action text", (ch) => ch.set(doc.actions, k, x)), { "data-field": "action-" + k, class: "code" })),
          el("td", { class: "uses", title: "states and transitions that perform it" }, uses[k] ? "×" + uses[k] : "unused", dup ? el("span", { class: "dup", title: "the same text as entry " + seen.get(text) }, " dup") : "")));
      });
      const unused = uses.filter((u) => !u).length;
      const buttons = el("div", { class: "buttons" },
        button("+ add", () => this.edit("add an action", (ch) => ch.push(doc.actions, "emit x")), { class: "edit small" }),
        unused ? button("Remove the " + unused + " unused", () => this.edit("remove unused actions", (ch) => M.removeUnusedActions(doc, ch)), { class: "edit small" }) : null);
      return this.section("Actions", doc.actions.length, el("p", { class: "note" }, "The table keeps its duplicates and unused entries until you remove them."), table, buttons);
    }

    runTable(doc) {
      const used = doc.runs.map(() => 0);
      for (const s of doc.states) if (s.run >= 0 && s.run < used.length) ++used[s.run];
      const table = el("table", { class: "decl-table" });
      table.append(el("tr", null, el("th", null, "path"), el("th", null, "file"), el("th", null, "module"), el("th", null, "")));
      doc.runs.forEach((r, k) => {
        table.append(el("tr", null,
          el("td", null, textField(r.path, (x) => this.edit("change a run's path", (ch) => ch.set(r, "path", x)), { "data-field": "run-path-" + k })),
          el("td", null, wordField(r.file, (x) => this.edit("change a run's file", (ch) => ch.set(r, "file", x)), { "data-field": "run-file-" + k })),
          el("td", null, wordField(r.module, (x) => this.edit("change a run's module", (ch) => ch.set(r, "module", x)), { "data-field": "run-module-" + k })),
          el("td", { class: "uses" }, used[k] ? "×" + used[k] :
            button("×", () => this.edit("remove a run", (ch) => {
              ch.splice(doc.runs, k, 1);
              for (const s of doc.states) if (s.run > k) ch.set(s, "run", s.run - 1);
            }), { class: "edit small", title: "remove (no state runs it)" }))));
      });
      return this.section("Runs", doc.runs.length, el("p", { class: "note" }, "A run state names one of these: path/file.zem, relative to this file's folder. Choose a state's file in its properties."), table);
    }

    functionTable(doc) {
      const table = el("table", { class: "decl-table" });
      doc.functions.forEach((f, k) => {
        table.append(el("tr", null,
          el("td", null, wordField(f.result, (x) => this.edit("change a function", (ch) => ch.set(f, "result", x)), { "data-field": "fn-result-" + k, placeholder: "result" })),
          el("td", null, wordField(f.name, (x) => this.edit("change a function", (ch) => ch.set(f, "name", x)), { "data-field": "fn-name-" + k })),
          el("td", null, textField(f.arguments.map(Zem.txt).join(", "), (x) => this.edit("change a function", (ch) => ch.set(f, "arguments", x.split(",").map((a) => a.trim()).filter(Boolean))), { "data-field": "fn-args-" + k, placeholder: "arguments" })),
          el("td", null, button("×", () => this.edit("remove a function", (ch) => ch.splice(doc.functions, k, 1)), { class: "edit small" }))));
      });
      const add = button("+ add", () => this.edit("add a function", (ch) => ch.push(doc.functions, { result: "bool", name: "f" + (doc.functions.length + 1), arguments: [] })), { class: "edit small" });
      return this.section("Functions", doc.functions.length, table, add);
    }

    constantTable(doc) {
      const table = el("table", { class: "decl-table" });
      doc.constants.forEach((c, k) => {
        table.append(el("tr", null,
          el("td", null, wordField(c.type, (x) => this.edit("change a constant", (ch) => ch.set(c, "type", x)), { "data-field": "const-type-" + k, placeholder: "type" })),
          el("td", null, wordField(c.name, (x) => this.edit("change a constant", (ch) => ch.set(c, "name", x)), { "data-field": "const-name-" + k })),
          el("td", null, textField(c.value, (x) => this.edit("change a constant", (ch) => ch.set(c, "value", x)), { "data-field": "const-value-" + k, placeholder: "value" })),
          el("td", null, button("×", () => this.edit("remove a constant", (ch) => ch.splice(doc.constants, k, 1)), { class: "edit small" }))));
      });
      const add = button("+ add", () => this.edit("add a constant", (ch) => ch.push(doc.constants, { type: "int", name: "N" + (doc.constants.length + 1), value: "0" })), { class: "edit small" });
      return this.section("Constants", doc.constants.length, table, add);
    }
  }

  Zem.Panels = Panels;
})();
