// A buffered file writer, for the big text files of a run: the written automaton,
// the expansion trace and the load traces.
//
// These files run to gigabytes on big models. Text and numbers are formatted
// straight into one byte buffer (std::to_chars, no stream sentry or locale per
// field), and a full buffer goes to the file in one write. The same writer can
// stand in for a stream (tests, callers that pass a std::ostream), and a
// writer that was never opened writes nothing: that is how a run without
// traces skips them.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

class buffered_writer {
 public:
  // A disabled writer: everything written to it is dropped.
  buffered_writer() = default;
  // Writes through to `out`, from its own buffer, at every flush.
  explicit buffered_writer(std::ostream& out);
  // Flushes; closes the file the writer opened.
  ~buffered_writer();
  buffered_writer(const buffered_writer&) = delete;
  buffered_writer& operator=(const buffered_writer&) = delete;

  // Creates or truncates `file` and writes to it from now on, in place (a
  // log: see zem_open_log). Returns false, leaving the writer disabled, when
  // the file cannot be created.
  bool open(const std::string& file);
  // Writes to `fd`, which stays open and the caller's: a file that takes
  // another's place (zem_file_replacement).
  void attach(int fd);
  // Flushes, and closes the file open() opened. Returns false when any byte
  // written since open() or attach() could not be written (or the file could
  // not be closed).
  bool close();

  // True when written text goes somewhere.
  bool enabled() const { return fd_ >= 0 || stream_ != nullptr; }
  // True as long as no write has failed.
  bool good() const { return good_; }
  // The errno of the first write that failed (0: none, or a stream's).
  int error_number() const { return errno_; }

  // The common case, room in the buffer, is inline: a file is written in
  // millions of small pieces. A disabled writer has no room at all, and an
  // empty piece (whose text may be null) takes the other way too.
  void write(const char* text, std::size_t size) {
    if (size - 1 < static_cast<std::size_t>(end_ - next_)) {
      std::memcpy(next_, text, size);
      next_ += size;
      return;
    }
    write_slow(text, size);
  }
  void put(char c) {
    if (next_ != end_) {
      *next_++ = c;
      return;
    }
    put_slow(c);
  }
  // Hands the buffered bytes to the file or stream.
  void flush();

  buffered_writer& operator<<(std::string_view text) {
    write(text.data(), text.size());
    return *this;
  }
  buffered_writer& operator<<(const std::string& text) { return *this << std::string_view(text); }
  buffered_writer& operator<<(const char* text) { return *this << std::string_view(text); }
  buffered_writer& operator<<(char c) {
    put(c);
    return *this;
  }
  buffered_writer& operator<<(int value) { return put_integer(value); }
  buffered_writer& operator<<(unsigned value) { return put_integer(value); }
  buffered_writer& operator<<(long value) { return put_integer(value); }
  buffered_writer& operator<<(unsigned long value) { return put_integer(value); }
  buffered_writer& operator<<(long long value) { return put_integer(value); }
  buffered_writer& operator<<(unsigned long long value) { return put_integer(value); }
  // The general notation with six significant digits, as a default stream
  // writes a double (0.5, 1.76471, 1e+06, inf, -nan).
  buffered_writer& operator<<(double value);

  // Room for up to `n` bytes (n at most buffer_max) written in place, or
  // nullptr when the writer is disabled; advance() then takes what was
  // written, up to the end pointer it is given. For lines formatted in one go.
  static constexpr std::size_t buffer_max = std::size_t{1} << 18;
  char* place(std::size_t n) { return reserve(n); }
  void advance(const char* end) { next_ = buffer_.get() + (end - buffer_.get()); }

  // Writes `separator` and the number, for each number of [first, last):
  // the long identifier lists of the expansion trace, without a call per
  // number.
  void put_ints(const int* first, const int* last, char separator);

  // Six significant digits, positional notation only: the automaton file
  // syntax has no exponent (see zem_write.cpp).
  void put_real_positional(double value);

 private:
  static constexpr std::size_t kSize = buffer_max;
  // Makes room for `n` bytes (at most kSize) when the writer is active.
  char* reserve(std::size_t n) {
    return static_cast<std::size_t>(end_ - next_) >= n ? next_ : reserve_slow(n);
  }
  char* reserve_slow(std::size_t n);
  void write_slow(const char* text, std::size_t size);
  void put_slow(char c);
  void drain();
  void write_out(const char* data, std::size_t size);
  template <typename T>
  buffered_writer& put_integer(T value) {
    if (char* p = reserve(24)) next_ = std::to_chars(p, p + 24, value).ptr;
    return *this;
  }
  // Sets the buffer's free room to all of it (none without a buffer).
  void empty_buffer() {
    next_ = buffer_.get();
    end_ = buffer_ ? next_ + kSize : nullptr;
  }

  int fd_ = -1;
  bool owns_fd_ = false;
  int errno_ = 0;
  std::ostream* stream_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  char* next_ = nullptr;  // the free room of the buffer: [next_, end_)
  char* end_ = nullptr;
  bool good_ = true;
};
