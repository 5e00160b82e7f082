// Helpers of the text form's tests: an exact dump of a document, the
// automaton files the tests hold, and generated hierarchies.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/zem_norm.h"

// Every field of a document that a file or a text sets, reals to the last
// bit (the sign of a zero included), one line per element. Default names,
// which every load draws afresh, are left out.
std::string text_exact_dump(zem_tpen_fichier& doc);

// The .zem text of a document, as the writer writes it under its own name.
std::string text_zem_bytes(zem_tpen_fichier& doc);

// Every .zem file under tests/ and examples/ of the source tree, sorted.
std::vector<std::filesystem::path> text_fixture_files();

// A generator of the test suite run into `dir` (python3 SCRIPT ARGS); false
// when it could not run.
bool text_generate(const std::string& script_and_args, const std::filesystem::path& dir);

// Every .zem file under `dir`, sorted.
std::vector<std::filesystem::path> text_zem_files_under(const std::filesystem::path& dir);
