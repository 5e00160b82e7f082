/*
 * Confines file access to one canonicalised root: a relative path is first judged by its text
 * alone, then resolved on disk for reading or for writing, with symbolic links followed and the
 * real target required to lie under the root. Reads are bounded by a byte limit and stamped with
 * size, modification time and a content hash. The listing walks the tree for visible .zem files,
 * bounded in entries, files and depth.
 */
#include "server/served_directory.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;

// A 64-bit FNV-1a hash over every byte, printed as 16 lowercase hexadecimal digits.
std::string zem_fnv1a_hex(const std::string& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

std::optional<zem_file_stamp> zem_read_stamped(const fs::path& file, std::string* bytes,
                                               std::uint64_t limit) {
  struct stat st {};
  // stat follows links, so a link to a regular file is read; anything else, or a file over the
  // limit, gives nothing.
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(st.st_size) > limit) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content;
  content.resize(static_cast<std::size_t>(st.st_size));
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  // A file that shrank between stat and read comes out short and gives nothing.
  if (static_cast<std::size_t>(in.gcount()) != content.size()) return std::nullopt;
  // A file that grew while it was read is read to its end, within the limit.
  char more[4096];
  // A final partial chunk fails read but still has gcount above zero, so it is appended before the
  // loop ends.
  while (in.read(more, sizeof more) || in.gcount() > 0) {
    content.append(more, static_cast<std::size_t>(in.gcount()));
    if (content.size() > limit) return std::nullopt;
  }
  zem_file_stamp s;
  s.size = content.size();
  // The time comes from the stat taken before reading, while size and hash cover every byte
  // actually read.
  s.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.hash = zem_fnv1a_hex(content);
  if (bytes != nullptr) *bytes = std::move(content);
  return s;
}

std::optional<zem_served_directory> zem_served_directory::open(const std::string& root,
                                                                std::string* error) {
  std::error_code ec;
  // An empty root serves the current directory.
  const fs::path canonical = fs::canonical(root.empty() ? fs::path(".") : fs::path(root), ec);
  if (ec || !fs::is_directory(canonical, ec)) {
    if (error) *error = root + " is not a directory";
    return std::nullopt;
  }
  return zem_served_directory(canonical);
}

// Matches on a component boundary: root "/srv/a" accepts "/srv/a/x" but not "/srv/ab", and a root
// of "/" accepts any path; both sides must already be canonical.
bool zem_served_directory::inside(const fs::path& canonical) const {
  const std::string r = root_.string();
  const std::string c = canonical.string();
  if (c == r) return true;
  const std::string prefix = r == "/" ? r : r + "/";
  return c.compare(0, prefix.size(), prefix) == 0;
}

std::string zem_served_directory::path_problem(const std::string& relative) {
  if (relative.empty()) return "no file named";
  if (relative.size() > 4096) return "a path longer than 4096 bytes";
  if (relative.find('\0') != std::string::npos) return "a path holding a NUL byte";
  if (relative[0] == '/') return "an absolute path";
  std::size_t start = 0;
  // Every segment between slashes is checked, empty ones included; only a segment exactly ".."
  // refuses, so "x/../y.zem" fails while "a..b.zem" passes.
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    if (relative.compare(start, end - start, "..") == 0 && end - start == 2)
      return "a path that climbs out with ..";
    start = end + 1;
  }
  // At least one character must precede ".zem", so ".zem" alone fails on length.
  if (relative.size() < 5 || relative.compare(relative.size() - 4, 4, ".zem") != 0 ||
      relative.back() == '/')
    return "not an automaton file (*.zem)";
  return {};
}

// The place a path names, before anything is looked up on disk: refused
// (403) when the path itself may not be served, else its normalised form.
zem_served_directory::place zem_served_directory::named(const std::string& relative) {
  place p;
  if (std::string why = path_problem(relative); !why.empty()) {
    p.status = 403;
    p.error = relative.substr(0, 200) + ": " + why;
    return p;
  }
  // "./a//b.zem" becomes "a/b.zem".
  p.relative = fs::path(relative).lexically_normal().string();
  return p;
}

zem_served_directory::place zem_served_directory::for_reading(const std::string& relative) const {
  place p = named(relative);
  if (!p.ok()) return p;
  std::error_code ec;
  const fs::path asked = root_ / p.relative;
  // symlink_status counts a dangling link as existing, so it is reported below as leading nowhere
  // rather than as missing.
  if (!fs::exists(fs::symlink_status(asked, ec)) || ec) {
    p.status = 404;
    p.error = p.relative + ": no such file";
    return p;
  }
  const fs::path real = fs::canonical(asked, ec);
  if (ec) {
    p.status = 404;
    p.error = p.relative + ": a symbolic link that leads nowhere";
    return p;
  }
  // Judged on the canonical target, so a link inside the root that points outside is refused.
  if (!inside(real)) {
    p.status = 403;
    p.error = p.relative + ": leads outside the served directory";
    return p;
  }
  if (!fs::is_regular_file(real, ec)) {
    p.status = 400;
    p.error = p.relative + ": not a regular file";
    return p;
  }
  p.real = real;
  p.exists = true;
  return p;
}

