// The text form of a document (zem convert's), both ways.
#include "server/document_json.h"
#include "server/edit_internal.h"
#include "text/text_layout.h"
#include "text/text_reader.h"
#include "text/text_writer.h"

using namespace zem_edit_detail;

// ---------------------------------------------------------------------------
// The text form

zem_http_response zem_edit_service::text(const zem_json& body, turn& /*t*/) {
  const zem_json* document = member(body, "document");
  if (document == nullptr) return fail(400, "\"document\" is needed");
  // zem_norm_reinitialise_noms runs before the document is built, here as in from_text, so each
  // conversion starts from the same name state.
  zem_norm_reinitialise_noms();
  zem_document_from_json_result built = zem_document_from_json(*document);
  if (!built.document) return fail(400, built.error);
  return json_answer(200, {{"text", text_write(*built.document)}});
}

zem_http_response zem_edit_service::from_text(const zem_json& body, turn& t) {
  std::string source;
  if (!text_member(body, "text", source)) return fail(400, "\"text\" is needed");
  zem_norm_reinitialise_noms();
  text_read_result read = text_read(source);
  const zem_json diagnostics = text_diagnostics_json(read.diagnostics);
  // An empty result is refused even when the reader reports no error; the diagnostics go back with
  // the 422 either way.
  if (!read.ok() || read.automata.empty())
    return fail(422, "the text has errors", {{"diagnostics", diagnostics}});
  if (read.automata.size() > 1)
    return fail(422, "the text holds inline automata: zem convert writes them as files of their own",
                {{"diagnostics", diagnostics}});
  text_automaton& a = read.automata.front();
  // Graphviz places what the text gives no place: the model's turn is not needed.
  t.unlock();
  // layout_seconds bounds the layout; a non-empty report.fallback is passed back as layout_note.
  const text_layout_report report = text_lay_out(*a.doc, a.given, config_.limits.layout_seconds);
  zem_json j{{"document", zem_document_to_json(*a.doc)}, {"diagnostics", diagnostics},
             {"laid_out", report.laid_out}};
  if (!report.fallback.empty()) j["layout_note"] = report.fallback;
  return json_answer(200, j);
}
