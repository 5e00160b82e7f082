// Ending the process from deep inside the tool (a fatal scanner error, a
// stop of the expansion) without losing buffered trace text: every trace
// stream that is open registers itself here and is flushed before exit.
#pragma once

#include <ostream>

class zem_writer;

void zem_register_trace(std::ostream* out);
void zem_unregister_trace(std::ostream* out);
void zem_register_trace(zem_writer* out);
void zem_unregister_trace(zem_writer* out);

// Flushes every registered trace stream, standard output and standard error,
// then ends the process with `status`.
[[noreturn]] void zem_exit(int status);

// Lets an embedding program (the fuzz targets) take over the end of a run:
// after the flush, `hook` is called instead of ending the process. The hook
// must not return (it throws).
using zem_exit_hook = void (*)(int status);
void zem_set_exit_hook(zem_exit_hook hook);

// Registers a stream or a writer for the lifetime of this object.
class zem_trace_guard {
 public:
  explicit zem_trace_guard(std::ostream* out) : out_(out) { zem_register_trace(out_); }
  explicit zem_trace_guard(zem_writer* writer) : writer_(writer) { zem_register_trace(writer_); }
  ~zem_trace_guard() {
    if (out_ != nullptr) zem_unregister_trace(out_);
    if (writer_ != nullptr) zem_unregister_trace(writer_);
  }
  zem_trace_guard(const zem_trace_guard&) = delete;
  zem_trace_guard& operator=(const zem_trace_guard&) = delete;

 private:
  std::ostream* out_ = nullptr;
  zem_writer* writer_ = nullptr;
};
