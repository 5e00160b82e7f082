/*
 * Writes a document in the text form, one group of lines per kind of declaration or element, with
 * a blank line between groups. text_write first brings the document's action lists up to date,
 * then builds a canonical object that decides once which states are named, which runs are named by
 * path, which actions are named by text, and whether the run and action tables must be declared.
 * It then writes the header, declarations, runs, functions and constants, actions, encapsulation,
 * states and transitions in that order. Every name passes through put_name and every coordinate
 * through put_real.
 */
#include "text/text_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text/text_lexer.h"
#include "util/zem_writer.h"

namespace {

// Used only by put_list to wrap long lists; a single item longer than this is still written whole.
constexpr std::size_t kLineWidth = 100;

// Quote, backslash, newline, tab and carriage return get a backslash and a letter, other bytes
// below 0x20 and 0x7F become \x and two lowercase hex digits, and every other byte, including
// those of 0x80 and up, is copied unchanged: byte 0x01 gives \x01.
void put_quoted(std::string& out, std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // The unsigned copy is tested so that bytes of 0x80 and up, negative where char is signed,
        // are not taken for control characters.
        if (u < 0x20 || u == 0x7F) {
          out += "\\x";
          out += hex[u >> 4];
          out += hex[u & 15];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void put_name(std::string& out, std::string_view name) {
  if (text_is_word(name) && !text_is_keyword(name))
    out += name;
  else
    put_quoted(out, name);
}

// A number as the lexer reads one: -12, 4.5, 1e3.
bool is_number_text(std::string_view s) {
  // Traced: "-12" and "1e3" pass, "4." passes because the digits after the point may be missing,
  // while ".5", "+1" and "1e" fail, and trailing text of any kind fails the final check.
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > from;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (!digits()) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    digits();
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

// A real as the .zem writer writes it (six significant digits, no
// exponent) when that reads back as the same number, as it does for every
// number a writer-produced file holds; otherwise in the shortest form that
// does, so that the text keeps the document's numbers to the last bit.
void put_real(zem_writer& out, double v) {
  // Whole numbers strictly between -1e6 and 1e6 are written as integers, 3.0 as "3"; negative zero
  // is kept out so that its sign is not lost.
  if (v > -1e6 && v < 1e6 && v == static_cast<double>(static_cast<int>(v)) &&
      !(v == 0.0 && std::signbit(v))) {
    out << static_cast<int>(v);
    return;
  }
  char buf[64];
  double back = 0.0;
  // Scientific form with five decimals is six significant digits; the parsed value is compared bit
  // for bit with memcmp, and infinities and NaN are kept out by isfinite, so they reach the
  // shortest form below.
  const auto six = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 5);
  if (std::isfinite(v) && std::from_chars(buf, six.ptr, back).ec == std::errc() &&
      std::memcmp(&back, &v, sizeof v) == 0) {
    out.put_real_positional(v);
    return;
  }
  // The shortest form that to_chars gives reads back as the same double and may carry an exponent.
  const auto shortest = std::to_chars(buf, buf + sizeof buf, v);
  out.write(buf, static_cast<std::size_t>(shortest.ptr - buf));
}

std::string variable_text(const zem_declaration_variables& v) {
  std::string r;
  put_name(r, v.nom());
  // A variable of type bool is written without its type.
  if (v.typev() != "bool") {
    r += ": ";
    put_name(r, v.typev());
  }
  return r;
}

// "keyword a, b, c" on lines of at most kLineWidth characters where it can,
// the items of a continuation line under the first one.
void put_list(std::string& out, std::string_view indent, std::string_view keyword,
              const std::vector<std::string>& items) {
  // An empty list writes nothing, not even the keyword or the newline.
  if (items.empty()) return;
  const std::string lead = std::string(indent) + std::string(keyword) + " ";
  out += lead;
  std::size_t column = lead.size();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const bool last = i + 1 == items.size();
    // The width counts the comma after every item but the last.
    const std::size_t width = items[i].size() + (last ? 0 : 1);
    if (i > 0) {
      // The first item never wraps; a later one goes to a new line, indented to the first item's
      // column, when its space and width would pass kLineWidth. For "type a, b" the lead is 5
      // columns, "a," ends at 7, and "b" needs 7 + 1 + 1 = 9, so it stays.
      if (column + 1 + width > kLineWidth) {
        out += '\n';
        out.append(lead.size(), ' ');
        column = lead.size();
      } else {
        out += ' ';
        ++column;
      }
    }
    out += items[i];
    if (!last) out += ',';
    column += width;
  }
  out += '\n';
}

void put_variables(std::string& out, std::string_view indent, std::string_view keyword,
                   const liste_variables& list) {
  std::vector<std::string> items;
  items.reserve(list.size());
  for (const zem_declaration_variables& v : list) items.push_back(variable_text(v));
  put_list(out, indent, keyword, items);
}

// The folder, a slash, the file name and ".zem", as the text's run declarations and run references
// quote it.
std::string run_path(const zem_declaration_progs& r) {
  return r.chemin() + "/" + r.nom_fichier() + ".zem";
}

// How the canonical text names the runs of the states and the actions of
// states and transitions.
class canonical {
 public:
  // doc_ is a reference, so the object must not outlive the document; each of the three steps
  // fills its own flags.
  explicit canonical(const zem_tpen_fichier& doc) : doc_(doc) {
    names();
    runs();
    actions();
  }

  bool runs_declared() const { return runs_declared_; }
  bool actions_declared() const { return actions_declared_; }

  // A state that is out of range or whose name is not its own is written as '#' and its index.
  void state_ref(std::string& out, int s) const {
    if (s >= 0 && s < doc_.nbr_etats() && unique_[static_cast<std::size_t>(s)]) {
      put_name(out, doc_.etats()[static_cast<std::size_t>(s)].nom_ref());
      return;
    }
    out += '#';
    out += std::to_string(s);
  }

  // A run is quoted by its path only when no other run has the same folder and file; otherwise,
  // and when out of range, it is '#' and its index.
  void run_ref(std::string& out, int r) const {
    if (r >= 0 && r < doc_.nbr_progs_externes() && run_by_path_[static_cast<std::size_t>(r)]) {
      put_quoted(out, run_path(doc_.table_progs_externes()[static_cast<std::size_t>(r)]));
      return;
    }
    out += '#';
    out += std::to_string(r);
  }

  // Each action is quoted by its text only at the first table entry holding that text; later
  // duplicates and out-of-range indices are '#' and the index, all separated by ", ".
  void action_refs(std::string& out, const liste_ident& list) const {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out += ", ";
      const int a = list[i];
      if (a >= 0 && a < doc_.nbr_actions() && action_by_text_[static_cast<std::size_t>(a)]) {
        put_quoted(out, doc_.table_actions()[static_cast<std::size_t>(a)]);
      } else {
        out += '#';
        out += std::to_string(a);
      }
    }
  }

 private:
  // A state is named when no other state has its name and the name is not empty.
  void names() {
    // Names are counted over all states first, so two states both named "A" are written as #0 and
    // #1.
    const std::size_t n = doc_.etats().size();
    std::unordered_map<std::string_view, int> count;
    count.reserve(n);
    for (const zem_tpen_etat& e : doc_.etats()) ++count[e.nom_ref()];
    unique_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::string& name = doc_.etats()[i].nom_ref();
      unique_[i] = !name.empty() && count[name] == 1;
    }
  }

