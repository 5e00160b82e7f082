/*
 * Gives big tables their raw storage: requests under 4 MiB use operator new, larger ones get their
 * own anonymous read-write mapping, rounded up to whole 2 MiB, aligned on 2 MiB and advised for
 * huge pages. Freeing needs the same byte count, which alone chooses operator delete or munmap.
 */
#include "model/zem_table_allocator.h"

#include <sys/mman.h>

#include <cstdint>

namespace {

constexpr std::size_t kGrandePage = std::size_t{1} << 21;
constexpr std::size_t kSeuil = std::size_t{4} << 20;

std::size_t arrondi(std::size_t octets) {
  // Rounds up to a multiple of 2 MiB, e.g. 5 MiB gives 6 MiB.
  return (octets + kGrandePage - 1) & ~(kGrandePage - 1);
}

}  // namespace

void* zem_alloue_table(std::size_t octets) {
  if (octets < kSeuil) return ::operator new(octets);
  const std::size_t longueur = arrondi(octets);
  // One huge page more than needed, to cut an aligned range out of it.
  void* brut = mmap(nullptr, longueur + kGrandePage, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (brut == MAP_FAILED) throw std::bad_alloc();
  const std::uintptr_t debut = reinterpret_cast<std::uintptr_t>(brut);
  // The extra huge page leaves room for `longueur` bytes after the next 2 MiB boundary; the slack
  // before and after it is unmapped.
  const std::uintptr_t aligne = (debut + kGrandePage - 1) & ~(std::uintptr_t{kGrandePage} - 1);
  if (aligne > debut) munmap(brut, aligne - debut);
  const std::uintptr_t fin = debut + longueur + kGrandePage;
  if (fin > aligne + longueur)
    munmap(reinterpret_cast<void*>(aligne + longueur), fin - (aligne + longueur));
  void* table = reinterpret_cast<void*>(aligne);
  madvise(table, longueur, MADV_HUGEPAGE);  // only advice: ignored where unsupported
  return table;
}

void zem_libere_table(void* p, std::size_t octets) {
  if (p == nullptr) return;
  if (octets < kSeuil) {
    ::operator delete(p);
    return;
  }
  // Same rounding as at allocation, so the whole mapping is released.
  munmap(p, arrondi(octets));
}
