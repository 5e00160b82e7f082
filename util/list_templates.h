// Small templates over the lists the reader collects its values in.
#pragma once

#include <vector>

#include "util/diagnostics.h"

// A table built from a list: one copy per element, in list order.
template <typename T, typename A>
std::vector<T, A> array_convert(const std::vector<T, A>& list) {
  return std::vector<T, A>(list.begin(), list.end());
}
template <typename T>
class zem_table;
template <typename T>
zem_table<T> array_convert(const zem_table<T>& list) {
  return zem_table<T>(list.begin(), list.end());
}

// A copy of the first element; an empty list gives a default value, and is
// reported to `sink` when one is given.
template <typename T, typename A>
T car(const std::vector<T, A>& list, zem_diagnostic_sink* sink = nullptr) {
  if (list.empty()) {
    if (sink != nullptr) sink->warning("Warning: abnormal use of car(list<T> &)");
    return T();
  }
  return list.front();
}

// True when `value` occurs in the list.
template <typename T, typename A>
bool item_in(const std::vector<T, A>& list, const T& value) {
  for (const T& item : list)
    if (item == value) return true;
  return false;
}
