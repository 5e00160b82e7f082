#include "util/buffered_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/reader/reader_support.h"

namespace fs = std::filesystem;

namespace {

std::string lit(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The trace writes reals as a default stream does: the same text for the
// values met in practice, the edges of the notation and random bit patterns.
TEST(BufferedWriter, RealsAsADefaultStream) {
  std::vector<double> valeurs = {0.0, -0.0, 1.0, -1.0, 0.5, 1.0 / 3.0, 2.0 / 3.0, 100.0, 250.0,
                                 100.5, 1.76471, 999999.0, -999999.0, 999999.5, 1e6, -1e6,
                                 1234567.0, 1e-4, 1e-5, 0.000123456, 1e300, -1e-300, 5e-324,
                                 std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN(),
                                 -std::numeric_limits<double>::quiet_NaN(), 2147483648.0,
                                 -2147483649.0};
  std::mt19937_64 gen(12);
  for (int k = 0; k < 20000; ++k) {
    const std::uint64_t bits = gen();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    valeurs.push_back(v);
    // Values of the size of coordinates, whole and not.
    valeurs.push_back(static_cast<double>(static_cast<int>(gen() % 4000000) - 2000000));
    valeurs.push_back(static_cast<double>(static_cast<int>(gen() % 2000000) - 1000000) / 64.0);
    // Decimals of every length around six significant digits, the double
    // just beside them, and values that round up to one more digit.
    const double decimal = static_cast<double>(static_cast<std::int64_t>(gen() % 200000000) - 100000000) /
                           std::pow(10.0, static_cast<double>(gen() % 9));
    valeurs.push_back(decimal);
    valeurs.push_back(std::nextafter(decimal, 0.0));
    valeurs.push_back(std::nextafter(decimal, 1e300));
  }
  for (double v : {9.999995, 9.9999949, 99999.95, 99999.949999, 999999.5, 999999.49, 1.000005,
                   1.0000049, 0.99999951, 1.5, 10300.25, 5800.2, 123456.7, 12345.675, -12345.675,
                   -1.25, 1.0 / 7.0 + 3.0, 20.0 / 17.0})
    valeurs.push_back(v);
  std::ostringstream obtenu, attendu, positionnel;
  {
    buffered_writer w(obtenu);
    for (double v : valeurs) w << v << '\n';
  }
  for (double v : valeurs) attendu << v << '\n';
  {
    // Where a default stream uses no exponent, the positional form is the same.
    buffered_writer w(positionnel);
    for (double v : valeurs) {
      std::ostringstream un;
      un << v;
      if (un.str().find('e') != std::string::npos) continue;
      w.put_real_positional(v);
      w << '\n';
    }
  }
  std::istringstream lu(positionnel.str());
  for (double v : valeurs) {
    std::ostringstream un;
    un << v;
    if (un.str().find('e') != std::string::npos) continue;
    std::string ligne;
    ASSERT_TRUE(std::getline(lu, ligne));
    ASSERT_EQ(ligne, un.str());
  }
  std::istringstream a(attendu.str()), o(obtenu.str());
  std::string ligne_a, ligne_o;
  for (std::size_t k = 0; std::getline(a, ligne_a); ++k) {
    ASSERT_TRUE(std::getline(o, ligne_o)) << "value " << k << " missing";
    ASSERT_EQ(ligne_o, ligne_a) << "value " << k;
  }
  EXPECT_FALSE(std::getline(o, ligne_o)) << "more values than written";
}

TEST(BufferedWriter, IntegersAndTexts) {
  std::ostringstream attendu, obtenu;
  {
    buffered_writer w(obtenu);
    w << "a" << std::string("b") << std::string_view("c") << 'd' << -2147483647 - 1 << ' '
      << 4294967295u << ' ' << -9223372036854775807L << ' ' << 18446744073709551615UL << '\n';
  }
  attendu << "a" << std::string("b") << std::string_view("c") << 'd' << -2147483647 - 1 << ' '
          << 4294967295u << ' ' << -9223372036854775807L << ' ' << 18446744073709551615UL << '\n';
  EXPECT_EQ(obtenu.str(), attendu.str());
}

// Identifier lists: the same text as one number at a time, for lists from
// empty to several buffers long, with the extremes, after a partly filled
// buffer so that lists also end right at its edge.
TEST(BufferedWriter, IntegerListsAsOneAtATime) {
  std::mt19937 gen(7);
  for (std::size_t longueur : {0, 1, 2, 1000, 21845, 21846, 100000}) {
    for (std::size_t avant : {0, 5, 262139}) {
      // Random numbers, and runs that count up one by one across every
      // length of number (9 to 10, 99999 to 100000, up to the largest int)
      // and through zero, as the lists mostly do.
      std::vector<int> liste(longueur);
      const int departs[] = {-3, 0, 7, 95, 99990, 999999990, std::numeric_limits<int>::max() - 5};
      int suivant = 0;
      for (std::size_t k = 0; k < longueur; ++k) {
        if (k % 40 == 0) suivant = departs[(k / 40) % 7];
        liste[k] = (k / 40) % 3 == 2 ? suivant++
                   : k % 97 == 3     ? std::numeric_limits<int>::min()
                   : k % 89 == 5     ? std::numeric_limits<int>::max()
                                     : static_cast<int>(gen()) >> (k % 31);
        if (suivant == std::numeric_limits<int>::max()) suivant = 0;
      }
      std::ostringstream attendu, obtenu;
      {
        buffered_writer w(obtenu);
        w << std::string(avant, 'x');
        w.put_ints(liste.data(), liste.data() + liste.size(), ',');
        w << ')';
      }
      attendu << std::string(avant, 'x');
      for (int v : liste) attendu << ',' << v;
      attendu << ')';
      ASSERT_EQ(obtenu.str(), attendu.str()) << longueur << " numbers after " << avant << " bytes";
    }
  }
}

class BufferedWriterFile : public ::testing::Test {
 protected:
  dossier_temporaire dossier_;
  fs::path dir_ = dossier_.chemin();
};

// Pieces of every size, some larger than the buffer, come out whole and in
// order.
TEST_F(BufferedWriterFile, WritesEveryPieceInOrder) {
  std::string attendu;
  buffered_writer w;
  ASSERT_TRUE(w.open((dir_ / "t.log").string()));
  std::mt19937 gen(3);
  for (int k = 0; k < 400; ++k) {
    const std::size_t n = k % 50 == 0 ? 300000 + gen() % 300000 : gen() % 5000;
    std::string piece(n, static_cast<char>('a' + k % 26));
    w << piece << k << '\n';
    attendu += piece + std::to_string(k) + "\n";
  }
  EXPECT_TRUE(w.close());
  EXPECT_EQ(lit(dir_ / "t.log"), attendu);
}

TEST_F(BufferedWriterFile, OpenTruncates) {
  std::ofstream(dir_ / "t.log") << "an older text, longer than the new one";
  {
    buffered_writer w;
    ASSERT_TRUE(w.open((dir_ / "t.log").string()));
    w << "new";
  }
  EXPECT_EQ(lit(dir_ / "t.log"), "new");
}

// A writer that is not opened (a run without traces) or cannot open its file
// writes nothing anywhere and creates nothing.
TEST_F(BufferedWriterFile, DisabledWritesNothing) {
  buffered_writer jamais;
  EXPECT_FALSE(jamais.enabled());
  jamais << "text" << 12 << 0.5 << '\n';
  jamais.write("more", 4);
  jamais.flush();
  EXPECT_TRUE(jamais.close());

  buffered_writer impossible;
  EXPECT_FALSE(impossible.open((dir_ / "missing" / "t.log").string()));
  EXPECT_FALSE(impossible.enabled());
  impossible << "text";
  impossible.flush();
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0);
}

// A failed write is not lost silently: close() reports it.
TEST(BufferedWriter, FullDiskIsReported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  buffered_writer w;
  ASSERT_TRUE(w.open("/dev/full"));
  w << std::string(1000, 'x');
  EXPECT_FALSE(w.close());
}

}  // namespace
