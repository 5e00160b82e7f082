// Reading back the JSON map that skelvo -map writes (zem_provenance_json).
//
// A map is read by the tools that draw or explain a flattened file, from a
// file beside it that anyone may have edited: everything is checked, and a
// map that does not hold together is refused with the first reason, never
// half used. What is checked is what a reader relies on: expansions numbered
// in order, each one's parent an earlier expansion (so that following the
// parents always ends at the top), and every element named in an existing
// expansion.
#include <string>
#include <string_view>

#include "flatten/flatten.h"
#include "util/json.h"

namespace {

// Each check below reports its first failure through fail and returns false, so read stops at the
// first bad value. Its references are checked against expansions_, the count of expansions read so
// far.
class map_reader {
 public:
  explicit map_reader(std::string* error) : error_(error) {}

  // The map is built in the local p and moved into out only once everything has been read, so out
  // is left as it was when the map is refused.
  bool read(const zem_json& j, zem_provenance* out) {
    if (!j.is_object()) return fail("the map is not a JSON object");
    const zem_json* format = field(j, "format");
    if (format == nullptr || !format->is_string() || *format != "skelvo flattening map")
      return fail("not a flattening map (its \"format\" is not \"skelvo flattening map\")");
    const zem_json* version = field(j, "version");
    if (version == nullptr || !version->is_number_integer() || *version != 1)
      return fail("a flattening map of another version (this one reads version 1)");
    zem_provenance p;
    if (!text(j, "top", &p.top_file)) return false;
    std::string mode;
    if (!text(j, "mode", &mode)) return false;
    if (mode != "complete" && mode != "default") return fail("\"mode\" is neither \"complete\" nor \"default\"");
    p.complete = mode == "complete";
    const zem_json* expansions = list(j, "expansions");
    if (expansions == nullptr) return false;
    // At least one expansion is required: expansion 0 is the top file, and no reference could name
    // an expansion if there were none.
    if (expansions->empty()) return fail("\"expansions\" is empty (the first one is the top file)");
    for (const zem_json& x : *expansions) {
      zem_expansion_record e;
      // An expansion's id is its place in the list, and the map must write the same number, so ids
      // run 0, 1, 2, … in order.
      e.id = static_cast<int>(p.expansions.size());
      if (!x.is_object()) return fail("an expansion is not an object");
      long id = 0;
      if (!integer(x, "id", &id)) return false;
      if (id != e.id) return fail("expansion " + std::to_string(e.id) + " says it is " + std::to_string(id));
      if (!text(x, "file", &e.file) || !text(x, "module", &e.module)) return false;
      // Expansion 0 has no parent, run state or number; those keys are not read for it, and its
      // parent stays -1.
      if (e.id != 0) {
        long parent = 0;
        if (!integer(x, "parent", &parent)) return false;
        // Only an earlier expansion may be the parent; for example, expansion 3 accepts parents 0
        // to 2. So following parents always reaches 0.
        if (parent < 0 || parent >= e.id)
          return fail("expansion " + std::to_string(e.id) + " has parent " + std::to_string(parent) +
                      ", not an expansion made before it");
        e.parent = static_cast<int>(parent);
        // Set before run_state is read, so ref_value accepts only expansions 0 to id-1 there; for
        // expansion 3, a run_state of [3, 5] is refused.
        expansions_ = e.id;  // the run state lies in an expansion made before this one
        if (!ref(x, "run_state", &e.run_state) || !text(x, "run_state_name", &e.run_state_name)) return false;
        long number = 0;
        if (!integer(x, "number", &number)) return false;
        // The sign is checked before the cast, since a negative value would otherwise become a
        // huge unsigned number.
        if (number < 0) return fail("expansion " + std::to_string(e.id) + " has a negative number");
        e.number = static_cast<unsigned long>(number);
      }
      p.expansions.push_back(std::move(e));
    }
    // From here on, states and transitions may name any expansion of the map.
    expansions_ = static_cast<int>(p.expansions.size());
    const zem_json* states = list(j, "states");
    if (states == nullptr) return false;
    for (const zem_json& x : *states) {
      zem_state_origin s;
      if (!x.is_object()) return fail("a state is not an object");
      if (!ref(x, "from", &s.from) || !text(x, "name", &s.name)) return false;
      // "regions" is optional; when the key is present, it must hold a valid list.
      if (field(x, "regions") != nullptr && !regions(x, &s.regions, 0)) return false;
      p.states.push_back(std::move(s));
    }
    const zem_json* transitions = list(j, "transitions");
    if (transitions == nullptr) return false;
    for (const zem_json& x : *transitions) {
      if (!x.is_object()) return fail("a transition is not an object");
      zem_transition_origin t;
      if (!transition(x, &t)) return false;
      p.transitions.push_back(std::move(t));
    }
    *out = std::move(p);
    return true;
  }

