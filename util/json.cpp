/*
 * Serializes compactly, replacing invalid UTF-8 bytes instead of throwing.
 */
#include "util/json.h"

std::string zem_json_text(const zem_json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
