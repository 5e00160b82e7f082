// zem convert: an automaton from its .zem file to its text form (.zt) and
// back, exactly; what a text leaves without positions is laid out.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <sstream>

#include "io/file_write.h"
#include "reader/parse.h"
#include "text/text_layout.h"
#include "text/text_reader.h"
#include "text/text_writer.h"
#include "util/zem_writer.h"
#include "zem/arguments.h"
#include "zem/commands.h"
#include "zem/loading.h"

namespace {

// The subcommand's name, put in front of every message and usage error.
constexpr std::string_view kCommand = "convert";

void help(std::ostream& out) {
  out << "usage: zem convert [--to zem|text] [-o OUT] IN\n"
         "\n"
         "Converts an automaton from its .zem file to its text form (.zt), or from\n"
         "its text form to a .zem file, exactly: converted there and back, a file\n"
         "comes out the same. The direction comes from the names (.zem, .zt);\n"
         "--to says it whatever they are, and is needed for standard input.\n"
         "From text, states and labels without positions are laid out, and each\n"
         "inline automaton is written beside OUT as OUT's base name, '_', and its\n"
         "name (press.zem, press_cycle.zem). Errors are reported as\n"
         "FILE:LINE:COLUMN: error: ..., every one of them; nothing is written then.\n"
         "The syntax: docs/zem-text.md, man zem-convert.\n"
         "\n"
         "  -o, --output OUT  write there (default, and '-': standard output)\n"
         "  --to zem          read text, write a .zem file\n"
         "  --to text         read a .zem file, write text\n"
         "  -h, --help        this help\n"
         "\n"
         "IN '-' is standard input. Exit status: 0 converted, 1 errors in the input,\n"
         "an input that does not load, an output that cannot be written or a usage\n"
         "error, 2 out of memory.\n";
}

enum class form { zem, text, unknown };

// The direction is read from the suffix alone and case-sensitively: "a.ZEM" or "a.zem.bak" are
// unknown.
form form_of(const std::string& name) {
  if (name.ends_with(".zem")) return form::zem;
  if (name.ends_with(".zt")) return form::text;
  return form::unknown;
}

// An -o that was not given (empty value) and "-" both mean standard output.
bool to_stdout(const std::string& out) { return out.empty() || out == "-"; }

// The name used in messages and diagnostics, so that "-" is never shown as a file name.
std::string shown(const std::string& file) { return file == "-" ? "<standard input>" : file; }

// The whole input, from a file or from standard input.
bool read_all(const std::string& file, std::string& bytes) {
  // Standard input is read to its end; reaching the end sets failbit, so only bad() counts as a
  // read failure.
  if (file == "-") {
    bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
  }
  std::error_code ec;
  // Missing paths and directories fail here, so the size that tellg gives below is the size of a
  // regular file.
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  // Opened at the end so that tellg gives the size; the string is sized once, then the whole file
  // is read from the start.
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  bytes.resize(static_cast<std::size_t>(size));
  in.seekg(0);
  in.read(bytes.data(), size);
  // A short read, such as a file that shrank after tellg, fails.
  return in.gcount() == size;
}

// Writes through `write` to `out`: a member of `files`, in place once
// commit() puts every one there, or standard output.
template <typename Write>
bool write_to(zem_file_set& files, const std::string& out, Write write) {
  // Standard output is flushed before the writer starts because the writer writes into the same
  // stream; the inner scope destroys the writer, whose close flushes its buffer into std::cout,
  // before the final flush and the state check.
  if (to_stdout(out)) {
    std::cout.flush();
    {
      zem_writer w(std::cout);
      write(w);
    }
    std::cout.flush();
    if (std::cout) return true;
    std::cerr << "ERROR about writing file : <standard output>" << std::endl;
    return false;
  }
  // The output goes into a member of the file set, not yet in place; a null result means that file
  // could not be begun.
  zem_file_replacement* file = files.add(out);
  if (file == nullptr) {
    std::cerr << "ERROR about writing file : " << out << std::endl;
    return false;
  }
  zem_writer w;
  // attach does not take ownership of the descriptor, so close below flushes the buffer but leaves
  // the descriptor to the file set.
  w.attach(file->fd());
  write(w);
  // close returns false once any write failed; its errno goes to fail so that the file set can
  // report it.
  if (!w.close()) {
    file->fail(w.error_number());
    std::cerr << "ERROR about writing file : " << out << std::endl;
    return false;
  }
  return true;
}

// Puts every file written in its place; reported when one cannot be.
bool commit(zem_file_set& files) {
  // No file is in place before commit, so any failure earlier in a conversion leaves no output
  // behind.
  if (files.commit()) return true;
  std::cerr << "ERROR about writing file : " << files.failed() << std::endl;
  return false;
}

int zem_to_text(const std::string& in, const std::string& out) {
  std::unique_ptr<zem_tpen_fichier> doc;
  // From standard input the bytes are parsed here, with messages to the console, under the name
  // "<standard input>"; a named file goes through zem_load instead.
  if (in == "-") {
    std::string bytes;
    if (!read_all(in, bytes)) {
      zem_message(kCommand, "cannot read <standard input>");
      return kZemFinding;
    }
    zem_console_sink messages;
    doc = zem_parse_text(shown(in), bytes, messages).document;
    if (!doc) zem_message(kCommand, "cannot load <standard input>");
  } else {
    doc = zem_load(kCommand, in);
  }
  // An input that does not load is status 1, as the help text says.
  if (!doc) return kZemFinding;
  zem_file_set files;
  // A failed write returns before commit, so the output file is never put in place.
  if (!write_to(files, out, [&](zem_writer& w) { text_write(*doc, w); })) return kZemFinding;
  return commit(files) ? kZemOk : kZemFinding;
}

int text_to_zem(const std::string& in, const std::string& out) {
  std::string source;
  if (!read_all(in, source)) {
    zem_message(kCommand,
                (in == "-" ? std::string("cannot read <standard input>") : "cannot read " + in));
    return kZemFinding;
  }
  text_read_options options;
  // The folder and base name of OUT place the inline automata beside it: "out/press.zem" gives
  // "out" and "press", "press.zem" gives "." and "press", "/press.zem" gives "/" and "press".
  // Standard output sets neither.
  if (!to_stdout(out)) {
    const std::size_t slash = out.rfind('/');
    options.output_folder = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : out.substr(0, slash);
    std::string base = slash == std::string::npos ? out : out.substr(slash + 1);
    if (base.ends_with(".zem")) base.resize(base.size() - 4);
    options.output_base = base;
  }
  text_read_result result = text_read(source, options);
  // Every diagnostic, warnings included, is written on standard error before the errors are
  // counted.
  std::cerr << text_format_diagnostics(shown(in), source, result.diagnostics);
  const int errors = text_count_errors(result.diagnostics);
  // One error is enough to write nothing at all, not even the automata that read without errors.
  if (errors > 0) {
    zem_message(kCommand, std::to_string(errors) + (errors == 1 ? " error" : " errors") + " in " +
                              shown(in) + "; nothing written");
    return kZemFinding;
  }
  for (text_automaton& a : result.automata) {
    // Layout never stops the conversion: when it falls back, the reason is only reported and the
    // automaton is laid out in columns.
    const text_layout_report report = text_lay_out(*a.doc, a.given);
    if (!report.fallback.empty())
      zem_message(kCommand,
                  "automaton " + a.name + ": " + report.fallback + "; laid out in columns");
  }
  zem_file_set files;
  for (text_automaton& a : result.automata) {
    // An automaton without its own file name is the top one and goes to OUT; an inline automaton
    // goes to the file the reader chose for it.
    const std::string& file = a.file.empty() ? out : a.file;
    zem_tpen_fichier& doc = *a.doc;
    // Every file joins the same file set, so a write failure for any of them returns before commit
    // and none is put in place.
    if (!write_to(files, file, [&](zem_writer& w) { doc.put_zem(w, doc.mon_nom_module()); }))
      return kZemFinding;
  }
  return commit(files) ? kZemOk : kZemFinding;
}

}  // namespace

