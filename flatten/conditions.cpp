#include "flatten/conditions.h"

#include <utility>

namespace {

std::uint64_t paire(int a, int b) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
         static_cast<std::uint32_t>(b);
}

bool espace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool lettre(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The tokens of a condition: words, "(" and ")"; false when some other
// character stands in it.
bool decoupe(std::string_view text, std::vector<std::string_view>& jetons) {
  std::size_t k = 0;
  while (k < text.size()) {
    const char c = text[k];
    if (espace(c)) {
      ++k;
    } else if (c == '(' || c == ')') {
      jetons.push_back(text.substr(k, 1));
      ++k;
    } else if (lettre(c)) {
      std::size_t fin = k;
      while (fin < text.size() && lettre(text[fin])) ++fin;
      jetons.push_back(text.substr(k, fin - k));
      k = fin;
    } else {
      return false;
    }
  }
  return true;
}

bool mot_cle(std::string_view w) {
  return w == "and" || w == "or" || w == "not" || w == "true" || w == "false";
}

// Deeper than this, a condition is taken as unknown rather than read by a
// recursion that could exhaust the stack.
constexpr int kProfondeurMax = 1000;

}  // namespace

zem_condition_sets::zem_condition_sets() {
  noeuds_.push_back({-1, 0, 0});  // none
  noeuds_.push_back({-1, 1, 1});  // all
}

zem_condition_sets::set zem_condition_sets::noeud_de(int var, set bas, set haut) {
  if (bas == haut) return bas;
  auto [it, nouveau] = unique_.try_emplace(cle_noeud{var, bas, haut}, static_cast<int>(noeuds_.size()));
  if (nouveau) noeuds_.push_back({var, bas, haut});
  return it->second;
}

int zem_condition_sets::variable(const std::string& nom) {
  return variables_.try_emplace(nom, static_cast<int>(variables_.size())).first->second;
}

zem_condition_sets::set zem_condition_sets::conj(set a, set b) {
  if (a == none || b == none) return none;
  if (a == all) return b;
  if (b == all || a == b) return a;
  if (a > b) std::swap(a, b);
  const std::uint64_t cle = paire(a, b);
  if (auto it = cache_conj_.find(cle); it != cache_conj_.end()) return it->second;
  const noeud na = noeuds_[static_cast<std::size_t>(a)];
  const noeud nb = noeuds_[static_cast<std::size_t>(b)];
  set r;
  if (na.var == nb.var)
    r = noeud_de(na.var, conj(na.bas, nb.bas), conj(na.haut, nb.haut));
  else if (na.var < nb.var)
    r = noeud_de(na.var, conj(na.bas, b), conj(na.haut, b));
  else
    r = noeud_de(nb.var, conj(a, nb.bas), conj(a, nb.haut));
  cache_conj_.emplace(cle, r);
  return r;
}

zem_condition_sets::set zem_condition_sets::neg(set a) {
  if (a == none) return all;
  if (a == all) return none;
  if (auto it = cache_neg_.find(a); it != cache_neg_.end()) return it->second;
  const noeud n = noeuds_[static_cast<std::size_t>(a)];
  const set r = noeud_de(n.var, neg(n.bas), neg(n.haut));
  cache_neg_.emplace(a, r);
  return r;
}

zem_condition_sets::set zem_condition_sets::of(std::string_view text) {
  const std::string cle(text);
  if (auto it = textes_.find(cle); it != textes_.end()) return it->second;
  const set r = lit(text);
  textes_.emplace(cle, r);
  return r;
}

zem_condition_sets::set zem_condition_sets::lit(std::string_view text) {
  std::vector<std::string_view> jetons;
  bool lisible = decoupe(text, jetons);
  std::size_t k = 0;
  // The recursive descent; `lisible` falls at the first fault.
  auto expr = [&](auto& self_expr, int profondeur) -> set {
    auto facteur = [&](auto& self_facteur, int p) -> set {
      if (p > kProfondeurMax || k >= jetons.size()) {
        lisible = false;
        return none;
      }
      const std::string_view j = jetons[k++];
      if (j == "not") return neg(self_facteur(self_facteur, p + 1));
      if (j == "(") {
        if (k < jetons.size() && jetons[k] == ")") {
          ++k;
          return all;
        }
        const set r = self_expr(self_expr, p + 1);
        if (k >= jetons.size() || jetons[k] != ")") {
          lisible = false;
          return none;
        }
        ++k;
        return r;
      }
      if (j == "true") return all;
      if (j == "false") return none;
      if (j == ")" || mot_cle(j)) {
        lisible = false;
        return none;
      }
      const int v = variable(std::string(j));
      return noeud_de(v, none, all);
    };
    auto terme = [&]() -> set {
      set r = facteur(facteur, profondeur);
      while (lisible && k < jetons.size() && jetons[k] == "and") {
        ++k;
        r = conj(r, facteur(facteur, profondeur));
      }
      return r;
    };
    set r = terme();
    while (lisible && k < jetons.size() && jetons[k] == "or") {
      ++k;
      r = neg(conj(neg(r), neg(terme())));
    }
    return r;
  };
  set r = all;
  if (lisible && !jetons.empty()) r = expr(expr, 0);
  if (lisible && k != jetons.size()) lisible = false;
  if (lisible) return r;
  // Unknown: a variable no name can take.
  return noeud_de(variable("\n" + std::to_string(opaques_++)), none, all);
}

// ---------------------------------------------------------------------------
// Writing

namespace {
std::string_view sans_espaces(std::string_view t) {
  while (!t.empty() && espace(t.front())) t.remove_prefix(1);
  while (!t.empty() && espace(t.back())) t.remove_suffix(1);
  return t;
}
}  // namespace

bool zem_condition_atomic(std::string_view text) {
  text = sans_espaces(text);
  if (text.empty()) return false;
  bool mot = true;
  for (char c : text) mot = mot && lettre(c);
  if (mot) return true;
  if (text.front() != '(' || text.back() != ')') return false;
  // One group: the first parenthesis closes at the end.
  int profondeur = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '(') ++profondeur;
    if (text[k] == ')' && --profondeur == 0) return k + 1 == text.size();
  }
  return false;
}

bool zem_condition_conjunct(std::string_view text) {
  std::vector<std::string_view> jetons;
  if (!decoupe(text, jetons)) return false;
  int profondeur = 0;
  for (std::string_view j : jetons) {
    if (j == "(") ++profondeur;
    if (j == ")") --profondeur;
    if (profondeur < 0) return false;
    if (profondeur == 0 && j == "or") return false;
  }
  return profondeur == 0;
}

std::string zem_condition_not(std::string_view text) {
  text = sans_espaces(text);
  if (zem_condition_atomic(text) && !mot_cle(text)) return "not " + std::string(text);
  return "not (" + std::string(text) + ")";
}

std::string zem_condition_and(const std::vector<std::string>& parts) {
  std::string r;
  for (const std::string& p : parts) {
    const std::string_view t = sans_espaces(p);
    if (t.empty()) continue;
    if (!r.empty()) r += " and ";
    if (zem_condition_conjunct(t))
      r += t;
    else
      r += "(" + std::string(t) + ")";
  }
  return r;
}
