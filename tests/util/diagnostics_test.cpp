// Diagnostics as JSON: what the editor's answers carry of a load or a
// flattening.
#include <gtest/gtest.h>

#include "util/diagnostics.h"
#include "util/json.h"

// The progress message leaves nothing in the JSON, while the other three messages keep their
// order. The error's nonzero line and column are written, but the warning's zeros are left out.
// The empty detail of the error is omitted, while the warning's detail is kept.
TEST(DiagnosticsJson, EveryMessageButProgressWithWhatIsKnownOfIt) {
  zem_diagnostic_list list;
  list.progress("reading top.zem", zem_diagnostic_code::reading);
  list.report({zem_severity::error, zem_diagnostic_code::syntax, "syntax error", "top.zem", 12, 7, {}});
  list.note("a note");
  list.report({zem_severity::warning, zem_diagnostic_code::recursive_run, "runs itself", "lib/a.zem", 0, 0,
               "a.zem > b.zem > a.zem"});
  EXPECT_EQ(zem_json_text(zem_diagnostics_json(list)),
            R"([{"severity":"error","message":"syntax error","file":"top.zem","line":12,"column":7},)"
            R"({"severity":"note","message":"a note"},)"
            R"({"severity":"warning","message":"runs itself","file":"lib/a.zem","detail":"a.zem > b.zem > a.zem"}])");
  // An empty list gives an empty JSON array.
  EXPECT_EQ(zem_json_text(zem_diagnostics_json(zem_diagnostic_list{})), "[]");
}