int zem_convert_main(const std::vector<std::string>& raw) {
  zem_arguments args;
  // -o/--output and --to both take a value; read has already reported any usage error.
  if (!args.read(kCommand, raw, {{"--output", 'o', true}, {"--to", 0, true}})) return kZemFinding;
  if (args.help()) {
    help(std::cout);
    return kZemOk;
  }
  if (args.files().size() != 1) return zem_usage_error(kCommand, "converts one file");
  const std::string in = args.files()[0];
  // Empty when -o was not given, which to_stdout treats as standard output.
  const std::string out = args.value("--output");

  form target = form::unknown;
  if (args.has("--to")) {
    const std::string to = args.value("--to");
    if (to == "zem")
      target = form::zem;
    else if (to == "text")
      target = form::text;
    else
      return zem_usage_error(kCommand, "unknown form '" + to + "' (zem or text)");
  } else {
    // Without --to the names decide: "a.zem" to "b.zem" is refused as the same form, "a.zem" to
    // standard output gives text, "-" to "b.zem" gives zem, and "a.txt" with no -o cannot be
    // decided.
    const form from = form_of(in);
    // Standard output has no name, so it says nothing about the form.
    const form into = to_stdout(out) ? form::unknown : form_of(out);
    if (from != form::unknown && from == into)
      return zem_usage_error(
          kCommand, "'" + in + "' and '" + out +
                        "' are of the same form: nothing to convert (--to says which to write)");
    // The input's form is checked first, but both names are never conflicting here: a matching
    // pair was refused above, and an unknown name leaves the other one to decide.
    if (from == form::zem || into == form::text)
      target = form::text;
    else if (from == form::text || into == form::zem)
      target = form::zem;
    else
      return zem_usage_error(kCommand,
                             "cannot tell the direction from the names (.zem, .zt): "
                             "say it with --to zem or --to text");
  }
  // Running out of memory anywhere in either conversion gives status 2; any other exception is not
  // caught here.
  try {
    return target == form::text ? zem_to_text(in, out) : text_to_zem(in, out);
  } catch (const std::bad_alloc&) {
    zem_message(kCommand, "out of memory");
    return kZemCannot;
  }
}
