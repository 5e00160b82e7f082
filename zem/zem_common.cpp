#include "zem/zem_common.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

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

void zem_console_sink::report(const zem_diagnostic& d) {
  if (d.severity == zem_severity::progress || d.code == zem_diagnostic_code::load_failed) return;
  std::cerr << d.located_text() << std::endl;
}

std::unique_ptr<zem_tpen_fichier> zem_load(std::string_view command, const std::string& file) {
  zem_console_sink messages;
  std::unique_ptr<zem_tpen_fichier> doc =
      parse(file, zem_parse_options::quiet(), messages).document;
  if (!doc) zem_message(command, "cannot load " + file);
  return doc;
}

std::unique_ptr<zem_hierarchy> zem_load_hierarchy(std::string_view command,
                                                  const std::string& file, bool warn,
                                                  zem_recursion recursion) {
  zem_console_sink messages;
  auto h = std::make_unique<zem_hierarchy>(load_hierarchy(file, &messages));
  if (!h->top_loaded()) {
    zem_message(command, "cannot load " + file);
    return nullptr;
  }
  if (warn)
    for (const std::string& w : h->warnings) zem_message(command, "warning: " + w);
  if (recursion == zem_recursion::refuse && h->recursive()) {
    for (const zem_recursive_run& r : h->recursions)
      zem_message(command, file + ": recursive run: " + r.chain);
    return nullptr;
  }
  return h;
}

bool zem_write_output(const std::string& file, std::string_view text) {
  if (file.empty() || file == "-") {
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.flush();
    if (std::cout) return true;
    std::cerr << "ERROR about writing file : <standard output>" << std::endl;
    return false;
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (out) out.close();
  if (!out) {
    std::cerr << "ERROR about writing file : " << file << std::endl;
    return false;
  }
  return true;
}

zem_output::~zem_output() {
  if (out_ && !to_stdout_) std::fclose(out_);
}

bool zem_output::fail() {
  if (!failed_) {
    std::cerr << "ERROR about writing file : "
              << (to_stdout_ ? std::string("<standard output>") : file_) << std::endl;
  }
  failed_ = true;
  return false;
}

bool zem_output::open() {
  if (file_.empty() || file_ == "-") {
    std::cout.flush();
    out_ = stdout;
    to_stdout_ = true;
    return true;
  }
  out_ = std::fopen(file_.c_str(), "wb");
  return out_ ? true : fail();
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
  } else {
    ok = std::fclose(out_) == 0 && ok;
  }
  out_ = nullptr;
  return ok ? true : fail();
}

zem_file_set::~zem_file_set() {
  if (committed_) return;
  for (const auto& [temporary, final_name] : files_) ::unlink(temporary.c_str());
}

std::string zem_file_set::temporary_for(const std::string& file) {
  // Beside the file, so that renaming it is one step of one file system.
  const std::size_t slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = folder + "." + base + ".tmp" + std::to_string(::getpid()) + "_" +
                             std::to_string(files_.size()) + "_" + std::to_string(attempt);
    // Made with the permissions a new file gets, as the file itself would be.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      files_.emplace_back(name, file);
      return name;
    }
    if (errno != EEXIST) break;
  }
  std::cerr << "ERROR about writing file : " << file << std::endl;
  return std::string();
}

bool zem_file_set::commit() {
  for (const auto& [temporary, final_name] : files_) {
    if (::rename(temporary.c_str(), final_name.c_str()) != 0) {
      std::cerr << "ERROR about writing file : " << final_name << std::endl;
      return false;
    }
  }
  committed_ = true;
  return true;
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

std::string zem_json_line(const zem_json& value) { return zem_json_text(value) + "\n"; }
