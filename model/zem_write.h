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