  // The run table is left to the states (no declaration) when running the
  // states' files in order builds it as it is; otherwise every run is
  // declared, and a state names its run by its file where no other run has
  // the same one.
  void runs() {
    // The flag for each run is set from the count of its (folder, file) pair before the implicit
    // test, and is used whether or not the table is declared.
    const liste_progs& table = doc_.table_progs_externes();
    std::map<std::pair<std::string, std::string>, int> count;
    for (const zem_declaration_progs& r : table) ++count[{r.chemin(), r.nom_fichier()}];
    run_by_path_.resize(table.size());
    for (std::size_t k = 0; k < table.size(); ++k)
      run_by_path_[k] = count[{table[k].chemin(), table[k].nom_fichier()}] == 1;

    bool implicit = true;
    for (const zem_declaration_progs& r : table) {
      // Implicit runs need a file name equal to the module name, no input, output or sensor lists,
      // and a path of their own; any run that fails makes the table declared.
      if (r.nom_fichier().empty() || r.nom_module() != r.nom_fichier() ||
          !r.my_inputs_list().empty() || !r.my_outputs_list().empty() ||
          !r.my_sensors_list().empty() || count[{r.chemin(), r.nom_fichier()}] != 1) {
        implicit = false;
        break;
      }
    }
    if (implicit) {
      int next = 0;
      // The states must use the runs in first-use order: an index equal to next advances it, a
      // smaller one is a reuse, a larger one is a gap. Runs 0, 0, 1 over a table of two stay
      // implicit; 1, 0 does not. Out-of-range indices are skipped.
      for (const zem_tpen_etat& e : doc_.etats()) {
        const int r = e.mon_ident_run();
        if (r < 0 || r >= static_cast<int>(table.size())) continue;
        if (r == next) {
          ++next;
        } else if (r > next) {
          implicit = false;
          break;
        }
      }
      // Every run must be reached; an empty table passes with next at zero.
      implicit = implicit && next == static_cast<int>(table.size());
    }
    runs_declared_ = !implicit;
  }

