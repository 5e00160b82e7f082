#include "util/zem_writer.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ostream>
#include <system_error>

#include "io/file_write.h"

zem_writer::zem_writer(std::ostream& out)
    : stream_(&out), tampon_(std::make_unique_for_overwrite<char[]>(kTaille)) {}

zem_writer::~zem_writer() { close(); }

bool zem_writer::open(const std::string& file) {
  close();
  good_ = true;
  errno_ = 0;
  const int fd = zem_open_log(file);
  if (fd < 0) return false;
  attach(fd);
  owns_fd_ = true;
  return true;
}

void zem_writer::attach(int fd) {
  close();
  good_ = true;
  errno_ = 0;
  fd_ = fd;
  owns_fd_ = false;
  if (!tampon_) tampon_ = std::make_unique_for_overwrite<char[]>(kTaille);
  utilise_ = 0;
}

bool zem_writer::close() {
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
  tampon_.reset();
  utilise_ = 0;
  return good_;
}

void zem_writer::ecrit_fichier(const char* data, std::size_t size) {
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

void zem_writer::flush() {
  if (utilise_ > 0) ecrit_fichier(tampon_.get(), utilise_);
  utilise_ = 0;
  if (stream_ != nullptr) stream_->flush();
}

void zem_writer::vide_si_actif() {
  if (utilise_ > 0) ecrit_fichier(tampon_.get(), utilise_);
  utilise_ = 0;
}

char* zem_writer::reserve(std::size_t n) {
  if (!tampon_) return nullptr;
  if (kTaille - utilise_ < n) vide_si_actif();
  return tampon_.get() + utilise_;
}

void zem_writer::write(const char* text, std::size_t size) {
  if (!tampon_ || size == 0) return;
  if (size <= kTaille - utilise_) {
    std::memcpy(tampon_.get() + utilise_, text, size);
    utilise_ += size;
    return;
  }
  vide_si_actif();
  if (size >= kTaille) {
    ecrit_fichier(text, size);  // larger than the buffer: straight through
    return;
  }
  std::memcpy(tampon_.get(), text, size);
  utilise_ = size;
}

template <typename T>
zem_writer& zem_writer::entier(T value) {
  char* p = reserve(24);
  if (p != nullptr) utilise_ = static_cast<std::size_t>(std::to_chars(p, p + 24, value).ptr - tampon_.get());
  return *this;
}

zem_writer& zem_writer::operator<<(int value) { return entier(value); }
zem_writer& zem_writer::operator<<(unsigned value) { return entier(value); }
zem_writer& zem_writer::operator<<(long value) { return entier(value); }
zem_writer& zem_writer::operator<<(unsigned long value) { return entier(value); }
zem_writer& zem_writer::operator<<(long long value) { return entier(value); }
zem_writer& zem_writer::operator<<(unsigned long long value) { return entier(value); }

void zem_writer::put_ints(const int* first, const int* last, char separator) {
  if (!tampon_) return;
  constexpr std::size_t kPlusLong = 12;  // the separator and "-2147483648"
  while (first != last) {
    if (kTaille - utilise_ < kPlusLong) vide_si_actif();
    char* p = tampon_.get() + utilise_;
    const char* const dernier = tampon_.get() + (kTaille - kPlusLong);
    for (; first != last && p <= dernier; ++first) {
      *p++ = separator;
      p = std::to_chars(p, p + (kPlusLong - 1), *first).ptr;
    }
    utilise_ = static_cast<std::size_t>(p - tampon_.get());
  }
}

namespace {
// Whole numbers below a million, -0 apart, have the same text in the general
// notation with six digits as an integer: most coordinates are such numbers,
// and the integer conversion is several times cheaper.
bool entier_court(double value) {
  return value > -1e6 && value < 1e6 && value == static_cast<double>(static_cast<int>(value)) &&
         !(value == 0.0 && std::signbit(value));
}

// Most other coordinates have a few decimals (100.5, 5800.25). A value from 1
// to a million that is the double nearest to a decimal D of six significant
// digits is within 2^-33 of D, far closer than the 10^-5 between two such
// decimals, so its six-digit rounding is D: D's digits, without trailing zeros,
// are the general notation, read off integers. Writes them at `out` and
// returns their end, or nullptr for any other value.
char* decimal_court(double value, char* out) {
  const double a = value < 0 ? -value : value;
  if (!(a >= 1.0 && a < 1e6)) return nullptr;
  const int entier = static_cast<int>(a);
  const int chiffres = entier < 10 ? 1 : entier < 100 ? 2 : entier < 1000 ? 3 : entier < 10000 ? 4
                       : entier < 100000 ? 5 : 6;
  static constexpr int puissances[] = {100000, 10000, 1000, 100, 10, 1};  // 10^(6 - chiffres)
  const int puissance = puissances[chiffres - 1];
  const double d = std::nearbyint(a * puissance);
  if (d >= 1e6 || d / puissance != a) return nullptr;
  const int six = static_cast<int>(d);
  if (value < 0) *out++ = '-';
  out = std::to_chars(out, out + 8, six / puissance).ptr;
  int fraction = six % puissance;
  if (fraction == 0) return out;
  int decimales = 6 - chiffres;
  while (fraction % 10 == 0) {
    fraction /= 10;
    --decimales;
  }
  *out++ = '.';
  for (int k = decimales - 1; k >= 0; --k) {
    out[k] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  return out + decimales;
}
}  // namespace

zem_writer& zem_writer::operator<<(double value) {
  // A %.6g form is at most 13 bytes ("-1.23457e+308"); inf and nan are shorter.
  char* p = reserve(32);
  if (p == nullptr) return *this;
  char* fin = nullptr;
  if (entier_court(value))
    fin = std::to_chars(p, p + 32, static_cast<int>(value)).ptr;
  else if ((fin = decimal_court(value, p)) == nullptr)
    fin = std::to_chars(p, p + 32, value, std::chars_format::general, 6).ptr;
  utilise_ = static_cast<std::size_t>(fin - tampon_.get());
  return *this;
}

// This is the general notation of a default stream, except where that
// notation would switch to an exponent (from a million upwards, below
// 0.0001): the reader knows no exponent, so those values keep the same digits
// but are written out in full (1234567 -> 1234570, 0.0000123456 ->
// 0.0000123456).
void zem_writer::put_real_positional(double value) {
  if (!tampon_) return;
  if (entier_court(value)) {
    *this << static_cast<int>(value);
    return;
  }
  char buf[32];
  if (const char* fin = decimal_court(value, buf)) {  // never has an exponent
    write(buf, static_cast<std::size_t>(fin - buf));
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
