#include "util/buffered_writer.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ostream>
#include <system_error>

#include "io/file_write.h"

buffered_writer::buffered_writer(std::ostream& out)
    : stream_(&out), buffer_(std::make_unique_for_overwrite<char[]>(kSize)) {
  empty_buffer();
}

buffered_writer::~buffered_writer() { close(); }

bool buffered_writer::open(const std::string& file) {
  close();
  good_ = true;
  errno_ = 0;
  const int fd = zem_open_log(file);
  if (fd < 0) return false;
  attach(fd);
  owns_fd_ = true;
  return true;
}

void buffered_writer::attach(int fd) {
  close();
  good_ = true;
  errno_ = 0;
  fd_ = fd;
  owns_fd_ = false;
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kSize);
  empty_buffer();
}

bool buffered_writer::close() {
  flush();
  if (fd_ >= 0) {
    if (owns_fd_ && ::close(fd_) != 0) {
      if (good_) errno_ = errno;
      good_ = false;
    }
    fd_ = -1;
    owns_fd_ = false;
  }
  stream_ = nullptr;
  buffer_.reset();
  empty_buffer();
  return good_;
}

void buffered_writer::write_out(const char* data, std::size_t size) {
  if (fd_ >= 0) {
    // After a failure the rest of the text is lost, as on a failed stream.
    if (good_ && !zem_write_all(fd_, data, size)) {
      errno_ = errno;
      good_ = false;
    }
  } else if (stream_ != nullptr) {
    stream_->write(data, static_cast<std::streamsize>(size));
    if (!*stream_) good_ = false;
  }
}

void buffered_writer::flush() {
  drain();
  if (stream_ != nullptr) stream_->flush();
}

void buffered_writer::drain() {
  const std::size_t used = static_cast<std::size_t>(next_ - buffer_.get());
  if (used > 0) write_out(buffer_.get(), used);
  empty_buffer();
}

char* buffered_writer::reserve_slow(std::size_t n) {
  if (!buffer_) return nullptr;
  if (static_cast<std::size_t>(end_ - next_) < n) drain();
  return next_;
}

void buffered_writer::write_slow(const char* text, std::size_t size) {
  if (!buffer_ || size == 0) return;
  if (size <= static_cast<std::size_t>(end_ - next_)) {
    std::memcpy(next_, text, size);
    next_ += size;
    return;
  }
  drain();
  if (size >= kSize) {
    write_out(text, size);  // larger than the buffer: straight through
    return;
  }
  std::memcpy(next_, text, size);
  next_ += size;
}

void buffered_writer::put_slow(char c) {
  drain();
  if (buffer_) *next_++ = c;
}

void buffered_writer::put_ints(const int* first, const int* last, char separator) {
  if (!buffer_) return;
  constexpr std::size_t kLongest = 12;  // the separator and "-2147483648"
  while (first != last) {
    if (static_cast<std::size_t>(end_ - next_) < kLongest) drain();
    char* p = next_;
    const char* const last_start = end_ - kLongest;
    for (; first != last && p <= last_start; ++first) {
      *p++ = separator;
      p = std::to_chars(p, p + (kLongest - 1), *first).ptr;
    }
    next_ = p;
  }
}

