#include "reader/zem_lexer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>
#include <new>
#include <ostream>

#include "parse_zem.tab.hh"
#include "util/buffered_writer.h"

namespace {

// The messages of a scanner that cannot go on, in the words the reader has
// always used (the manual lists them, and scripts may look for them).
const char* const kReadFailed = "input in flex scanner failed";
const char* const kNoBuffer = "out of dynamic memory in yy_create_buffer()";
const char* const kTokenTooLong = "fatal error - scanner input buffer overflow";

// How much a stream is read at a time; a file is read in one block up to
// kFileBlock, in blocks of that size beyond.
constexpr std::size_t kStreamBlock = std::size_t{1} << 16;
constexpr std::size_t kFileBlock = std::size_t{1} << 20;
constexpr std::size_t kSmallestBlock = std::size_t{1} << 12;

enum byte_class : unsigned char { kOther, kSpace, kPunctuation, kQuote, kMinus, kDigit, kLetter };

struct class_table {
  byte_class of[256];
  constexpr class_table() : of() {
    for (int c = 0; c < 256; ++c) of[c] = kOther;
    of[static_cast<unsigned char>(' ')] = of[static_cast<unsigned char>('\t')] =
        of[static_cast<unsigned char>('\n')] = kSpace;
    for (char c : {':', ';', ',', '(', ')', '/'}) of[static_cast<unsigned char>(c)] = kPunctuation;
    of[static_cast<unsigned char>('"')] = kQuote;
    of[static_cast<unsigned char>('-')] = kMinus;
    for (int c = '0'; c <= '9'; ++c) of[c] = kDigit;
    for (int c = 'a'; c <= 'z'; ++c) of[c] = kLetter;
    for (int c = 'A'; c <= 'Z'; ++c) of[c] = kLetter;
    of[static_cast<unsigned char>('_')] = kLetter;
  }
};
constexpr class_table kClasses;

inline byte_class class_of(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }
inline bool is_digit(char c) { return class_of(c) == kDigit; }
inline bool is_word(char c) { return class_of(c) >= kDigit; }

int punctuation_code(char c) {
  switch (c) {
    case ':':
      return TOK_DEUX_POINTS;
    case ';':
      return TOK_POINT_VIRGULE;
    case ',':
      return TOK_VIRGULE;
    case '(':
      return TOK_PAR_OUVRANTE;
    case ')':
      return TOK_PAR_FERMANTE;
    default:
      return TOK_SLASH;
  }
}

// The code of the keyword spelt `word` followed by a colon, or 0.
int keyword_code(std::string_view word) {
  struct keyword {
    std::string_view text;
    int code;
  };
  static constexpr keyword keywords[] = {
      {"basic_model", TOK_BASIC_MODEL},
      {"par_automata_model", TOK_PAR_AUTOMATA_MODEL},
      {"marvo_model", TOK_MARVO_MODEL},
      {"synccharts_model", TOK_SYNCCHARTS_MODEL},
      {"NS", TOK_N_S},
      {"FS", TOK_F_S},
      {"Name", TOK_NAME},
      {"Type", TOK_TYPE},
      {"Input", TOK_INPUT},
      {"Sensor", TOK_SENSOR},
      {"Output", TOK_OUTPUT},
      {"Local", TOK_LOCAL},
      {"Variable", TOK_VARIABLE},
      {"Action", TOK_ACTION},
      {"Star", TOK_STAR},
      {"Encapsulation", TOK_ENCAPSULATION},
      {"Run", TOK_RUN},
      {"Function", TOK_FUNCTION},
      {"Constant", TOK_CONSTANT},
      {"Transition", TOK_TRANSITION},
      {"To", TOK_TO},
      {"From", TOK_FROM},
      {"By", TOK_BY},
  };
  if (word.size() > 18) return 0;
  for (const keyword& k : keywords)
    if (k.text == word) return k.code;
  return 0;
}

}  // namespace

zem_scanner::zem_scanner(std::string_view text, buffered_writer* echo)
    : data_(text.data() != nullptr ? text.data() : ""),
      limit_(text.size()),
      token_text_(data_),
      at_end_(true),
      echo_(echo) {}

zem_scanner::zem_scanner(int fd, buffered_writer* echo)
    : data_(""), token_text_(data_), fd_(fd), echo_(echo) {}

zem_scanner::zem_scanner(std::istream* input, std::ostream* echo)
    : data_(""), token_text_(data_), input_(input), echo_stream_(echo) {}

zem_scanner::zem_scanner(std::istream* input, buffered_writer& echo)
    : data_(""), token_text_(data_), input_(input), echo_(&echo) {}

zem_scanner::~zem_scanner() = default;

bool zem_scanner::readable() {
  try {
    if (position_ == base_ + limit_) fill();
  } catch (const zem_scanner_failure&) {
    return false;
  }
  return true;
}

