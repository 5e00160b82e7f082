/*
 * Turns model names and texts into pieces that generated C and Verilog can hold without changing
 * their meaning. gen_identifier_part reduces a name to letters, digits and single underscores, and
 * gen_stable_identifiers builds on it, adding a hash suffix where names cut short, empty or shared
 * would otherwise clash. The escaping functions (gen_c_string, gen_c_char, gen_comment,
 * gen_verilog_format) rewrite each byte on its own, with gen_c_string and gen_comment also looking
 * at the byte before it. Prefix checks and line wrapping share the same keyword and byte tests.
 */
#include "gen/names.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>

namespace {

bool is_word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_printable(unsigned char c) { return c >= 0x20 && c <= 0x7e; }

// An unsigned char is at most 0377, so the escape always has exactly three digits and fits the
// buffer.
std::string octal(unsigned char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned>(c));
  return buf;
}

// Keywords of C (C99 and later, with the macros of <stdbool.h>) and of
// Verilog-2005 (IEEE 1364-2005, section 19 and annex B), and the names of
// the system the generated code includes.
constexpr std::string_view kKeywords[] = {
    // C
    "auto", "break", "case", "char", "const", "continue", "default", "do", "double", "else",
    "enum", "extern", "float", "for", "goto", "if", "inline", "int", "long", "register",
    "restrict", "return", "short", "signed", "sizeof", "static", "struct", "switch", "typedef",
    "union", "unsigned", "void", "volatile", "while", "bool", "true", "false", "alignas",
    "alignof", "atomic_bool", "static_assert", "noreturn", "thread_local", "asm",
    // Verilog
    "always", "and", "assign", "automatic", "begin", "buf", "bufif0", "bufif1", "cell",
    "cmos", "config", "deassign", "defparam", "design", "disable", "edge", "end", "endcase",
    "endconfig", "endfunction", "endgenerate", "endmodule", "endprimitive", "endspecify",
    "endtable", "endtask", "event", "force", "forever", "fork", "function", "generate",
    "genvar", "highz0", "highz1", "ifnone", "incdir", "include", "initial", "inout", "input",
    "instance", "integer", "join", "large", "liblist", "library", "localparam", "macromodule",
    "medium", "module", "nand", "negedge", "nmos", "nor", "noshowcancelled", "not", "notif0",
    "notif1", "or", "output", "parameter", "pmos", "posedge", "primitive", "pull0", "pull1",
    "pulldown", "pullup", "pulsestyle_onevent", "pulsestyle_ondetect", "rcmos", "real",
    "realtime", "reg", "release", "repeat", "rnmos", "rpmos", "rtran", "rtranif0", "rtranif1",
    "scalared", "showcancelled", "small", "specify", "specparam", "strong0", "strong1",
    "supply0", "supply1", "table", "task", "time", "tran", "tranif0", "tranif1", "tri",
    "tri0", "tri1", "triand", "trior", "trireg", "use", "uwire", "vectored", "wait", "wand",
    "weak0", "weak1", "wire", "wor", "xnor", "xor",
    // SystemVerilog words a later tool may read the module with
    "logic", "bit", "byte", "string", "class", "interface", "package", "program",
};

// A linear search over the table; it is only called on prefixes, a few times per run.
bool is_keyword(std::string_view word) {
  return std::find(std::begin(kKeywords), std::end(kKeywords), word) != std::end(kKeywords);
}

}  // namespace

std::vector<std::string> gen_stable_identifiers(const std::vector<std::string>& names,
                                                const std::string& lead, bool upper) {
  constexpr std::size_t kMost = 63;  // significant in a C99 identifier
  constexpr std::size_t kHash = 10;  // "_H" and eight digits
  // room is what is left of 63 bytes for the name's part once the lead and a hash suffix are
  // counted; a lead of 53 or more leaves 1.
  const std::size_t room = kMost > lead.size() + kHash ? kMost - lead.size() - kHash : 1;
  std::vector<std::string> plain(names.size());
  std::vector<char> hashed(names.size(), 0);
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string part = gen_identifier_part(names[i], room + kHash);
    if (upper)
      for (char& c : part) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    // The whole sanitised name, uncut, shows whether part was shortened: part is cut at 63 minus
    // the lead's length, whole at the name's own length plus one.
    const std::string whole = gen_identifier_part(names[i], names[i].size() + 1);
    if (part.empty() || part.size() < whole.size()) {
      hashed[i] = 1;
      // A hashed part is cut further to make room for the suffix; trailing underscores go so the
      // suffix's own "_H" never makes "__".
      if (part.size() > room) part.resize(room);
      while (!part.empty() && part.back() == '_') part.pop_back();
    }
    plain[i] = lead + part;
  }
  std::map<std::string, std::size_t> uses;
  for (const std::string& p : plain) ++uses[p];
  std::vector<std::string> r(names.size());
  std::set<std::string> taken;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Only a name whose plain identifier is unhashed and made by no other name keeps it; "a b" and
    // "a-b" both give "a_b", so both are hashed.
    if (!hashed[i] && uses[plain[i]] == 1) {
      r[i] = plain[i];
      taken.insert(r[i]);
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!r[i].empty()) continue;
    // 32-bit FNV-1a over the original bytes, not the sanitised part, so names that sanitise alike
    // still get different digits.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : names[i]) h = (h ^ c) * 16777619u;
    char digits[16];
    std::snprintf(digits, sizeof digits, upper ? "%08X" : "%08x", static_cast<unsigned>(h));
    std::string base = plain[i];
    if (base.size() > lead.size() + room) base.resize(lead.size() + room);
    // An empty part gives lead + "H" + digits, e.g. "S_H1A2B3C4D", rather than a lone underscore
    // before the H.
    r[i] = base + (base.size() > lead.size() ? "_H" : "H") + digits;
    // Hashes can still coincide, or match an unhashed identifier taken earlier; the list index
    // then makes the name unique.
    if (!taken.insert(r[i]).second) {
      r[i] += "_" + std::to_string(i);
      taken.insert(r[i]);
    }
  }
  return r;
}

