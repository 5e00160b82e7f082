/*
 * Converts an automaton document to JSON and back. Writing walks the document's tables field by
 * field: a text that is not strict UTF-8 becomes {"hex": ...} and a real that JSON cannot hold
 * becomes a string, and the reading helpers accept those same forms. Reading goes through
 * object_reader, which refuses unknown keys, and read_* helpers that throw bad_document with a
 * path such as document.states[2].x; zem_document_from_json turns that into an error text.
 * read_document reads every list, builds the document, and then runs the loader's finishing steps
 * in order.
 */
#include "server/document_json.h"

#include <climits>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace {

// ---------------------------------------------------------------------------
// Texts and reals that JSON cannot carry as they are

// Strict UTF-8: no overlong form, no surrogate, nothing past U+10FFFF (what
// the JSON writer accepts without replacing anything).
bool valid_utf8(std::string_view s) {
  // Each lead byte fixes the sequence length and its payload bits, and each continuation byte adds
  // six more. For example, C3 A9 gives n = 2 and cp = (0x03 << 6) | 0x29 = 0xE9. Lead bytes C0, C1
  // and F5 to FF are refused outright, since any sequence they start is overlong or past U+10FFFF.
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t n;
    unsigned cp;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
      cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      cp = c & 0x07u;
    } else {
      return false;
    }
    // A sequence cut short by the end of the text is refused rather than read past the end.
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const unsigned char b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3Fu);
    }
    // Two-byte overlongs were already excluded by the lead byte range. F4 90 80 80 decodes to
    // 0x110000 and fails the upper bound.
    if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF) return false;
    // Surrogate halves, such as ED A0 80 giving 0xD800, are not characters and are refused.
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    i += n;
  }
  return true;
}

// The fallback keeps every byte as two lowercase hex digits, high nibble first: the bytes 61 FF
// become "61ff". read_text turns that back into the same bytes.
zem_json text_json(const std::string& text) {
  if (valid_utf8(text)) return text;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(text.size() * 2);
  for (unsigned char c : text) {
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 0x0F]);
  }
  return zem_json{{"hex", hex}};
}

zem_json real_json(double v) {
  // The sign of a NaN is kept, and read_real maps "-nan" back to a negative NaN.
  if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // -0.0 == 0.0 holds, so only signbit tells a negative zero apart; a positive zero stays the
  // number 0.
  if (v == 0.0 && std::signbit(v)) return "-0";
  return v;
}

zem_json idents_json(const liste_ident& list) {
  zem_json r = zem_json::array();
  for (int v : list) r.push_back(v);
  return r;
}

zem_json variables_json(const liste_variables& list) {
  zem_json r = zem_json::array();
  for (const zem_declaration_variables& v : list)
    r.push_back({{"name", text_json(v.nom())}, {"type", text_json(v.typev())}});
  return r;
}

zem_json texts_json(const liste_textes& list) {
  zem_json r = zem_json::array();
  for (const std::string& t : list) r.push_back(text_json(t));
  return r;
}

zem_json transition_kind_json(zem_transition_kind k) {
  switch (k) {
    case zem_transition_kind::weak_abort: return "weak";
    case zem_transition_kind::strong_abort: return "strong";
    case zem_transition_kind::suspension: return "suspension";
    case zem_transition_kind::normal_termination: return "termination";
  }
  // Any other value is written as its numeric code, which read_transition_kind accepts as a plain
  // integer.
  return zem_kind_code(k);
}

zem_json state_kind_json(zem_state_kind k) {
  switch (k) {
    case zem_state_kind::normal: return "normal";
    case zem_state_kind::final_state: return "final";
  }
  return zem_kind_code(k);
}

// ---------------------------------------------------------------------------
// Reading back: every error names where it is

struct bad_document : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// refuse always throws, and [[noreturn]] lets readers such as read_text end on it without a return
// statement.
[[noreturn]] void refuse(const std::string& where, const std::string& what) {
  throw bad_document(where + ": " + what);
}

std::string kind_of(const zem_json& v) {
  if (v.is_string()) return "a text";
  if (v.is_boolean()) return "true or false";
  if (v.is_number()) return "a number";
  if (v.is_array()) return "a list";
  if (v.is_object()) return "an object";
  return "null";
}

