// The big tables of a document (states, transitions) and of the expansion.
//
// A flattened automaton can hold millions of states. A vector that doubles its
// storage touches twice the final memory (every page is zeroed by the kernel
// before it is first used) and copies every element at each step; on big
// models that was a fifth of the run. A zem_table starts on the ordinary heap
// like a vector; once it outgrows a few megabytes it moves, once, into a zone:
// a large range of address space that is reserved without memory and made
// usable piece by piece as the table grows, so the elements never move again
// and each page is touched once. Zones are aligned on 2 MiB and marked for
// transparent huge pages. Where address space cannot be reserved (a tight
// RLIMIT_AS) a zone is as large as the table needs and grows by moving.
//
// Elements are addressed like a vector's; references and iterators stay valid
// while the table grows inside its zone, but not across a move, so callers do
// not keep them over an insertion (as with a vector).
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace zem_zone {

// A reserved range of address space; the first `engage` bytes are usable.
struct zone {
  void* debut = nullptr;
  std::size_t reserve = 0;
  std::size_t engage = 0;
};

// Tables smaller than this many bytes live on the ordinary heap.
inline constexpr std::size_t kSeuil = std::size_t{4} << 20;

// Reserves a zone for at least `octets` bytes and makes them usable; throws
// std::bad_alloc when that is impossible.
zone reserve(std::size_t octets);
// Makes the first `octets` bytes of the zone usable; false when the zone is
// too small for them (the caller then moves to a bigger zone).
bool engage(zone& z, std::size_t octets);
void libere(zone& z) noexcept;

}  // namespace zem_zone

template <typename T>
class zem_table {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  zem_table() noexcept = default;
  explicit zem_table(size_type n) { resize(n); }
  zem_table(size_type n, const T& valeur) { assign(n, valeur); }
  zem_table(std::initializer_list<T> valeurs) { assign(valeurs.begin(), valeurs.end()); }
  template <typename It, typename = typename std::iterator_traits<It>::iterator_category>
  zem_table(It first, It last) {
    assign(first, last);
  }
  zem_table(const zem_table& autre) { assign(autre.begin(), autre.end()); }
  zem_table(zem_table&& autre) noexcept { echange(autre); }
  ~zem_table() { libere(); }

  zem_table& operator=(const zem_table& autre) {
    if (this != &autre) assign(autre.begin(), autre.end());
    return *this;
  }
  zem_table& operator=(zem_table&& autre) noexcept {
    if (this != &autre) {
      libere();
      echange(autre);
    }
    return *this;
  }

  void swap(zem_table& autre) noexcept { echange(autre); }

  template <typename It, typename = typename std::iterator_traits<It>::iterator_category>
  void assign(It first, It last) {
    clear();
    if constexpr (std::is_base_of_v<std::forward_iterator_tag,
                                    typename std::iterator_traits<It>::iterator_category>)
      reserve(static_cast<size_type>(std::distance(first, last)));
    for (; first != last; ++first) emplace_back(*first);
  }
  void assign(size_type n, const T& valeur) {
    clear();
    reserve(n);
    for (size_type k = 0; k < n; ++k) emplace_back(valeur);
  }

  size_type size() const noexcept { return taille_; }
  bool empty() const noexcept { return taille_ == 0; }
  size_type capacity() const noexcept { return capacite_; }
  size_type max_size() const noexcept { return static_cast<size_type>(-1) / sizeof(T); }

  T* data() noexcept { return donnees_; }
  const T* data() const noexcept { return donnees_; }
  iterator begin() noexcept { return donnees_; }
  iterator end() noexcept { return donnees_ + taille_; }
  const_iterator begin() const noexcept { return donnees_; }
  const_iterator end() const noexcept { return donnees_ + taille_; }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  T& operator[](size_type k) noexcept { return donnees_[k]; }
  const T& operator[](size_type k) const noexcept { return donnees_[k]; }
  T& at(size_type k) {
    if (k >= taille_) throw std::out_of_range("zem_table::at");
    return donnees_[k];
  }
  const T& at(size_type k) const {
    if (k >= taille_) throw std::out_of_range("zem_table::at");
    return donnees_[k];
  }
  T& front() noexcept { return donnees_[0]; }
  const T& front() const noexcept { return donnees_[0]; }
  T& back() noexcept { return donnees_[taille_ - 1]; }
  const T& back() const noexcept { return donnees_[taille_ - 1]; }