zem_served_directory::place zem_served_directory::for_writing(const std::string& relative) const {
  place p = named(relative);
  if (!p.ok()) return p;
  std::error_code ec;
  const fs::path asked = root_ / p.relative;
  // Only the folder is canonicalised, since the file itself may not exist yet.
  const fs::path folder = fs::canonical(asked.parent_path(), ec);
  if (ec || !fs::is_directory(folder, ec)) {
    p.status = 404;
    p.error = p.relative + ": its folder does not exist";
    return p;
  }
  if (!inside(folder)) {
    p.status = 403;
    p.error = p.relative + ": leads outside the served directory";
    return p;
  }
  const fs::path here = folder / asked.filename();
  const fs::file_status st = fs::symlink_status(here, ec);
  // A missing file is written in place, with exists left false.
  if (ec || !fs::exists(st)) {
    p.real = here;
    return p;
  }
  p.exists = true;
  if (fs::is_symlink(st)) {
    // Written through, so the link stays a link, when it leads to an
    // automaton file inside.
    const fs::path target = fs::canonical(here, ec);
    if (ec) {
      p.status = 403;
      p.error = p.relative + ": a symbolic link that leads nowhere";
      return p;
    }
    if (!inside(target)) {
      p.status = 403;
      p.error = p.relative + ": leads outside the served directory";
      return p;
    }
    if (!fs::is_regular_file(target, ec) || target.extension() != ".zem") {
      p.status = 403;
      p.error = p.relative + ": leads to something that is not an automaton file";
      return p;
    }
    p.real = target;
    return p;
  }
  if (!fs::is_regular_file(st)) {
    p.status = 400;
    p.error = p.relative + ": not a regular file";
    return p;
  }
  p.real = here;
  return p;
}

bool zem_served_directory::make_folders(const std::string& relative, std::string* error) const {
  if (std::string why = path_problem(relative); !why.empty()) {
    if (error) *error = relative.substr(0, 200) + ": " + why;
    return false;
  }
  const fs::path folder = (root_ / fs::path(relative).lexically_normal()).parent_path();
  std::error_code ec;
  // The nearest folder that exists decides: inside, or not at all.
  fs::path existing = folder;
  // Climbs until a path exists, stopping at the root or the top: for "new/deeper/x.zem" with only
  // the root present, existing becomes the root and both folders are made beneath it.
  while (!fs::exists(fs::symlink_status(existing, ec)) && existing.has_parent_path() && existing != root_)
    existing = existing.parent_path();
  const fs::path real = fs::canonical(existing, ec);
  if (ec || !inside(real) || !fs::is_directory(real, ec)) {
    if (error) *error = relative + ": leads outside the served directory";
    return false;
  }
  // The missing tail is rebuilt under the existing ancestor's canonical form, which was just found
  // to be inside.
  fs::create_directories(real / folder.lexically_relative(existing), ec);
  if (ec) {
    if (error) *error = relative + ": cannot make its folder: " + ec.message();
    return false;
  }
  return true;
}

zem_served_directory::listing zem_served_directory::list(std::size_t max_files,
                                                          std::size_t max_entries) const {
  listing r;
  std::error_code ec;
  fs::recursive_directory_iterator it(root_, fs::directory_options::skip_permission_denied, ec);
  std::size_t walked = 0;
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Every entry visited counts, hidden ones too, so a large tree stops early even with few .zem
    // files.
    if (++walked > max_entries) {
      r.truncated = true;
      break;
    }
    const fs::directory_entry& e = *it;
    const std::string name = e.path().filename().string();
    std::error_code e2;
    // Hidden entries are skipped, and a hidden real directory is not descended into.
    if (!name.empty() && name[0] == '.') {
      if (e.is_directory(e2) && !e.is_symlink(e2)) it.disable_recursion_pending();
      continue;
    }
    // Entries at depth 16 are still listed, but nothing below them is entered.
    if (it.depth() >= 16) it.disable_recursion_pending();
    if (e.path().extension() != ".zem") continue;
    const fs::path real = fs::canonical(e.path(), e2);
    // Links leading outside, nowhere, or to something other than a regular file are left out; a
    // listed link keeps its own path, not its target's.
    if (e2 || !inside(real) || !fs::is_regular_file(real, e2)) continue;
    if (r.files.size() >= max_files) {
      r.truncated = true;
      break;
    }
    r.files.push_back(e.path().lexically_relative(root_).string());
  }
  // Sorted after any truncation, so a truncated list holds the first files met in the walk, not
  // the first by name.
  std::sort(r.files.begin(), r.files.end());
  return r;
}
