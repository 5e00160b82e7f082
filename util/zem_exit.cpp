/*
 * Flushes every registered trace stream and writer, then the standard streams, calls the optional
 * hook with the status and exits the process. Registration keeps duplicates, and unregistering
 * removes only the latest entry for a pointer.
 */
#include "util/zem_exit.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "util/zem_writer.h"

namespace {
std::vector<std::ostream*>& registered() {
  static std::vector<std::ostream*> streams;
  return streams;
}
std::vector<zem_writer*>& registered_writers() {
  static std::vector<zem_writer*> writers;
  return writers;
}
template <typename T>
void retire_dernier(std::vector<T*>& list, T* out) {
  // Searching from the back removes the most recent registration; std::next(it).base() is the
  // forward iterator to that same element.
  auto it = std::find(list.rbegin(), list.rend(), out);
  if (it != list.rend()) list.erase(std::next(it).base());
}
}  // namespace

static zem_exit_hook g_hook = nullptr;

void zem_register_trace(std::ostream* out) {
  if (out != nullptr) registered().push_back(out);
}

void zem_unregister_trace(std::ostream* out) { retire_dernier(registered(), out); }

void zem_register_trace(zem_writer* out) {
  if (out != nullptr) registered_writers().push_back(out);
}

void zem_unregister_trace(zem_writer* out) { retire_dernier(registered_writers(), out); }

void zem_set_exit_hook(zem_exit_hook hook) { g_hook = hook; }

void zem_exit(int status) {
  for (std::ostream* out : registered()) out->flush();
  for (zem_writer* out : registered_writers()) out->flush();
  std::cout.flush();
  std::cerr.flush();
  // The hook runs only after every flush, just before std::exit.
  if (g_hook != nullptr) g_hook(status);
  std::exit(status);
}
