#include "util/zem_exit.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace {
std::vector<std::ostream*>& registered() {
  static std::vector<std::ostream*> streams;
  return streams;
}
}  // namespace

void zem_register_trace(std::ostream* out) {
  if (out != nullptr) registered().push_back(out);
}

void zem_unregister_trace(std::ostream* out) {
  auto& streams = registered();
  auto it = std::find(streams.rbegin(), streams.rend(), out);
  if (it != streams.rend()) streams.erase(std::next(it).base());
}

void zem_exit(int status) {
  for (std::ostream* out : registered()) out->flush();
  std::cout.flush();
  std::cerr.flush();
  std::exit(status);
}
