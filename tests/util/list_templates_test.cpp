/*
 * Checks the list helpers: `array_convert` copies states and declarations in order, `car` returns
 * the first element or warns on an empty list, and `item_in` reports whether a value is present.
 */
#include "util/list_templates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/zem_norm.h"

namespace {

TEST(ArrayConvert, EmptyListGivesEmptyTable) {
  EXPECT_TRUE(array_convert(std::vector<std::string>{}).empty());
  EXPECT_TRUE(array_convert(liste_etats{}).empty());
}

TEST(ArrayConvert, CopiesStatesInOrderAndLeavesTheList) {
  liste_etats list;
  const double x = 1.5, y = 2.0;
  const zem_run_instance run(3, "p=q");
  const liste_ident actions{4, 1};
  for (const char* name : {"a", "b", "c"}) {
    const std::string n = name;
    // All three states share the same position, run and action locals and differ only in their
    // names.
    list.emplace_back(1, &n, &x, &y, &run, &actions);
  }
  // The copy must keep even an emptied name, so the third state's name is cleared before
  // conversion.
  list[2].replace_nom("");

  const liste_etats table = array_convert(list);
  ASSERT_EQ(table.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(table[i].mon_nom(), list[i].mon_nom());
    // The default name is carried over from each source state rather than being drawn again for
    // the copy.
    EXPECT_EQ(table[i].un_nom(), list[i].un_nom());  // same default name, not a fresh one
    EXPECT_EQ(table[i].ma_posx(), 1.5);
    EXPECT_EQ(table[i].mon_ident_run(), 3);
    EXPECT_EQ(table[i].mes_renomages_param_run(), "p=q");
    EXPECT_EQ(table[i].mes_actions(), (liste_ident{4, 1}));
  }
  EXPECT_EQ(table[0].mon_nom(), "a");
  EXPECT_EQ(table[1].mon_nom(), "b");
  // The source list is left unchanged by the conversion.
  EXPECT_EQ(list.size(), 3u);
}

TEST(ArrayConvert, DeclarationsKeepEveryField) {
  const liste_variables list{{"bool", "a"}, {"int", "b"}};
  const liste_variables table = array_convert(list);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].nom(), "a");
  EXPECT_EQ(table[0].typev(), "bool");
  EXPECT_EQ(table[1].nom(), "b");
  EXPECT_EQ(table[1].typev(), "int");
}

TEST(Car, ReturnsTheFirstAndKeepsTheList) {
  const std::vector<int> list{4, 7};
  zem_diagnostic_list messages;
  EXPECT_EQ(car(list, &messages), 4);
  EXPECT_EQ(messages.text(), "");
  EXPECT_EQ(list, (std::vector<int>{4, 7}));
}

TEST(Car, EmptyListWarnsOnce) {
  zem_diagnostic_list messages;
  const int value = car(std::vector<int>{}, &messages);
  // On an empty list, `car` returns a value-initialised element (0 here) and writes this fixed
  // warning to the sink.
  EXPECT_EQ(messages.text(), "Warning: abnormal use of car(list<T> &)\n");
  EXPECT_EQ(value, 0);

  // The warning names "list<T>" whatever the element type.
  zem_diagnostic_list again;
  EXPECT_EQ(car(std::vector<std::string>{}, &again), "");
  EXPECT_EQ(again.text(), "Warning: abnormal use of car(list<T> &)\n");

  // Without a sink, nothing is written anywhere.
  ::testing::internal::CaptureStderr();
  // With no sink given, the empty case still returns 0 but writes nothing to stderr.
  EXPECT_EQ(car(std::vector<int>{}), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(ItemIn, FindsAnyOccurrence) {
  EXPECT_FALSE(item_in(std::vector<int>{}, 0));
  EXPECT_TRUE(item_in(std::vector<int>{3, 5, 3}, 3));
  EXPECT_TRUE(item_in(std::vector<int>{3, 5, 3}, 5));
  EXPECT_FALSE(item_in(std::vector<int>{3, 5, 3}, 4));
  // The match is exact: -1 does not match 1.
  EXPECT_FALSE(item_in(std::vector<int>{-1}, 1));
}

}  // namespace
