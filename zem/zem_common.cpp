/*
 * Gathers the helpers shared by the subcommands: argument parsing, console messages and usage
 * errors, loading with readable failure reasons, whole-or-nothing output and line-stream input.
 * zem_message is the path to standard error for command messages. It first clears any active
 * progress line and flushes standard output, so both streams appear in order. zem_arguments::read
 * fills files_, values_ and help_ in one pass, and value() then looks options up by long name.
 * Loading and output failures are reported through zem_message.
 */
#include "zem/zem_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <istream>

#include "reader/parse.h"
#include "zem/progress_line.h"

namespace {

std::string system_words(int error) { return std::strerror(error); }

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
  if (::stat(file.c_str(), &st) != 0) return system_words(errno);
  if (!S_ISREG(st.st_mode)) {
    const std::string kind = kind_of(st.st_mode);
    return kind == "not a regular file" ? kind : kind + ", not a file";
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return system_words(errno);
  char byte;
  std::string problem;
  if (::read(fd, &byte, 1) < 0) problem = system_words(errno);
  ::close(fd);
  return problem;
}

bool zem_arguments::read(std::string_view command, const std::vector<std::string>& args,
                         std::initializer_list<zem_option> known) {
  auto find_long = [&](std::string_view name) -> const zem_option* {
    for (const zem_option& o : known)
      if (o.name == name) return &o;
    return nullptr;
  };
  auto find_short = [&](char c) -> const zem_option* {
    for (const zem_option& o : known)
      if (o.short_name == c) return &o;
    return nullptr;
  };
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-", an empty word, and every word after "--" are file names, so "-" reaches the
    // caller as a name, as zem_output expects for standard output.
    if (options_done || a == "-" || a.empty() || a[0] != '-') {
      files_.push_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    // Help is recognised whatever the known list holds, and parsing goes on, so a later unknown
    // option is still reported.
    if (a == "-h" || a == "--help") {
      help_ = true;
      continue;
    }
    const zem_option* option = nullptr;
    std::string inline_value;
    bool has_inline = false;
    // A long option may carry its value after "=": "--out=a.svg" splits into name "--out" and
    // value "a.svg"; the name keeps its dashes when compared with zem_option::name.
    if (a.rfind("--", 0) == 0) {
      std::string_view name(a);
      if (auto eq = name.find('='); eq != std::string_view::npos) {
        inline_value = std::string(name.substr(eq + 1));
        name = name.substr(0, eq);
        has_inline = true;
      }
      option = find_long(name);
    } else if (a.size() == 2) {
      option = find_short(a[1]);
    }
    if (!option) {
      zem_usage_error(command, "unknown option '" + a + "'");
      return false;
    }
    // Values are stored under the long name, so both spellings of one option share an entry and a
    // repeated option keeps its last value.
    const std::string key(option->name);
    if (!option->takes_value) {
      if (has_inline) {
        zem_usage_error(command, "option '" + key + "' takes no value");
        return false;
      }
      // A flag is recorded as present with an empty value; operator[] creates the entry, and
      // repeating the flag changes nothing.
      values_[key];
      continue;
    }
    if (has_inline) {
      values_[key] = inline_value;
    } else if (i + 1 < args.size()) {
      // The next word is taken as the value even when it starts with "-", so "--out -" gives the
      // value "-".
      values_[key] = args[++i];
    } else {
      // This message names the option as typed, for example "-o", while the takes-no-value error
      // above names its long form.
      zem_usage_error(command, "option '" + a + "' needs a value");
      return false;
    }
  }
  return true;
}

std::string zem_arguments::value(std::string_view name, const std::string& fallback) const {
  auto it = values_.find(std::string(name));
  return it == values_.end() ? fallback : it->second;
}

void zem_message(std::string_view command, std::string_view text) {
  if (zem_progress_line* line = zem_progress_line::active()) line->clear();
  std::cout.flush();
  std::cerr << "zem " << command << ": " << text << std::endl;
}

int zem_usage_error(std::string_view command, std::string_view text) {
  zem_message(command, text);
  // Returns kZemFinding so a command can return the call directly as its exit status.
  std::cerr << "try 'zem " << command << " -h' for help" << std::endl;
  return kZemFinding;
}

void zem_console_sink::report(const zem_diagnostic& d) {
  if (d.severity == zem_severity::progress || d.code == zem_diagnostic_code::load_failed) return;
  std::cerr << d.located_text() << std::endl;
}

std::unique_ptr<zem_tpen_fichier> zem_load(std::string_view command, const std::string& file) {
  zem_console_sink messages;
  std::unique_ptr<zem_tpen_fichier> doc =
      parse(file, zem_parse_options::quiet(), messages).document;
  // A parse that yields no document is the only failure checked; zem_file_problem then adds the
  // system's reason, or nothing when the file is readable and the reader's messages explain it.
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
  // With recursion set to report, a recursive hierarchy is returned and the caller must check
  // recursive() itself.
  if (recursion == zem_recursion::refuse && h->recursive()) {
    for (const zem_recursive_run& r : h->recursions)
      zem_message(command, file + ": recursive run: " + r.chain);
    return nullptr;
  }
  return h;
}

bool zem_write_output(std::string_view command, const std::string& file, std::string_view text) {
  zem_output out(command, file);
  if (!out.open()) return false;
  out.write(text);
  return out.finish();
}

zem_output::~zem_output() { discard(); }

void zem_output::discard() {
  writer_.close();
  replacement_.abandon();
}

bool zem_output::fail(const std::string& why) {
  // Only the first failure prints the two lines; the name shown is "<standard output>" when
  // writing to std::cout.
  if (!failed_) {
    const std::string name = to_stdout_ ? std::string("<standard output>") : file_;
    std::cerr << "ERROR about writing file : " << name << std::endl;
    zem_message(command_, "cannot write " + name + (why.empty() ? "" : ": " + why));
  }
  failed_ = true;
  discard();
  return false;
}

bool zem_output::to_terminal() const { return to_stdout_ && ::isatty(STDOUT_FILENO); }

bool zem_output::open() {
  if (file_.empty() || file_ == "-") {
    to_stdout_ = true;
    return true;
  }
  // A FIFO is opened without waiting: with no process reading it, the open
  // fails instead of hanging.
  if (!replacement_.open(file_, zem_fifo_open::refuse)) return fail(replacement_.error());
  writer_.attach(replacement_.fd());
  return true;
}

void zem_output::write(std::string_view piece) {
  if (failed_) return;
  if (to_stdout_) {
    // Through std::cout, in order with what else goes there.
    errno = 0;
    std::cout.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    if (!std::cout) fail(errno ? system_words(errno) : "");
    return;
  }
  // A negative descriptor means open was not called or did not succeed; write then does nothing,
  // while flush and finish turn it into a failure.
  if (replacement_.fd() < 0) return;
  writer_.write(piece.data(), piece.size());
  if (!writer_.good()) fail(system_words(writer_.error_number()));
}

bool zem_output::flush() {
  if (failed_) return false;
  errno = 0;
  if (to_stdout_) {
    std::cout.flush();
    return std::cout ? true : fail(errno ? system_words(errno) : "");
  }
  if (replacement_.fd() < 0) return fail("");
  writer_.flush();
  return writer_.good() ? true : fail(system_words(writer_.error_number()));
}

bool zem_output::finish() {
  if (failed_) return false;
  if (to_stdout_) {
    errno = 0;
    std::cout.flush();
    return std::cout ? true : fail(errno ? system_words(errno) : "");
  }
  if (replacement_.fd() < 0) return fail("");
  // The writer is closed and its error checked before commit, so a failed write leaves the
  // existing file in place.
  if (!writer_.close()) return fail(system_words(writer_.error_number()));
  // On disk before it replaces what was there.
  if (!replacement_.commit()) return fail(replacement_.error());
  return true;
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
    if (fd < 0 || error != 0) return traits_type::eof();
    ssize_t n;
    do {
      // Each read fills at most the 65536-byte buffer; EINTR is retried, and any other error is
      // kept in error and ends the stream.
      n = ::read(fd, data, sizeof data);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      if (n < 0) error = errno;
      return traits_type::eof();
    }
    total += static_cast<std::size_t>(n);
    // The fresh bytes become the get area, and the first one is returned without being consumed,
    // as underflow requires.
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
    why = system_words(errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    why = system_words(errno);
    ::close(fd);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    why = "a directory";
    ::close(fd);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The descriptor is back in blocking mode here, so reads from a FIFO with a writer wait for data
  // instead of failing with EAGAIN.
  fifo_ = S_ISFIFO(st.st_mode);
  regular_ = S_ISREG(st.st_mode);
  buffer_ = std::make_unique<buffer>();
  buffer_->fd = fd;
  stream_ = std::make_unique<std::istream>(buffer_.get());
  return true;
}

std::istream& zem_input::stream() { return *stream_; }

// Zero before a successful open, when no buffer exists yet.
std::size_t zem_input::bytes() const { return buffer_ ? buffer_->total : 0; }

std::string zem_input::error() const {
  return buffer_ && buffer_->error != 0 ? system_words(buffer_->error) : std::string();
}

// Each JSON value ends with its own newline, so several results can be read one per line.
std::string zem_json_line(const zem_json& value) { return zem_json_text(value) + "\n"; }
