// Positions for what a text leaves without: the automatic layout of an
// automaton read from text (text_reader.h).
//
// One layout of the whole automaton (Graphviz, through layout/'s automatic
// layout, in a child process with a time limit) places every state the text
// gives no position; when the text gives some, the new ones are moved as a
// whole to stand with them. Transitions without a label position get the
// layout's, and its drawn points where the text gives none either; those
// between states the text placed get a label beside their line. Whatever the
// text gives stays as it is.
#pragma once

#include <string>

#include "layout/layout.h"
#include "model/zem_norm.h"
#include "text/text_reader.h"

struct text_layout_report {
  bool laid_out = false;  // something was placed
  // Why the plain layered layout stood in for Graphviz's (too many states,
  // Graphviz failed or took too long); empty when it did not.
  std::string fallback;
};

// Above this many states Graphviz is not tried.
inline constexpr int kTextLayoutGraphvizLimit = kDrawAutoLayoutLimit;

text_layout_report text_lay_out(zem_tpen_fichier& doc, const text_drawing_given& given,
                                double seconds = 30.0);
