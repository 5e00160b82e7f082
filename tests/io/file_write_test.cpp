// The file-writing layer: a file written in place of another leaves the old
// one whole when the new one cannot be written, keeps its permissions and its
// links, and a set of files is written all or none.
#include "io/file_write.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "tests/support/zem_run.h"

namespace fs = std::filesystem;

namespace {

// The names in `dir`, sorted: a temporary file left behind shows in it.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> r;
  for (const auto& e : fs::directory_iterator(dir)) r.insert(e.path().filename().string());
  return r;
}

// Runs `write` with the size of a file limited to `bytes`: a write past it
// fails (EFBIG) as on a full disk.
template <typename Write>
auto with_file_size_limit(rlim_t bytes, Write write) {
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = bytes;
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto result = write();
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  return result;
}

}  // namespace

TEST(FileWrite, AFailedReplaceLeavesTheOldFileWholeAndNoTemporaryFile) {
  const fs::path dir = zem_fixture::fresh_dir("FileWrite", "failed");
  const fs::path file = dir / "kept.zem";
  std::ofstream(file) << "the old bytes\n";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::string why;
  const bool written = with_file_size_limit(
      100, [&] { return zem_write_file(file.string(), std::string(5000, 'x'), &why); });
  EXPECT_FALSE(written);
  EXPECT_EQ(why, "File too large");
  EXPECT_EQ(zem_fixture::slurp(file), "the old bytes\n");
  EXPECT_EQ(names_in(dir), std::set<std::string>{"kept.zem"});

  ASSERT_TRUE(zem_write_file(file.string(), "new\n"));
  EXPECT_EQ(zem_fixture::slurp(file), "new\n");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(zem_write_file((dir / "fresh.zem").string(), "a new file\n"));
  EXPECT_EQ(zem_fixture::slurp(dir / "fresh.zem"), "a new file\n");
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"kept.zem", "fresh.zem"}));
  fs::remove_all(dir);
}

