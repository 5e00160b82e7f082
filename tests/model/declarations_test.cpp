/*
 * Checks the four declaration types of the model: what a default-built one holds, that the pointer
 * and value constructors take their arguments in an order unlike the getters' field order, that an
 * empty name is kept, and that calling a getter's name with an argument overwrites the field. Each
 * test builds a value and reads it back through the getters against literals, so a reordered
 * constructor parameter fails here.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/zem_norm.h"

namespace {

// Every text field of a default-built declaration reads "?" and every list starts empty.
TEST(Declarations, DefaultsHoldQuestionMarks) {
  const zem_declaration_variables v;
  EXPECT_EQ(v.typev(), "?");
  EXPECT_EQ(v.nom(), "?");
  const zem_declaration_functions f;
  EXPECT_EQ(f.name(), "?");
  EXPECT_EQ(f.result(), "?");
  EXPECT_TRUE(f.arguments().empty());
  const zem_declaration_constants c;
  EXPECT_EQ(c.typev(), "?");
  EXPECT_EQ(c.name(), "?");
  EXPECT_EQ(c.value(), "?");
  const zem_declaration_progs p;
  EXPECT_EQ(p.nom_module(), "?");
  EXPECT_EQ(p.nom_fichier(), "?");
  EXPECT_EQ(p.chemin(), "?");
  EXPECT_TRUE(p.my_inputs_list().empty());
  EXPECT_TRUE(p.my_outputs_list().empty());
}

// One loop per type runs both constructor forms. The function constructor takes the result type
// before the name. The prog constructor takes path, file, module, inputs, sensors and outputs,
// while its getters come in another order.
TEST(Declarations, ArgumentOrderDiffersFromFieldOrder) {
  const std::string t = "T", n = "F";
  const liste_textes args = {"A", "B"};
  for (const zem_declaration_functions& f :
       {zem_declaration_functions(&t, &n, &args), zem_declaration_functions(t, n, args)}) {
    EXPECT_EQ(f.name(), "F");
    EXPECT_EQ(f.result(), "T");
    EXPECT_EQ(f.arguments(), args);
  }

  const std::string path = "P", file = "N", module = "M";
  const liste_variables in = {zem_declaration_variables("bool", "i")};
  const liste_variables sens = {zem_declaration_variables("int", "s")};
  const liste_variables out = {zem_declaration_variables("bool", "o1"),
                               zem_declaration_variables("bool", "o2")};
  for (const zem_declaration_progs& p :
       {zem_declaration_progs(&path, &file, &module, &in, &sens, &out),
        zem_declaration_progs(path, file, module, in, sens, out)}) {
    EXPECT_EQ(p.nom_module(), "M");
    EXPECT_EQ(p.nom_fichier(), "N");
    EXPECT_EQ(p.chemin(), "P");
    ASSERT_EQ(p.my_inputs_list().size(), 1u);
    EXPECT_EQ(p.my_inputs_list()[0].nom(), "i");
    ASSERT_EQ(p.my_outputs_list().size(), 2u);
    EXPECT_EQ(p.my_outputs_list()[1].nom(), "o2");
  }

  const std::string type = "int", name = "x";
  const zem_declaration_variables v(&type, &name);
  EXPECT_EQ(v.typev(), "int");
  EXPECT_EQ(v.nom(), "x");
}

// An empty name stays empty rather than falling back to "?", and the value keeps its quote
// characters, so the constructor does no unquoting.
TEST(Declarations, ConstantWithoutName) {
  const std::string type = "int", empty, value = "\"4\"";
  const zem_declaration_constants c(&type, &empty, &value);
  EXPECT_EQ(c.typev(), "int");
  EXPECT_EQ(c.name(), "");
  EXPECT_EQ(c.value(), "\"4\"");
}

// Each getter name also works as a setter when given an argument; an empty braced list clears the
// arguments.
TEST(Declarations, SettersReplaceFields) {
  zem_declaration_functions f("r", "n", liste_textes{"a"});
  f.name("g");
  f.result("s");
  f.arguments({});
  EXPECT_EQ(f.name(), "g");
  EXPECT_EQ(f.result(), "s");
  EXPECT_TRUE(f.arguments().empty());
  zem_declaration_constants c("t", "n", "v");
  c.typev("u");
  c.name("m");
  c.value("w");
  EXPECT_EQ(c.typev(), "u");
  EXPECT_EQ(c.name(), "m");
  EXPECT_EQ(c.value(), "w");
}

}  // namespace
