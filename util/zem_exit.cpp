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

static zem_exit_hook g_hook = nullptr;

void zem_register_trace(std::ostream* out) {
  if (out != nullptr) registered().push_back(out);
}

void zem_unregister_trace(std::ostream* out) {
  auto& streams = registered();
  auto it = std::find(streams.rbegin(), streams.rend(), out);
  if (it != streams.rend()) streams.erase(std::next(it).base());
}

void zem_set_exit_hook(zem_exit_hook hook) { g_hook = hook; }

void zem_exit(int status) {
  for (std::ostream* out : registered()) out->flush();
  std::cout.flush();
  std::cerr.flush();
  if (g_hook != nullptr) g_hook(status);
  std::exit(status);
}
