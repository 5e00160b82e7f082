// Helpers of the reader tests: parsing a text in memory, a fresh temporary
// directory, whole-file reads and writes, a readable dump of a loaded document.
#pragma once

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "model/zem_norm.h"

// The outcome of parsing a text with a new parser and scanner, in memory.
struct resultat_analyse {
  int code = -1;                               // what zemparse() returned
  std::string trace;                           // trace lines and echoed bytes
  std::string erreurs;                         // standard error
  std::unique_ptr<zem_tpen_fichier> document;  // the document, when accepted
};
resultat_analyse analyse_texte(const std::string& texte);

// Every field of a document that a file sets, one line per element.
std::string dump_document(zem_tpen_fichier& doc);

std::string lit_fichier(const std::string& chemin);
void ecrit_fichier(const std::string& chemin, const std::string& contenu);
bool existe(const std::string& chemin);
// A fixture file of tests/reader/fixtures.
std::string fixture(const std::string& nom);

// A new directory under the system's temporary directory, removed with its
// contents when the object goes.
class dossier_temporaire {
 public:
  dossier_temporaire();
  ~dossier_temporaire();
  dossier_temporaire(const dossier_temporaire&) = delete;
  dossier_temporaire& operator=(const dossier_temporaire&) = delete;
  const std::string& chemin() const { return chemin_; }
  std::string operator/(const std::string& nom) const { return chemin_ + "/" + nom; }

 private:
  std::string chemin_;
};

// Collects what is written on a standard stream while it lives.
class capture_flux {
 public:
  explicit capture_flux(std::ostream& flux) : flux_(flux), ancien_(flux.rdbuf(tampon_.rdbuf())) {}
  ~capture_flux() { flux_.rdbuf(ancien_); }
  capture_flux(const capture_flux&) = delete;
  capture_flux& operator=(const capture_flux&) = delete;
  std::string str() const { return tampon_.str(); }

 private:
  std::ostream& flux_;
  std::ostringstream tampon_;
  std::streambuf* ancien_;
};
