// Fuzz target: the conditions of the product of parallel regions
// (flatten/conditions.h), against the semantics library's reading.
//
// The input is one or two condition texts, separated by the first NUL byte.
// For readable texts (as the semantics library reads them, within its
// signal limit), the flattening's own decision diagrams must agree with the
// library's BDDs: the same texts are equivalent or not, each is empty or
// not, and so are their conjunction and negations. The texts the product
// writes, the negation and the conjunction of the two, must read (for the
// semantics library) as exactly that negation and that conjunction. A text
// with some names replaced by constants reads as the first set with those
// names decided.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "flatten/conditions.h"
#include "semantics/condition.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool lisible(std::string_view text, signal_space& space) {
  condition c = read_condition(text);
  return c.readable && space.fits(c);
}

bdd de(std::string_view text, signal_space& space) {
  condition c = read_condition(text);
  return space.of(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = all.find('\0');
  const std::string_view first = all.substr(0, nul);
  const std::string_view second = nul == std::string_view::npos ? first : all.substr(nul + 1);

  zem_condition_sets sets;
  const zem_condition_sets::set a = sets.of(first);
  const zem_condition_sets::set b = sets.of(second);
  if (sets.of(first) != a) zem_fuzz::echec("one text, two sets");

  // Some names decided (local signals, in the complete flattening): the
  // text written reads as the set restricted to those values.
  auto valeur = [](std::string_view n) {
    if (n.empty() || n.front() == '\n') return -1;
    return n.size() % 3 == 0 ? -1 : static_cast<int>(n.size() % 3) - 1;
  };
  std::vector<signed char> valeurs;
  for (int v : sets.support(a)) {
    const int x = valeur(sets.name(v));
    if (valeurs.size() <= static_cast<std::size_t>(v)) valeurs.resize(static_cast<std::size_t>(v) + 1, -1);
    valeurs[static_cast<std::size_t>(v)] = static_cast<signed char>(x);
  }
  int constante = -2;
  const std::string decide = zem_condition_substitute(first, valeur, constante);
  const zem_condition_sets::set attendu = sets.restrict(a, valeurs);
  if (constante == 1 && attendu != zem_condition_sets::all) zem_fuzz::echec("substituted: not true");
  if (constante == 0 && attendu != zem_condition_sets::none) zem_fuzz::echec("substituted: not false");
  if (constante == -1 && sets.of(decide) != attendu)
    zem_fuzz::echec("the substituted text reads otherwise: " + decide);

  signal_space space;
  const bool la = lisible(first, space);
  const bool lb = lisible(second, space);
  if (!la || !lb) return 0;
  const bdd fa = de(first, space);
  const bdd fb = de(second, space);
  auto vide = [](const bdd& f) { return f == bddfalse; };
  if ((a == zem_condition_sets::none) != vide(fa)) zem_fuzz::echec("emptiness differs: first");
  if ((a == zem_condition_sets::all) != (fa == bddtrue)) zem_fuzz::echec("fullness differs: first");
  if ((sets.conj(a, b) == zem_condition_sets::none) != vide(fa & fb))
    zem_fuzz::echec("the conjunction's emptiness differs");
  if ((sets.conj(a, sets.neg(b)) == zem_condition_sets::none) != vide(fa & !fb))
    zem_fuzz::echec("the implication differs");
  if ((a == b) != (fa == fb)) zem_fuzz::echec("equivalence differs");

  // The texts the product writes.
  const std::string non = zem_condition_not(first);
  const std::string et = zem_condition_and({std::string(first), std::string(second)});
  if (!lisible(non, space)) zem_fuzz::echec("the negation does not read: " + non);
  if (!lisible(et, space)) zem_fuzz::echec("the conjunction does not read: " + et);
  if (de(non, space) != !fa) zem_fuzz::echec("the negation reads otherwise: " + non);
  if (de(et, space) != (fa & fb)) zem_fuzz::echec("the conjunction reads otherwise: " + et);
  if (sets.of(et) != sets.conj(a, b)) zem_fuzz::echec("the conjunction's set differs: " + et);
  return 0;
}