namespace {
// Whole numbers below a million, -0 apart, have the same text in the general
// notation with six digits as an integer: most coordinates are such numbers,
// and the integer conversion is several times cheaper.
bool small_whole(double value) {
  return value > -1e6 && value < 1e6 && value == static_cast<double>(static_cast<int>(value)) &&
         !(value == 0.0 && std::signbit(value));
}

// Most other coordinates have a few decimals (100.5, 5800.25). A value from 1
// to a million that is the double nearest to a decimal D of six significant
// digits is within 2^-33 of D, far closer than the 10^-5 between two such
// decimals, so its six-digit rounding is D: D's digits, without trailing zeros,
// are the general notation, read off integers. Writes them at `out` and
// returns their end, or nullptr for any other value.
char* short_decimal(double value, char* out) {
  const double a = value < 0 ? -value : value;
  if (!(a >= 1.0 && a < 1e6)) return nullptr;
  const int whole = static_cast<int>(a);
  const int digits = whole < 10 ? 1 : whole < 100 ? 2 : whole < 1000 ? 3 : whole < 10000 ? 4
                       : whole < 100000 ? 5 : 6;
  static constexpr int powers[] = {100000, 10000, 1000, 100, 10, 1};  // 10^(6 - digits)
  const int power = powers[digits - 1];
  const double d = std::nearbyint(a * power);
  if (d >= 1e6 || d / power != a) return nullptr;
  const int six_digits = static_cast<int>(d);
  if (value < 0) *out++ = '-';
  out = std::to_chars(out, out + 8, six_digits / power).ptr;
  int fraction = six_digits % power;
  if (fraction == 0) return out;
  int decimals = 6 - digits;
  while (fraction % 10 == 0) {
    fraction /= 10;
    --decimals;
  }
  *out++ = '.';
  for (int k = decimals - 1; k >= 0; --k) {
    out[k] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  return out + decimals;
}
}  // namespace

buffered_writer& buffered_writer::operator<<(double value) {
  // A %.6g form is at most 13 bytes ("-1.23457e+308"); inf and nan are shorter.
  char* p = reserve(32);
  if (p == nullptr) return *this;
  char* end = nullptr;
  if (small_whole(value))
    end = std::to_chars(p, p + 32, static_cast<int>(value)).ptr;
  else if ((end = short_decimal(value, p)) == nullptr)
    end = std::to_chars(p, p + 32, value, std::chars_format::general, 6).ptr;
  next_ = end;
  return *this;
}

// This is the general notation of a default stream, except where that
// notation would switch to an exponent (from a million upwards, below
// 0.0001): the reader knows no exponent, so those values keep the same digits
// but are written out in full (1234567 -> 1234570, 0.0000123456 ->
// 0.0000123456).
void buffered_writer::put_real_positional(double value) {
  if (!buffer_) return;
  if (small_whole(value)) {
    *this << static_cast<int>(value);
    return;
  }
  char buf[32];
  if (const char* end = short_decimal(value, buf)) {  // never has an exponent
    write(buf, static_cast<std::size_t>(end - buf));
    return;
  }
  auto general = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
  if (general.ec != std::errc()) return;  // cannot happen: 32 bytes hold any %.6g form
  if (std::memchr(buf, 'e', static_cast<std::size_t>(general.ptr - buf)) == nullptr) {
    // Also covers inf and nan, written as a default stream writes them.
    write(buf, static_cast<std::size_t>(general.ptr - buf));
    return;
  }

  // d.ddddde[+-]x: the six digits, rounded, and the decimal exponent.
  auto sci = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 5);
  if (sci.ec != std::errc()) return;
  const char* p = buf;
  const bool negative = *p == '-';
  if (negative) ++p;
  char digits[6];
  int ndigits = 0;
  for (; *p != 'e'; ++p)
    if (*p != '.' && ndigits < 6) digits[ndigits++] = *p;
  int exponent = 0;
  std::from_chars(p + (p[1] == '+' ? 2 : 1), sci.ptr, exponent);
  while (ndigits > 1 && digits[ndigits - 1] == '0') --ndigits;

  // At most "-" + 309 digits above, "-0." + 323 zeros + 6 digits below.
  std::array<char, 400> text;
  std::size_t n = 0;
  if (negative) text[n++] = '-';
  if (exponent >= 0) {
    // An exponent is only chosen from 6 upwards, so every digit is whole.
    for (int k = 0; k < ndigits; ++k) text[n++] = digits[k];
    for (int k = ndigits; k <= exponent; ++k) text[n++] = '0';
  } else {
    text[n++] = '0';
    text[n++] = '.';
    for (int k = 1; k < -exponent; ++k) text[n++] = '0';
    for (int k = 0; k < ndigits; ++k) text[n++] = digits[k];
  }
  write(text.data(), n);
}
