// Consistency checks and readable dumps of a document, for the unit tests.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "model/zem_norm.h"

// Checks what every structural operation must leave behind: each count matches
// its table (and an empty table offers no array), every state's leaving and
// entering lists name exactly the transitions whose source, respectively
// target, is that state, in increasing order, and the connected components
// hold every state exactly once with both ends of each transition together.
::testing::AssertionResult check_invariants(zem_tpen_fichier& doc);

// One line per state, transition and action, and the components: the whole
// structure as text, so that a test compares one expected text.
//   state  <id> <un_nom> kind=<k> run=<r> actions=[..] pre=[..] post=[..]
//   trans  <id> <source>-><target> kind=<k> actions=[..] cond=<condition>
//   action <id> <text>
//   components [[..], ..]
std::string dump_structure(zem_tpen_fichier& doc);

// "[a, b, c]"
std::string texte_liste(const liste_ident& list);

// Small builders for fixtures.
zem_tpen_etat etat_nomme(const std::string& name, int kind = 1, int run = -1,
                         const liste_ident& actions = {});
zem_tpen_transition transition_entre(int source, int target, const liste_ident& actions = {},
                                     const std::string& condition = "");

// A document as the loader leaves it: declarations, then the states and
// transitions installed, then the post-load sequence run.
std::unique_ptr<zem_tpen_fichier> document_charge(int modele, const liste_etats& etats,
                                                  const liste_transitions& transitions,
                                                  const liste_textes& actions = {},
                                                  const liste_progs& runs = {});

// Collects what is written on std::cerr while it lives.
class capture_cerr {
 public:
  capture_cerr() : old_(std::cerr.rdbuf(buffer_.rdbuf())) {}
  ~capture_cerr() { std::cerr.rdbuf(old_); }
  capture_cerr(const capture_cerr&) = delete;
  capture_cerr& operator=(const capture_cerr&) = delete;
  std::string str() const { return buffer_.str(); }

 private:
  std::ostringstream buffer_;
  std::streambuf* old_;
};
