#include "model/zem_table.h"

#include <sys/mman.h>

#include <cstdint>

namespace zem_zone {
namespace {

constexpr std::size_t kGrandePage = std::size_t{1} << 21;
// Address space asked for a zone at first: no memory is taken until a page
// is used, so the size only bounds how far a table grows without moving.
constexpr std::size_t kReserveVisee = std::size_t{64} << 30;

std::size_t arrondi(std::size_t octets) {
  return (octets + kGrandePage - 1) & ~(kGrandePage - 1);
}

// An inaccessible range of `longueur` bytes (a multiple of 2 MiB) aligned on
// 2 MiB, or nullptr.
void* reserve_alignee(std::size_t longueur) {
  void* brut = mmap(nullptr, longueur + kGrandePage, PROT_NONE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (brut == MAP_FAILED) return nullptr;
  const std::uintptr_t debut = reinterpret_cast<std::uintptr_t>(brut);
  const std::uintptr_t aligne = (debut + kGrandePage - 1) & ~(std::uintptr_t{kGrandePage} - 1);
  if (aligne > debut) munmap(brut, aligne - debut);
  const std::uintptr_t fin = debut + longueur + kGrandePage;
  if (fin > aligne + longueur)
    munmap(reinterpret_cast<void*>(aligne + longueur), fin - (aligne + longueur));
  return reinterpret_cast<void*>(aligne);
}

}  // namespace

zone reserve(std::size_t octets) {
  const std::size_t besoin = arrondi(octets);
  if (besoin < octets) throw std::bad_alloc();
  zone z;
  // As much address space as can be had, down to what is needed now.
  for (std::size_t longueur = std::max(kReserveVisee, besoin * 2);; longueur /= 2) {
    if (longueur < besoin) longueur = besoin;
    z.debut = reserve_alignee(longueur);
    if (z.debut != nullptr) {
      z.reserve = longueur;
      break;
    }
    if (longueur == besoin) throw std::bad_alloc();
  }
  if (!engage(z, octets)) {
    libere(z);
    throw std::bad_alloc();
  }
  return z;
}

bool engage(zone& z, std::size_t octets) {
  if (octets <= z.engage) return true;
  if (octets > z.reserve) return false;
  // At least double what is usable, so that growth costs few system calls.
  std::size_t cible = arrondi(std::max(octets, z.engage * 2));
  if (cible > z.reserve) cible = z.reserve;
  char* debut = static_cast<char*>(z.debut);
  if (mprotect(debut + z.engage, cible - z.engage, PROT_READ | PROT_WRITE) != 0) {
    // No memory for the whole step: try exactly what is needed.
    cible = arrondi(octets);
    if (mprotect(debut + z.engage, cible - z.engage, PROT_READ | PROT_WRITE) != 0)
      throw std::bad_alloc();
  }
  madvise(debut + z.engage, cible - z.engage, MADV_HUGEPAGE);  // advice only
  z.engage = cible;
  return true;
}

void libere(zone& z) noexcept {
  if (z.debut != nullptr) munmap(z.debut, z.reserve);
  z = zone{};
}

}  // namespace zem_zone
