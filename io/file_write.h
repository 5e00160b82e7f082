// The one way the project writes files: skelvo's result and map, every
// output of zem, the editor's saves, generated code.
//
// A file is written under a temporary name in the folder of the file it
// replaces (its target), reaches the disk, takes the target's name in one
// rename, and the folder is synced so that the rename lasts too. Until the
// rename the target keeps its old bytes; a write that fails, a full disk, or a
// process stopped half-way never leaves a broken file in its place (a process
// killed outright may leave its temporary file, "NAME.zem-PID-NUMBER", beside
// it). The new file gets the target's permissions (and owner, where the
// system lets it); a new target those of a plainly created file. A symbolic
// link is written through: the file it points to is replaced, the link stays.
//
// What cannot be replaced is written in place: a FIFO, a device, a name under
// /dev/ or /proc/ (a file the caller opened: /dev/stdout, /proc/self/fd/1),
// and a file that may be written in a folder that may not (no temporary file
// can be made there). A file that may not be written is not replaced either.
//
// The traces of a run are logs, not results: they are written as the run
// goes, in place (zem_open_log), so that a run that stops leaves its trace up
// to where it stopped.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Writes all `size` bytes to `fd`, again after an interrupted or partial
// write. False, with errno set, when a write fails.
bool zem_write_all(int fd, const char* data, std::size_t size);

// What a FIFO without a reader does to opening it: wait for one (as a plain
// open does), or fail at once (ENXIO, "a FIFO that no process reads").
enum class zem_fifo_open { wait, refuse };

// One file being written in place of its target.
class zem_file_replacement {
 public:
  zem_file_replacement() = default;
  // Removes the temporary file of a replacement not committed.
  ~zem_file_replacement();
  zem_file_replacement(zem_file_replacement&& other) noexcept;
  zem_file_replacement& operator=(zem_file_replacement&& other) noexcept;
  zem_file_replacement(const zem_file_replacement&) = delete;
  zem_file_replacement& operator=(const zem_file_replacement&) = delete;

  // Opens the file to write in place of `path`. False, with error() set,
  // when nothing can be written there (a directory, a missing folder, a file
  // that may not be written, a FIFO nobody reads with `refuse`).
  bool open(const std::string& path, zem_fifo_open fifo = zem_fifo_open::wait);
  // Where the bytes go, from open() to commit(); -1 otherwise.
  int fd() const { return fd_; }
  // Appends `text`; false (error() set) when it cannot be written. After a
  // failure nothing more is written and commit() fails.
  bool write(std::string_view text);
  // Records a failure of the caller's own writes to fd(): commit() then
  // abandons the file.
  void fail(int error_number);

  // Syncs and closes the file, then gives it the target's name and syncs the
  // folder. False, with error() set and the target as it was, when anything
  // failed.
  bool commit();
  // Gives up: the temporary file goes, the target stays as it was.
  void abandon();

  // The system's words for what failed (or "a directory", "a FIFO that no
  // process reads"); empty when nothing did.
  const std::string& error() const { return error_; }
  // The file replaced (the end of a chain of links), and the temporary file
  // written until commit() (empty when written in place).
  const std::string& target() const { return target_; }
  const std::string& temporary() const { return temporary_; }
  bool in_place() const { return fd_ >= 0 && temporary_.empty(); }

 private:
  friend class zem_file_set;
  // The first half of commit(): synced and closed, not yet renamed.
  bool finish_writing();
  bool set_error(int error_number);
  bool set_error(std::string why);

  int fd_ = -1;
  std::string target_;
  std::string temporary_;
  std::string error_;
};

// Writes `text` as the whole of `path`, as zem_file_replacement does. False
// when it cannot (`why` then says why, when given).
bool zem_write_file(const std::string& path, std::string_view text, std::string* why = nullptr,
                    zem_fifo_open fifo = zem_fifo_open::wait);

// Files written all or none: each is written beside its target first, and
// commit() renames them into place only when every one is written; should a
// rename fail, the targets already replaced get their old bytes back (or go,
// where there were none). Until commit(), and for good when anything failed,
// no target is created, truncated or changed (but a FIFO or a device, which
// is written in place as it comes).
class zem_file_set {
 public:
  zem_file_set() = default;
  zem_file_set(const zem_file_set&) = delete;
  zem_file_set& operator=(const zem_file_set&) = delete;

  // A new member, open for the caller to write (through its write() or its
  // fd()); null, with failed() and error() set, when it cannot be opened.
  zem_file_replacement* add(const std::string& path, zem_fifo_open fifo = zem_fifo_open::wait);
  // A member whose whole text is `text`. False, as above, when it cannot be
  // written.
  bool add(const std::string& path, std::string_view text);
  // Every member in its place, or none. False, with failed() and error() set.
  bool commit();
  // Removes every member's temporary file; the targets stay as they were.
  void abandon();

  // The path (as given) that could not be written, and why.
  const std::string& failed() const { return failed_; }
  const std::string& error() const { return error_; }

 private:
  bool fail(std::size_t member);
  std::vector<std::string> paths_;
  std::vector<std::unique_ptr<zem_file_replacement>> members_;
  std::string failed_;
  std::string error_;
};

// Opens a log (a run's trace) for writing from its first byte: created, or
// truncated, in place. -1, with errno set, when it cannot be.
int zem_open_log(const std::string& path);
