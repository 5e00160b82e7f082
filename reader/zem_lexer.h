// The scanner of automaton files.
//
// Cuts the input into the tokens of the format. White space (space, tab, line
// feed) is skipped, and every other byte that starts no token is copied
// unchanged to the echo (the load trace file), so that the trace shows what
// the reader ignored. The tokens, longest match first:
//
//   keywords     a word that is one of the format's keywords, with its colon
//                ("Name:", "NS:", "basic_model:"; "Name :" is a word and a colon)
//   NUMBER       -?[0-9]+           unless letters or '_' follow the digits:
//   DNUMBER      -?[0-9]+\.[0-9]*   "12ab" is a word, "-12ab" a number and a word
//   WORD         [A-Za-z0-9_]+
//   STRING       "..."              anything but a quote, line feeds included; a
//                                   quote that is never closed is echoed and
//                                   what follows it is scanned as usual
//   : ; , ( ) /  one byte each
//
// A token is a view of the input: no byte is copied. A text in memory is
// scanned where it lies; a file or a stream is read in large blocks, and the
// text of the token returned last stays valid while the next one is scanned
// (the parser takes a token's value before it asks for the token after the
// next).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

class buffered_writer;

// What a scanner that cannot go on throws (its input could not be read, no
// memory for its buffer); the parser's token reader catches it and ends the
// parse.
struct zem_scanner_failure {
  std::string message;
};

class zem_scanner {
 public:
  // Scans `text`, which stays the caller's and must outlive the scanner;
  // bytes that belong to no token go to `echo` (nowhere when null).
  explicit zem_scanner(std::string_view text, buffered_writer* echo = nullptr);
  // Reads the file open at `fd` (which stays the caller's) to its end.
  zem_scanner(int fd, buffered_writer* echo);
  // Reads `input` to its end; echoes to `echo` (nowhere when null).
  zem_scanner(std::istream* input, std::ostream* echo);
  zem_scanner(std::istream* input, buffered_writer& echo);
  ~zem_scanner();
  zem_scanner(const zem_scanner&) = delete;
  zem_scanner& operator=(const zem_scanner&) = delete;

  // The code of the next token (the parser's TOK_ codes), or 0 at the end of
  // the input. Throws zem_scanner_failure when the input cannot be read.
  int next_token();
  // The text of the token returned last, quotes and sign included.
  std::string_view text() const { return {token_text_, length_}; }

  // False when the input cannot be read from its first byte (a directory
  // opened as a file, say): reads the first block.
  bool readable();

  // Byte offsets in the input: where the token returned last begins, and
  // how far the input has been matched.
  std::uint64_t token_start() const { return token_; }
  std::uint64_t offset() const { return position_; }
  // How many bytes have been read from the input.
  std::uint64_t bytes_read() const { return base_ + limit_; }

 private:
  // Reads more of the input behind what is held. The token being scanned
  // stays (it may move), and so does the token returned last (where it is:
  // the parser may hold its text). False at the end of the input.
  bool fill();
  // Reads up to `size` bytes into `into`: 0 at the end, throws on a failure.
  std::size_t read_some(char* into, std::size_t size);
  void echo(const char* bytes, std::size_t size);
  // The token of bytes [first, end) of the buffer.
  int token(const char* first, const char* end, int code) {
    token_ = base_ + static_cast<std::uint64_t>(first - data_);
    token_text_ = first;
    length_ = static_cast<std::size_t>(end - first);
    position_ = token_ + length_;
    return code;
  }

  // The bytes held, data_[0, limit_), are the input from offset base_.
  const char* data_ = nullptr;
  std::uint64_t base_ = 0;
  std::size_t limit_ = 0;
  std::uint64_t position_ = 0;  // where scanning goes on
  std::uint64_t scan_ = 0;      // where the token being scanned begins
  std::uint64_t token_ = 0;     // the token returned last
  const char* token_text_ = nullptr;
  std::size_t length_ = 0;
  bool at_end_ = false;  // nothing more to read

  // Where the bytes come from when they are read: a file or a stream, into
  // one of two buffers (the other one may hold the token returned last).
  int fd_ = -1;
  std::istream* input_ = nullptr;
  struct block {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    bool holds(const char* p) const {
      return bytes && std::less_equal<const char*>()(bytes.get(), p) &&
             std::less<const char*>()(p, bytes.get() + capacity);
    }
  };
  block current_, spare_;
  std::size_t block_size_ = 0;
  bool failed_ = false;  // a read failed: the next read reports it

  buffered_writer* echo_ = nullptr;
  std::ostream* echo_stream_ = nullptr;
};