 private:
  // Storing the reason is optional (error_ may be null), and returning false lets callers write
  // return fail(...).
  bool fail(const std::string& why) {
    if (error_ != nullptr) *error_ = why;
    return false;
  }

  // A missing key gives nullptr; callers treat that like a wrong type and differ only in the
  // message.
  static const zem_json* field(const zem_json& x, const char* key) {
    auto it = x.find(key);
    return it == x.end() ? nullptr : &*it;
  }

  bool text(const zem_json& x, const char* key, std::string* out) {
    const zem_json* v = field(x, key);
    if (v == nullptr || !v->is_string()) return fail(std::string("\"") + key + "\" is missing or not a text");
    *out = v->get<std::string>();
    return true;
  }

  // Accepts only -0x7fffffff to 0x7fffffff, so the value fits an int. Unsigned values are tested
  // first because a value above the long long range would not survive get<long long>.
  bool integer(const zem_json& x, const char* key, long* out) {
    const zem_json* v = field(x, key);
    if (v == nullptr || !v->is_number_integer())
      return fail(std::string("\"") + key + "\" is missing or not a whole number");
    if (v->is_number_unsigned() && v->get<unsigned long long>() > 0x7fffffffULL)
      return fail(std::string("\"") + key + "\" is too large");
    const long long value = v->get<long long>();
    if (value < -0x7fffffffLL || value > 0x7fffffffLL) return fail(std::string("\"") + key + "\" is too large");
    *out = static_cast<long>(value);
    return true;
  }

  // Returns nullptr after recording the reason, so callers only need to return false.
  const zem_json* list(const zem_json& x, const char* key) {
    const zem_json* v = field(x, key);
    if (v == nullptr || !v->is_array()) {
      fail(std::string("\"") + key + "\" is missing or not a list");
      return nullptr;
    }
    return v;
  }

  // [expansion, index]: an expansion already read, an index of -1 or more.
  bool ref_value(const zem_json& v, const char* key, zem_element_ref* out) {
    if (!v.is_array() || v.size() != 2 || !v[0].is_number_integer() || !v[1].is_number_integer())
      return fail(std::string("\"") + key + "\" is not a pair [expansion, index]");
    const long long e = v[0].get<long long>();
    const long long i = v[1].get<long long>();
    // e must be an expansion already read, which is 0 to expansions_-1.
    if (e < 0 || e >= expansions_) return fail(std::string("\"") + key + "\" names an expansion that the map lacks");
    // An index of -1 means "none"; any index from 0 up to the int limit is accepted without
    // checking it against the file's table.
    if (i < -1 || i > 0x7fffffffLL) return fail(std::string("\"") + key + "\" has an index out of range");
    out->expansion = static_cast<int>(e);
    out->index = static_cast<int>(i);
    return true;
  }

  // Unlike the optional from, by and state of a transition, a missing key here is an error.
  bool ref(const zem_json& x, const char* key, zem_element_ref* out) {
    const zem_json* v = field(x, key);
    if (v == nullptr) return fail(std::string("\"") + key + "\" is missing");
    return ref_value(*v, key, out);
  }

