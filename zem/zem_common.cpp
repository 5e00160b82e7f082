#include "zem/zem_common.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <vector>

#include "reader/parse.h"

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
    if (options_done || a == "-" || a.empty() || a[0] != '-') {
      files_.push_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    if (a == "-h" || a == "--help") {
      help_ = true;
      continue;
    }
    const zem_option* option = nullptr;
    std::string inline_value;
    bool has_inline = false;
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
    const std::string key(option->name);
    if (!option->takes_value) {
      if (has_inline) {
        zem_usage_error(command, "option '" + key + "' takes no value");
        return false;
      }
      values_[key];
      continue;
    }
    if (has_inline) {
      values_[key] = inline_value;
    } else if (i + 1 < args.size()) {
      values_[key] = args[++i];
    } else {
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
  std::cerr << "zem " << command << ": " << text << std::endl;
}

int zem_usage_error(std::string_view command, std::string_view text) {
  zem_message(command, text);
  std::cerr << "try 'zem " << command << " -h' for help" << std::endl;
  return kZemFinding;
}

std::unique_ptr<zem_tpen_fichier> zem_load(std::string_view command, const std::string& file) {
  std::unique_ptr<zem_tpen_fichier> doc =
      parse(file, zem_parse_options{.announce = false, .trace = false});
  if (!doc) zem_message(command, "cannot load " + file);
  return doc;
}

std::unique_ptr<zem_hierarchy> zem_load_hierarchy(std::string_view command,
                                                  const std::string& file, bool warn) {
  auto h = std::make_unique<zem_hierarchy>(load_hierarchy(file));
  if (!h->top_loaded()) {
    zem_message(command, "cannot load " + file);
    return nullptr;
  }
  if (warn)
    for (const std::string& w : h->warnings) zem_message(command, "warning: " + w);
  return h;
}

bool zem_write_output(const std::string& file, std::string_view text) {
  zem_output out(file);
  if (!out.open()) return false;
  out.write(text);
  return out.finish();
}

zem_output::~zem_output() { discard(); }

void zem_output::discard() {
  if (out_ && !to_stdout_) std::fclose(out_);
  out_ = nullptr;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool zem_output::fail() {
  if (!failed_) {
    std::cerr << "ERROR about writing file : "
              << (to_stdout_ ? std::string("<standard output>") : file_) << std::endl;
  }
  failed_ = true;
  discard();
  return false;
}

bool zem_output::to_terminal() const { return to_stdout_ && ::isatty(STDOUT_FILENO); }

bool zem_output::open() {
  if (file_.empty() || file_ == "-") {
    std::cout.flush();
    out_ = stdout;
    to_stdout_ = true;
    return true;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  target_ = file_;
  // Through a symbolic link to the file it names, which is the one replaced.
  if (fs::is_symlink(fs::symlink_status(target_, ec))) {
    const fs::path real = fs::weakly_canonical(target_, ec);
    if (!ec) target_ = real.string();
  }
  const fs::file_status st = fs::status(target_, ec);
  if (fs::exists(st) && fs::is_directory(st)) return fail();
  if (fs::exists(st) && !fs::is_regular_file(st)) {
    // A device or a pipe: written as it is.
    out_ = std::fopen(target_.c_str(), "wb");
    return out_ ? true : fail();
  }
  const fs::path where = fs::path(target_).parent_path();
  std::string name = (where.empty() ? fs::path(".") : where) / ("." + fs::path(target_).filename().string() + ".XXXXXX");
  std::vector<char> pattern(name.begin(), name.end());
  pattern.push_back('\0');
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return fail();
  temporary_ = pattern.data();
  // The mode a new file gets (mkstemp makes it private), or the old file's.
  mode_t mode = 0666;
  struct stat old {};
  if (::stat(target_.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  ::fchmod(fd, mode);
  out_ = ::fdopen(fd, "wb");
  if (!out_) {
    ::close(fd);
    return fail();
  }
  return true;
}

void zem_output::write(std::string_view piece) {
  if (!out_ || failed_) return;
  if (std::fwrite(piece.data(), 1, piece.size(), out_) != piece.size()) fail();
}

bool zem_output::finish() {
  if (!out_) return fail();
  bool ok = !failed_;
  if (to_stdout_) {
    ok = std::fflush(out_) == 0 && ok;
    out_ = nullptr;
    return ok ? true : fail();
  }
  ok = std::fflush(out_) == 0 && ok;
  // On disk before it replaces what was there.
  if (ok && !temporary_.empty()) ok = ::fsync(::fileno(out_)) == 0;
  ok = std::fclose(out_) == 0 && ok;
  out_ = nullptr;
  if (ok && !temporary_.empty()) {
    ok = ::rename(temporary_.c_str(), target_.c_str()) == 0;
    if (ok) temporary_.clear();
  }
  return ok ? true : fail();
}

std::string zem_json_string(std::string_view text) {
  std::string r = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': r += "\\\""; break;
      case '\\': r += "\\\\"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '\t': r += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          r += buf;
        } else {
          r += static_cast<char>(c);
        }
    }
  }
  r += '"';
  return r;
}

std::string zem_json_list(const std::vector<std::string>& texts) {
  std::string r = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) r += (i ? "," : "") + zem_json_string(texts[i]);
  return r + "]";
}
