/*
 * Turns a scene into a plain-text listing: a header with the module, the declarations and the
 * counts, then a table of states and a table of transitions. Every text taken from the file goes
 * through clean, so no cell can break a line, and table lays the cells out by the terminal columns
 * that columns measures. Both helpers walk the text with draw_next_char, which decodes one
 * character at a time and moves the offset past it.
 */
#include "draw/listing.h"

#include <algorithm>

#include "layout/geometry.h"
#include "layout/text_width.h"

namespace {

// A text of the file, made safe for one line of a listing.
std::string clean(std::string_view text) {
  std::string r;
  r.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    const char32_t c = draw_next_char(text, at);
    // A U+FFFD counts as a byte sequence that did not decode unless the text really held that
    // character as its own three bytes; only the first case is replaced.
    const bool replaced = c == 0xFFFD && !(at - start == 3 && text.compare(start, 3, "\xEF\xBF\xBD") == 0);
    // Control characters, DEL, the C1 range and the two Unicode line and paragraph separators all
    // become U+FFFD, so "a\nb" is written as a, U+FFFD, b on one line.
    if (replaced || c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029) {
      r += "\xEF\xBF\xBD";
    } else {
      // Any other character keeps its original bytes, whatever they are.
      r.append(text.substr(start, at - start));
    }
  }
  return r;
}

// Columns on a terminal: wide characters take two, combining marks none.
std::size_t columns(std::string_view text) {
  std::size_t n = 0, at = 0;
  while (at < text.size()) {
    const char32_t c = draw_next_char(text, at);
    // A combining mark adds no column and is not tested for width.
    if (c >= 0x300 && c <= 0x36F) continue;
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) ||
                      (c >= 0x20000 && c <= 0x3FFFD);
    // For example, "ab" followed by one wide character takes 1 + 1 + 2 = 4 columns.
    n += wide ? 2 : 1;
  }
  return n;
}

// Rows of cells written in columns two spaces apart. A column is as wide as
// its widest cell, up to kWidest: a longer cell pushes the rest of its row
// to the right rather than every row, so that one long condition changes
// one line of a comparison, not all of them.
class table {
 public:
  static constexpr std::size_t kWidest = 60;

  void row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }

  void write(std::string& out) const {
    std::vector<std::size_t> width;
    for (const auto& r : rows_) {
      if (width.size() < r.size()) width.resize(r.size(), 0);
      // A column's width is its widest cell, counted as no more than kWidest, so a 70-column cell
      // widens its column only to 60.
      for (std::size_t i = 0; i < r.size(); ++i) width[i] = std::max(width[i], std::min(columns(r[i]), kWidest));
    }
    for (const auto& r : rows_) {
      std::string line;
      std::size_t at = 0, want = 0;  // columns written, where this cell should start
      for (std::size_t i = 0; i < r.size(); ++i) {
        if (i > 0) {
          // want is where this cell would start if every earlier cell in the row had fitted its
          // width; for widths 4 and 5 it is 6 for the second cell and 13 for the third.
          want += width[i - 1] + 2;
          // When the text has already run past want, the cell still gets two spaces. With a
          // 6-column first cell, at is 6 and want is 6, so pad is 2 and at becomes 8.
          const std::size_t pad = at + 2 > want ? 2 : want - at;
          line.append(pad, ' ');
          at += pad;
          // want then moves to 8, so every later cell of this row shifts right by the same 2
          // columns while other rows keep their places.
          want = std::max(want, at);
        }
        line += r[i];
        at += columns(r[i]);
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line;
      out += '\n';
    }
  }

 private:
  std::vector<std::vector<std::string>> rows_;
};

std::string joined(const std::vector<std::string>& items, bool quoted) {
  // An empty list is written as the word none.
  if (items.empty()) return "none";
  std::string r;
  for (const std::string& item : items) {
    if (!r.empty()) r += ", ";
    // Quoting is used for actions in the header, so that commas inside an action cannot be
    // mistaken for the separators.
    r += quoted ? "\"" + clean(item) + "\"" : clean(item);
  }
  return r;
}

