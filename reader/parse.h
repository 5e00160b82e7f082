// Loading an automaton file into a document.
#pragma once

#include <memory>
#include <string>

#include "model/zem_norm.h"

// Reads `file_name` and returns its document, or null when the file cannot be
// opened or is not a valid automaton file (the reason is on standard error).
// Writes "reading <file_name>" on standard output first, and the load trace
// to file_name + ".log" unless `trace_chargement` is false (that file is then
// neither created nor truncated).
std::unique_ptr<zem_tpen_fichier> parse(const std::string& file_name,
                                        bool trace_chargement = true);
