// The scanner class of automaton files, zemFlexLexer (generated from
// reader/lex.zem.ll on the standard FlexLexer interface).
#pragma once

#undef yyFlexLexer
#define yyFlexLexer zemFlexLexer
#include <FlexLexer.h>
