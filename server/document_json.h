// The whole automaton document as JSON, and back: what the editor's page
// edits. Every field the writer puts in a file is there, unchanged, so that a
// document sent to the page and back is written byte for byte as the loaded
// one would be.
//
//   {"module": "line", "model": 3, "encapsulation": false,
//    "types": ["level_t"],
//    "inputs": [{"name": "start", "type": "bool"}], "sensors": [...],
//    "outputs": [...], "locals": [...], "variables": [...],
//    "runs": [{"path": "lib", "file": "cycle", "module": "cycle",
//              "inputs": [...], "sensors": [...], "outputs": [...]}],
//    "functions": [{"result": "int", "name": "f", "arguments": ["a"]}],
//    "constants": [{"type": "int", "name": "N", "value": "3"}],
//    "actions": ["emit motor"],
//    "states": [{"name": "Idle", "kind": "normal", "x": 100, "y": 100,
//                "run": -1, "renamings": "", "actions": [0],
//                "diameter": 1, "default_name": "NLQE..."}],
//    "transitions": [{"from": -1, "to": 0, "kind": "strong", "points": [x, y, ...],
//                     "label_x": 80, "label_y": 80, "priority": 0,
//                     "condition": "", "actions": []}]}
//
// - A state's kind is "normal" or "final"; a transition's is "weak",
//   "strong", "suspension", "termination", or the number the file gives for
//   any other.
// - A text that is not valid UTF-8 is {"hex": "..."}: its bytes, kept as they
//   are (JSON strings hold only Unicode text).
// - A real that JSON cannot hold as a number (a negative zero, an infinity,
//   not a number) is the string "-0", "inf", "-inf" or "nan".
// - "diameter" and "default_name" are what loading the file gives; they are
//   not written in a file and are taken back as the loader computes them.
#pragma once

#include <memory>
#include <string>

#include "model/zem_norm.h"
#include "util/json.h"

// The document as JSON. Not const: pending action replacements are applied first.
zem_json zem_document_to_json(zem_tpen_fichier& doc);

struct zem_document_from_json_result {
  std::unique_ptr<zem_tpen_fichier> document;  // null on an error
  // Where and what: "states[3].kind: \"odd\" is not a state kind".
  std::string error;
};

// Builds a document from its JSON form, as the loader builds one from a file
// (every state draws a default name, diameters are computed). Every key must
// be one of the above and every value of its type; missing keys take their
// defaults (an empty text or list, -1 for "run", 0 for numbers).
zem_document_from_json_result zem_document_from_json(const zem_json& value);

// Reads JSON text with a bound on how deeply values may nest (a deep nesting
// would take the reader's stack). False with `error` set when the text is not
// JSON or nests deeper.
bool zem_parse_json(const std::string& text, zem_json& value, std::string& error,
                    int max_depth = 64);
