// Small templates over the lists the reader collects its values in.
#pragma once

#include <iostream>
#include <vector>

// A table built from a list: one copy per element, in list order.
template <typename T>
std::vector<T> array_convert(const std::vector<T>& list) {
  return std::vector<T>(list.begin(), list.end());
}

// A copy of the first element; an empty list is reported and gives a default value.
template <typename T>
T car(const std::vector<T>& list) {
  if (list.empty()) {
    std::cerr << "Warning: abnormal use of car(list<T> &)" << std::endl;
    return T();
  }
  return list.front();
}

// True when `value` occurs in the list.
template <typename T>
bool item_in(const std::vector<T>& list, const T& value) {
  for (const T& item : list)
    if (item == value) return true;
  return false;
}
