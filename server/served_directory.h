// What the editor's server may touch: the automaton files (*.zem) inside the
// one directory it serves, and nothing else. A path from a request is
// relative to that directory; it may not be absolute, climb out with "..",
// or lead out through a symbolic link (the real place of every file is
// checked, for reading as for writing).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What a file was when it was read: a save compares it with the file on
// disk, so that a file changed by someone else is never overwritten unasked.
struct zem_file_stamp {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;  // modification time, nanoseconds since the epoch
  std::string hash;           // 64-bit FNV-1a of the bytes, 16 hexadecimal digits
  bool operator==(const zem_file_stamp&) const = default;
};

// The 64-bit FNV-1a hash of `bytes`, as 16 hexadecimal digits.
std::string zem_fnv1a_hex(const std::string& bytes);

// Reads a whole regular file (at most `limit` bytes) and stamps it. Nothing
// when it cannot be read or is larger.
std::optional<zem_file_stamp> zem_read_stamped(const std::filesystem::path& file, std::string* bytes,
                                               std::uint64_t limit);

class zem_served_directory {
 public:
  // `root` must be a directory; it is kept as its canonical path. Nothing,
  // with `error`, when it is not one.
  static std::optional<zem_served_directory> open(const std::string& root, std::string* error);

  const std::filesystem::path& root() const { return root_; }

  struct place {
    int status = 200;            // 200, or the HTTP status of the refusal
    std::string error;           // why it is refused
    std::filesystem::path real;  // the canonical place of the file (reading) or where to write
    std::string relative;        // the path as asked, normalised ("lib/cycle.zem")
    bool exists = false;         // for writing: the file exists already
    bool ok() const { return status == 200; }
  };

  // An existing regular *.zem file inside the directory.
  place for_reading(const std::string& relative) const;
  // Where a save of `relative` writes: its folder exists inside the
  // directory; the file itself may not exist yet, and a symbolic link to a
  // file inside the directory is written through (the link is kept).
  place for_writing(const std::string& relative) const;
  // Makes the folders of `relative` that do not exist yet, when the nearest
  // one that does lies inside the directory. False, with `error`, otherwise.
  bool make_folders(const std::string& relative, std::string* error) const;

  // True when a canonical path lies inside the directory.
  bool inside(const std::filesystem::path& canonical) const;

  struct listing {
    std::vector<std::string> files;  // relative paths, sorted
    bool truncated = false;          // more files, or too many entries to walk
  };
  // Every *.zem file inside, at most `max_files`, in folders not hidden
  // (their name starting with '.'), walking at most `max_entries` entries.
  listing list(std::size_t max_files, std::size_t max_entries = 200000) const;

 private:
  explicit zem_served_directory(std::filesystem::path root) : root_(std::move(root)) {}
  // The syntactic rules of a relative path; empty when it is acceptable.
  static std::string path_problem(const std::string& relative);
  // The place a path names, checked as a path only (nothing looked up).
  static place named(const std::string& relative);

  std::filesystem::path root_;
};
