// The big tables live in their own mappings once they pass a few megabytes;
// growing across that size keeps every element.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "model/zem_norm.h"

TEST(TableAllocator, GrowingPastTheMappingSizeKeepsTheElements) {
  liste_transitions table;
  const int n = 100000;  // well past the size of an ordinary heap block
  for (int k = 0; k < n; ++k)
    table.push_back(zem_tpen_transition(k, k + 1, 1, 0.5 * k, 1.0, 0, "c" + std::to_string(k), {k}));
  ASSERT_EQ(static_cast<int>(table.size()), n);
  for (int k = 0; k < n; k += 997) {
    EXPECT_EQ(table[k].mon_ident_etat_amont(), k);
    EXPECT_EQ(table[k].ma_receptivite(), "c" + std::to_string(k));
    EXPECT_EQ(table[k].mes_actions(), liste_ident{k});
  }
  // Mapped tables start on a 2 MiB boundary.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table.data()) % (std::uintptr_t{1} << 21), 0U);
  liste_transitions copie = table;
  table.clear();
  table.shrink_to_fit();
  EXPECT_EQ(copie.back().ma_receptivite(), "c" + std::to_string(n - 1));
}
