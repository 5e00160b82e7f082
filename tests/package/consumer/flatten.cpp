// Flattens automaton files through the installed skelvo library, as skelvo
// does: loads announced and traced, the expansion trace beside the input.
// Usage: flatten BASE...   reads each BASE.zem in turn and writes
// BASE_expand.zem, with the expansion trace in BASE.log. A base that cannot
// be flattened is reported and the next one is flattened all the same, in
// the same process. The exit status counts the bases that failed.
#include <iostream>
#include <string>

#include "flatten/flatten.h"
#include "model/zem_norm.h"
#include "reader/parse.h"
#include "util/zem_writer.h"

namespace {

class console : public zem_diagnostic_sink {
 public:
  void report(const zem_diagnostic& d) override {
    (d.severity == zem_severity::progress ? std::cout : std::cerr) << d.message << '\n';
  }
};

bool flatten(const std::string& base) {
  console messages;
  zem_parse_result loaded = parse(base + ".zem", zem_parse_options{}, messages);
  if (!loaded.document) return false;
  zem_flatten_options options;
  options.announce_loads = true;
  options.trace_loads = true;
  zem_writer trace;
  trace.open(base + ".log");
  options.trace = &trace;
  zem_provenance provenance;
  const zem_flatten_status status =
      zem_flatten(*loaded.document, base + ".zem", options, messages, &provenance);
  if (!trace.close()) {
    std::cerr << "cannot write " << base << ".log" << std::endl;
    return false;
  }
  if (status != zem_flatten_status::done) {
    std::cerr << base << ": not flattened" << std::endl;
    return false;
  }
  if (provenance.states.size() != static_cast<std::size_t>(loaded.document->nbr_etats())) {
    std::cerr << base << ": the provenance does not follow the result" << std::endl;
    return false;
  }
  const std::string name = zem_flatten_name(base + ".zem", options);
  return loaded.document->put_zem(name + ".zem", name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: flatten BASE..." << std::endl;
    return 1;
  }
  int failed = 0;
  for (int k = 1; k < argc; ++k) failed += flatten(argv[k]) ? 0 : 1;
  return failed;
}