// The reader holds a reference to the value, so that JSON must outlive it. where_ is the path that
// prefixes every error raised through it. The constructor refuses a non-object at once, so the
// other members can assume an object.
class object_reader {
 public:
  object_reader(const zem_json& value, std::string where) : value_(value), where_(std::move(where)) {
    if (!value_.is_object()) refuse(where_, "an object is needed, not " + kind_of(value_));
  }

  // Refuses every key that is not one of `known`.
  void only(std::initializer_list<std::string_view> known) const {
    // Each key present is compared with every allowed name, and the first one not found is
    // refused. Allowed keys that are missing are not an error here.
    for (auto it = value_.begin(); it != value_.end(); ++it) {
      bool ok = false;
      for (std::string_view k : known) ok = ok || it.key() == k;
      if (!ok) refuse(where_, "unknown key \"" + it.key() + "\"");
    }
  }

  // The pointer points into the held value, and null means absent. The *_or helpers turn an absent
  // key into its default, but a present key of the wrong type is refused.
  const zem_json* find(const char* key) const {
    auto it = value_.find(key);
    return it == value_.end() ? nullptr : &*it;
  }
  // For example, a reader at "document" gives "document.runs" for key "runs".
  std::string at(const char* key) const { return where_ + "." + key; }
  const std::string& where() const { return where_; }

 private:
  const zem_json& value_;
  std::string where_;
};

// Besides a plain string, only an object whose single key is "hex" holding a string is accepted.
// Digits may be upper or lower case, so {"hex": "61FF"} gives the bytes 61 FF.
std::string read_text(const zem_json& v, const std::string& where) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_object() && v.size() == 1 && v.contains("hex") && v["hex"].is_string()) {
    const std::string& hex = v["hex"].get_ref<const std::string&>();
    // The odd-length check comes before decoding, so hex[i + 1] always exists.
    if (hex.size() % 2 != 0) refuse(where, "\"hex\" needs an even number of digits");
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    auto digit = [&](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      refuse(where, "\"hex\" holds a character that is not a hexadecimal digit");
    };
    for (std::size_t i = 0; i < hex.size(); i += 2)
      bytes.push_back(static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1])));
    return bytes;
  }
  refuse(where, "a text is needed (a string, or {\"hex\": ...}), not " + kind_of(v));
}

// An unsigned value is checked as a uint64 so that one above INT64_MAX cannot wrap to a negative.
// A value the JSON holds as a real, such as 1.0, is not an integer and is refused. For example,
// 3000000000 exceeds INT_MAX (2147483647) and is refused.
int read_int(const zem_json& v, const std::string& where) {
  if (v.is_number_integer()) {
    // Signed or unsigned: compare in the widest type that holds both.
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT_MAX)) refuse(where, "out of the range of an integer");
      return static_cast<int>(u);
    }
    const auto i = v.get<std::int64_t>();
    if (i < INT_MIN || i > INT_MAX) refuse(where, "out of the range of an integer");
    return static_cast<int>(i);
  }
  refuse(where, "an integer is needed, not " + kind_of(v));
}

// Any JSON number is accepted as a double; of strings, only the five forms real_json writes are
// accepted.
double read_real(const zem_json& v, const std::string& where) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    if (s == "-0") return -0.0;
    if (s == "inf") return HUGE_VAL;
    if (s == "-inf") return -HUGE_VAL;
    if (s == "nan") return std::nan("");
    if (s == "-nan") return -std::nan("");
  }
  refuse(where, "a number is needed (or \"-0\", \"inf\", \"-inf\", \"nan\"), not " + kind_of(v));
}

bool read_bool(const zem_json& v, const std::string& where) {
  if (v.is_boolean()) return v.get<bool>();
  refuse(where, "true or false is needed, not " + kind_of(v));
}

// An absent list reads as empty, which is how missing keys default to empty lists. Each element's
// path carries its index, as in document.states[3], so errors point at the entry.
template <typename F>
void each(const zem_json* list, const std::string& where, F f) {
  if (list == nullptr) return;
  if (!list->is_array()) refuse(where, "a list is needed, not " + kind_of(*list));
  for (std::size_t i = 0; i < list->size(); ++i)
    f((*list)[i], where + "[" + std::to_string(i) + "]");
}

