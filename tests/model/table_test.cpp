// The big tables: they behave as vectors (checked against std::vector over
// random operations), and once past a few megabytes they grow in place.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "model/zem_norm.h"
#include "model/zem_table.h"

namespace {

// Elements with an owned buffer (long strings), so a lost move or a double
// destruction shows up, and big enough that tables pass the zone size.
std::string element(std::uint32_t k) { return "element number " + std::to_string(k) + " of the table"; }

template <typename T>
void expect_same(const zem_table<T>& table, const std::vector<T>& reference) {
  ASSERT_EQ(table.size(), reference.size());
  for (std::size_t k = 0; k < reference.size(); ++k) ASSERT_EQ(table[k], reference[k]) << "at " << k;
}

}  // namespace

TEST(Table, RandomOperationsMatchAVector) {
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    zem_table<std::string> table;
    std::vector<std::string> reference;
    // Long runs of appends take the table across the zone size (4 MiB of
    // 32-byte strings: 131072 elements) and back down through erasures.
    for (int step = 0; step < 400; ++step) {
      const std::uint32_t op = random() % 10;
      if (op < 5) {
        const std::uint32_t count = random() % (seed % 2 ? 4000 : 60);
        for (std::uint32_t k = 0; k < count; ++k) {
          const std::string value = element(random());
          if (k % 3 == 0) {
            table.emplace_back(value);
          } else if (k % 3 == 1) {
            table.push_back(value);
          } else {
            std::string moved = value;
            table.push_back(std::move(moved));
          }
          reference.push_back(value);
        }
      } else if (op == 5 && !reference.empty()) {
        // Appending an element of the table itself, also when that moves it.
        const std::size_t from = random() % reference.size();
        if (step % 2 == 0)
          table.push_back(table[from]);
        else
          table.emplace_back(table[from]);
        reference.push_back(reference[from]);
      } else if (op == 6 && !reference.empty()) {
        const std::size_t first = random() % reference.size();
        const std::size_t last = first + random() % (reference.size() - first + 1);
        table.erase(table.begin() + first, table.begin() + last);
        reference.erase(reference.begin() + static_cast<std::ptrdiff_t>(first),
                        reference.begin() + static_cast<std::ptrdiff_t>(last));
      } else if (op == 7) {
        const std::size_t n = random() % (reference.size() + 3000);
        table.resize(n);
        reference.resize(n);
      } else if (op == 8 && !reference.empty()) {
        const std::size_t at = random() % reference.size();
        table.erase(table.begin() + at);
        reference.erase(reference.begin() + static_cast<std::ptrdiff_t>(at));
        if (!reference.empty()) {
          table.pop_back();
          reference.pop_back();
        }
      } else if (op == 9) {
        // Copies and moves keep everything; the source of a move is left empty.
        zem_table<std::string> copy = table;
        zem_table<std::string> moved = std::move(copy);
        EXPECT_TRUE(copy.empty());
        expect_same(moved, reference);
        table = moved;
        zem_table<std::string> other{"a", "b"};
        other = std::move(moved);
        expect_same(other, reference);
      }
      expect_same(table, reference);
    }
    table.clear();
    EXPECT_TRUE(table.empty());
  }
}

TEST(Table, GrowsInPlaceOnceInItsZone) {
  liste_transitions table;
  table.push_back(zem_tpen_transition(0, 1, zem_transition_kind::strong_abort, 0.0, 0.0, 0, "c0", {0}));
  const zem_tpen_transition* heap = table.data();
  const std::size_t zone_size = (std::size_t{4} << 20) / sizeof(zem_tpen_transition) + 1;
  while (table.size() < zone_size) {
    const int k = static_cast<int>(table.size());
    table.push_back(zem_tpen_transition(k, k + 1, zem_transition_kind::strong_abort, 0.5 * k, 1.0, 0, "c" + std::to_string(k), {k}));
  }
  const zem_tpen_transition* zone = table.data();
  EXPECT_NE(zone, heap);
  // Zones start on a 2 MiB boundary, for huge pages.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(zone) % (std::uintptr_t{1} << 21), 0U);
  const int n = 1000000;
  for (int k = static_cast<int>(table.size()); k < n; ++k)
    table.push_back(zem_tpen_transition(k, k + 1, zem_transition_kind::strong_abort, 0.5 * k, 1.0, 0, "c" + std::to_string(k), {k}));
  EXPECT_EQ(table.data(), zone);  // never moved again
  ASSERT_EQ(static_cast<int>(table.size()), n);
  for (int k = 0; k < n; k += 997) {
    EXPECT_EQ(table[k].mon_ident_etat_amont(), k);
    EXPECT_EQ(table[k].ma_receptivite(), "c" + std::to_string(k));
    EXPECT_EQ(table[k].mes_actions(), liste_ident{k});
  }
  liste_transitions copy = table;
  table.clear();
  EXPECT_EQ(copy.back().ma_receptivite(), "c" + std::to_string(n - 1));
}

#if !defined(__SANITIZE_ADDRESS__)
// Where address space is scarce (a limit on it, as some batch systems set),
// a zone takes what it can get instead of its usual large reservation, and
// the table works as before. The sanitizers need far more address space than
// such a limit leaves, so this runs in plain builds only.
// The child's work: limits its address space, then fills a table.
[[noreturn]] void remplit_sous_limite() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) std::exit(3);
  std::fclose(statm);
  // 1 GiB more than the process uses now: far less than a zone asks for.
  const rlim_t room = pages * 4096UL + (std::size_t{1} << 30);
  const rlimit limit{room, room};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(4);
  zem_table<std::string> table;
  const std::uint32_t n = 3000000;  // 96 MB of short strings
  for (std::uint32_t k = 0; k < n; ++k) table.push_back(std::to_string(k));
  for (std::uint32_t k = 0; k < n; k += 1009)
    if (table[k] != std::to_string(k)) std::exit(5);
  std::exit(0);
}

TEST(TableDeathTest, WorksUnderAnAddressSpaceLimit) {
  EXPECT_EXIT(remplit_sous_limite(), ::testing::ExitedWithCode(0), "");
}
#endif
