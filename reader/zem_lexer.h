// The scanner of automaton files (generated from reader/lex.zem.ll on the
// standard FlexLexer interface).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#if !defined(yyFlexLexerOnce)
#undef yyFlexLexer
#define yyFlexLexer zemFlexLexer
#include <FlexLexer.h>
#endif

class buffered_writer;

// What a scanner that cannot go on throws (no memory for its buffer, a failed
// read of its input); the parser's token reader catches it and ends the parse.
struct zem_scanner_failure {
  std::string message;
};

class zem_scanner : public zemFlexLexer {
 public:
  // Echoes the bytes that belong to no token to `echo` (nothing when null).
  zem_scanner(std::istream* input, std::ostream* echo)
      : zemFlexLexer(input, echo), drop_(echo == nullptr) {}
  // The same, into a writer (the load trace of a file).
  zem_scanner(std::istream* input, buffered_writer& echo) : zemFlexLexer(input, nullptr), echo_(&echo) {}

  int yylex() override;

  // Byte offsets in the input: where the last text matched begins, and how
  // far the input has been matched. Worked out from the input buffer when
  // asked, so that scanning pays nothing for them.
  std::uint64_t token_start() const;
  std::uint64_t offset() const;
  // How many bytes have been read from the input.
  std::uint64_t bytes_read() const { return read_; }

 protected:
  int LexerInput(char* buf, int max_size) override;
  void LexerOutput(const char* buf, int size) override;
  void LexerError(const char* message) override;

 private:
  buffered_writer* echo_ = nullptr;
  bool drop_ = false;
  std::uint64_t read_ = 0;
};
