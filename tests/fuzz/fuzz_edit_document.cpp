// Fuzz target: any bytes, read as the editor's JSON form of a document.
//
// Besides "no crash, no sanitizer report", a document that is accepted goes
// back to JSON and is accepted again as the same document: the same JSON and
// the same text written.

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/zem_write.h"
#include "server/document_json.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  zem_json value;
  std::string error;
  if (!zem_parse_json(text, value, error)) {
    if (error.empty()) zem_fuzz::echec("JSON refused without a reason");
    return 0;
  }
  zem_document_from_json_result first = zem_document_from_json(value);
  if (!first.document) {
    if (first.error.empty()) zem_fuzz::echec("a document refused without a reason");
    return 0;
  }
  const zem_json once = zem_document_to_json(*first.document);
  const std::string written = zem_document_text(*first.document);
  zem_document_from_json_result second = zem_document_from_json(zem_json::parse(zem_json_text(once)));
  if (!second.document) zem_fuzz::echec("its own JSON is refused: " + second.error);
  zem_json twice = zem_document_to_json(*second.document);
  // Default names are drawn anew by every document built.
  zem_json a = once;
  for (zem_json* j : {&a, &twice})
    for (zem_json& s : (*j)["states"]) s.erase("default_name");
  if (a != twice) zem_fuzz::echec("the JSON changed on its way back:\n" + zem_json_text(a) + "\n" + zem_json_text(twice));
  if (zem_document_text(*second.document) != written) zem_fuzz::echec("the written text changed");
  return 0;
}