  bool regions(const zem_json& x, std::vector<zem_region_origin>* out, int depth) {
    // Regions nest as parallel automata do in a hierarchy; a map deeper than
    // any hierarchy is not read (and does not exhaust the stack).
    if (depth > 64) return fail("\"regions\" nest too deep");
    const zem_json* v = list(x, "regions");
    if (v == nullptr) return false;
    for (const zem_json& r : *v) {
      if (!r.is_object()) return fail("a region is not an object");
      zem_region_origin o;
      // Every region needs its region, from and name; "done" must be a true boolean, not a number.
      if (!ref(r, "region", &o.region) || !ref(r, "from", &o.from) || !text(r, "name", &o.name)) return false;
      const zem_json* done = field(r, "done");
      if (done == nullptr || !done->is_boolean()) return fail("\"done\" is missing or not true or false");
      o.done = done->get<bool>();
      // Each nested list goes one level deeper, so nesting beyond 64 levels below the state is
      // refused.
      if (field(r, "regions") != nullptr && !regions(r, &o.regions, depth + 1)) return false;
      out->push_back(std::move(o));
    }
    return true;
  }

  // The word in "how" is matched against zem_how_name of each kind; a word that names none of them
  // refuses the whole map.
  bool transition(const zem_json& x, zem_transition_origin* t) {
    std::string how;
    if (!text(x, "how", &how)) return false;
    bool known = false;
    for (zem_transition_how h : {zem_transition_how::file, zem_transition_how::strong_abort,
                                 zem_transition_how::termination_handdown, zem_transition_how::weak_abort,
                                 zem_transition_how::weak_abort_idle})
      if (how == zem_how_name(h)) {
        t->how = h;
        known = true;
      }
    if (!known) return fail("a transition's \"how\" is not one the map writes: " + how);
    // from, by and state are optional. When absent, they keep the default reference (expansion 0,
    // index -1).
    if (field(x, "from") != nullptr && !ref(x, "from", &t->from)) return false;
    if (field(x, "by") != nullptr && !ref(x, "by", &t->by)) return false;
    if (field(x, "state") != nullptr && !ref(x, "state", &t->state)) return false;
    // Every part must be an [expansion, index] pair; errors in them are reported under the key
    // "parts".
    if (field(x, "parts") != nullptr) {
      const zem_json* parts = list(x, "parts");
      if (parts == nullptr) return false;
      for (const zem_json& v : *parts) {
        zem_element_ref r;
        if (!ref_value(v, "parts", &r)) return false;
        t->parts.push_back(r);
      }
    }
    if (field(x, "changes") != nullptr) {
      const zem_json* changes = list(x, "changes");
      if (changes == nullptr) return false;
      for (const zem_json& v : *changes) {
        // A change is written as a two-element array [kind name, [expansion, index]].
        if (!v.is_array() || v.size() != 2 || !v[0].is_string()) return fail("a change is not [kind, [expansion, index]]");
        zem_change c;
        bool kind = false;
        for (zem_change_kind k : {zem_change_kind::entry, zem_change_kind::termination,
                                  zem_change_kind::strong_guard, zem_change_kind::level})
          if (v[0] == zem_change_name(k)) {
            c.kind = k;
            kind = true;
          }
        if (!kind) return fail("a change's kind is not one the map writes");
        // The changer must name an expansion already read, like any other reference.
        if (!ref_value(v[1], "changes", &c.by)) return false;
        t->changes.push_back(c);
      }
    }
    return true;
  }

  // Not owned by the reader, and may be null.
  std::string* error_;
  int expansions_ = 0;  // expansions read so far: what a reference may name
};

}  // namespace

// Returns false with a reason in error (when given) for text that is not JSON or a map that does
// not hold together; out changes only on success.
bool zem_provenance_from_json(std::string_view text, zem_provenance* out, std::string* error) {
  // Parsed with exceptions turned off, so a syntax error gives a discarded value instead of
  // throwing.
  zem_json j = zem_json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded()) {
    if (error != nullptr) *error = "not JSON";
    return false;
  }
  // A fresh reader for each call, so expansions_ starts at 0.
  return map_reader(error).read(j, out);
}
