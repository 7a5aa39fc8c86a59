// Writing a whole document back into its stream: a file stream gets it
// atomically and keeps working on the new file; other streams get the room
// before their old bytes are touched.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "omu/fileio/file_io.h"
#include "omu/fileio/file_open.h"
#include "omu/fileio/stream_content.h"
#include "omu/result_codes.h"
#include "omu/rtl/objptr.h"
#include "support/file_size_limit.h"
#include "support/memory_io.h"
#include "support/temp_dir.h"

namespace {

using omu::IIO;
using omu::objptr_t;
using omu::StreamStep;
using omu::uint32;
using omu::uint64;
using test_support::MemoryIO;
using test_support::TempDir;

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

omu::StreamContentResult Replace(IIO* io, uint64 from, const std::string& text, uint32 maxWrite = 0xFFFFFFFFu) {
  return omu::ReplaceStreamContent(io, from, text.data(), text.size(), maxWrite);
}

std::string ReadAll(IIO* io) {
  uint64 size = 0;
  EXPECT_EQ(omu::sOk, io->GetSize(&size));
  std::string text(static_cast<std::size_t>(size), '\0');
  uint32 read = 0;
  EXPECT_EQ(omu::sOk, io->Seek(omu::io_seek_method::Begin, 0, nullptr));
  EXPECT_EQ(omu::sOk, io->Read(&text[0], static_cast<uint32>(size), &read));
  text.resize(read);
  return text;
}

class FileStreamContentTest : public ::testing::Test {
 protected:
  objptr_t<IIO> Open(omu::FileAccess access = omu::FileAccess::ReadWrite) {
    objptr_t<IIO> io;
    EXPECT_EQ(omu::sOk, omu::OpenFileIO(doc_.c_str(), access, omu::FileDisposition::OpenAlways, io.Ref()));
    return io;
  }

