// Conditions as sets of instants, for the product of parallel automata.
//
// The product of regions writes one transition per combination of the
// regions' moves, and a combination whose conditions contradict each other
// (one region moves on `a`, another stays because `a` is absent) is never
// taken: it is left out, and so are the states only it would reach. Telling
// those apart needs the conditions' meaning, kept here as reduced ordered
// binary decision diagrams over the signal names. The flattening library has
// no dependency of its own, so these are a small table of its own rather
// than the BDD library the companion tool links.
//
// The grammar is that of every condition:
//   expr := term { "or" term }, term := factor { "and" factor },
//   factor := "not" factor | "(" [ expr ] ")" | NAME | "true" | "false";
// an empty text and "()" are true. A text that does not read (or nests
// deeper than the reader goes) stands for an unknown condition of its own: a
// fresh variable, so that nothing is decided about it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class zem_condition_sets {
 public:
  using set = int;  // 0: no instant, 1: every instant
  static constexpr set none = 0;
  static constexpr set all = 1;

  zem_condition_sets();

  // The instants in which the condition text holds (the same text always
  // gives the same set).
  set of(std::string_view text);
  set conj(set a, set b);
  set neg(set a);

  std::size_t size() const { return noeuds_.size(); }

 private:
  struct noeud {
    int var, bas, haut;
  };
  set noeud_de(int var, set bas, set haut);
  int variable(const std::string& nom);
  set lit(std::string_view text);

  struct cle_noeud {
    int var, bas, haut;
    bool operator==(const cle_noeud&) const = default;
  };
  struct hache_noeud {
    std::size_t operator()(const cle_noeud& c) const {
      std::uint64_t h = static_cast<std::uint32_t>(c.var);
      h = h * 0x9E3779B97F4A7C15ULL + static_cast<std::uint32_t>(c.bas);
      h = h * 0x9E3779B97F4A7C15ULL + static_cast<std::uint32_t>(c.haut);
      return static_cast<std::size_t>(h ^ (h >> 29));
    }
  };
  std::vector<noeud> noeuds_;
  std::unordered_map<cle_noeud, int, hache_noeud> unique_;
  std::unordered_map<std::uint64_t, int> cache_conj_;
  std::unordered_map<int, int> cache_neg_;
  std::unordered_map<std::string, int> variables_;
  std::unordered_map<std::string, set> textes_;
  int opaques_ = 0;
};

// Condition texts put together readably: parentheses only where the grammar
// needs them.
// `text` is a lone name, a constant, or one group in parentheses.
bool zem_condition_atomic(std::string_view text);
// `text` has no "or" outside parentheses: it can be one operand of "and".
bool zem_condition_conjunct(std::string_view text);
// "not a", "not (a or b)".
std::string zem_condition_not(std::string_view text);
// The conjunction of the parts; empty parts (true) are left out, and an
// empty result is true.
std::string zem_condition_and(const std::vector<std::string>& parts);
