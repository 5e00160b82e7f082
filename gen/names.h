// Names and texts of a model made safe for generated C and Verilog.
//
// A state name or an action text may hold any byte but the double quote
// (a zero byte, a newline, "*/", "??/", a percent sign): nothing of it reaches
// the generated code but through these functions. Identifiers are made from
// an index and a sanitised part of the name, so that two different elements
// never share one whatever their names; texts become string literals with
// every byte escaped that could mean anything else; comments keep printable
// ASCII only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The readable part of an identifier made from `name`: its letters, digits
// and underscores, every other run of bytes one underscore, at most `most`
// bytes; empty when nothing is left. Identifiers built as
// "<kind><index>_<part>" are unique by their index alone.
std::string gen_identifier_part(std::string_view name, std::size_t most = 24);

// The identifiers of the interface for a list of names (signals, action
// texts), made from each name alone so that adding a name to the model
// renames no other: `lead` followed by the name's part (gen_identifier_part
// of at most 63 bytes in all, upper-cased when `upper`). A name whose part is
// empty or cut short, or whose identifier another name of the list makes
// too, gets "_H" and eight hexadecimal digits of the FNV-1a hash of its bytes
// at the end instead (and should two such still meet, its place in the list
// after that). So a new name can take no identifier another name has: at
// worst it makes an identifier that a name had alone hashed for both, and
// code that used the old one stops compiling rather than meaning another.
std::vector<std::string> gen_stable_identifiers(const std::vector<std::string>& names,
                                                const std::string& lead, bool upper);

// `text` as a C string literal, quotes included: printable ASCII as it is,
// the quote, the backslash and a question mark after another one (a trigraph)
// escaped, every other byte as a three-digit octal escape, which the literal
// ends after unless another escape or its end follows (`"\303" "a"`), so that
// no escape runs into the bytes after it.
std::string gen_c_string(std::string_view text);

// One byte as a C character constant: 'a', '\'', '\\' or '\303'.
std::string gen_c_char(unsigned char c);

// The longest string literal that every C99 compiler must accept (and that
// gcc -pedantic accepts without a warning); longer texts are written as
// arrays of characters.
inline constexpr std::size_t kGenLongestCString = 4095;

// `text` as the inside of a comment, on one line, in ASCII: printable bytes
// as they are, any other as \xHH; "*/", "/*", "//" and "??" broken by a space.
std::string gen_comment(std::string_view text);

// `text` as the inside of a Verilog string used as a $display or $write
// format: printable ASCII as it is, the quote and the backslash escaped,
// '%' doubled, every other byte as a three-digit octal escape.
std::string gen_verilog_format(std::string_view text);

// True when `prefix` can name the generated files, the C identifiers and the
// Verilog module: a letter, then letters, digits and underscores, at most 40
// bytes, and no keyword of C or Verilog.
bool gen_valid_prefix(std::string_view prefix);

// The prefix of a model file when none is given: its name without folders
// and ".zem", made valid (other bytes become underscores; "m_" before a name
// that does not start with a letter, "_m" after a keyword).
std::string gen_default_prefix(const std::string& file);

// `text` (comment-safe already) broken into lines of at most `width` bytes
// where it has spaces, each line starting with `lead`, each ended by a
// newline.
std::string gen_wrap(const std::string& text, const std::string& lead, std::size_t width = 78);
