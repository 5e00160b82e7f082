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

// `p` spells `keyword` (without its terminating zero); a comparison of a
// known length, made inline.
template <std::size_t N>
bool spells(const char* p, const char (&keyword)[N]) {
  return std::memcmp(p, keyword, N - 1) == 0;
}

// The code of the keyword spelt by the `n` bytes at `p` followed by a colon,
// or 0.
int keyword_code(const char* p, std::size_t n) {
  switch (n) {
    case 2:
      if (p[1] == 'S') return p[0] == 'N' ? TOK_N_S : p[0] == 'F' ? TOK_F_S : 0;
      if (spells(p, "To")) return TOK_TO;
      if (spells(p, "By")) return TOK_BY;
      return 0;
    case 3:
      return spells(p, "Run") ? TOK_RUN : 0;
    case 4:
      if (spells(p, "From")) return TOK_FROM;
      if (spells(p, "Type")) return TOK_TYPE;
      if (spells(p, "Name")) return TOK_NAME;
      if (spells(p, "Star")) return TOK_STAR;
      return 0;
    case 5:
      if (spells(p, "Input")) return TOK_INPUT;
      if (spells(p, "Local")) return TOK_LOCAL;
      return 0;
    case 6:
      if (spells(p, "Sensor")) return TOK_SENSOR;
      if (spells(p, "Output")) return TOK_OUTPUT;
      if (spells(p, "Action")) return TOK_ACTION;
      return 0;
    case 8:
      if (spells(p, "Variable")) return TOK_VARIABLE;
      if (spells(p, "Function")) return TOK_FUNCTION;
      if (spells(p, "Constant")) return TOK_CONSTANT;
      return 0;
    case 10:
      return spells(p, "Transition") ? TOK_TRANSITION : 0;
    case 11:
      if (spells(p, "basic_model")) return TOK_BASIC_MODEL;
      if (spells(p, "marvo_model")) return TOK_MARVO_MODEL;
      return 0;
    case 13:
      return spells(p, "Encapsulation") ? TOK_ENCAPSULATION : 0;
    case 16:
      return spells(p, "synccharts_model") ? TOK_SYNCCHARTS_MODEL : 0;
    case 18:
      return spells(p, "par_automata_model") ? TOK_PAR_AUTOMATA_MODEL : 0;
    default:
      return 0;
  }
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

int zem_scanner::next_token() {
  for (;;) {
    // Separators are skipped and stray bytes echoed, as far as the buffer goes.
    const char* p = data_ + (position_ - base_);
    const char* const end = data_ + limit_;
    while (p != end) {
      const byte_class c = class_of(*p);
      if (c == kSpace) {
        ++p;
      } else if (c == kOther) {
        const char* const first = p;
        while (++p != end && class_of(*p) == kOther) {
        }
        echo(first, static_cast<std::size_t>(p - first));
      } else {
        break;
      }
    }
    position_ = scan_ = base_ + static_cast<std::uint64_t>(p - data_);
    if (p == end) {
      if (fill()) continue;
      token_ = position_;
      token_text_ = p;
      length_ = 0;
      return 0;
    }

    // A token starts at p. It is cut where it lies in the buffer; one that
    // runs to the end of the buffer is cut again once more is read, unless
    // the input ends there.
    const char* q = p + 1;
    switch (class_of(*p)) {
      case kPunctuation:
        return token(p, q, punctuation_code(*p));
      case kLetter: {
        while (q != end && is_word(*q)) ++q;
        if (q == end) {
          if (!at_end_) break;
          return token(p, q, TOK_WORD);
        }
        if (*q == ':')
          if (const int code = keyword_code(p, static_cast<std::size_t>(q - p)))
            return token(p, q + 1, code);
        return token(p, q, TOK_WORD);
      }
      case kDigit:
      case kMinus: {
        // Digits followed by letters make a word, unless a sign came first.
        const bool sign = *p == '-';
        if (sign) {
          if (q == end && !at_end_) break;
          if (q == end || !is_digit(*q)) {
            echo(p, 1);
            position_ += 1;
            continue;
          }
        }
        while (q != end && is_digit(*q)) ++q;
        if (q == end) {
          if (!at_end_) break;
          return token(p, q, TOK_NUMBER);
        }
        if (!sign && is_word(*q)) {
          while (q != end && is_word(*q)) ++q;
          if (q == end && !at_end_) break;
          return token(p, q, TOK_WORD);
        }
        if (*q != '.') return token(p, q, TOK_NUMBER);
        ++q;
        while (q != end && is_digit(*q)) ++q;
        if (q == end && !at_end_) break;
        return token(p, q, TOK_DNUMBER);
      }
      case kQuote: {
        // A quoted text runs to the next quote, wherever it is: the search
        // goes on from where it stopped as more is read.
        std::uint64_t from = position_ + 1;
        for (;;) {
          const char* const at = data_ + (from - base_);
          const auto* close =
              static_cast<const char*>(std::memchr(at, '"', limit_ - (from - base_)));
          if (close != nullptr)
            return token(data_ + (position_ - base_), close + 1, TOK_STRING);
          from = base_ + limit_;
          if (!fill()) break;
        }
        // Never closed: the quote alone is echoed, and scanning goes on after it.
        echo("\"", 1);
        position_ += 1;
        continue;
      }
      default:
        break;
    }
    // The token reached the end of the buffer: read on, and cut it again
    // (where the input ends, that ends it).
    fill();
  }
}
