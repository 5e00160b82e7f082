// Small helpers every part of the page uses: making elements, reading the
// texts and numbers of a document, waiting a little before acting.
"use strict";

var Zem = window.Zem || {};
window.Zem = Zem;

(function () {
  const SVG = "http://www.w3.org/2000/svg";

  // An HTML element: el("button", {class: "x", onclick: f}, "text", child...).
  Zem.el = function (tag, attrs, ...children) {
    const e = document.createElement(tag);
    setAttrs(e, attrs);
    for (const c of children.flat()) {
      if (c === null || c === undefined || c === false) continue;
      e.append(c instanceof Node ? c : String(c));
    }
    return e;
  };

  // An SVG element.
  Zem.svg = function (tag, attrs, ...children) {
    const e = document.createElementNS(SVG, tag);
    setAttrs(e, attrs);
    for (const c of children.flat()) {
      if (c === null || c === undefined || c === false) continue;
      e.append(c instanceof Node ? c : String(c));
    }
    return e;
  };

  function setAttrs(e, attrs) {
    if (!attrs) return;
    for (const [k, v] of Object.entries(attrs)) {
      if (v === undefined || v === null || v === false) continue;
      if (k.startsWith("on") && typeof v === "function") e.addEventListener(k.slice(2), v);
      else if (k === "value") e.value = v;
      else if (k === "checked") e.checked = !!v;
      else e.setAttribute(k, v === true ? "" : String(v));
    }
  }

  // A text of the document: a string, or {"hex": ...} for bytes that are not
  // UTF-8 (shown as well as they decode, and kept as they are).
  Zem.txt = function (v) {
    if (typeof v === "string") return v;
    if (v && typeof v.hex === "string") {
      const bytes = new Uint8Array(v.hex.length / 2);
      for (let i = 0; i < bytes.length; ++i) bytes[i] = parseInt(v.hex.substr(2 * i, 2), 16);
      return new TextDecoder("utf-8", { fatal: false }).decode(bytes);
    }
    return "";
  };
  Zem.isRawText = (v) => typeof v !== "string";

  // A number of the document ("-0", "inf", "nan" stand for what JSON cannot
  // hold): what it is worth on the drawing.
  Zem.num = function (v) {
    if (typeof v === "number") return isFinite(v) ? v : 0;
    const n = parseFloat(v);
    return isFinite(n) ? n : 0;
  };

  Zem.debounce = function (f, ms) {
    let timer = null;
    return function (...args) {
      clearTimeout(timer);
      timer = setTimeout(() => f.apply(this, args), ms);
    };
  };

  // The approximate width of a text, as the pictures of zem draw reckon it.
  Zem.textWidth = function (text, size) {
    let chars = 0;
    for (const _ of String(text)) ++chars;
    return chars * size * 0.6;
  };

  Zem.clear = function (e) {
    while (e.firstChild) e.removeChild(e.firstChild);
    return e;
  };

  // The folder part of a path ("a/b.zem" -> "a", "b.zem" -> "").
  Zem.dirname = function (p) {
    const i = p.lastIndexOf("/");
    return i < 0 ? "" : p.slice(0, i);
  };
  Zem.basename = function (p) {
    const i = p.lastIndexOf("/");
    return i < 0 ? p : p.slice(i + 1);
  };
  // "a/./b/../c" -> "a/c"; a path that climbs above its start keeps its "..".
  Zem.normalise = function (p) {
    const out = [];
    for (const part of p.split("/")) {
      if (part === "" || part === ".") continue;
      if (part === ".." && out.length && out[out.length - 1] !== "..") out.pop();
      else out.push(part);
    }
    return out.join("/");
  };
  // The path that leads from folder `from` to `to` (both relative to one root).
  Zem.relative = function (from, to) {
    const a = from ? from.split("/") : [];
    const b = to ? to.split("/") : [];
    let k = 0;
    while (k < a.length && k < b.length && a[k] === b[k]) ++k;
    const up = a.slice(k).map(() => "..");
    return up.concat(b.slice(k)).join("/") || ".";
  };

  // A signal name: a word of letters, digits and '_' that is no keyword.
  Zem.isSignalName = function (w) {
    return /^[A-Za-z0-9_]+$/.test(w) && !["and", "or", "not", "true", "false"].includes(w);
  };
  // A name the file writes as a word (declarations, module names).
  Zem.isWord = (w) => /^[A-Za-z0-9_]*[A-Za-z_][A-Za-z0-9_]*$/.test(w);
})();
