// Reading the text form of an automaton (docs/zem-text.md) into documents.
//
// The reader works on a text in memory and returns what it made and every
// message about it; it prints nothing, ends nothing and keeps no state
// between calls, so that a server can call it from any number of threads.
// It is a recursive-descent parser over a hand-written lexer: statements
// start lines, so after an error it takes up the next statement and reports
// every error of the text in one run.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/zem_norm.h"
#include "text/text_diagnostic.h"

struct text_read_options {
  // Where the files of inline automata go: the folder and the base name of
  // the file the top automaton is written to. An inline automaton NAME of an
  // automaton written to FOLDER/BASE.zem is written to FOLDER/BASE_NAME.zem,
  // and its run declaration names the path FOLDER and the file BASE_NAME.
  // Without a base name, an inline automaton is an error.
  std::string output_folder = ".";
  std::string output_base;
};

// What the text gave of each element's drawing: the rest is left to a layout
// (text_layout.h). One flag per state or transition, in table order.
struct text_drawing_given {
  std::vector<char> state_position;  // @at
  std::vector<char> label_position;  // @label
  std::vector<char> points;          // @via
  bool complete() const;
};

struct text_automaton {
  std::string name;  // its module name
  // Where it is written: empty for the top automaton (the caller says where),
  // FOLDER/BASE_NAME.zem for an inline one.
  std::string file;
  std::unique_ptr<zem_tpen_fichier> doc;
  text_drawing_given given;
};

struct text_read_result {
  // The top automaton first, then its inline automata, each before those it
  // holds in its turn. Empty when the text has errors.
  std::vector<text_automaton> automata;
  std::vector<text_diagnostic> diagnostics;  // errors, warnings and notes, in text order
  bool ok() const { return text_count_errors(diagnostics) == 0; }
};

text_read_result text_read(std::string_view source, const text_read_options& options = {});

// Whether a name can stand unquoted in a .zem file, where the format writes
// it as a bare word: letters, digits and '_', not digits alone, and not a
// section keyword of the format ("Input", "NS", ...) when a colon follows it.
bool text_is_zem_word(std::string_view name, bool colon_follows);