  void reserve(size_type n) {
    if (n > capacite_) agrandit(n);
  }

  template <typename... A>
  T& emplace_back(A&&... args) {
    if (taille_ == capacite_) {
      // The arguments may refer to elements of this table: the new element
      // is made before the table moves.
      T nouveau(std::forward<A>(args)...);
      agrandit(prochaine_capacite(taille_ + 1));
      return place_derniere(std::move(nouveau));
    }
    return place_derniere(std::forward<A>(args)...);
  }
  void push_back(const T& valeur) { emplace_back(valeur); }
  void push_back(T&& valeur) { emplace_back(std::move(valeur)); }
  void pop_back() noexcept {
    --taille_;
    std::destroy_at(donnees_ + taille_);
  }

  void resize(size_type n) {
    if (n < taille_) {
      tronque(n);
      return;
    }
    if (n > capacite_) agrandit(prochaine_capacite(n));
    while (taille_ < n) emplace_back();
  }
  void resize(size_type n, const T& valeur) {
    if (n < taille_) {
      tronque(n);
      return;
    }
    if (n > capacite_) {
      T copie(valeur);
      agrandit(prochaine_capacite(n));
      while (taille_ < n) emplace_back(copie);
      return;
    }
    while (taille_ < n) emplace_back(valeur);
  }
  void clear() noexcept { tronque(0); }

  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    T* debut = donnees_ + (first - donnees_);
    T* fin = donnees_ + (last - donnees_);
    if (debut != fin) {
      T* nouvelle_fin = std::move(fin, end(), debut);
      tronque(static_cast<size_type>(nouvelle_fin - donnees_));
    }
    return debut;
  }

  friend bool operator==(const zem_table& a, const zem_table& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  static constexpr size_type kElementsSeuil = zem_zone::kSeuil / sizeof(T);

  size_type prochaine_capacite(size_type minimum) const {
    size_type c = capacite_ == 0 ? 8 : capacite_ * 2;
    return std::max(c, minimum);
  }

  template <typename... A>
  T& place_derniere(A&&... args) {
    T* place = donnees_ + taille_;
    ::new (static_cast<void*>(place)) T(std::forward<A>(args)...);
    ++taille_;
    return *place;
  }

  void tronque(size_type n) noexcept {
    std::destroy(donnees_ + n, donnees_ + taille_);
    taille_ = n;
  }

  // Room for at least n elements: first the zone grows in place; otherwise
  // the elements move once to new storage.
  void agrandit(size_type n) {
    if (n > max_size()) throw std::length_error("zem_table");
    if (zone_.debut != nullptr) {
      if (zem_zone::engage(zone_, n * sizeof(T))) {
        capacite_ = zone_.engage / sizeof(T);
        return;
      }
      n = std::max(n, capacite_ * 2);
    }
    if (n < kElementsSeuil) {
      T* neuves = static_cast<T*>(::operator new(n * sizeof(T)));
      deplace_vers(neuves);
      rend_stockage();
      donnees_ = neuves;
      capacite_ = n;
      return;
    }
    zem_zone::zone z = zem_zone::reserve(n * sizeof(T));
    deplace_vers(static_cast<T*>(z.debut));
    rend_stockage();
    zone_ = z;
    donnees_ = static_cast<T*>(z.debut);
    capacite_ = z.engage / sizeof(T);
  }

  void deplace_vers(T* neuves) noexcept {
    std::uninitialized_move(donnees_, donnees_ + taille_, neuves);
    std::destroy(donnees_, donnees_ + taille_);
  }

  // Gives back the storage (the elements are already gone).
  void rend_stockage() noexcept {
    if (zone_.debut != nullptr)
      zem_zone::libere(zone_);
    else if (donnees_ != nullptr)
      ::operator delete(donnees_);
    zone_ = {};
    donnees_ = nullptr;
    capacite_ = 0;
  }

  void libere() noexcept {
    tronque(0);
    rend_stockage();
  }

  void echange(zem_table& autre) noexcept {
    std::swap(donnees_, autre.donnees_);
    std::swap(taille_, autre.taille_);
    std::swap(capacite_, autre.capacite_);
    std::swap(zone_, autre.zone_);
  }

  T* donnees_ = nullptr;
  size_type taille_ = 0;
  size_type capacite_ = 0;
  zem_zone::zone zone_;
};

template <typename T>
void swap(zem_table<T>& a, zem_table<T>& b) noexcept {
  a.swap(b);
}
