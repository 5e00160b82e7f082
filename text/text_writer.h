// Writing a document in the canonical text form (docs/zem-text.md).
//
// The canonical text says everything the document holds that a .zem file
// keeps, in one way: declarations only where they are not empty, states and
// transitions in table order, states by name where the name is theirs alone,
// the action and run tables only where the order of first use would not
// build them as they are, and every drawing detail as an annotation. Read
// back (text_reader.h) it gives a document that writes the same .zem bytes.
#pragma once

#include <string>
#include <string_view>

#include "model/zem_norm.h"

class zem_writer;

// The action lists of `doc` are brought up to date first, as put_zem does.
void text_write(zem_tpen_fichier& doc, zem_writer& out);
std::string text_write(zem_tpen_fichier& doc);

// A name as the text writes it: bare when it is a word of the text form and
// no keyword, else in quotes.
std::string text_name(std::string_view name);
// A text in quotes, with the escapes of the text form.
std::string text_quoted(std::string_view text);
