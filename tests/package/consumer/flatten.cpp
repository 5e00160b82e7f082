// Flattens an automaton file through the skelvo library: load, expand, write.
// Usage: flatten BASE reads BASE.zem and writes BASE_expand.zem, with the
// expansion trace in BASE.log and the load traces beside the files read.
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "driver/expansion.h"
#include "model/zem_norm.h"
#include "reader/parse.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: flatten BASE" << std::endl;
    return 1;
  }
  const std::string base = argv[1];
  std::unique_ptr<zem_tpen_fichier> doc = parse(base + ".zem");
  if (!doc) return 1;
  {
    std::ofstream trace(base + ".log");
    zem_expanseur expanseur(*doc, trace, base + ".zem");
    expanseur.boucle_visite();
    expanseur.phase_suppression();
    if (!trace.flush()) {
      std::cerr << "cannot write " << base << ".log" << std::endl;
      return 1;
    }
  }
  return doc->put_zem(base + "_expand.zem", base + "_expand") ? 0 : 1;
}
