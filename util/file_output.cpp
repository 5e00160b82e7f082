#include "util/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

namespace {

// A file of a fresh name in `folder`, created with the permissions of a
// plainly created file (the umask applies): -1 when none can be made.
int cree_temporaire(const std::filesystem::path& folder, const std::string& base,
                    std::string& name, mode_t mode = 0666) {
  std::random_device alea;
  for (int essai = 0; essai < 100; ++essai) {
    name = (folder / ("." + base + "." + std::to_string(::getpid()) + "." +
                      std::to_string(alea() % 1000000000u) + ".tmp"))
               .string();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Writes `text` to a new file beside `path`; its name in `temp`. False, with
// nothing left behind, when it cannot be written whole. `durable`: the new
// file gets the permissions of the regular file at `path`, if there is one,
// and reaches the disk before the call returns.
bool ecrit_temporaire(const std::string& path, std::string_view text, std::string& temp,
                      bool durable = false) {
  const std::filesystem::path target(path);
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  struct stat ancien {};
  const bool existe = durable && ::stat(path.c_str(), &ancien) == 0 && S_ISREG(ancien.st_mode);
  const int fd = cree_temporaire(folder, target.filename().string(), temp,
                                 existe ? (ancien.st_mode & 07777) : 0666);
  if (fd < 0) return false;
  // The umask applied at creation; the old file's permissions come back whole.
  if (existe && ::fchmod(fd, ancien.st_mode & 07777) != 0) {
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  bool ok = true;
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (ok && durable) ok = ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

bool zem_write_text_file(const std::string& path, std::string_view text) {
  std::string temp;
  if (!ecrit_temporaire(path, text, temp)) return false;
  if (std::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

bool zem_replace_text_file(const std::string& path, std::string_view text) {
  std::string temp;
  if (!ecrit_temporaire(path, text, temp, true)) return false;
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const std::filesystem::path target(path);
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool zem_write_text_files(const std::vector<std::pair<std::string, std::string>>& files,
                          std::string* failed) {
  std::vector<std::string> temps;
  // The old file at each path, kept under a second name while the new ones
  // go into place ("" where there was none), so that they can come back.
  std::vector<std::string> kept;
  auto clean = [&]() {
    for (const std::string& t : temps) ::unlink(t.c_str());
    for (const std::string& k : kept)
      if (!k.empty()) ::unlink(k.c_str());
  };
  auto fail = [&](const std::string& path) {
    clean();
    if (failed != nullptr) *failed = path;
    return false;
  };
  for (const auto& [path, text] : files) {
    std::string temp;
    if (!ecrit_temporaire(path, text, temp)) return fail(path);
    temps.push_back(temp);
  }
  for (const auto& [path, text] : files) {
    std::error_code e;
    const auto status = std::filesystem::symlink_status(path, e);
    if (std::filesystem::is_directory(status)) return fail(path);
    std::string keep;
    if (std::filesystem::exists(status)) {
      const int fd = cree_temporaire(std::filesystem::path(path).has_parent_path()
                                         ? std::filesystem::path(path).parent_path()
                                         : std::filesystem::path("."),
                                     std::filesystem::path(path).filename().string(), keep);
      if (fd < 0) return fail(path);
      ::close(fd);
      // The old file under the fresh name: a second link, or nothing kept
      // where the file system has no links.
      if (::unlink(keep.c_str()) != 0 || ::link(path.c_str(), keep.c_str()) != 0) keep.clear();
    }
    kept.push_back(keep);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (std::rename(temps[i].c_str(), files[i].first.c_str()) == 0) {
      temps[i].clear();
      continue;
    }
    // Put back what was replaced.
    for (std::size_t j = 0; j < i; ++j) {
      if (!kept[j].empty()) {
        if (std::rename(kept[j].c_str(), files[j].first.c_str()) == 0) kept[j].clear();
      } else {
        ::unlink(files[j].first.c_str());
      }
    }
    return fail(files[i].first);
  }
  temps.clear();
  clean();
  return true;
}
