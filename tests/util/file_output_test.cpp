// Writing a file in place of another: the old one stays whole when the new
// one cannot be written, and keeps its permissions when it can.
#include "util/file_output.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "tests/support/zem_run.h"

namespace fs = std::filesystem;

TEST(FileOutput, AFailedReplaceLeavesTheOldFileWholeAndNoTemporaryFile) {
  const fs::path dir = zem_fixture::fresh_dir("FileOutput", "failed");
  const fs::path file = dir / "kept.zem";
  std::ofstream(file) << "the old bytes\n";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A file size limit makes the write fail part-way.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = zem_replace_text_file(file.string(), std::string(5000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(written);
  EXPECT_EQ(zem_fixture::slurp(file), "the old bytes\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  ASSERT_TRUE(zem_replace_text_file(file.string(), "new\n"));
  EXPECT_EQ(zem_fixture::slurp(file), "new\n");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(zem_replace_text_file((dir / "fresh.zem").string(), "a new file\n"));
  EXPECT_EQ(zem_fixture::slurp(dir / "fresh.zem"), "a new file\n");
  fs::remove_all(dir);
}
