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

bool ecrit(const std::string& path, std::string_view text, bool durable) {
  const std::filesystem::path target(path);
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::string temp;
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
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  if (durable) {
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  return true;
}

}  // namespace

bool zem_write_text_file(const std::string& path, std::string_view text) {
  return ecrit(path, text, false);
}

bool zem_replace_text_file(const std::string& path, std::string_view text) {
  return ecrit(path, text, true);
}