liste_textes read_texts(const object_reader& o, const char* key) {
  liste_textes r;
  each(o.find(key), o.at(key), [&](const zem_json& v, const std::string& w) { r.push_back(read_text(v, w)); });
  return r;
}

liste_ident read_idents(const object_reader& o, const char* key) {
  liste_ident r;
  each(o.find(key), o.at(key), [&](const zem_json& v, const std::string& w) { r.push_back(read_int(v, w)); });
  return r;
}

std::string text_or(const object_reader& o, const char* key, std::string fallback = {}) {
  const zem_json* v = o.find(key);
  return v ? read_text(*v, o.at(key)) : fallback;
}

int int_or(const object_reader& o, const char* key, int fallback) {
  const zem_json* v = o.find(key);
  return v ? read_int(*v, o.at(key)) : fallback;
}

double real_or(const object_reader& o, const char* key) {
  const zem_json* v = o.find(key);
  return v ? read_real(*v, o.at(key)) : 0.0;
}

// Each entry may have only "name" and "type", each defaulting to an empty text. The type is passed
// first, as the constructor takes it.
liste_variables read_variables(const object_reader& o, const char* key) {
  liste_variables r;
  each(o.find(key), o.at(key), [&](const zem_json& v, const std::string& w) {
    object_reader e(v, w);
    e.only({"name", "type"});
    r.emplace_back(text_or(e, "type"), text_or(e, "name"));
  });
  return r;
}

// Only the four names are accepted as strings, and any other string is refused. A number goes
// through read_int, so any int code is taken as it is.
int read_transition_kind(const zem_json& v, const std::string& where) {
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    if (s == "weak") return zem_kind_code(zem_transition_kind::weak_abort);
    if (s == "strong") return zem_kind_code(zem_transition_kind::strong_abort);
    if (s == "suspension") return zem_kind_code(zem_transition_kind::suspension);
    if (s == "termination") return zem_kind_code(zem_transition_kind::normal_termination);
    refuse(where, "\"" + s + "\" is not a transition kind (weak, strong, suspension, termination, or a number)");
  }
  return read_int(v, where);
}

// Unlike transition kinds, a number is refused here.
int read_state_kind(const zem_json& v, const std::string& where) {
  // A file names only these two: any other could not be written.
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    if (s == "normal") return zem_kind_code(zem_state_kind::normal);
    if (s == "final") return zem_kind_code(zem_state_kind::final_state);
  }
  refuse(where, "a state kind is \"normal\" or \"final\"");
}

