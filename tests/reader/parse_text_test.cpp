// Reading a text in memory is reading the same bytes from a file: the same
// document, the same messages at the same places, over every automaton file
// of the examples and of the end-to-end cases (the broken ones included).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "model/zem_write.h"
#include "reader/parse.h"
#include "tests/support/zem_run.h"

namespace fs = std::filesystem;

namespace {

// What a load gives, as one text: the document written back, or the
// messages with their places.
std::string outcome(zem_parse_result& r, const zem_diagnostic_list& messages) {
  std::ostringstream out;
  out << "status " << static_cast<int>(r.status) << ", notices " << r.notices << "\n";
  for (const zem_diagnostic& d : messages.items)
    out << static_cast<int>(d.code) << " " << d.line << ":" << d.column << " " << d.message << "\n";
  if (r.document) r.document->put_zem(out, r.document->mon_nom_module());
  return out.str();
}

}  // namespace

TEST(ParseText, ReadsAsTheSameFileWould) {
  const fs::path source(SKELVO_SOURCE_DIR);
  int files = 0;
  for (const fs::path& top : {source / "examples", source / "tests" / "e2e" / "cases"}) {
    for (const auto& e : fs::recursive_directory_iterator(top)) {
      if (!e.is_regular_file() || e.path().extension() != ".zem") continue;
      const std::string name = e.path().string();
      zem_diagnostic_list from_file_messages;
      zem_parse_result from_file = parse(name, zem_parse_options::quiet(), from_file_messages);
      zem_diagnostic_list from_memory_messages;
      zem_parse_result from_memory =
          zem_parse_text(name, zem_fixture::slurp(e.path()), from_memory_messages);
      EXPECT_EQ(outcome(from_memory, from_memory_messages), outcome(from_file, from_file_messages))
          << name;
      // Located in the text itself, not in a file of its name: the same
      // places under a name that no file bears.
      zem_diagnostic_list unnamed_messages;
      zem_parse_text("<document>", zem_fixture::slurp(e.path()), unnamed_messages);
      ASSERT_EQ(unnamed_messages.items.size(), from_file_messages.items.size()) << name;
      for (std::size_t k = 0; k < unnamed_messages.items.size(); ++k) {
        EXPECT_EQ(unnamed_messages.items[k].line, from_file_messages.items[k].line) << name << " " << k;
        EXPECT_EQ(unnamed_messages.items[k].column, from_file_messages.items[k].column) << name << " " << k;
      }
      ++files;
    }
  }
  EXPECT_GT(files, 50);  // the fixtures were found
}

// A text is saved only when it reads back as itself: the writer's text of
// every fixture does; a name the format cannot hold and a number the writer
// would write otherwise are found, with the line where it goes wrong.
TEST(ParseText, ReadBackFindsWhatASaveWouldLose) {
  const fs::path source(SKELVO_SOURCE_DIR);
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(source / "examples")) {
    if (!e.is_regular_file() || e.path().extension() != ".zem") continue;
    zem_diagnostic_list messages;
    zem_parse_result r = parse(e.path().string(), zem_parse_options::quiet(), messages);
    ASSERT_TRUE(r.document) << e.path();
    EXPECT_EQ(zem_read_back_problem(zem_document_text(*r.document)), "") << e.path();
    ++files;
  }
  EXPECT_GT(files, 3);

  const std::string line = zem_fixture::slurp(source / "examples" / "line.zem");
  auto changed = [&](const std::string& from, const std::string& to) {
    std::string text = line;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return zem_read_back_problem(text);
  };
  const std::size_t star_line = 1 + std::count(line.begin(), line.begin() + line.find("NS: \"Working\""), '\n');
  EXPECT_EQ(changed("300 100", "300.50 100"),
            "the text would read back changed, from line " + std::to_string(star_line));
  const std::string quoted = changed("\"Working\"", "\"say \"hi\"\"");
  EXPECT_EQ(quoted.rfind("the text would not read back: ", 0), 0u) << quoted;
  EXPECT_NE(quoted.find("(line " + std::to_string(star_line) + ")"), std::string::npos) << quoted;
  EXPECT_EQ(zem_read_back_problem("Name: broken").rfind("the text would not read back: ", 0), 0u);
}
