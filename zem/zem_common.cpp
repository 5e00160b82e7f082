#include "zem/zem_common.h"

#include <cstdio>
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

std::string zem_json_line(const zem_json& value) { return zem_json_text(value) + "\n"; }
