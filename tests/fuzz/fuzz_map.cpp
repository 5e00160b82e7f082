// Fuzz target: the reader of the flattening map (the .map.json that
// skelvo -map writes and zem draw reads beside a flattened file).
//
// Any bytes: either refused with a reason, or read into a provenance that
// writes back as a map which reads again into the same map, and whose chains
// of expansions all end at the top (a map that loops must be refused).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "flatten/flatten.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  zem_provenance p;
  std::string error;
  if (!zem_provenance_from_json(bytes, &p, &error)) {
    if (error.empty()) zem_fuzz::echec("a map refused without a reason");
    if (!p.expansions.empty() || !p.states.empty()) zem_fuzz::echec("a refused map was half read");
    return 0;
  }
  if (p.expansions.empty()) zem_fuzz::echec("a map read without the top file's expansion");
  for (std::size_t e = 0; e < p.expansions.size(); ++e)
    if (p.chain(static_cast<int>(e)).size() > e) zem_fuzz::echec("a chain longer than the expansions before it");
  for (std::size_t s = 0; s < p.states.size(); ++s) p.configuration(static_cast<int>(s));
  const std::string text = zem_provenance_json(p);
  zem_provenance again;
  if (!zem_provenance_from_json(text, &again, &error)) zem_fuzz::echec("a map written back does not read: " + error);
  if (zem_provenance_json(again) != text) zem_fuzz::echec("a map written back reads into another");
  return 0;
}
