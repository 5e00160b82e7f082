#include "io/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>

namespace {

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a chain of symbolic links ends at (the path itself when it is not
// a link). A chain that loops is left to open() to report.
std::string end_of_links(const std::string& path) {
  std::string p = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::string to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    const ssize_t n = ::readlink(p.c_str(), to.data(), to.size());
    if (n < 0 || static_cast<std::size_t>(n) >= to.size()) return p;
    to.resize(static_cast<std::size_t>(n));
    p = to.starts_with('/') ? to : folder_of(p) + "/" + to;
  }
  return p;
}

// The start of the name of every file made beside `target`:
// "TARGET.zem-PID-", followed by a number.
std::string stem_beside(const std::string& target) {
  return target + ".zem-" + std::to_string(::getpid()) + "-";
}

// A new file of a fresh name beside `target` ("TARGET.zem-PID-NUMBER" and
// `suffix`), created with `mode` (the umask applies). -1, with errno set,
// when none can be made.
int make_temporary(const std::string& target, mode_t mode, std::string& name,
                   const char* suffix = "") {
  thread_local std::mt19937_64 numbers{std::random_device{}()};
  const std::string stem = stem_beside(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = stem + std::to_string(numbers() % 1000000000u) + suffix;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) {
      if (fd < 0) name.clear();
      return fd;
    }
  }
  name.clear();
  errno = EEXIST;
  return -1;
}

// The rename of a file into `folder` reaches the disk with the folder. A
// folder that cannot be synced (some file systems refuse) keeps the rename
// all the same.
void sync_folder(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

// The bytes of `file` under a second name beside it, for a file set to put
// back: a second link, or a copy where the file system has none. Empty, with
// errno set, when neither can be made.
std::string keep_old(const std::string& file) {
  thread_local std::mt19937_64 numbers{std::random_device{}()};
  const std::string stem = stem_beside(file);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = stem + std::to_string(numbers() % 1000000000u) + ".old";
    if (::link(file.c_str(), name.c_str()) == 0) return name;
    if (errno != EEXIST) break;
  }
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return {};
  std::string name;
  const int out = make_temporary(file, st.st_mode & 07777, name, ".old");
  if (out < 0) return {};
  const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = in >= 0;
  char buffer[1 << 16];
  while (ok) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = zem_write_all(out, buffer, static_cast<std::size_t>(n));
  }
  const int error = errno;
  if (in >= 0) ::close(in);
  ok = ::close(out) == 0 && ok;
  if (ok) return name;
  ::unlink(name.c_str());
  errno = error;
  return {};
}

}  // namespace

bool zem_write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

zem_file_replacement::~zem_file_replacement() { abandon(); }

zem_file_replacement::zem_file_replacement(zem_file_replacement&& other) noexcept
    : fd_(other.fd_),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      error_(std::move(other.error_)) {
  other.fd_ = -1;
  other.temporary_.clear();
}

zem_file_replacement& zem_file_replacement::operator=(zem_file_replacement&& other) noexcept {
  if (this != &other) {
    abandon();
    fd_ = other.fd_;
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    error_ = std::move(other.error_);
    other.fd_ = -1;
    other.temporary_.clear();
  }
  return *this;
}

bool zem_file_replacement::set_error(int error_number) {
  return set_error(std::string(std::strerror(error_number)));
}

bool zem_file_replacement::set_error(std::string why) {
  if (error_.empty()) error_ = std::move(why);
  return false;
}

void zem_file_replacement::fail(int error_number) { set_error(error_number); }

bool zem_file_replacement::open(const std::string& path, zem_fifo_open fifo) {
  abandon();
  error_.clear();
  target_ = end_of_links(path);
  struct stat st;
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return set_error("a directory");

  // Written in place: a FIFO or a device (opened through the name given, as
  // a plain open would), or a file that may be written in a folder that may
  // not.
  auto in_place = [&](const std::string& name) {
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC |
                      (fifo == zem_fifo_open::refuse ? O_NONBLOCK : 0);
    const int fd = ::open(name.c_str(), flags, 0666);
    if (fd < 0) {
      if (errno == ENXIO && fifo == zem_fifo_open::refuse)
        return set_error("a FIFO that no process reads");
      return set_error(errno);
    }
    if (flags & O_NONBLOCK) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    return true;
  };
  const bool system_name = path.starts_with("/dev/") || path.starts_with("/proc/");
  if ((exists && !S_ISREG(st.st_mode)) || system_name) return in_place(path);

  // A file that may not be written is not replaced either.
  if (exists && ::access(target_.c_str(), W_OK) != 0) return set_error(errno);
  const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
  const int fd = make_temporary(target_, mode, temporary_);
  if (fd < 0) {
    const int error = errno;
    if (exists && (error == EACCES || error == EPERM || error == EROFS)) return in_place(target_);
    return set_error(error);
  }
  fd_ = fd;
  if (exists) {
    // The umask applied at creation: the old permissions come back whole,
    // and the owner too where the system lets it.
    if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Not the owner's to give: the file is the writer's, as a new one would be.
    }
    if (::fchmod(fd, mode) != 0) {
      const int error = errno;
      abandon();
      return set_error(error);
    }
  }
  return true;
}

