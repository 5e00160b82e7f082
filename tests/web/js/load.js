// Loads the page's modules that need no page (util, history, geometry,
// model) into a context of their own, as the browser loads them: one script
// after another on one global `Zem`.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const WEB = path.join(__dirname, "..", "..", "..", "web", "js");

function load(...names) {
  const context = vm.createContext({ TextDecoder, console });
  context.window = context;
  for (const name of names) {
    const file = path.join(WEB, name + ".js");
    vm.runInContext(fs.readFileSync(file, "utf8"), context, { filename: file });
  }
  return context.Zem;
}

// A small generator of reproducible numbers (xorshift32), so that a failing
// seed can be run again.
function random(seed) {
  let x = Math.imul(seed, 2654435761) >>> 0 || 1;
  const next = () => {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    return x / 4294967296;
  };
  for (let k = 0; k < 8; ++k) next();  // small seeds start with small numbers
  next.int = (n) => Math.floor(next() * n);
  next.pick = (list) => list[next.int(list.length)];
  return next;
}

module.exports = { load, random };
