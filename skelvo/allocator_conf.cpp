// Settings of jemalloc, linked into the tools when they use it (read by the
// allocator at its first call; MALLOC_CONF in the environment still applies
// on top of them).
//
// - thp, metadata_thp: back the heap with transparent huge pages. A big
//   model puts millions of small strings and lists on the heap, and without
//   huge pages a third of the run went to page faults and TLB misses.
// - dirty_decay_ms, muzzy_decay_ms: keep freed memory for reuse instead of
//   giving it back and faulting it in again; the tools are short-lived.
// - narenas: the tools are single-threaded.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf =
    "thp:always,metadata_thp:always,dirty_decay_ms:-1,muzzy_decay_ms:-1,narenas:1";
}
