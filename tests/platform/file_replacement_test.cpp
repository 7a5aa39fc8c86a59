// Replacing a file through a private temporary: the old or the whole new
// content under the name whatever happens, the mode of the replaced file, no
// link followed, nothing left behind, leftovers of dead writers removed. Each
// test runs with unnamed temporaries and with the named ones used where the
// file system has no unnamed ones.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_size_limit.h"
#include "support/killed_writer.h"
#include "support/temp_dir.h"
#include "win32/file_replacement.h"

// The modes that files had, while they had a name in a folder, when their
// mode was changed through a descriptor: what anybody could have opened them
// with just before.
namespace {
bool gWatchModes = false;
std::vector<mode_t> gNamedModesBeforeChange;
}  // namespace

extern "C" int fchmod(int fd, mode_t mode) {
  struct stat info {};
  if (gWatchModes && ::fstat(fd, &info) == 0 && info.st_nlink > 0) {
    gNamedModesBeforeChange.push_back(info.st_mode & 07777);
  }
  return static_cast<int>(::syscall(SYS_fchmod, fd, mode));
}

namespace {

using test_support::TempDir;
using zulplatform::FileReplacement;
using zulplatform::ReplaceFileContent;
using Names = std::vector<std::string>;

// The id of a process that has ended: a child that exited at once.
pid_t EndedProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class FileReplacementTest : public ::testing::TestWithParam<bool> {
 protected:
  FileReplacementTest() { zulplatform::UseUnnamedTemporariesForTests(GetParam()); }
  ~FileReplacementTest() override { zulplatform::UseUnnamedTemporariesForTests(true); }

  int Replace(const std::string& content, mode_t newFileMode = 0600) {
    return ReplaceFileContent(doc_, content.data(), content.size(), newFileMode);
  }

  TempDir dir_;
  TempDir outside_;
  const std::string doc_ = dir_.File("doc");
};

TEST_P(FileReplacementTest, ANewFileGetsTheGivenModeAndAReplacedOneKeepsItsOwn) {
  const mode_t mask = ::umask(022);
  ASSERT_EQ(0, Replace("first", 0600));
  EXPECT_EQ(0600u, ModeOf(doc_));
  ASSERT_EQ(0, ::chmod(doc_.c_str(), 0640));
  ASSERT_EQ(0, Replace("second", 0600));
  EXPECT_EQ(0640u, ModeOf(doc_));
  EXPECT_EQ("second", TempDir::ReadFile(doc_));
  ASSERT_EQ(0, ::unlink(doc_.c_str()));
  ASSERT_EQ(0, Replace("third", 0666));
  EXPECT_EQ(0644u, ModeOf(doc_));
  ::umask(mask);
  EXPECT_EQ(Names{"doc"}, dir_.Entries());
}

// A file readable by its owner only is never replaced through a temporary
// that others could open before it is made private too.
TEST_P(FileReplacementTest, ATemporaryIsNeverOpenToMoreThanTheFileItReplaces) {
  const mode_t mask = ::umask(022);
  TempDir::WriteFile(doc_, "private");
  ASSERT_EQ(0, ::chmod(doc_.c_str(), 0600));
  gNamedModesBeforeChange.clear();
  gWatchModes = true;
  const int replaced = Replace("still private", 0666);
  gWatchModes = false;
  ::umask(mask);
  ASSERT_EQ(0, replaced);
  EXPECT_EQ(0600u, ModeOf(doc_));
  for (const mode_t mode : gNamedModesBeforeChange) EXPECT_EQ(0u, mode & ~0600u) << std::oct << mode;
}

// Names that writers used to choose are free for anybody to plant; a link
// there, or at the name itself, never leads the content elsewhere.
TEST_P(FileReplacementTest, PlantedLinksAreNeverWrittenThrough) {
  const std::string target = outside_.File("target");
  TempDir::WriteFile(target, "outside");
  const std::string pid = std::to_string(::getpid());
  std::vector<std::string> planted = {doc_ + ".tmp." + pid};
  for (int n = 0; n < 8; ++n) planted.push_back(doc_ + ".tmp" + pid + "." + std::to_string(n));
  for (const std::string& name : planted) ASSERT_EQ(0, ::symlink(target.c_str(), name.c_str())) << name;

  ASSERT_EQ(0, Replace("new"));
  EXPECT_TRUE(IsRegularFile(doc_));
  EXPECT_EQ("new", TempDir::ReadFile(doc_));
  EXPECT_EQ("outside", TempDir::ReadFile(target));

  for (const std::string& name : planted) ::unlink(name.c_str());
  ASSERT_EQ(0, ::unlink(doc_.c_str()));
  ASSERT_EQ(0, ::symlink(target.c_str(), doc_.c_str()));
  ASSERT_EQ(0, Replace("replaces the link"));
  EXPECT_TRUE(IsRegularFile(doc_));
  EXPECT_EQ("replaces the link", TempDir::ReadFile(doc_));
  EXPECT_EQ("outside", TempDir::ReadFile(target));
  EXPECT_EQ(Names{"doc"}, dir_.Entries());
}

TEST_P(FileReplacementTest, LeftoversOfEndedWritersAreRemovedOthersStay) {
  const std::string ended = std::to_string(EndedProcessId());
  const std::string self = std::to_string(::getpid());
  const std::string parent = std::to_string(::getppid());
  const Names removed = {"doc.tmp." + ended + ".0123456789abcdef", "doc.tmp" + ended + ".7", "doc.tmp." + ended};
  // Only the names writers make count: a user's file named alike stays.
  const Names kept = {"doc.tmp." + self + ".0123456789abcdef",   "doc.tmp." + parent + ".00ff",
                      "doc.tmp." + ended + ".xyz",                "doc.tmp.",
                      "doc.tmpfile",                               "other.tmp." + ended + ".1",
                      "doc.tmp.0",                                 "doc.tmp" + ended,
                      "doc.tmp." + ended + ".abc",                "doc.tmp." + ended + ".0123456789ABCDEF",
                      "doc.tmp." + ended + ".0123456789abcdef0",  "doc.tmp" + ended + ".ff",
                      "doc.tmp.0" + ended + ".0123456789abcdef",  "doc.tmp" + ended + "."};
  for (const std::string& name : removed) TempDir::WriteFile(dir_.File(name), "left");
  for (const std::string& name : kept) TempDir::WriteFile(dir_.File(name), "kept");
  ASSERT_EQ(0, ::symlink(outside_.File("target").c_str(), dir_.File("doc.tmp." + ended + ".fedcba9876543210").c_str()));

  ASSERT_EQ(0, Replace("new"));
  Names expected = kept;
  expected.push_back("doc");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, dir_.Entries());
  for (const std::string& name : kept) EXPECT_EQ("kept", TempDir::ReadFile(dir_.File(name))) << name;

