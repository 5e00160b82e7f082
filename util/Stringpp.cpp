#include "util/Stringpp.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

std::string unslong2S(std::uint32_t value) {
  // Ten digits cover the whole unsigned 32-bit range.
  char digits[10];
  int first = sizeof digits;
  do {
    digits[--first] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return std::string(digits + first, digits + sizeof digits);
}

double Stod(std::string_view text, char separator) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  double sign = 1.0;
  if (i < text.size() && text[i] == '-') {
    sign = -1.0;
    ++i;
  }
  // Every digit goes into one accumulator; the divisor counts the digits
  // after the last separator as a power of ten. It is a double so that long
  // fractions keep their value instead of wrapping an integer.
  const std::size_t first = i;
  double accumulator = 0.0;
  double divisor = 0.0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == separator) {
      divisor = 1.0;
    } else if (c >= '0' && c <= '9') {
      accumulator = accumulator * 10.0 + (c - '0');
      divisor *= 10.0;
    } else {
      break;
    }
  }
  if (std::isinf(accumulator) || std::isinf(divisor)) {
    // Hundreds of digits: the running values overflow and their quotient
    // would be infinite or not a number. Read the digits as one decimal
    // number instead; beyond the range of a double it is the largest one.
    std::string digits;  // the significant digits
    long decimals = 0;   // digits after the last separator
    bool separated = false;
    for (std::size_t k = first; k < i; ++k) {
      if (text[k] == separator) {
        separated = true;
        decimals = 0;
        continue;
      }
      if (!digits.empty() || text[k] != '0') digits.push_back(text[k]);
      ++decimals;
    }
    if (!separated) decimals = 0;
    double exact = 0.0;
    if (!digits.empty()) {
      const std::string scaled = digits + "e-" + std::to_string(decimals);
      const auto r = std::from_chars(scaled.data(), scaled.data() + scaled.size(), exact);
      if (r.ec == std::errc::result_out_of_range)
        exact = static_cast<long>(digits.size()) - decimals > 0
                    ? std::numeric_limits<double>::max()
                    : 0.0;
    }
    return exact * sign;
  }
  double value = accumulator * sign;
  if (divisor >= 2.0) value /= divisor;
  return value;
}

std::string my_before(std::string text, int n) {
  if (n <= 0) return std::string();
  if (static_cast<std::size_t>(n) >= text.size()) return text;
  text.resize(static_cast<std::size_t>(n));
  return text;
}

std::string my_after(const std::string& text, int n) {
  // A negative index is taken as the start of the text.
  const std::size_t from = n < 0 ? 0 : static_cast<std::size_t>(n);
  if (from >= text.size()) return std::string();
  return text.substr(from);
}

std::string substitute_char(const std::string& text, char ch, const std::string& replacement) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c == ch)
      result += replacement;
    else
      result += c;
  }
  return result;
}

std::string last_record(const std::string& text, char separator, std::string& last) {
  const std::size_t pos = text.rfind(separator);
  if (pos == std::string::npos) {
    // Copied before `last` is touched: the caller may pass the same string twice.
    std::string whole = text;
    last.clear();
    return whole;
  }
  std::string before = text.substr(0, pos);
  std::string after = text.substr(pos + 1);
  last = std::move(after);
  return before;
}

std::string supress_filename_extension(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
  if (dot + 1 == name.size()) return name.substr(0, dot);
  // One or two dots before a separator are a relative path, not an extension.
  const char next = name[dot + 1];
  if (next == '\\' || next == '/') return name;
  if (dot == 0) return std::string();
  if (name[dot - 1] == '.') return name;
  return name.substr(0, dot);
}
