// The one way JSON leaves the tools: every --json line and the flattening
// map are built as values and written by nlohmann-json, never by hand.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "util/json_fwd.h"

// `value` on one line. Texts from a model may hold any bytes: a byte that is
// not part of valid UTF-8 becomes U+FFFD, as in the drawings, and control
// characters are escaped, so that the line always parses.
std::string zem_json_text(const zem_json& value);
