// Writing a whole file without ever leaving a broken one behind.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Writes `text` to a new file beside `path` and renames it over `path`, so
// that `path` holds either its old bytes or all of the new ones. False when
// anything failed (nothing is left of the new file then).
bool zem_write_text_file(const std::string& path, std::string_view text);

// The same for a file that a person keeps and that may exist already (the
// editor's save): the new file gets the old one's permissions, and reaches
// the disk before it takes the old one's place, so that even a crash leaves
// the one or the other whole.
bool zem_replace_text_file(const std::string& path, std::string_view text);

// Writes several files as one: every text goes to a new file beside its path
// first, and only when all of them are written are they renamed into place;
// should a rename fail, the files already replaced get their old bytes back
// (or go, where there were none), so that a failure leaves every path as it
// was. False when anything failed; `failed` is then the path that could not
// be written.
bool zem_write_text_files(const std::vector<std::pair<std::string, std::string>>& files,
                          std::string* failed = nullptr);