std::string state_name(const draw_scene& scene, int i, bool source) {
  if (i >= 0 && i < static_cast<int>(scene.states.size())) return clean(scene.states[static_cast<std::size_t>(i)].name);
  // -1 names the initial pseudo-state only as a source; any other index with no state, including
  // -1 as a target, is written with its number.
  if (i == -1 && source) return "(initial)";
  return "(no state " + std::to_string(i) + ")";
}

// The frames a state stands in, outermost first: "mid #1 / leaf #4".
std::string expansion_of(const draw_scene& scene, const draw_state& s) {
  std::vector<std::string> chain;
  // The walk stops after more links than there are clusters, so a parent chain that loops back on
  // itself still ends.
  for (int c = s.cluster; c >= 0 && chain.size() <= scene.clusters.size();
       c = scene.clusters[static_cast<std::size_t>(c)].parent)
    chain.push_back(clean(draw_cluster_title(scene.clusters[static_cast<std::size_t>(c)])));
  std::string r;
  // The chain was collected innermost first, so it is read backwards to put the outermost frame
  // first.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) r += (r.empty() ? "" : " / ") + *it;
  return r;
}

}  // namespace

void draw_write_text(const draw_scene& scene, std::string& out) {
  const draw_counts& c = scene.counts;
  out += clean(scene.module) + " (" + draw_model_name(scene.model) + " model), " + clean(scene.title) + "\n";
  out += "inputs:  " + joined(scene.inputs, false) + "\n";
  out += "outputs: " + joined(scene.outputs, false) + "\n";
  // The locals line appears only when the scene has locals; the other declaration lines are always
  // written, with none when empty.
  if (!scene.locals.empty()) out += "locals:  " + joined(scene.locals, false) + "\n";
  out += "actions: " + joined(scene.actions, true) + "\n";
  out += "runs:    " + joined(scene.runs, false) + "\n";
  // Singular or plural follows the count, and the dangling part is added only when that count is
  // nonzero.
  out += std::to_string(c.states) + (c.states == 1 ? " state" : " states") + " (" + std::to_string(c.final_states) +
         " final, " + std::to_string(c.run_states) + " run), " + std::to_string(c.transitions) +
         (c.transitions == 1 ? " transition" : " transitions") + " (" + std::to_string(c.initial) + " initial" +
         (c.dangling ? ", " + std::to_string(c.dangling) + " dangling" : std::string()) + ")\n";

  // The expansion column exists only when the scene has frames, in the header and in every state
  // row alike.
  const bool framed = !scene.clusters.empty();
  out += "\nstates\n";
  table states;
  std::vector<std::string> head{"#", "name", "kind", "entry actions", "runs"};
  if (framed) head.push_back("expansion");
  states.row(head);
  for (const draw_state& s : scene.states) {
    // A final state is listed as final whatever its kind.
    std::string kind = s.final ? "final"
                       : s.kind == zem_state_kind::normal ? "normal"
                                                          : zem_kind_name(s.kind);
    std::vector<std::string> row{std::to_string(s.index), clean(s.name), kind, clean(s.actions),
                                 s.is_run ? clean(s.runs) : std::string()};
    if (framed) row.push_back(expansion_of(scene, s));
    states.row(std::move(row));
  }
  states.write(out);

  out += "\ntransitions\n";
  table transitions;
  transitions.row({"#", "source", "target", "kind", "priority", "condition", "actions"});
  for (const draw_transition& t : scene.transitions) {
    transitions.row({std::to_string(t.index), state_name(scene, t.source, true), state_name(scene, t.target, false),
                     zem_kind_name(t.kind), std::to_string(t.priority), clean(t.condition), clean(t.actions)});
  }
  transitions.write(out);
}