  // The same for the action table and the order in which the text refers to
  // its entries: states' entry actions, then transitions' actions.
  void actions() {
    const liste_textes& table = doc_.table_actions();
    std::unordered_map<std::string_view, int> first;
    first.reserve(table.size());
    bool duplicates = false;
    // Only the first entry of each text is marked, so any duplicate text forces the table to be
    // declared.
    action_by_text_.assign(table.size(), 0);
    for (std::size_t k = 0; k < table.size(); ++k) {
      auto [it, added] = first.try_emplace(table[k], static_cast<int>(k));
      if (added)
        action_by_text_[k] = 1;
      else
        duplicates = true;
    }
    bool implicit = !duplicates;
    int next = 0;
    // Same first-use test as for runs, over states' entry actions and then transitions' actions;
    // with table ["a", "b"], a first list of [1] makes 1 greater than next 0 and the table
    // declared.
    auto walk = [&](const liste_ident& list) {
      for (int a : list) {
        if (a < 0 || a >= static_cast<int>(table.size())) continue;
        if (a == next)
          ++next;
        else if (a > next)
          implicit = false;
      }
    };
    for (const zem_tpen_etat& e : doc_.etats())
      if (implicit) walk(e.actions_ref());
    for (const zem_tpen_transition& t : doc_.transitions())
      if (implicit) walk(t.actions_ref());
    // Actions left unused, so that next stops short of the table size, also force the declaration.
    actions_declared_ = !(implicit && next == static_cast<int>(table.size()));
  }

  const zem_tpen_fichier& doc_;
  std::vector<char> unique_;
  std::vector<char> run_by_path_;
  std::vector<char> action_by_text_;
  bool runs_declared_ = false;
  bool actions_declared_ = false;
};

// A blank line between groups that are not empty.
class groups {
 public:
  explicit groups(zem_writer& out) : out_(out) {}
  // A blank line goes before every group but the first; the header always opens the first group,
  // so each later group gets one.
  void start() {
    if (any_) out_.put('\n');
    any_ = true;
  }

 private:
  zem_writer& out_;
  bool any_ = false;
};

std::string header(const zem_tpen_fichier& doc) {
  std::string r = "automaton ";
  put_name(r, doc.mon_nom_module());
  // A SyncCharts model, the default of the text, is not named.
  static constexpr std::string_view kModels[] = {"basic", "par_automata", "marvo"};
  const zem_model_kind model = doc.model_kind();
  // Only kinds other than synccharts are named; a kind zem_known_kind rejects is written as its
  // code number.
  if (model != zem_model_kind::synccharts) {
    r += " model ";
    if (zem_known_kind(model))
      r += kModels[zem_kind_code(model)];
    else
      r += std::to_string(zem_kind_code(model));
  }
  r += '\n';
  return r;
}

}  // namespace

std::string text_name(std::string_view name) {
  std::string r;
  put_name(r, name);
  return r;
}

std::string text_quoted(std::string_view text) {
  std::string r;
  put_quoted(r, text);
  return r;
}

