// The text form of the automaton (zem convert), beside its drawing: it
// follows every change of the drawing, and a text edited here replaces the
// document when it is applied (one change, which undo takes back), with the
// reader's messages, located, when it does not read.
"use strict";

(function () {
  const el = Zem.el;

  class TextPanel {
    constructor(app) {
      this.app = app;
      this.panel = document.getElementById("panel-text");
      this.refreshSoon = Zem.debounce(() => this.fetch(), 300);
      this.build();
    }

    get tab() {
      return this.app.current();
    }

    // The panel's elements are made once: the text area then keeps its
    // caret, its scroll and its own undo while messages come and go.
    build() {
      this.empty = el("p", { class: "note" }, "Open an automaton to see its text form.");
      this.area = el("textarea", { id: "text-source", class: "text-source", spellcheck: "false", autocomplete: "off", rows: 24, "aria-label": "text form" });
      this.area.addEventListener("input", () => this.typed());
      for (const ev of ["keyup", "click", "select", "focus"]) this.area.addEventListener(ev, () => this.showCaret());
      this.caret = el("span", { class: "note caret", id: "text-caret" });
      this.apply_ = el("button", { type: "button", id: "btn-text-apply", class: "primary edit", onclick: () => this.apply() }, "Apply to the drawing");
      this.revert_ = el("button", { type: "button", id: "btn-text-revert", onclick: () => this.revert() }, "Discard edits");
      this.refresh_ = el("button", { type: "button", id: "btn-text-refresh", onclick: () => this.fetch() }, "Show the drawing's text");
      this.state_ = el("span", { class: "note", id: "text-state" });
      this.messages = el("div", { id: "text-messages" });
      this.body = el("div", null,
        el("h3", null, "Text form"),
        el("p", { class: "note" }, "The automaton as zem convert writes it (.zt). It follows the drawing; edit it, then Apply to replace the drawing with it (Undo takes it back)."),
        this.area,
        el("div", { class: "text-under" }, this.caret),
        el("div", { class: "buttons" }, this.apply_, this.revert_, this.refresh_, this.state_),
        this.messages);
      this.panel.append(this.empty, this.body);
    }

    state(tab) {
      if (!tab.textForm) tab.textForm = { text: "", edited: false, diagnostics: [], error: null, busy: false, shownFor: null, drawingChanged: false };
      return tab.textForm;
    }

    // The document changed: its text again, unless the person is editing it.
    changed() {
      const tab = this.tab;
      if (!tab || !tab.doc) return;
      const st = this.state(tab);
      st.shownFor = null;
      if (st.edited) {
        // Applying now would replace that change too: said beside the buttons.
        st.drawingChanged = true;
        if (!this.panel.hidden) this.render();
      } else {
        // The messages of the last text applied are about another text now.
        st.diagnostics = [];
        st.error = null;
        if (this.panel.hidden) return;
        if (tab.doc.states.length <= TextPanel.followLimit) this.refreshSoon();
        else {
          st.behind = true;
          this.render();
        }
      }
    }

    shown() {
      const tab = this.tab;
      if (tab && tab.doc) {
        const st = this.state(tab);
        if (!st.edited && st.shownFor !== tab.history.top()) this.fetch();
      }
      this.render();
    }

    async fetch() {
      const tab = this.tab;
      if (!tab || !tab.doc) return;
      const st = this.state(tab);
      const version = tab.history.top();
      const r = await Zem.api.post("/api/text", { document: tab.doc });
      // A text asked for an older document, or the person started typing.
      if (st.edited || tab.history.top() !== version) return;
      if (r.status === 200) {
        st.text = r.data.text;
        st.error = null;
        st.shownFor = version;
        st.behind = false;
      } else {
        st.error = r.data.error || "the text form cannot be written";
      }
      if (tab === this.tab) this.render();
    }

    typed() {
      const tab = this.tab;
      if (!tab || !tab.doc) return;
      const st = this.state(tab);
      st.text = this.area.value;
      if (!st.edited) {
        st.edited = true;
        st.drawingChanged = false;
        this.renderButtons(tab, st);
      }
    }

    async apply() {
      const tab = this.tab;
      if (!tab || !tab.doc || tab.readOnly) return;
      const st = this.state(tab);
      if (st.busy) return;
      st.busy = true;
      st.error = null;
      st.diagnostics = [];
      this.render();
      const text = st.text;
      const r = await Zem.api.post("/api/from_text", { text });
      st.busy = false;
      const diagnostics = (r.data && r.data.diagnostics) || [];
      if (r.status !== 200) {
        st.diagnostics = diagnostics;
        st.error = r.data.error || "the text cannot be applied";
        if (tab === this.tab) {
          this.render();
          const first = st.diagnostics.find((d) => d.severity === "error") || st.diagnostics[0];
          if (first) this.select(first);
        }
        return;
      }
      if (st.text !== text) {
        // Typed on while the text was read: what is in the box now is not what was read.
        st.error = "the text changed while it was read: Apply again";
        if (tab === this.tab) this.render();
        return;
      }
      const doc = tab.doc, next = r.data.document;
      // Indices of the old document mean nothing in the new one.
      tab.selection = { states: new Set(), transitions: new Set() };
      tab.history.edit("edit as text", (ch) => {
        for (const key of Object.keys(doc)) if (!(key in next)) ch.set(doc, key, undefined);
        for (const key of Object.keys(next)) ch.set(doc, key, next[key]);
      });
      st.edited = false;
      st.drawingChanged = false;
      st.shownFor = null;
      // Its warnings, if any, stay until the next change.
      st.diagnostics = diagnostics;
      const placed = r.data.laid_out ? " (what it gives no place laid out" + (r.data.layout_note ? ": " + r.data.layout_note : "") + ")" : "";
      this.app.status("the text applied to the drawing" + placed + "; Undo takes it back");
      this.app.selectionChanged();
      this.render();
      this.fetch();
    }

    revert() {
      const tab = this.tab;
      if (!tab || !tab.doc) return;
      const st = this.state(tab);
      st.edited = false;
      st.drawingChanged = false;
      st.diagnostics = [];
      st.error = null;
      st.shownFor = null;
      this.render();
      this.fetch();
    }

    render() {
      const tab = this.tab;
      const has = !!(tab && tab.doc);
      this.empty.hidden = has;
      this.body.hidden = !has;
      if (!has) return;
      const st = this.state(tab);
      if (this.area.value !== st.text) this.area.value = st.text;
      this.area.readOnly = !!tab.readOnly;
      this.renderButtons(tab, st);
      const m = Zem.clear(this.messages);
      if (st.busy) m.append(el("p", { class: "note" }, "reading the text…"));
      if (st.error) m.append(el("p", { class: "error", id: "text-error" }, st.error));
      if (st.diagnostics.length) {
        const ul = el("ul", { class: "diagnostics", id: "text-diagnostics" });
        for (const d of st.diagnostics) {
          const li = el("li", { class: d.severity, tabindex: 0, title: "show it in the text" }, "line " + d.line + ", column " + d.column + ": " + d.severity + ": " + d.message);
          li.addEventListener("click", () => this.select(d));
          li.addEventListener("keydown", (e) => {
            if (e.key === "Enter") this.select(d);
          });
          ul.append(li);
        }
        m.append(ul);
      }
      this.showCaret();
    }

    renderButtons(tab, st) {
      this.apply_.disabled = !st.edited || !!tab.readOnly || st.busy;
      this.revert_.disabled = !st.edited || st.busy;
      // A text not edited that is behind the drawing (a big automaton).
      const behind = !st.edited && !!st.behind;
      this.refresh_.hidden = !behind;
      let note = "";
      if (behind) note = "the drawing changed since this text";
      else if (tab.readOnly) note = "read-only";
      else if (st.edited) note = st.drawingChanged ? "edited, not applied; the drawing changed since: Apply replaces that change too" : "edited, not applied";
      this.state_.textContent = note;
      this.state_.classList.toggle("warning", behind || (!!st.drawingChanged && st.edited));
    }

    // Where the caret is, as the reader's messages count (lines and columns from 1).
    showCaret() {
      const at = this.area.selectionStart || 0;
      const before = this.area.value.slice(0, at);
      const line = before.split("\n").length;
      const column = at - before.lastIndexOf("\n");
      this.caret.textContent = "line " + line + ", column " + column;
    }

    // Selects the place a message is about.
    select(d) {
      const lines = this.area.value.split("\n");
      let at = 0;
      for (let k = 0; k < d.line - 1 && k < lines.length; ++k) at += lines[k].length + 1;
      const line = lines[Math.min(lines.length, Math.max(1, d.line)) - 1] || "";
      at += Math.min(line.length, Math.max(0, d.column - 1));
      // Selected first, then focused: the browser scrolls the text area to
      // where its caret is when it takes the focus.
      this.area.blur();
      this.area.setSelectionRange(at, at + Math.max(1, d.length || 1));
      this.area.focus();
      this.showCaret();
    }
  }

  // Above this many states the text follows the drawing on request only:
  // the text of 10000 states is megabytes, and a text area takes seconds to
  // take it in, too long to wait after every drag.
  TextPanel.followLimit = 2000;

  Zem.TextPanel = TextPanel;
})();
