/* Scanner of automaton files.
 *
 * Cuts the input into the tokens of the format; white space is skipped and
 * every other byte that starts no token is copied unchanged to the echo
 * stream (the load trace file), so the trace shows what the reader ignored.
 * Input is pulled in large blocks through the stream's read().
 */

%option c++ prefix="zem" noyywrap yyclass="zem_scanner"
%option nodefault never-interactive batch 8bit full
%option warn

%top{
// Generated from reader/lex.zem.ll; edit that file instead.
}

%{
#include <iostream>

#include "parse_zem.tab.hh"
#include "reader/zem_lexer.h"
#include "util/buffered_writer.h"

// A scanner that cannot go on (no memory for its buffer, a failed read of its
// input) stops the load: the failure goes up to the parser's token reader,
// which ends the parse without a word and hands the message to the loader.
#define YY_FATAL_ERROR(msg) throw zem_scanner_failure{msg}

%}

%%

[ \t\n]+                  { /* separators */ }
"basic_model:"            { return TOK_BASIC_MODEL; }
"par_automata_model:"     { return TOK_PAR_AUTOMATA_MODEL; }
"marvo_model:"            { return TOK_MARVO_MODEL; }
"synccharts_model:"       { return TOK_SYNCCHARTS_MODEL; }
"NS:"                     { return TOK_N_S; }
"FS:"                     { return TOK_F_S; }
":"                       { return TOK_DEUX_POINTS; }
";"                       { return TOK_POINT_VIRGULE; }
","                       { return TOK_VIRGULE; }
"("                       { return TOK_PAR_OUVRANTE; }
")"                       { return TOK_PAR_FERMANTE; }
"Name:"                   { return TOK_NAME; }
"Type:"                   { return TOK_TYPE; }
"Input:"                  { return TOK_INPUT; }
"Sensor:"                 { return TOK_SENSOR; }
"Output:"                 { return TOK_OUTPUT; }
"Local:"                  { return TOK_LOCAL; }
"Variable:"               { return TOK_VARIABLE; }
"Action:"                 { return TOK_ACTION; }
"Star:"                   { return TOK_STAR; }
"Encapsulation:"          { return TOK_ENCAPSULATION; }
"Run:"                    { return TOK_RUN; }
"Function:"               { return TOK_FUNCTION; }
"Constant:"               { return TOK_CONSTANT; }
"Transition:"             { return TOK_TRANSITION; }
"To:"                     { return TOK_TO; }
"From:"                   { return TOK_FROM; }
"By:"                     { return TOK_BY; }
"/"                       { return TOK_SLASH; }
-?[0-9]+                  { return TOK_NUMBER; }
-?[0-9]+"."[0-9]*         { return TOK_DNUMBER; }
[A-Za-z0-9_]+             { return TOK_WORD; }
\"[^"]*\"                 { return TOK_STRING; }
\"[^"]*                  { /* a quote that is never closed starts no string: it is
                               ignored like any stray byte and what follows it is
                               read as usual (this rule spares the scanner from
                               backing up, which makes every byte cheaper) */
                            LexerOutput(yytext, 1);
                            yyless(1); }
.                         { ECHO; }

%%

void zem_scanner::LexerOutput(const char* buf, int size) {
  if (echo_ != nullptr) {
    if (size > 0) echo_->write(buf, static_cast<std::size_t>(size));
    return;
  }
  if (!drop_) zemFlexLexer::LexerOutput(buf, size);
}

void zem_scanner::LexerError(const char* message) { throw zem_scanner_failure{message}; }

int zem_scanner::LexerInput(char* buf, int max_size) {
  const int n = zemFlexLexer::LexerInput(buf, max_size);
  if (n > 0) read_ += static_cast<std::uint64_t>(n);
  return n;
}

// The buffer holds the last yy_n_chars bytes read, so a pointer into it
// stands for the input's byte read_ - yy_n_chars + its place in the buffer.
std::uint64_t zem_scanner::token_start() const {
  const yy_buffer_state* b = yy_buffer_stack != nullptr ? yy_buffer_stack[yy_buffer_stack_top] : nullptr;
  if (b == nullptr || yytext == nullptr) return read_;
  return read_ - static_cast<std::uint64_t>(yy_n_chars) +
         static_cast<std::uint64_t>(yytext - b->yy_ch_buf);
}

std::uint64_t zem_scanner::offset() const {
  const yy_buffer_state* b = yy_buffer_stack != nullptr ? yy_buffer_stack[yy_buffer_stack_top] : nullptr;
  if (b == nullptr || yy_c_buf_p == nullptr) return read_;
  return read_ - static_cast<std::uint64_t>(yy_n_chars) +
         static_cast<std::uint64_t>(yy_c_buf_p - b->yy_ch_buf);
}