// "model" defaults to 3 and "encapsulation" to false. Every other header field defaults to empty.
std::unique_ptr<zem_tpen_fichier> read_document(const zem_json& value) {
  object_reader d(value, "document");
  d.only({"module", "model", "encapsulation", "types", "inputs", "sensors", "outputs", "locals",
          "variables", "runs", "functions", "constants", "actions", "states", "transitions"});
  const std::string module = text_or(d, "module");
  const int model = int_or(d, "model", 3);
  const liste_textes types = read_texts(d, "types");
  const liste_variables inputs = read_variables(d, "inputs");
  const liste_variables sensors = read_variables(d, "sensors");
  const liste_variables outputs = read_variables(d, "outputs");
  const liste_variables locals = read_variables(d, "locals");
  const liste_variables variables = read_variables(d, "variables");
  liste_progs runs;
  each(d.find("runs"), d.at("runs"), [&](const zem_json& v, const std::string& w) {
    object_reader r(v, w);
    r.only({"path", "file", "module", "inputs", "sensors", "outputs"});
    runs.emplace_back(text_or(r, "path"), text_or(r, "file"), text_or(r, "module"),
                      read_variables(r, "inputs"), read_variables(r, "sensors"),
                      read_variables(r, "outputs"));
  });
  liste_functions functions;
  each(d.find("functions"), d.at("functions"), [&](const zem_json& v, const std::string& w) {
    object_reader f(v, w);
    f.only({"result", "name", "arguments"});
    functions.emplace_back(text_or(f, "result"), text_or(f, "name"), read_texts(f, "arguments"));
  });
  liste_constants constants;
  each(d.find("constants"), d.at("constants"), [&](const zem_json& v, const std::string& w) {
    object_reader c(v, w);
    c.only({"type", "name", "value"});
    constants.emplace_back(text_or(c, "type"), text_or(c, "name"), text_or(c, "value"));
  });
  const liste_textes actions = read_texts(d, "actions");
  const bool encapsulation = d.find("encapsulation") ? read_bool(*d.find("encapsulation"), d.at("encapsulation")) : false;

  // The header tables are passed by address, which is why all of them are read before the document
  // is made.
  auto doc = std::make_unique<zem_tpen_fichier>(&module, model, &types, &inputs, &sensors, &outputs,
                                                &locals, &variables, &runs, &functions, &constants,
                                                &actions);
  // Each state draws its default name as it is made, in table order, as the
  // reader's do.
  liste_etats states;
  each(d.find("states"), d.at("states"), [&](const zem_json& v, const std::string& w) {
    object_reader s(v, w);
    s.only({"name", "kind", "x", "y", "run", "renamings", "actions", "diameter", "default_name"});
    // A missing kind means a normal state, and a missing run means -1.
    const int kind = s.find("kind") ? read_state_kind(*s.find("kind"), s.at("kind"))
                                    : zem_kind_code(zem_state_kind::normal);
    const std::string name = text_or(s, "name");
    const double x = real_or(s, "x");
    const double y = real_or(s, "y");
    const zem_run_instance run(int_or(s, "run", -1), text_or(s, "renamings"));
    const liste_ident acts = read_idents(s, "actions");
    // Derived when loading: only their types are checked.
    if (const zem_json* dia = s.find("diameter")) read_real(*dia, s.at("diameter"));
    if (const zem_json* dn = s.find("default_name")) read_text(*dn, s.at("default_name"));
    // The state is made from the addresses of this entry's locals, read just above.
    states.emplace_back(kind, &name, &x, &y, &run, &acts);
  });
  liste_transitions transitions;
  each(d.find("transitions"), d.at("transitions"), [&](const zem_json& v, const std::string& w) {
    object_reader t(v, w);
    t.only({"from", "to", "kind", "points", "label_x", "label_y", "priority", "condition", "actions"});
    // Missing ends default to -1, a missing kind to strong abort, and a missing priority to 0.
    // "points" is a flat list of reals.
    const int from = int_or(t, "from", -1);
    const int to = int_or(t, "to", -1);
    const int kind = t.find("kind") ? read_transition_kind(*t.find("kind"), t.at("kind"))
                                    : zem_kind_code(zem_transition_kind::strong_abort);
    liste_reels points;
    each(t.find("points"), t.at("points"),
         [&](const zem_json& p, const std::string& pw) { points.push_back(read_real(p, pw)); });
    const double lx = real_or(t, "label_x");
    const double ly = real_or(t, "label_y");
    const int priority = int_or(t, "priority", 0);
    const std::string condition = text_or(t, "condition");
    const liste_ident acts = read_idents(t, "actions");
    transitions.emplace_back(from, to, kind, &points, &lx, &ly, priority, &condition, &acts);
  });
  // States and transitions go in only after every entry was read, so an error in any entry throws
  // before them, and the document is then destroyed with its unique_ptr.
  doc->parse_etats(std::move(states));
  doc->parse_transitions(std::move(transitions));
  if (encapsulation) doc->set_encapsulation();
  // What the loader does once a file is read.
  doc->normalise_diametre_etats();
  doc->update_simple_connexite();
  doc->raj_pre_post_transitions();
  return doc;
}

}  // namespace