std::string gen_c_char(unsigned char c) {
  // The quote and the backslash are the two bytes a character constant cannot hold bare.
  if (c == '\'' || c == '\\') return std::string("'\\") + static_cast<char>(c) + "'";
  if (is_printable(c)) return std::string("'") + static_cast<char>(c) + "'";
  return "'" + octal(c) + "'";
}

std::string gen_identifier_part(std::string_view name, std::size_t most) {
  std::string r;
  bool gap = false;
  for (unsigned char c : name) {
    if (r.size() >= most) break;
    if (is_word_byte(c) && c != '_') {
      // The underscore goes in only before a following letter or digit, so separators at the start
      // or end of a name leave nothing.
      if (gap && !r.empty()) r += '_';
      gap = false;
      r += static_cast<char>(c);
    } else {
      // Runs of underscores and of other bytes alike become one underscore,
      // so that no identifier holds "__" (reserved in C++ and by some
      // compilers' conventions).
      gap = true;
    }
  }
  // The joining underscore and the byte after it can push r one past `most`: with most 3, "ab c"
  // gives "ab_c", cut to "ab_".
  if (r.size() > most) r.resize(most);
  return r;
}

std::string gen_c_string(std::string_view text) {
  std::string r = "\"";
  char previous = 0;
  bool after_octal = false;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      r += '\\';
      r += static_cast<char>(c);
      after_octal = false;
    } else if (c == '?' && previous == '?') {
      r += "\\?";
      after_octal = false;
    } else if (is_printable(c)) {
      // An octal escape followed by a printable byte closes the literal and opens an adjacent one,
      // which C joins: "\303" "a".
      if (after_octal) r += "\" \"";
      r += static_cast<char>(c);
      after_octal = false;
    } else {
      r += octal(c);
      after_octal = true;
    }
    previous = static_cast<char>(c);
  }
  return r + "\"";
}

std::string gen_comment(std::string_view text) {
  std::string r;
  for (unsigned char c : text) {
    if (!is_printable(c)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(c));
      r += buf;
      continue;
    }
    const char p = r.empty() ? 0 : r.back();
    if ((p == '*' && c == '/') || (p == '/' && (c == '*' || c == '/')) || (p == '?' && c == '?'))
      r += ' ';
    r += static_cast<char>(c);
  }
  // A comment that ends in a backslash or a slash could join what follows.
  if (!r.empty() && (r.back() == '\\' || r.back() == '/' || r.back() == '*')) r += ' ';
  return r;
}

std::string gen_verilog_format(std::string_view text) {
  std::string r;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      r += '\\';
      r += static_cast<char>(c);
    } else if (c == '%') {
      // A bare '%' would start a format specification in $display or $write.
      r += "%%";
    } else if (is_printable(c)) {
      r += static_cast<char>(c);
    } else {
      r += octal(c);
    }
  }
  return r;
}

bool gen_valid_prefix(std::string_view prefix) {
  if (prefix.empty() || prefix.size() > 40 || !is_letter(static_cast<unsigned char>(prefix[0])))
    return false;
  for (unsigned char c : prefix)
    if (!is_word_byte(c)) return false;
  return !is_keyword(prefix);
}

std::string gen_default_prefix(const std::string& file) {
  std::string base = file.substr(file.find_last_of('/') == std::string::npos
                                     ? 0
                                     : file.find_last_of('/') + 1);
  // The suffix is dropped only when something remains, so ".zem" alone becomes "_zem" and then
  // "m__zem".
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".zem") == 0)
    base.resize(base.size() - 4);
  std::string r;
  for (unsigned char c : base) r += is_word_byte(c) ? static_cast<char>(c) : '_';
  // 36 leaves room for "m_" (38) and then "_m" (40), the most gen_valid_prefix accepts:
  // "dir/3way.zem" gives "m_3way", "if.zem" gives "if_m".
  if (r.size() > 36) r.resize(36);
  if (r.empty() || !is_letter(static_cast<unsigned char>(r[0]))) r = "m_" + r;
  if (r.size() > 38) r.resize(38);
  if (is_keyword(r)) r += "_m";
  return r;
}

std::string gen_wrap(const std::string& text, const std::string& lead, std::size_t width) {
  std::string r, line = lead;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = text.find(' ', i);
    if (j == std::string::npos) j = text.size();
    const std::string w = text.substr(i, j - i);
    // A word longer than the width is never split; it gets a line of its own.
    if (line.size() > lead.size() && line.size() + 1 + w.size() > width) {
      r += line + "\n";
      line = lead;
    }
    if (line.size() > lead.size()) line += ' ';
    line += w;
    i = j + 1;
  }
  // Empty text still yields one line, the lead with its trailing spaces removed: lead "// " gives
  // "//\n". With width 10, "aa bb cc" gives "// aa bb\n// cc\n".
  if (line.size() > lead.size() || r.empty()) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    r += line + "\n";
  }
  return r;
}
