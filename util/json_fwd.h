// The JSON value of the tools, declared without the whole of nlohmann-json:
// for a header that only names it (util/json.h is what builds and writes one).
#pragma once

#include <nlohmann/json_fwd.hpp>

// Keys stay in the order they were set, as a person reading the output
// expects them.
using zem_json = nlohmann::ordered_json;
