// Undo and redo. Every change of a document is made through a change
// object that records what it sets and what it splices, so that one undo
// takes a whole change back (a drag, a deletion with its renumbering) and a
// redo makes it again, whatever the change was.
"use strict";

(function () {
  let nextId = 1;

  class Change {
    constructor(label) {
      this.id = nextId++;
      this.label = label;
      this.records = [];
    }
    // obj[key] = value.
    set(obj, key, value) {
      const old = obj[key];
      if (old === value) return;
      this.records.push({ kind: "set", obj, key, old, value });
      obj[key] = value;
    }
    // arr.splice(start, count, ...items).
    splice(arr, start, count, ...items) {
      const removed = arr.splice(start, count, ...items);
      this.records.push({ kind: "splice", arr, start, removed, items });
      return removed;
    }
    push(arr, item) {
      this.splice(arr, arr.length, 0, item);
      return arr.length - 1;
    }
    empty() {
      return this.records.length === 0;
    }
    undo() {
      for (let i = this.records.length - 1; i >= 0; --i) {
        const r = this.records[i];
        if (r.kind === "set") r.obj[r.key] = r.old;
        else r.arr.splice(r.start, r.items.length, ...r.removed);
      }
    }
    redo() {
      for (const r of this.records) {
        if (r.kind === "set") r.obj[r.key] = r.value;
        else r.arr.splice(r.start, r.removed.length, ...r.items);
      }
    }
  }

  class History {
    constructor(onChange) {
      this.done = [];
      this.undone = [];
      this.savedMark = 0; // id of the last change when saved (0: none)
      this.onChange = onChange;
      this.open = null;
      this.limit = 500;
    }
    // Makes one change: fn(change) sets and splices through `change`.
    edit(label, fn) {
      const c = this.begin(label);
      try {
        fn(c);
      } catch (e) {
        this.cancel();
        throw e;
      }
      return this.commit();
    }
    // A change that takes a while (a drag): begin, change, then commit or cancel.
    begin(label) {
      if (this.open) this.commit();
      this.open = new Change(label);
      return this.open;
    }
    commit() {
      const c = this.open;
      this.open = null;
      if (!c || c.empty()) return null;
      this.done.push(c);
      if (this.done.length > this.limit) {
        const dropped = this.done.shift();
        if (dropped.id === this.savedMark) this.savedMark = -1;
      }
      this.undone = [];
      this.onChange(c, "do");
      return c;
    }
    cancel() {
      const c = this.open;
      this.open = null;
      if (c) c.undo();
    }
    canUndo() {
      return this.done.length > 0;
    }
    canRedo() {
      return this.undone.length > 0;
    }
    undo() {
      if (this.open) this.commit();
      const c = this.done.pop();
      if (!c) return null;
      c.undo();
      this.undone.push(c);
      this.onChange(c, "undo");
      return c;
    }
    redo() {
      const c = this.undone.pop();
      if (!c) return null;
      c.redo();
      this.done.push(c);
      this.onChange(c, "redo");
      return c;
    }
    top() {
      return this.done.length ? this.done[this.done.length - 1].id : 0;
    }
    markSaved() {
      this.savedMark = this.top();
    }
    dirty() {
      return this.top() !== this.savedMark;
    }
  }

  Zem.History = History;
})();