void text_write(zem_tpen_fichier& doc, zem_writer& out) {
  // Changes the document, which is why it is taken as non-const.
  doc.normalise_actions();
  const canonical refs(doc);
  groups group(out);
  std::string line;
  line.reserve(256);

  group.start();
  out << header(doc);

  // Declarations.
  line.clear();
  {
    std::vector<std::string> types;
    for (const std::string& t : doc.table_types()) types.push_back(text_name(t));
    put_list(line, "", "type", types);
  }
  put_variables(line, "", "input", doc.table_inputs());
  put_variables(line, "", "sensor", doc.table_sensors());
  put_variables(line, "", "output", doc.table_outputs());
  put_variables(line, "", "local", doc.table_locals());
  put_variables(line, "", "variable", doc.table_variables());
  if (!line.empty()) {
    group.start();
    out << line;
  }

  if (refs.runs_declared() && doc.nbr_progs_externes() > 0) {
    group.start();
    for (const zem_declaration_progs& r : doc.table_progs_externes()) {
      line = "run ";
      put_quoted(line, run_path(r));
      // The module is written only when it cannot be taken from the file name.
      if (r.nom_fichier().empty() || r.nom_module() != r.nom_fichier()) {
        line += " module ";
        put_name(line, r.nom_module());
      }
      std::string block;
      put_variables(block, "  ", "input", r.my_inputs_list());
      put_variables(block, "  ", "sensor", r.my_sensors_list());
      put_variables(block, "  ", "output", r.my_outputs_list());
      // Braces appear only when the run has some input, sensor or output list.
      if (!block.empty()) line += " {\n" + block + "}";
      line += '\n';
      out << line;
    }
  }

  if (!doc.table_functions().empty() || !doc.table_constants().empty()) {
    group.start();
    for (const zem_declaration_functions& f : doc.table_functions()) {
      line = "function ";
      put_name(line, f.name());
      line += '(';
      const liste_textes args = f.arguments();
      for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) line += ", ";
        put_name(line, args[i]);
      }
      line += "): ";
      put_name(line, f.result());
      line += '\n';
      out << line;
    }
    for (const zem_declaration_constants& c : doc.table_constants()) {
      line = "constant ";
      put_name(line, c.name());
      line += ": ";
      put_name(line, c.typev());
      line += " = ";
      const std::string value = c.value();
      // A value is bare when it reads as a number or as a word that is no keyword, so "3.5" stays
      // bare and "a b" is quoted.
      if (is_number_text(value) || (text_is_word(value) && !text_is_keyword(value)))
        line += value;
      else
        put_quoted(line, value);
      line += '\n';
      out << line;
    }
  }

  if (refs.actions_declared() && doc.nbr_actions() > 0) {
    group.start();
    std::vector<std::string> items;
    for (const std::string& a : doc.table_actions()) items.push_back(text_quoted(a));
    line.clear();
    put_list(line, "", "action", items);
    out << line;
  }

  // Only the value 1 writes the encapsulation line.
  if (doc.encapsulation() == 1) {
    group.start();
    out << "encapsulation\n";
  }

  if (doc.nbr_etats() > 0) {
    group.start();
    // The states of a parallel automaton are its regions.
    const std::string_view noun = doc.is_parallel() ? "region " : "state ";
    for (const zem_tpen_etat& e : doc.etats()) {
      line.clear();
      const zem_state_kind kind = e.mon_type();
      if (kind == zem_state_kind::final_state) line += "final ";
      line += noun;
      put_name(line, e.nom_ref());
      // A state kind that zem_known_kind rejects is written as its code number.
      if (!zem_known_kind(kind)) line += " kind " + std::to_string(zem_kind_code(kind));
      // -1 marks a state with no run.
      if (e.mon_ident_run() != -1) {
        line += " runs ";
        refs.run_ref(line, e.mon_ident_run());
      }
      const std::string renaming = e.mes_renomages_param_run();
      if (!renaming.empty()) {
        line += " renaming ";
        put_quoted(line, renaming);
      }
      if (!e.actions_ref().empty()) {
        line += " entry ";
        refs.action_refs(line, e.actions_ref());
      }
      // The position is always written, so a read-back text gives every state's position.
      line += " @at(";
      out << line;
      put_real(out, e.ma_posx());
      out << ", ";
      put_real(out, e.ma_posy());
      out << ")\n";
    }
  }

  if (doc.nbr_transitions() > 0) {
    group.start();
    // What a transition written without a kind reads back as.
    const zem_transition_kind default_kind = zem_stores_transition_kinds(doc.model_kind())
                                                 ? zem_transition_kind::strong_abort
                                                 : zem_transition_kind::weak_abort;
    for (const zem_tpen_transition& t : doc.transitions()) {
      line.clear();
      if (t.mon_ident_etat_amont() == -1)
        line += "initial";
      else
        refs.state_ref(line, t.mon_ident_etat_amont());
      line += " -> ";
      refs.state_ref(line, t.mon_ident_etat_aval());
      const zem_transition_kind kind = t.mon_type_trans();
      if (kind != default_kind) {
        static constexpr std::string_view kKinds[] = {" weak abort", " strong abort", " suspension",
                                                      " normal termination"};
        if (zem_known_kind(kind))
          line += kKinds[zem_kind_code(kind)];
        else
          line += " kind " + std::to_string(zem_kind_code(kind));
      }
      // Priority 0 is left out.
      if (t.ma_priorite() != 0) line += " priority " + std::to_string(t.ma_priorite());
      const std::string& condition = t.receptivite_ref();
      if (!condition.empty()) {
        line += " when ";
        // A condition the lexer can take bare is written as is; any other is quoted.
        if (text_is_bare_condition(condition))
          line += condition;
        else
          put_quoted(line, condition);
      }
      if (!t.actions_ref().empty()) {
        line += " do ";
        refs.action_refs(line, t.actions_ref());
      }
      out << line;
      const liste_reels& points = t.mes_points();
      // Points are written in (x, y) pairs; fewer than two values give no @via, and an odd last
      // value is not written.
      if (points.size() >= 2) {
        out << " @via";
        for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
          out << (i == 0 ? "(" : " (");
          put_real(out, points[i]);
          out << ", ";
          put_real(out, points[i + 1]);
          out.put(')');
        }
      }
      // The label position is always written, like a state's @at.
      out << " @label(";
      put_real(out, t.posx_receptivite());
      out << ", ";
      put_real(out, t.posy_receptivite());
      out << ")\n";
    }
  }
}

std::string text_write(zem_tpen_fichier& doc) {
  std::ostringstream s;
  {
    // The writer lives only inside the braces and is gone before s.str() is read.
    zem_writer w(s);
    text_write(doc, w);
  }
  return s.str();
}
