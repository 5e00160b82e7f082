// The Verilog-2005 code of a model: PREFIX.v and, with the harness,
// PREFIX_tb.v.
#include "gen/emit.h"

std::vector<zem_gen_file> gen_emit_verilog(const gen_model&, const gen_emit_options&) {
  return {};
}
