// The writers of generated code, from the model they share.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gen/gen.h"
#include "gen/model.h"
#include "semantics/condition.h"

struct gen_emit_options {
  std::string prefix;
  bool harness = false;
  bool table = false;  // the C step as tables and an interpreter
  std::string tool;     // "zem gen c"
  std::string version;  // of skelvo
};

std::vector<zem_gen_file> gen_emit_c(const gen_model& m, const gen_emit_options& o);
std::vector<zem_gen_file> gen_emit_verilog(const gen_model& m, const gen_emit_options& o);

// A readable condition as an expression of C or Verilog (their logical
// operators are the same): `name` gives what a signal name becomes.
// Constants are folded away (an operand "true" of an "and" is dropped), so
// that the result is "1", "0" or an expression without constants; && inside
// || is put in parentheses. Any depth is written without recursion.
std::string gen_expression(const condition& c,
                           const std::function<std::string(const std::string&)>& name);
// The same for the or of several conditions.
std::string gen_expression_any(const std::vector<const condition*>& any,
                               const std::function<std::string(const std::string&)>& name);

// The paragraph that says what made a file and from what, comment-safe.
std::string gen_made_by(const gen_model& m, const gen_emit_options& o);
