// Reading a text in memory is reading the same bytes from a file: the same
// document, the same messages at the same places, over every automaton file
// of the examples and of the end-to-end cases (the broken ones included).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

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
      ++files;
    }
  }
  EXPECT_GT(files, 50);  // the fixtures were found
}
