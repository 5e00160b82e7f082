/*
 * Loads automaton files and hierarchies for a subcommand, and opens text inputs as buffered
 * streams over a raw file descriptor. When the reader fails, zem_load and zem_load_hierarchy ask
 * zem_file_problem why, using stat and a one-byte read. The reader's own messages go through
 * zem_console_sink. zem_input::open hands its descriptor to a private streambuf, which owns it
 * from then on and keeps the byte count and first read error that bytes() and error() report.
 */
#include "zem/loading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <istream>

#include "reader/parse.h"
#include "zem/arguments.h"

namespace {

// What a file is, when it is not a regular one.
std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

std::string zem_file_problem(const std::string& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) {
    const std::string kind = kind_of(st.st_mode);
    // kind_of falls back to "not a regular file", which is already a full phrase; only the named
    // kinds get ", not a file" appended, giving for example "a FIFO, not a file".
    return kind == "not a regular file" ? kind : kind + ", not a file";
  }
  // Opened without blocking so the check cannot hang; the single byte read only proves the
  // contents are readable, and a read of zero bytes from an empty file still counts as no problem.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  char byte;
  std::string problem;
  if (::read(fd, &byte, 1) < 0) problem = std::strerror(errno);
  ::close(fd);
  return problem;
}

void zem_console_sink::report(const zem_diagnostic& d) {
  if (d.severity == zem_severity::progress || d.code == zem_diagnostic_code::load_failed) return;
  std::cerr << d.located_text() << std::endl;
}

std::unique_ptr<zem_tpen_fichier> zem_load(std::string_view command, const std::string& file) {
  zem_console_sink messages;
  std::unique_ptr<zem_tpen_fichier> doc =
      parse(file, zem_parse_options::quiet(), messages).document;
  // Only a failed parse pays for the extra stat and open; an empty problem means the file itself
  // is readable, so the reader's messages already printed explain the failure.
  if (!doc) {
    const std::string problem = zem_file_problem(file);
    zem_message(command, "cannot load " + file + (problem.empty() ? "" : ": " + problem));
  }
  return doc;
}

std::unique_ptr<zem_hierarchy> zem_load_hierarchy(std::string_view command,
                                                  const std::string& file, bool warn,
                                                  zem_recursion recursion) {
  zem_console_sink messages;
  auto h = std::make_unique<zem_hierarchy>(load_hierarchy(file, &messages));
  if (!h->top_loaded()) {
    const std::string problem = zem_file_problem(file);
    zem_message(command, "cannot load " + file + (problem.empty() ? "" : ": " + problem));
    return nullptr;
  }
  if (warn)
    for (const std::string& w : h->warnings) zem_message(command, "warning: " + w);
  // Warnings are printed before the recursion check, so a refused recursive hierarchy still shows
  // them; each recursion chain gets its own line.
  if (recursion == zem_recursion::refuse && h->recursive()) {
    for (const zem_recursive_run& r : h->recursions)
      zem_message(command, file + ": recursive run: " + r.chain);
    return nullptr;
  }
  return h;
}

// Reads a file descriptor, counting the bytes and keeping the first error.
struct zem_input::buffer : std::streambuf {
  int fd = -1;
  std::size_t total = 0;
  int error = 0;
  char data[1 << 16];

  ~buffer() override {
    if (fd >= 0) ::close(fd);
  }

  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // Once a read has failed, the stream keeps returning end of file instead of retrying, so error
    // holds the errno of the first failure.
    if (fd < 0 || error != 0) return traits_type::eof();
    ssize_t n;
    do {
      n = ::read(fd, data, sizeof data);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      if (n < 0) error = errno;
      return traits_type::eof();
    }
    // total counts bytes taken from the descriptor, not bytes handed out by the istream, so
    // bytes() can run ahead of the reader by up to one 65536-byte buffer.
    total += static_cast<std::size_t>(n);
    setg(data, data, data + n);
    return traits_type::to_int_type(*gptr());
  }
};

zem_input::zem_input() = default;
zem_input::~zem_input() = default;

bool zem_input::open(const std::string& file, std::string& why) {
  // Without O_NONBLOCK, opening a FIFO waits until a process opens it for
  // writing; with it, a FIFO that no process writes to reads as empty.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    why = "a directory";
    ::close(fd);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Blocking mode was restored just above, so later reads from a FIFO wait for data instead of
  // failing with EAGAIN.
  fifo_ = S_ISFIFO(st.st_mode);
  regular_ = S_ISREG(st.st_mode);
  // The buffer owns fd from here and closes it in its destructor; stream() dereferences stream_
  // and is only valid after open returned true.
  buffer_ = std::make_unique<buffer>();
  buffer_->fd = fd;
  stream_ = std::make_unique<std::istream>(buffer_.get());
  return true;
}

std::istream& zem_input::stream() { return *stream_; }

std::size_t zem_input::bytes() const { return buffer_ ? buffer_->total : 0; }

std::string zem_input::error() const {
  return buffer_ && buffer_->error != 0 ? std::strerror(buffer_->error) : std::string();
}
