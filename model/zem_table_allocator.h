// Memory for the big tables (states, transitions). A flattened automaton can
// hold millions of them: tables of several megabytes are mapped on their own,
// aligned on 2 MiB and marked for transparent huge pages, which spares most of
// the page faults and TLB misses of filling and growing them. Small tables use
// the ordinary heap.
#pragma once

#include <cstddef>
#include <new>

void* zem_alloue_table(std::size_t octets);
void zem_libere_table(void* p, std::size_t octets);

template <typename T>
struct zem_table_allocator {
  using value_type = T;

  zem_table_allocator() noexcept = default;
  template <typename U>
  zem_table_allocator(const zem_table_allocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(zem_alloue_table(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { zem_libere_table(p, n * sizeof(T)); }

  template <typename U>
  bool operator==(const zem_table_allocator<U>&) const noexcept {
    return true;
  }
};
