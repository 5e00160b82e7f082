// The writer's text of a document, and what a reading of it may change.
#pragma once

#include <string>

#include "model/zem_norm.h"

// The text of a document as the writer writes it, under its own module name.
// Not const: pending action replacements are applied first.
std::string zem_document_text(zem_tpen_fichier& doc);

// Whether `again`, the writer's text of `text` read back, says what `text`
// says. The two changes the format itself makes are let through: a negative
// zero reads back as 0, and a whole number beyond the integers is clipped
// to them.
bool zem_written_alike(const std::string& text, const std::string& again);

// The two changes, each on its own. A negative zero is written "-0", as a
// stream writes it, and reads back as the integer 0 (the same position):
// the text without the sign of such a number, standing alone between
// blanks, commas and line ends.
std::string zem_without_negative_zeros(const std::string& text);
// Whole numbers are written as digits alone, and the reader takes digits
// alone as an int, clipped to its range: true when the text holds a number
// beyond that range (it comes back clipped, then stays as it is).
bool zem_has_whole_beyond_int(const std::string& text);
