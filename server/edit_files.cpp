// Load and save: a document read with its stamp, and written back only
// when it reads back as itself and the file is as it was read.
#include <unistd.h>

#include <cstdint>
#include <optional>

#include "io/file_write.h"
#include "model/zem_write.h"
#include "reader/parse.h"
#include "server/document_json.h"
#include "server/edit_internal.h"

using namespace zem_edit_detail;

namespace {

// The time in nanoseconds is a text: a script's numbers (the page's) hold
// integers exactly up to 2^53 only.
zem_json stamp_json(const zem_file_stamp& s) {
  // The three members read_stamp expects, so a stamp from load or save can come back unchanged in
  // a later save's body.
  return {{"size", s.size}, {"mtime_ns", std::to_string(s.mtime_ns)}, {"hash", s.hash}};
}

// Refuses a stamp that lacks any of the three members or has one of the wrong type: size must be
// an unsigned number, the other two texts. On false, s may already hold the size.
bool read_stamp(const zem_json& v, zem_file_stamp& s) {
  if (!v.is_object() || !v.contains("size") || !v.contains("mtime_ns") || !v.contains("hash"))
    return false;
  if (!v["size"].is_number_unsigned() || !v["mtime_ns"].is_string() || !v["hash"].is_string())
    return false;
  s.size = v["size"].get<std::uint64_t>();
  const std::string& t = v["mtime_ns"].get_ref<const std::string&>();
  // Only decimal digits, between 1 and 19 of them, reach std::stoll: "123456789" passes, while "",
  // "-5" and " 7" are refused here.
  if (t.empty() || t.size() > 19 || t.find_first_not_of("0123456789") != std::string::npos) return false;
  s.mtime_ns = std::stoll(t);
  s.hash = v["hash"].get<std::string>();
  return true;
}

}  // namespace

// The stamp answered describes the bytes read here. The parser then reads the file again by its
// path under the served root, and save later compares the disk's stamp with this one.
zem_http_response zem_edit_service::load(const zem_json& body, turn& /*t*/) {
  std::string path;
  if (!text_member(body, "path", path)) return fail(400, "\"path\" is needed");
  const zem_served_directory::place p = directory_.for_reading(path);
  if (!p.ok()) return fail(p.status, p.error);
  std::string bytes;
  const auto stamp = zem_read_stamped(p.real, &bytes, config_.limits.max_file);
  if (!stamp) return fail(413, p.relative + ": cannot be read, or larger than the editor opens");

  zem_json j;
  j["path"] = p.relative;
  j["stamp"] = stamp_json(*stamp);
  zem_diagnostic_list messages;
  zem_norm_reinitialise_noms();
  zem_parse_result loaded = parse(p.relative, zem_parse_options::quiet(directory_.root().string()), messages);
  j["diagnostics"] = zem_diagnostics_json(messages);
  // A file that does not parse is still answered with 200, as read-only, with its raw text and the
  // diagnostics.
  if (!loaded.document) {
    // Shown as it is, with where the reader stopped.
    j["document"] = nullptr;
    j["read_only"] = true;
    j["reason"] = "the file does not load";
    // The text is capped at 4 << 20 = 4194304 bytes: a 5 MiB file sends only its first 4194304.
    j["text"] = bytes.size() <= (std::size_t{4} << 20) ? bytes : bytes.substr(0, std::size_t{4} << 20);
    return json_answer(200, j);
  }
  j["document"] = zem_document_to_json(*loaded.document);
  // Writable needs write permission on the file and write and search permission on its folder, as
  // access(2) judges them for the process.
  const bool writable = ::access(p.real.c_str(), W_OK) == 0 &&
                        ::access(p.real.parent_path().c_str(), W_OK | X_OK) == 0;
  j["read_only"] = !writable;
  if (!writable) j["reason"] = "the file or its folder is not writable";
  return json_answer(200, j);
}

zem_http_response zem_edit_service::save(const zem_json& body, turn& /*t*/) {
  std::string path;
  if (!text_member(body, "path", path)) return fail(400, "\"path\" is needed");
  const zem_json* document = member(body, "document");
  if (document == nullptr) return fail(400, "\"document\" is needed");
  zem_file_stamp expected;
  const zem_json* stamp = member(body, "stamp");
  // The stamp is optional: without it the page is saving a file it did not open, which the
  // conflict checks treat as a new file.
  if (stamp != nullptr && !read_stamp(*stamp, expected))
    return fail(400, "\"stamp\" must be {\"size\", \"mtime_ns\", \"hash\"} as load gave it");
  const zem_json* overwrite_v = member(body, "overwrite");
  if (overwrite_v != nullptr && !overwrite_v->is_boolean()) return fail(400, "\"overwrite\" is true or false");
  const bool overwrite = overwrite_v != nullptr && overwrite_v->get<bool>();

  zem_served_directory::place p = directory_.for_writing(path);
  // A 404 from for_writing is taken as a missing folder: the folders are made and the place asked
  // for again, and any other failure is answered by the check below.
  if (p.status == 404) {
    // A new file in a new folder: the folder is made, inside.
    std::string error;
    if (!directory_.make_folders(path, &error)) return fail(403, error);
    p = directory_.for_writing(path);
  }
  if (!p.ok()) return fail(p.status, p.error);
  zem_norm_reinitialise_noms();
  zem_document_from_json_result built = zem_document_from_json(*document);
  if (!built.document) return fail(400, built.error);
  const std::string text = zem_document_text(*built.document);
  // The text must read back as the same document; otherwise the answer is 422 and nothing is
  // written.
  if (const std::string problem = zem_read_back_problem(text); !problem.empty())
    return fail(422, "not saved: " + problem, {{"path", p.relative}});

  // Never over a file changed since it was read, unless asked.
  if (!overwrite) {
    std::optional<zem_file_stamp> disk;
    if (p.exists) disk = zem_read_stamped(p.real, nullptr, UINT64_MAX);
    zem_json facts{{"path", p.relative}};
    if (disk) facts["disk"] = stamp_json(*disk);
    if (stamp != nullptr) facts["yours"] = stamp_json(expected);
    // Without overwrite: no stamp and an existing file is "exists"; a stamp and no file is
    // "removed"; a stamp that differs from the disk's, or a disk stamp that cannot be read, is
    // "changed". No stamp and no file goes on to write.
    if (stamp == nullptr && p.exists) {
      facts["conflict"] = "exists";
      return fail(409, p.relative + " exists already", facts);
    }
    if (stamp != nullptr && !p.exists) {
      facts["conflict"] = "removed";
      return fail(409, p.relative + " was removed since it was opened", facts);
    }
    if (stamp != nullptr && (!disk || !(*disk == expected))) {
      facts["conflict"] = "changed";
      return fail(409, p.relative + " was changed on disk since it was opened", facts);
    }
  }
  if (!zem_write_file(p.real.string(), text))
    return fail(500, "cannot write " + p.relative + ": the old file is left as it was",
                {{"path", p.relative}});
  // The fresh stamp lets the next save compare against what was just written; if it cannot be
  // read, the answer has none.
  const auto now = zem_read_stamped(p.real, nullptr, UINT64_MAX);
  zem_json j{{"path", p.relative}, {"bytes", text.size()}};
  if (now) j["stamp"] = stamp_json(*now);
  return json_answer(200, j);
}