// Every text goes through text_json and every real through real_json. The keys are exactly those
// read_document allows, so the result reads back through it.
zem_json zem_document_to_json(zem_tpen_fichier& doc) {
  doc.normalise_actions();
  zem_json j;
  j["module"] = text_json(doc.mon_nom_module());
  j["model"] = doc.modele();
  // The stored value is written as true or false, and reading true back calls set_encapsulation.
  j["encapsulation"] = doc.encapsulation() != 0;
  j["types"] = texts_json(doc.table_types());
  j["inputs"] = variables_json(doc.table_inputs());
  j["sensors"] = variables_json(doc.table_sensors());
  j["outputs"] = variables_json(doc.table_outputs());
  j["locals"] = variables_json(doc.table_locals());
  j["variables"] = variables_json(doc.table_variables());
  zem_json runs = zem_json::array();
  for (const zem_declaration_progs& r : doc.table_progs_externes())
    runs.push_back({{"path", text_json(r.chemin())},
                    {"file", text_json(r.nom_fichier())},
                    {"module", text_json(r.nom_module())},
                    {"inputs", variables_json(r.my_inputs_list())},
                    {"sensors", variables_json(r.my_sensors_list())},
                    {"outputs", variables_json(r.my_outputs_list())}});
  j["runs"] = std::move(runs);
  zem_json functions = zem_json::array();
  for (const zem_declaration_functions& f : doc.table_functions())
    functions.push_back({{"result", text_json(f.result())},
                         {"name", text_json(f.name())},
                         {"arguments", texts_json(f.arguments())}});
  j["functions"] = std::move(functions);
  zem_json constants = zem_json::array();
  for (const zem_declaration_constants& c : doc.table_constants())
    constants.push_back(
        {{"type", text_json(c.typev())}, {"name", text_json(c.name())}, {"value", text_json(c.value())}});
  j["constants"] = std::move(constants);
  j["actions"] = texts_json(doc.table_actions());
  zem_json states = zem_json::array();
  // diameter and default_name are written as well, although reading back only checks their types.
  for (const zem_tpen_etat& s : doc.etats()) {
    zem_json e;
    e["name"] = text_json(s.nom_ref());
    e["kind"] = state_kind_json(s.mon_type());
    e["x"] = real_json(s.ma_posx());
    e["y"] = real_json(s.ma_posy());
    e["run"] = s.mon_ident_run();
    e["renamings"] = text_json(s.mes_renomages_param_run());
    e["actions"] = idents_json(s.actions_ref());
    e["diameter"] = real_json(s.mon_diametre());
    e["default_name"] = text_json(s.mon_nom_defaut());
    states.push_back(std::move(e));
  }
  j["states"] = std::move(states);
  zem_json transitions = zem_json::array();
  for (const zem_tpen_transition& t : doc.transitions()) {
    zem_json e;
    e["from"] = t.mon_ident_etat_amont();
    e["to"] = t.mon_ident_etat_aval();
    e["kind"] = transition_kind_json(t.mon_type_trans());
    zem_json points = zem_json::array();
    for (double p : t.mes_points()) points.push_back(real_json(p));
    e["points"] = std::move(points);
    e["label_x"] = real_json(t.posx_receptivite());
    e["label_y"] = real_json(t.posy_receptivite());
    e["priority"] = t.ma_priorite();
    e["condition"] = text_json(t.receptivite_ref());
    e["actions"] = idents_json(t.actions_ref());
    transitions.push_back(std::move(e));
  }
  j["transitions"] = std::move(transitions);
  return j;
}

// Only bad_document is caught here. On it, document stays null and error holds the path and
// message.
zem_document_from_json_result zem_document_from_json(const zem_json& value) {
  zem_document_from_json_result r;
  try {
    r.document = read_document(value);
  } catch (const bad_document& e) {
    r.error = e.what();
  }
  return r;
}

// The parser calls the callback with the current depth on each parse event. Throwing too_deep, a
// type local to this function, aborts parsing before deeper values are read. Returning true keeps
// every value, and on either failure value is reset to null.
bool zem_parse_json(const std::string& text, zem_json& value, std::string& error, int max_depth) {
  struct too_deep {};
  try {
    value = zem_json::parse(text, [max_depth](int depth, zem_json::parse_event_t, zem_json&) {
      if (depth > max_depth) throw too_deep{};
      return true;
    });
  } catch (const too_deep&) {
    error = "the JSON nests deeper than " + std::to_string(max_depth) + " levels";
    value = nullptr;
    return false;
  } catch (const zem_json::exception& e) {
    error = std::string("not JSON: ") + e.what();
    value = nullptr;
    return false;
  }
  return true;
}