std::size_t zem_scanner::read_some(char* into, std::size_t size) {
  if (failed_) throw zem_scanner_failure{kReadFailed};
  if (fd_ >= 0) {
    for (;;) {
      const ssize_t n = ::read(fd_, into, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw zem_scanner_failure{kReadFailed};
    }
  }
  if (input_ == nullptr || input_->eof() || input_->fail()) return 0;
  input_->read(into, static_cast<std::streamsize>(size));
  const auto n = static_cast<std::size_t>(input_->gcount());
  if (input_->bad()) {
    // What was read before the failure is scanned; the failure is reported
    // when the scanner needs the bytes after it.
    if (n == 0) throw zem_scanner_failure{kReadFailed};
    failed_ = true;
  }
  return n;
}

bool zem_scanner::fill() {
  if (at_end_) return false;
  if (!current_.bytes) {
    block_size_ = kStreamBlock;
    struct stat about;
    if (fd_ >= 0 && ::fstat(fd_, &about) == 0 && S_ISREG(about.st_mode))
      block_size_ =
          std::clamp(static_cast<std::size_t>(about.st_size) + 1, kSmallestBlock, kFileBlock);
    current_.bytes.reset(new (std::nothrow) char[block_size_]);
    if (!current_.bytes) throw zem_scanner_failure{kNoBuffer};
    current_.capacity = block_size_;
    data_ = current_.bytes.get();
    base_ = position_;
    limit_ = 0;
  } else if (limit_ == current_.capacity) {
    // Full: the token being scanned goes to the start of a buffer, with
    // room behind it. Not of the buffer that holds the token returned last.
    const std::size_t tail = static_cast<std::size_t>(base_ + limit_ - scan_);
    const char* const from = data_ + (scan_ - base_);
    block& into = current_.holds(token_text_) ? spare_ : current_;
    if (into.capacity < tail + block_size_ / 2) {
      // One token fills a whole buffer: a larger one for it.
      const std::size_t larger = std::max(into.capacity * 2, tail + block_size_);
      std::unique_ptr<char[]> grown(new (std::nothrow) char[larger]);
      if (!grown) throw zem_scanner_failure{kTokenTooLong};
      std::memcpy(grown.get(), from, tail);
      into.bytes = std::move(grown);
      into.capacity = larger;
    } else {
      std::memmove(into.bytes.get(), from, tail);
    }
    if (&into == &spare_) std::swap(current_, spare_);
    data_ = current_.bytes.get();
    base_ = scan_;
    limit_ = tail;
  }
  const std::size_t n = read_some(current_.bytes.get() + limit_, current_.capacity - limit_);
  if (n == 0) {
    at_end_ = true;
    return false;
  }
  limit_ += n;
  return true;
}

void zem_scanner::echo(const char* bytes, std::size_t size) {
  if (echo_ != nullptr)
    echo_->write(bytes, size);
  else if (echo_stream_ != nullptr)
    echo_stream_->write(bytes, static_cast<std::streamsize>(size));
}

template <typename InClass>
std::uint64_t zem_scanner::run(std::uint64_t i, InClass in_class) {
  for (;;) {
    const char* p = data_ + (i - base_);
    const char* const end = data_ + limit_;
    while (p != end && in_class(*p)) ++p;
    i = base_ + static_cast<std::uint64_t>(p - data_);
    if (p != end || !fill()) return i;
  }
}

int zem_scanner::byte_at(std::uint64_t i) {
  while (i >= base_ + limit_)
    if (!fill()) return -1;
  return static_cast<unsigned char>(data_[i - base_]);
}

int zem_scanner::number(std::uint64_t start, std::uint64_t digits) {
  const std::uint64_t end = run(digits, is_digit);
  // Digits followed by letters make a word, unless a sign came first.
  if (start == digits) {
    const std::uint64_t word_end = run(end, is_word);
    if (word_end != end) return token(start, word_end, TOK_WORD);
  }
  if (byte_at(end) == '.') return token(start, run(end + 1, is_digit), TOK_DNUMBER);
  return token(start, end, TOK_NUMBER);
}

int zem_scanner::next_token() {
  for (;;) {
    scan_ = position_;
    if (position_ == base_ + limit_ && !fill()) {
      token_ = position_;
      length_ = 0;
      return 0;
    }
    const char* const first = data_ + (position_ - base_);
    const char* const end = data_ + limit_;
    switch (class_of(*first)) {
      case kSpace: {
        const char* p = first + 1;
        while (p != end && class_of(*p) == kSpace) ++p;
        position_ += static_cast<std::uint64_t>(p - first);
        break;
      }
      case kOther: {
        const char* p = first + 1;
        while (p != end && class_of(*p) == kOther) ++p;
        echo(first, static_cast<std::size_t>(p - first));
        position_ += static_cast<std::uint64_t>(p - first);
        break;
      }
      case kPunctuation:
        return token(position_, position_ + 1, punctuation_code(*first));
      case kQuote: {
        // A quoted text runs to the next quote, wherever it is.
        std::uint64_t i = position_ + 1;
        for (;;) {
          const char* p = data_ + (i - base_);
          const auto* q = static_cast<const char*>(
              std::memchr(p, '"', static_cast<std::size_t>(data_ + limit_ - p)));
          if (q != nullptr)
            return token(position_, base_ + static_cast<std::uint64_t>(q - data_) + 1, TOK_STRING);
          i = base_ + limit_;
          if (!fill()) break;
        }
        // Never closed: the quote alone is echoed, and scanning goes on after it.
        echo("\"", 1);
        position_ += 1;
        break;
      }
      case kMinus: {
        const int next = byte_at(position_ + 1);
        if (next >= '0' && next <= '9') return number(position_, position_ + 1);
        echo("-", 1);
        position_ += 1;
        break;
      }
      case kDigit:
        return number(position_, position_);
      case kLetter: {
        const std::uint64_t start = position_;
        const std::uint64_t word_end = run(start + 1, is_word);
        if (byte_at(word_end) == ':') {
          const auto word = std::string_view(data_ + (start - base_), word_end - start);
          if (const int code = keyword_code(word)) return token(start, word_end + 1, code);
        }
        return token(start, word_end, TOK_WORD);
      }
    }
  }
}
