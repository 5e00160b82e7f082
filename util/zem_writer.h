// The buffered writer under its former name, for code written against it.
//
// zem_writer is buffered_writer (util/buffered_writer.h) with the former
// names of its members. It is a class of its own rather than an alias so
// that a declaration `class zem_writer;` still compiles; a zem_writer goes
// wherever a buffered_writer is taken. New code uses buffered_writer.
#pragma once

#include <cstddef>

#include "util/buffered_writer.h"

class zem_writer : public buffered_writer {
 public:
  using buffered_writer::buffered_writer;

  static constexpr std::size_t tampon_max = buffer_max;
  void avance(const char* end) { advance(end); }
};
