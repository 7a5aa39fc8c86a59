// Replacing a file's content atomically: the new content lands whole, the old
// file survives every failure, and no temporary file is left behind.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "omu/fileio/file_open.h"
#include "omu/result_codes.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace {

using test_support::TempDir;

TEST(AtomicWriteTest, CreatesANewFile) {
  TempDir dir;
  ASSERT_EQ(omu::sOk, omu::WriteFileAtomically(dir.File("doc").c_str(), "<root/>", 7));
  EXPECT_EQ("<root/>", TempDir::ReadFile(dir.File("doc")));
  EXPECT_EQ(std::vector<std::string>{"doc"}, dir.Entries());
}

TEST(AtomicWriteTest, ReplacesTheContentAndKeepsTheMode) {
  TempDir dir;
  const std::string path = dir.File("doc");
  TempDir::WriteFile(path, "a much longer old content");
  ASSERT_EQ(0, ::chmod(path.c_str(), 0640));
  ASSERT_EQ(omu::sOk, omu::WriteFileAtomically(path.c_str(), "new", 3));
  EXPECT_EQ("new", TempDir::ReadFile(path));
  struct stat info {};
  ASSERT_EQ(0, ::stat(path.c_str(), &info));
  EXPECT_EQ(0640u, info.st_mode & 0777);
  EXPECT_EQ(std::vector<std::string>{"doc"}, dir.Entries());
}

TEST(AtomicWriteTest, AFailedReplacementLeavesWhatWasThere) {
  TempDir dir;
  // The target is a folder: the rename over it fails after the data were written.
  const std::string folder = dir.File("folder");
  ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
  TempDir::WriteFile(folder + "/inside", "kept");
  EXPECT_TRUE(omu::Failed(omu::WriteFileAtomically(folder.c_str(), "x", 1)));
  EXPECT_EQ("kept", TempDir::ReadFile(folder + "/inside"));
  EXPECT_EQ(std::vector<std::string>{"folder"}, dir.Entries());

  EXPECT_EQ(omu::errPathNotFound, omu::WriteFileAtomically(dir.File("none/doc").c_str(), "x", 1));
  EXPECT_EQ(omu::errInvalidArgument, omu::WriteFileAtomically(nullptr, "x", 1));
}

// A write that stops half-way (a full disk) leaves the old file as it was.
TEST(AtomicWriteTest, AWriteThatStopsHalfWayLeavesTheOldFile) {
  TempDir dir;
  const std::string old(64, 'o');
  TempDir::WriteFile(dir.File("doc"), old);
  const std::string fresh(4096, 'n');
  {
    test_support::FileSizeLimit limit(100);
    EXPECT_TRUE(omu::Failed(omu::WriteFileAtomically(dir.File("doc").c_str(), fresh.data(), fresh.size())));
  }
  EXPECT_EQ(old, TempDir::ReadFile(dir.File("doc")));
  EXPECT_EQ(std::vector<std::string>{"doc"}, dir.Entries());
}

TEST(AtomicWriteTest, WritesAnEmptyContent) {
  TempDir dir;
  TempDir::WriteFile(dir.File("doc"), "old");
  ASSERT_EQ(omu::sOk, omu::WriteFileAtomically(dir.File("doc").c_str(), nullptr, 0));
  EXPECT_EQ("", TempDir::ReadFile(dir.File("doc")));
}

}  // namespace