  TempDir dir_;
  const std::string doc_ = dir_.File("doc");
};

TEST_F(FileStreamContentTest, AFileGetsTheNewContentAsANewFileAndTheStreamFollowsIt) {
  TempDir::WriteFile(doc_, "head|an old document that is long");
  ASSERT_EQ(0, ::chmod(doc_.c_str(), 0640));
  const ino_t before = InodeOf(doc_);
  objptr_t<IIO> io = Open();
  const int descriptor = static_cast<omu::detail::FileIO*>(io.Get())->GetHandle();

  const omu::StreamContentResult result = Replace(io.Get(), 5, "new");
  EXPECT_EQ(omu::sOk, result.result);
  EXPECT_EQ(StreamStep::kNone, result.failed);
  EXPECT_EQ("head|new", TempDir::ReadFile(doc_));
  EXPECT_NE(before, InodeOf(doc_));
  struct stat info {};
  ASSERT_EQ(0, ::stat(doc_.c_str(), &info));
  EXPECT_EQ(0640u, info.st_mode & 0777);
  EXPECT_EQ(std::vector<std::string>{"doc"}, dir_.Entries());

  // The same object, and the same descriptor, now work on the new file.
  EXPECT_EQ(descriptor, static_cast<omu::detail::FileIO*>(io.Get())->GetHandle());
  uint64 position = 0;
  EXPECT_EQ(omu::sOk, io->GetPosition(&position));
  EXPECT_EQ(8u, position);
  uint32 written = 0;
  EXPECT_EQ(omu::sOk, io->Write("+more", 5, &written));
  EXPECT_EQ("head|new+more", ReadAll(io.Get()));
  const ino_t replaced = InodeOf(doc_);
  EXPECT_EQ(omu::sOk, Replace(io.Get(), 0, "whole").result);
  EXPECT_EQ("whole", TempDir::ReadFile(doc_));
  EXPECT_NE(replaced, InodeOf(doc_));
}

// Out of room (a file size limit stands in for a full disk): the old content
// stays whole and the stream still works on it.
TEST_F(FileStreamContentTest, AReplacementThatRunsOutOfRoomLeavesTheOldFile) {
  const std::string old(32 * 1024, 'o');
  objptr_t<IIO> io = Open();
  // Also a stream whose file was replaced before is replaced anew.
  ASSERT_EQ(omu::sOk, Replace(io.Get(), 0, old).result);
  {
    test_support::FileSizeLimit limit(48 * 1024);
    const omu::StreamContentResult result = Replace(io.Get(), 0, std::string(64 * 1024, 'n'));
    EXPECT_TRUE(omu::Failed(result.result));
    EXPECT_EQ(StreamStep::kWrite, result.failed);
  }
  EXPECT_EQ(old, TempDir::ReadFile(doc_));
  EXPECT_EQ(old, ReadAll(io.Get()));
  EXPECT_EQ(std::vector<std::string>{"doc"}, dir_.Entries());
}

// The file is replaced where it is now found; files that a rename would not
// replace for everybody are written in place, after the room for the new
// content has been made sure of.
TEST_F(FileStreamContentTest, FilesAreReplacedUnderTheirNameOrElseWrittenInPlace) {
  const struct {
    const char* what;
    void (*prepare)(const std::string& doc, const std::string& other);
    bool inPlace;
  } cases[] = {
      {"moved under the stream: replaced under its new name",
       [](const std::string& doc, const std::string& other) { ASSERT_EQ(0, ::rename(doc.c_str(), other.c_str())); },
       false},
      {"another name (hard link): in place",
       [](const std::string& doc, const std::string& other) { ASSERT_EQ(0, ::link(doc.c_str(), other.c_str())); },
       true},
      {"deleted under the stream: in place",
       [](const std::string& doc, const std::string&) { ASSERT_EQ(0, ::unlink(doc.c_str())); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string other = dir_.File("other");
    TempDir::WriteFile(doc_, "old content, longer");
    objptr_t<IIO> io = Open();
    const ino_t inode = InodeOf(doc_);
    c.prepare(doc_, other);
    EXPECT_EQ(omu::sOk, Replace(io.Get(), 0, "new").result);
    EXPECT_EQ("new", ReadAll(io.Get()));
    if (TempDir::Exists(other)) {
      EXPECT_EQ("new", TempDir::ReadFile(other));
      EXPECT_EQ(c.inPlace, inode == InodeOf(other));
    }
    ::unlink(doc_.c_str());
    ::unlink(other.c_str());
    EXPECT_EQ(std::vector<std::string>{}, dir_.Entries());
  }
}

// A stream that cannot be read cannot give the head it keeps to a new file:
// it is written in place.
TEST_F(FileStreamContentTest, AStreamOpenForWritingOnlyKeepsItsHead) {
  TempDir::WriteFile(doc_, "head|an old document that is long");
  objptr_t<IIO> io = Open(omu::FileAccess::Write);
  const omu::StreamContentResult result = Replace(io.Get(), 5, "new");
  EXPECT_EQ(omu::sOk, result.result);
  EXPECT_EQ(StreamStep::kNone, result.failed);
  EXPECT_EQ("head|new", TempDir::ReadFile(doc_));
  EXPECT_EQ(omu::sOk, Replace(io.Get(), 0, "whole").result);
  EXPECT_EQ("whole", TempDir::ReadFile(doc_));
  EXPECT_EQ(std::vector<std::string>{"doc"}, dir_.Entries());
}

TEST_F(FileStreamContentTest, AStreamOpenForReadingIsRefusedUntouched) {
  TempDir::WriteFile(doc_, "old");
  objptr_t<IIO> io = Open(omu::FileAccess::Read);
  EXPECT_TRUE(omu::Failed(Replace(io.Get(), 0, "new content").result));
  EXPECT_EQ("old", TempDir::ReadFile(doc_));
}

// Streams that are not files: the room first, then the bytes, then the cut.
TEST(StreamContentTest, OtherStreamsGetTheRoomBeforeTheOldBytesChange) {
  const std::string old = "head|old document";
  const std::string longer = "a new document, longer";
  const std::string grown = old + std::string(5 + longer.size() - old.size(), '\0');
  const struct {
    const char* what;
    MemoryIO::Operation fail;
    StreamStep failed;
    const std::string& content;  // what the stream holds afterwards
  } cases[] = {
      {"seek fails", MemoryIO::kSeek, StreamStep::kSeek, old},
      {"size unknown", MemoryIO::kGetSize, StreamStep::kSize, old},
      {"cannot grow", MemoryIO::kSetSize, StreamStep::kSize, old},
      {"write fails after growing", MemoryIO::kWrite, StreamStep::kWrite, grown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryIO io(old);
    io.FailNext(c.fail, omu::errAccessDenied);
    const omu::StreamContentResult result = Replace(&io, 5, longer);
    EXPECT_EQ(omu::errAccessDenied, result.result);
    EXPECT_EQ(c.failed, result.failed);
    EXPECT_EQ(c.content, io.content());
  }

  MemoryIO io(old);
  EXPECT_EQ(StreamStep::kNone, Replace(&io, 5, longer, 4).failed);
  EXPECT_EQ("head|" + longer, io.content());
  EXPECT_EQ(5 + longer.size(), io.position());
  EXPECT_EQ(StreamStep::kNone, Replace(&io, 5, "short").failed);
  EXPECT_EQ("head|short", io.content());

  io.SetWriteLimit(7);
  const omu::StreamContentResult cut = Replace(&io, 0, longer);
  EXPECT_EQ(omu::sOk, cut.result);
  EXPECT_EQ(StreamStep::kShortWrite, cut.failed);
}

}  // namespace
