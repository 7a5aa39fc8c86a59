// Replacing a file's content atomically: the new content lands whole, the old
// file survives every failure, and no temporary file is left behind.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "omu/fileio/file_open.h"
#include "omu/result_codes.h"
#include "support/file_size_limit.h"
#include "support/killed_writer.h"
#include "support/temp_dir.h"
#include "win32/file_replacement.h"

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

// Names beside the file that anybody could foresee are no obstacle: planted
// files, folders or links there neither fail the save nor receive its data.
TEST(AtomicWriteTest, PlantedNamesBesideTheFileDoNotMatter) {
  TempDir dir;
  TempDir outside;
  const std::string path = dir.File("doc");
  const std::string target = outside.File("target");
  TempDir::WriteFile(target, "outside");
  const std::string pid = std::to_string(::getpid());
  for (int n = 0; n < 64; ++n) {
    const std::string name = path + ".tmp" + pid + "." + std::to_string(n);
    ASSERT_EQ(0, n % 2 ? ::symlink(target.c_str(), name.c_str()) : ::mkdir(name.c_str(), 0700)) << name;
  }
  ASSERT_EQ(omu::sOk, omu::WriteFileAtomically(path.c_str(), "new", 3));
  EXPECT_EQ("new", TempDir::ReadFile(path));
  EXPECT_EQ("outside", TempDir::ReadFile(target));
}

// Saves killed half-way leave no files behind that outlast the next save,
// also where temporaries must be named.
TEST(AtomicWriteTest, WhatKilledSavesLeftGoesWithTheNextSave) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporaries" : "named temporaries");
    zulplatform::UseUnnamedTemporariesForTests(unnamed);
    TempDir dir;
    const std::string path = dir.File("doc.xml");
    const std::string x(512 * 1024, 'x');
    const std::string y(256 * 1024, 'y');
    const auto write = [&](const std::string& content) {
      return omu::WriteFileAtomically(path.c_str(), content.data(), content.size()) == omu::sOk;
    };
    test_support::ExpectKilledWritersLeaveAWholeFile(
        path, 20, [&] { return write(x); }, [&] { return write(y); });
    ASSERT_EQ(omu::sOk, omu::WriteFileAtomically(path.c_str(), "last", 4));
    EXPECT_EQ(std::vector<std::string>{"doc.xml"}, dir.Entries());
  }
  zulplatform::UseUnnamedTemporariesForTests(true);
}

}  // namespace
