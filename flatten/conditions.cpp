#include "flatten/conditions.h"

#include <algorithm>
#include <unordered_set>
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
  auto [it, nouveau] = variables_.try_emplace(nom, static_cast<int>(variables_.size()));
  if (nouveau) noms_.push_back(nom);
  return it->second;
}

zem_condition_sets::set zem_condition_sets::restrict(set a, const std::vector<signed char>& values) {
  std::unordered_map<int, set> memo;
  auto go = [&](auto& self, set x) -> set {
    if (x == none || x == all) return x;
    if (auto it = memo.find(x); it != memo.end()) return it->second;
    const noeud n = noeuds_[static_cast<std::size_t>(x)];
    const std::size_t v = static_cast<std::size_t>(n.var);
    set r;
    if (v < values.size() && values[v] == 0)
      r = self(self, n.bas);
    else if (v < values.size() && values[v] == 1)
      r = self(self, n.haut);
    else
      r = noeud_de(n.var, self(self, n.bas), self(self, n.haut));
    memo.emplace(x, r);
    return r;
  };
  return go(go, a);
}

std::vector<int> zem_condition_sets::support(set a) const {
  std::vector<int> r;
  std::unordered_set<int> vus;
  std::vector<set> pile{a};
  while (!pile.empty()) {
    const set x = pile.back();
    pile.pop_back();
    if (x == none || x == all || !vus.insert(x).second) continue;
    const noeud n = noeuds_[static_cast<std::size_t>(x)];
    r.push_back(n.var);
    pile.push_back(n.bas);
    pile.push_back(n.haut);
  }
  std::sort(r.begin(), r.end());
  r.erase(std::unique(r.begin(), r.end()), r.end());
  return r;
}

bool zem_condition_sets::holds(set a, const std::vector<signed char>& values) const {
  while (a != none && a != all) {
    const noeud n = noeuds_[static_cast<std::size_t>(a)];
    const std::size_t v = static_cast<std::size_t>(n.var);
    a = v < values.size() && values[v] == 1 ? n.haut : n.bas;
  }
  return a == all;
}

std::vector<std::pair<int, bool>> zem_condition_sets::witness(set a) const {
  std::vector<std::pair<int, bool>> r;
  while (a != none && a != all) {
    const noeud n = noeuds_[static_cast<std::size_t>(a)];
    // The low branch first: an instant with fewer signals present.
    if (n.bas != none) {
      r.emplace_back(n.var, false);
      a = n.bas;
    } else {
      r.emplace_back(n.var, true);
      a = n.haut;
    }
  }
  return r;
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

// ---------------------------------------------------------------------------
// Substitution

namespace {

// A condition being rewritten: a constant, or a text and how tightly it
// binds (0 a name or a group, 1 "not ...", 2 an "and", 3 an "or").
struct morceau {
  int constante = -1;
  std::string texte;
  int niveau = 0;
};

morceau constante(bool v) { return {v ? 1 : 0, {}, 0}; }

std::string operande(const morceau& m, int jusque) {
  return m.niveau > jusque ? "(" + m.texte + ")" : m.texte;
}

}  // namespace

std::string zem_condition_substitute(std::string_view text,
                                     const std::function<int(std::string_view)>& value,
                                     int& constant) {
  constant = -1;
  std::vector<std::string_view> jetons;
  if (!decoupe(text, jetons)) return std::string(text);
  bool touche = false;
  for (std::string_view j : jetons)
    if (j != "(" && j != ")" && !mot_cle(j) && value(j) != -1) touche = true;
  if (!touche) return std::string(text);
  std::size_t k = 0;
  bool lisible = true;
  auto expr = [&](auto& self_expr, int profondeur) -> morceau {
    auto facteur = [&](auto& self_facteur, int p) -> morceau {
      if (p > kProfondeurMax || k >= jetons.size()) {
        lisible = false;
        return {};
      }
      const std::string_view j = jetons[k++];
      if (j == "not") {
        morceau m = self_facteur(self_facteur, p + 1);
        if (m.constante != -1) return constante(m.constante == 0);
        return {-1, "not " + operande(m, 1), 1};
      }
      if (j == "(") {
        if (k < jetons.size() && jetons[k] == ")") {
          ++k;
          return constante(true);
        }
        morceau m = self_expr(self_expr, p + 1);
        if (k >= jetons.size() || jetons[k] != ")") {
          lisible = false;
          return {};
        }
        ++k;
        if (m.constante != -1 || m.niveau == 0) return m;
        return {-1, "(" + m.texte + ")", 0};
      }
      if (j == "true") return constante(true);
      if (j == "false") return constante(false);
      if (j == ")" || mot_cle(j)) {
        lisible = false;
        return {};
      }
      const int v = value(j);
      if (v != -1) return constante(v != 0);
      return {-1, std::string(j), 0};
    };
    auto terme = [&]() -> morceau {
      morceau r = facteur(facteur, profondeur);
      while (lisible && k < jetons.size() && jetons[k] == "and") {
        ++k;
        morceau m = facteur(facteur, profondeur);
        if (r.constante == 0 || m.constante == 0) {
          r = constante(false);
        } else if (r.constante == 1) {
          r = m;
        } else if (m.constante != 1) {
          r = {-1, operande(r, 2) + " and " + operande(m, 2), 2};
        }
      }
      return r;
    };
    morceau r = terme();
    while (lisible && k < jetons.size() && jetons[k] == "or") {
      ++k;
      morceau m = terme();
      if (r.constante == 1 || m.constante == 1) {
        r = constante(true);
      } else if (r.constante == 0) {
        r = m;
      } else if (m.constante != 0) {
        r = {-1, operande(r, 3) + " or " + operande(m, 3), 3};
      }
    }
    return r;
  };
  morceau r = expr(expr, 0);
  if (!lisible || k != jetons.size()) return std::string(text);
  constant = r.constante;
  if (r.constante == 1) return {};
  if (r.constante == 0) return "false";
  return r.texte;
}