bool zem_file_replacement::write(std::string_view text) {
  if (fd_ < 0 || !error_.empty()) return false;
  if (zem_write_all(fd_, text.data(), text.size())) return true;
  return set_error(errno);
}

bool zem_file_replacement::finish_writing() {
  if (fd_ < 0) {
    abandon();
    return set_error(EBADF);
  }
  if (!error_.empty()) {
    abandon();
    return false;
  }
  // A replacement is on disk before it takes the old file's place; a file
  // written in place is closed as any other.
  bool ok = temporary_.empty() || ::fsync(fd_) == 0;
  int error = errno;
  if (::close(fd_) != 0 && ok) {
    ok = false;
    error = errno;
  }
  fd_ = -1;
  if (ok) return true;
  abandon();
  return set_error(error);
}

bool zem_file_replacement::commit() {
  if (!finish_writing()) return false;
  if (temporary_.empty()) return true;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    abandon();
    return set_error(error);
  }
  temporary_.clear();
  sync_folder(folder_of(target_));
  return true;
}

void zem_file_replacement::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool zem_write_file(const std::string& path, std::string_view text, std::string* why,
                    zem_fifo_open fifo) {
  zem_file_replacement file;
  const bool ok = file.open(path, fifo) && file.write(text) && file.commit();
  if (!ok && why != nullptr) *why = file.error();
  return ok;
}

zem_file_replacement* zem_file_set::add(const std::string& path, zem_fifo_open fifo) {
  paths_.push_back(path);
  members_.push_back(std::make_unique<zem_file_replacement>());
  if (!members_.back()->open(path, fifo)) {
    fail(members_.size() - 1);
    return nullptr;
  }
  return members_.back().get();
}

bool zem_file_set::add(const std::string& path, std::string_view text) {
  zem_file_replacement* file = add(path);
  if (file == nullptr) return false;
  if (file->write(text)) return true;
  return fail(members_.size() - 1);
}

bool zem_file_set::fail(std::size_t member) {
  if (failed_.empty()) {
    failed_ = paths_[member];
    error_ = members_[member]->error();
  }
  abandon();
  return false;
}

void zem_file_set::abandon() {
  for (auto& m : members_) m->abandon();
}

bool zem_file_set::commit() {
  if (!failed_.empty()) return false;
  const std::size_t n = members_.size();
  for (std::size_t i = 0; i < n; ++i)
    if (!members_[i]->finish_writing()) return fail(i);

  // The old bytes of every target that exists, under a second name until
  // every new file is in place, so that they can come back.
  std::vector<std::string> kept(n);
  auto remove_kept = [&]() {
    for (const std::string& k : kept)
      if (!k.empty()) ::unlink(k.c_str());
  };
  for (std::size_t i = 0; i < n; ++i) {
    const zem_file_replacement& m = *members_[i];
    struct stat st;
    if (m.temporary_.empty() || ::lstat(m.target_.c_str(), &st) != 0) continue;
    kept[i] = keep_old(m.target_);
    if (kept[i].empty()) {
      members_[i]->set_error(errno);
      remove_kept();
      return fail(i);
    }
  }
  std::set<std::string> folders;
  std::vector<bool> renamed(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    zem_file_replacement& m = *members_[i];
    if (m.temporary_.empty()) continue;
    if (::rename(m.temporary_.c_str(), m.target_.c_str()) == 0) {
      m.temporary_.clear();
      renamed[i] = true;
      folders.insert(folder_of(m.target_));
      continue;
    }
    m.set_error(errno);
    // Put back what was replaced: the old bytes, or no file where there was none.
    for (std::size_t j = 0; j < i; ++j) {
      if (!renamed[j]) continue;
      const std::string& target = members_[j]->target_;
      if (!kept[j].empty()) {
        if (::rename(kept[j].c_str(), target.c_str()) == 0) kept[j].clear();
      } else {
        ::unlink(target.c_str());
      }
    }
    remove_kept();
    return fail(i);
  }
  remove_kept();
  for (const std::string& folder : folders) sync_folder(folder);
  return true;
}

int zem_open_log(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}
