#include "skelvo/run_flow.h"

#include <iostream>
#include <memory>

#include "flatten/flatten.h"
#include "reader/parse.h"
#include "io/file_write.h"
#include "util/zem_writer.h"

namespace {

// What the libraries report, printed as skelvo always has: progress lines on
// standard output, everything else on standard error, a line each, in the
// order they come.
class console : public zem_diagnostic_sink {
 public:
  void report(const zem_diagnostic& d) override {
    std::ostream& out = d.severity == zem_severity::progress ? std::cout : std::cerr;
    out << d.message << std::endl;
  }
};

// The closing report goes to standard output first, then to the trace.
void report_line(buffered_writer& trace, const std::string& line) {
  std::cout << line << std::endl;
  trace << line << '\n';
}

int exit_status(zem_flatten_status s) {
  switch (s) {
    case zem_flatten_status::done:
      return 0;
    case zem_flatten_status::read_failed:
      return 2;
    case zem_flatten_status::not_loaded:
    case zem_flatten_status::cannot_expand:
    case zem_flatten_status::causality:
      return 1;
  }
  return 1;
}

}  // namespace

int run_skelvo(const skelvo_options& options) {
  console messages;
  const bool traces = !options.notrace;
  zem_parse_result loaded =
      parse(options.input_file,
            zem_parse_options{.announce = true, .trace = traces, .directory = {}}, messages);
  if (!loaded.document) return loaded.status == zem_parse_status::read_failed ? 2 : 1;
  zem_tpen_fichier& doc = *loaded.document;

  zem_flatten_options flatten;
  flatten.mode = options.full ? zem_flatten_mode::complete : zem_flatten_mode::standard;
  flatten.basic = options.basic;
  flatten.announce_loads = true;
  flatten.trace_loads = traces;
  flatten.provenance = options.map;
  zem_provenance provenance;
  {
    // A trace file that cannot be created only loses the trace. Without
    // traces the writer stays disabled and no file is touched.
    zem_writer trace;  // the flattener's options name the writer by its former name
    if (traces) trace.open(options.trace_file);
    flatten.trace = &trace;
    const zem_flatten_status s =
        zem_flatten(doc, options.input_file, flatten, messages, &provenance);
    if (s != zem_flatten_status::done) return exit_status(s);

    report_line(trace, "generation of " + options.output_base_name);
    report_line(trace, "finding " + std::to_string(doc.nbr_etats()) + " states and " +
                        std::to_string(doc.nbr_transitions()) + " transitions");
  }

  if (!doc.put_zem(options.output_file, options.output_base_name)) {
    std::cerr << "ERROR about writing file : " << options.output_file << std::endl;
    return 1;
  }
  if (options.map && !zem_write_file(options.map_file, zem_provenance_json(provenance) + "\n")) {
    std::cerr << "ERROR about writing file : " << options.map_file << std::endl;
    return 1;
  }
  return 0;
}