  TempDir::WriteFile(dir_.File(removed[0]), "left");
  zulplatform::RemoveAbandonedTemporaries(doc_);
  EXPECT_FALSE(TempDir::Exists(dir_.File(removed[0])));
}

TEST_P(FileReplacementTest, WhatFailsOrIsNotCommittedLeavesTheOldFileAndNothingElse) {
  TempDir::WriteFile(doc_, std::string(64, 'o'));
  {
    FileReplacement abandoned;
    ASSERT_EQ(0, abandoned.Begin(doc_, 0600, O_WRONLY));
    ASSERT_EQ(3, ::write(abandoned.fd(), "new", 3));
  }
  EXPECT_EQ(std::string(64, 'o'), TempDir::ReadFile(doc_));
  EXPECT_EQ(Names{"doc"}, dir_.Entries());
  {
    test_support::FileSizeLimit limit(100);
    EXPECT_NE(0, Replace(std::string(4096, 'n')));
  }
  EXPECT_EQ(std::string(64, 'o'), TempDir::ReadFile(doc_));
  EXPECT_EQ(Names{"doc"}, dir_.Entries());

  ASSERT_EQ(0, ::mkdir(dir_.File("folder").c_str(), 0700));
  EXPECT_EQ(EISDIR, ReplaceFileContent(dir_.File("folder"), "x", 1, 0600));
  EXPECT_EQ(ENOENT, ReplaceFileContent(dir_.File("none/doc"), "x", 1, 0600));
  EXPECT_EQ((Names{"doc", "folder"}), dir_.Entries());
}

TEST_P(FileReplacementTest, TheCommittedDescriptorStandsForTheNewFile) {
  TempDir::WriteFile(doc_, "old");
  FileReplacement replacement;
  ASSERT_EQ(0, replacement.Begin(doc_, 0600, O_RDWR));
  ASSERT_EQ(3, ::write(replacement.fd(), "new", 3));
  ASSERT_EQ(0, replacement.Commit());
  const int fd = replacement.ReleaseDescriptor();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(4, ::pwrite(fd, " end", 4, 3));
  char back[8] = {};
  EXPECT_EQ(7, ::pread(fd, back, sizeof back, 0));
  ::close(fd);
  EXPECT_EQ("new end", std::string(back, 7));
  EXPECT_EQ("new end", TempDir::ReadFile(doc_));
}

// A writer killed at any moment leaves the old or the new content whole; what
// it left beside the file goes with the next write.
TEST_P(FileReplacementTest, AKilledWriterLeavesAWholeFile) {
  const std::string a(256 * 1024, 'a');
  const std::string b(300 * 1024, 'b');
  test_support::ExpectKilledWritersLeaveAWholeFile(
      doc_, 25, [&] { return Replace(a) == 0; }, [&] { return Replace(b) == 0; });
  ASSERT_EQ(0, Replace("last"));
  EXPECT_EQ(Names{"doc"}, dir_.Entries());
}

INSTANTIATE_TEST_SUITE_P(Temporaries, FileReplacementTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Unnamed") : std::string("Named");
                         });

}  // namespace