// A new file gets what the umask leaves of read and write for all, as a
// plainly created file does; a replaced one its old permissions, whatever
// the umask.
TEST(FileWrite, PermissionsOfNewAndReplacedFiles) {
  const fs::path dir = zem_fixture::fresh_dir("FileWrite", "permissions");
  const mode_t old_mask = ::umask(027);
  ASSERT_TRUE(zem_write_file((dir / "new.txt").string(), "x"));
  std::ofstream(dir / "old.txt") << "y";
  fs::permissions(dir / "old.txt", fs::perms::owner_all | fs::perms::others_read);
  ASSERT_TRUE(zem_write_file((dir / "old.txt").string(), "z"));
  ::umask(old_mask);
  EXPECT_EQ(fs::status(dir / "new.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(fs::status(dir / "old.txt").permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::others_read);
  EXPECT_EQ(zem_fixture::slurp(dir / "old.txt"), "z");
  fs::remove_all(dir);
}

// A symbolic link is written through: the file it points to (through a chain
// of links, relative or absolute, even one that points nowhere yet) gets the
// new bytes, and every link stays a link.
TEST(FileWrite, WritesThroughSymbolicLinks) {
  const fs::path dir = zem_fixture::fresh_dir("FileWrite", "links");
  fs::create_directories(dir / "real");
  std::ofstream(dir / "real" / "target.zem") << "old";
  fs::create_symlink("real/target.zem", dir / "first.zem");           // relative
  fs::create_symlink(dir / "first.zem", dir / "second.zem");          // absolute, to a link
  fs::create_symlink("real/not_yet.zem", dir / "dangling.zem");       // to nothing yet

  ASSERT_TRUE(zem_write_file((dir / "second.zem").string(), "through two links\n"));
  EXPECT_TRUE(fs::is_symlink(dir / "first.zem"));
  EXPECT_TRUE(fs::is_symlink(dir / "second.zem"));
  EXPECT_EQ(zem_fixture::slurp(dir / "real" / "target.zem"), "through two links\n");

  ASSERT_TRUE(zem_write_file((dir / "dangling.zem").string(), "made\n"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.zem"));
  EXPECT_EQ(zem_fixture::slurp(dir / "real" / "not_yet.zem"), "made\n");
  EXPECT_EQ(names_in(dir / "real"), (std::set<std::string>{"target.zem", "not_yet.zem"}));
  fs::remove_all(dir);
}

// What cannot be written at all is reported with the words a person reads,
// and nothing is left behind.
TEST(FileWrite, WhatCannotBeWritten) {
  const fs::path dir = zem_fixture::fresh_dir("FileWrite", "cannot");
  fs::create_directories(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const struct {
    fs::path path;
    zem_fifo_open fifo;
    std::string why;
  } cases[] = {
      {dir / "folder", zem_fifo_open::wait, "a directory"},
      {dir / "missing" / "f.zem", zem_fifo_open::wait, "No such file or directory"},
      {dir / "pipe", zem_fifo_open::refuse, "a FIFO that no process reads"},
  };
  for (const auto& c : cases) {
    zem_file_replacement f;
    EXPECT_FALSE(f.open(c.path.string(), c.fifo)) << c.path;
    EXPECT_EQ(f.error(), c.why) << c.path;
    EXPECT_FALSE(f.commit()) << c.path;
  }
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"folder", "pipe"}));
  // A device is written in place, as it comes: a full one fails.
  if (fs::exists("/dev/full")) {
    std::string why;
    EXPECT_FALSE(zem_write_file("/dev/full", "x", &why));
    EXPECT_EQ(why, "No space left on device");
  }
  fs::remove_all(dir);
}

// A replacement given up leaves the old file whole.
TEST(FileWrite, AnAbandonedReplacementChangesNothing) {
  const fs::path dir = zem_fixture::fresh_dir("FileWrite", "abandoned");
  std::ofstream(dir / "a.zem") << "old";
  {
    zem_file_replacement f;
    ASSERT_TRUE(f.open((dir / "a.zem").string()));
    EXPECT_FALSE(f.in_place());
    EXPECT_TRUE(f.write(std::string(100000, 'n')));
    EXPECT_EQ(zem_fixture::slurp(dir / "a.zem"), "old");
    EXPECT_EQ(names_in(dir).size(), 2u);  // the old file and the new one beside it
  }
  EXPECT_EQ(zem_fixture::slurp(dir / "a.zem"), "old");
  EXPECT_EQ(names_in(dir), std::set<std::string>{"a.zem"});
  fs::remove_all(dir);
}

// Any bytes, in pieces of any size, come out whole and in order.
TEST(FileWrite, PiecesOfEverySizeComeOutWhole) {
  const fs::path dir = zem_fixture::fresh_dir("FileWrite", "pieces");
  std::mt19937 gen(7);
  for (int round = 0; round < 20; ++round) {
    zem_file_replacement f;
    ASSERT_TRUE(f.open((dir / "f.bin").string()));
    std::string expected;
    const int pieces = static_cast<int>(gen() % 50);
    for (int k = 0; k < pieces; ++k) {
      std::string piece(gen() % 3 == 0 ? gen() % 300000 : gen() % 100, '\0');
      for (char& c : piece) c = static_cast<char>(gen());
      ASSERT_TRUE(f.write(piece));
      expected += piece;
    }
    ASSERT_TRUE(f.commit());
    EXPECT_EQ(zem_fixture::slurp(dir / "f.bin"), expected) << "round " << round;
  }
  EXPECT_EQ(names_in(dir), std::set<std::string>{"f.bin"});
  fs::remove_all(dir);
}

// A set of files is written all or none: a member that cannot be opened, a
// member that cannot be written whole, and a rename that fails half-way all
// leave every path as it was.
TEST(FileSet, AllOrNone) {
  const fs::path dir = zem_fixture::fresh_dir("FileSet", "all_or_none");
  const std::string a = (dir / "a.c").string(), b = (dir / "b.h").string(),
                    c = (dir / "c.txt").string();
  auto reset = [&] {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(a) << "old a";  // b.h and c.txt do not exist
  };
  auto untouched = [&](const char* what) {
    EXPECT_EQ(zem_fixture::slurp(a), "old a") << what;
    EXPECT_EQ(names_in(dir), std::set<std::string>{"a.c"}) << what;
  };

  reset();
  {
    zem_file_set set;
    EXPECT_TRUE(set.add(a, "new a"));
    EXPECT_TRUE(set.add(b, "new b"));
    EXPECT_FALSE(set.add((dir / "missing" / "d").string(), "d"));
    EXPECT_FALSE(set.commit());
    EXPECT_EQ(set.failed(), (dir / "missing" / "d").string());
    EXPECT_EQ(set.error(), "No such file or directory");
  }
  untouched("a member that cannot be opened");

  reset();
  {
    zem_file_set set;
    EXPECT_TRUE(set.add(a, "new a"));
    const bool added = with_file_size_limit(100, [&] { return set.add(b, std::string(500, 'b')); });
    EXPECT_FALSE(added);
    EXPECT_FALSE(set.commit());
    EXPECT_EQ(set.failed(), b);
  }
  untouched("a member that cannot be written whole");

  reset();
  {
    zem_file_set set;
    EXPECT_TRUE(set.add(a, "new a"));
    EXPECT_TRUE(set.add(b, "new b"));
    EXPECT_TRUE(set.add(c, "new c"));
    // c.txt becomes a folder that is not empty before the set is committed:
    // its rename fails after a.c and b.h took their places.
    fs::create_directories(dir / "c.txt" / "inside");
    EXPECT_FALSE(set.commit());
    EXPECT_EQ(set.failed(), c);
    fs::remove_all(dir / "c.txt");
  }
  untouched("a rename that fails half-way");

  reset();
  {
    zem_file_set set;
    EXPECT_TRUE(set.add(a, "new a"));
    EXPECT_TRUE(set.add(b, "new b"));
    ASSERT_TRUE(set.commit());
  }
  EXPECT_EQ(zem_fixture::slurp(a), "new a");
  EXPECT_EQ(zem_fixture::slurp(b), "new b");
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"a.c", "b.h"}));
  fs::remove_all(dir);
}

// A log is written where it is, from its first byte.
TEST(FileWrite, ALogIsTruncatedInPlace) {
  const fs::path dir = zem_fixture::fresh_dir("FileWrite", "log");
  std::ofstream(dir / "run.log") << "a longer trace of an earlier run\n";
  fs::create_symlink("run.log", dir / "link.log");
  const int fd = zem_open_log((dir / "link.log").string());
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(zem_write_all(fd, "new\n", 4));
  ::close(fd);
  EXPECT_EQ(zem_fixture::slurp(dir / "run.log"), "new\n");
  EXPECT_TRUE(fs::is_symlink(dir / "link.log"));
  fs::remove_all(dir);
}
