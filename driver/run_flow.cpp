#include "driver/run_flow.h"

#include <iostream>
#include <memory>

#include "driver/expansion.h"
#include "reader/parse.h"
#include "util/zem_exit.h"
#include "util/zem_writer.h"

namespace {

// The closing report goes to standard output first, then to the trace.
void rapporte(zem_writer& trace, const std::string& ligne) {
  std::cout << ligne << std::endl;
  trace << ligne << '\n';
}

}  // namespace

int run_skelvo(const zem_options& options) {
  const bool traces = !options.notrace;
  std::unique_ptr<zem_tpen_fichier> doc = parse(options.input_file, zem_parse_options{.announce = true, .trace = traces});
  if (!doc) return 1;  // the loader has said why

  {
    // A trace file that cannot be created only loses the trace. Without
    // traces the writer stays disabled and no file is touched.
    zem_writer trace;
    if (traces) trace.open(options.trace_file);
    zem_trace_guard guard(&trace);

    zem_expanseur expanseur(*doc, trace, options.input_file, traces);
    expanseur.mode_complet(options.full);
    expanseur.boucle_visite();
    expanseur.phase_suppression();

    rapporte(trace, "generation of " + options.output_base_name);
    rapporte(trace, "finding " + std::to_string(doc->nbr_etats()) + " states and " +
                        std::to_string(doc->nbr_transitions()) + " transitions");
  }

  if (options.basic) doc->select_modele(0);
  if (!doc->put_zem(options.output_file, options.output_base_name)) {
    std::cerr << "ERROR about writing file : " << options.output_file << std::endl;
    return 1;
  }
  return 0;
}
