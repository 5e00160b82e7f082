#include "reader/run_files.h"

#include <filesystem>

std::string zem_run_file(const zem_tpen_fichier& doc, int run_ident) {
  if (run_ident < 0 || run_ident >= doc.nbr_progs_externes()) return std::string();
  const zem_declaration_progs& run = doc.table_progs_externes()[run_ident];
  return run.chemin() + "/" + run.nom_fichier() + ".zem";
}

std::string zem_file_identity(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::canonical(path, ec);
  return ec ? std::string() : p.string();
}

std::string zem_describe_run_chain(const std::vector<zem_run_link>& chain,
                                   const std::string& again) {
  std::string r;
  for (const zem_run_link& l : chain) r += l.file + " [" + l.state + "] > ";
  return r + again;
}
