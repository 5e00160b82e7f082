/* Scanner of automaton files.
 *
 * Cuts the input into the tokens of the format; white space is skipped and
 * every other byte that starts no token is copied unchanged to the echo
 * stream (the load trace file), so the trace shows what the reader ignored.
 * Input is pulled in large blocks through the stream's read().
 */

%option c++ prefix="zem" noyywrap
%option nodefault never-interactive batch 8bit full
%option warn

%top{
// Generated from reader/lex.zem.ll; edit that file instead.
}

%{
#include <iostream>

#include "parse_zem.tab.hh"
#include "util/zem_exit.h"

namespace {
// A scanner that cannot go on (no memory for its buffer, a failed read of its
// input) ends the process: the message goes to standard error and the trace
// files that are open are flushed first, so the load trace keeps what it has.
[[noreturn]] void zem_lexer_fatal(const char* message) {
  std::cerr << message << std::endl;
  zem_exit(2);
}
}  // namespace

#define YY_FATAL_ERROR(msg) zem_lexer_fatal(msg)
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
