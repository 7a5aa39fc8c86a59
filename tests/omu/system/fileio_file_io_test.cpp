// FileIO over real files: reading, writing, seeking, sizes, the errno mapping of
// failures, ownership of the descriptor, and opening files by name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "omu/fileio/file_io.h"
#include "omu/fileio/file_open.h"
#include "omu/result_codes.h"
#include "omu/rtl/objbase.h"
#include "omu/rtl/object.h"
#include "support/temp_dir.h"
#include "win32/last_error.h"

namespace {

using omu::FileAccess;
using omu::FileDisposition;
using omu::IIO;
using omu::objptr_t;
using omu::uint32;
using omu::uint64;
using test_support::TempDir;
using File = omu::Object<omu::detail::FileIO, omu::SimpleObjectFactory>;

// Gives each test its own temporary folder, and names are taken relative to it. The streams are
// locals of the test bodies, so they are released before the folder goes.
class FileIOTest : public ::testing::Test {
 protected:
  // By default opens for reading and writing and creates the file if it is missing. A failed open
  // is only recorded, so the test goes on with whatever pointer came back.
  objptr_t<IIO> Open(const std::string& name, FileAccess access = FileAccess::ReadWrite,
                     FileDisposition disposition = FileDisposition::OpenAlways) {
    objptr_t<IIO> io;
    EXPECT_EQ(omu::sOk, omu::OpenFileIO(dir.File(name).c_str(), access, disposition, io.Ref()));
    return io;
  }

  static uint64 Position(IIO* io) {
    // The odd start value exposes a call that reports success without storing a position.
    uint64 position = 0xDEAD;
    EXPECT_EQ(omu::sOk, io->GetPosition(&position));
    return position;
  }

  TempDir dir;
};

TEST_F(FileIOTest, AnswersItsOwnInterfaceOnly) {
  File* file = nullptr;
  ASSERT_EQ(omu::sOk, File::CreateInstance(nullptr, &file));
  objptr_t<IIO> io;
  // Attach takes over the reference that CreateInstance handed out, so the test has no Release of
  // its own for it.
  io.Attach(file);
  for (uint32 iid : {0u, 10u}) {
    void* out = nullptr;
    EXPECT_EQ(omu::sOk, io->QueryInterface(iid, &out)) << iid;
    // The cast matters because out is a void pointer and the IIO base need not lie at the same
    // address as the whole object.
    EXPECT_EQ(static_cast<IIO*>(file), out);
    // A successful query adds a reference; unless it is given back, the object would outlive io.
    static_cast<IIO*>(out)->Release();
  }
  // Starts as its own address, which is not null, so the last check proves that a refused query
  // clears the out pointer.
  void* out = &out;
  EXPECT_EQ(omu::errNoInterface, io->QueryInterface(0xfcbede64, &out));
  EXPECT_EQ(nullptr, out);
}

TEST_F(FileIOTest, WritesAndReadsBackStoppingAtTheEnd) {
  objptr_t<IIO> io = Open("data");
  uint32 written = 0;
  ASSERT_EQ(omu::sOk, io->Write("hello world", 11, &written));
  EXPECT_EQ(11u, written);
  uint64 position = 0xDEAD;
  // The write left the position at 11. Going back to 6 leaves five bytes, so the 32-byte read
  // below stops short with "world".
  ASSERT_EQ(omu::sOk, io->Seek(omu::io_seek_method::Begin, 6, &position));
  EXPECT_EQ(6u, position);
  char buffer[32] = {};
  uint32 read = 0;
  ASSERT_EQ(omu::sOk, io->Read(buffer, sizeof buffer, &read));
  EXPECT_EQ(5u, read);
  EXPECT_EQ("world", std::string(buffer, read));
  // At the end of the file a read still succeeds, and its count of 0 has to overwrite the 5 from
  // the read before.
  ASSERT_EQ(omu::sOk, io->Read(buffer, sizeof buffer, &read));
  EXPECT_EQ(0u, read);
  EXPECT_EQ(omu::sOk, io->Flush());
  EXPECT_EQ("hello world", TempDir::ReadFile(dir.File("data")));
}

TEST_F(FileIOTest, SeeksFromEachOriginAndRefusesOthers) {
  objptr_t<IIO> io = Open("data");
  ASSERT_EQ(omu::sOk, io->Write("0123456789", 10, nullptr));
  uint64 position = 0;
  EXPECT_EQ(omu::sOk, io->Seek(omu::io_seek_method::End, 0, &position));
  EXPECT_EQ(10u, position);
  // Offsets are signed: from the end at 10, -4 leads to 6.
  EXPECT_EQ(omu::sOk, io->Seek(omu::io_seek_method::Current, -4, &position));
  EXPECT_EQ(6u, position);
  EXPECT_EQ(omu::sOk, io->Seek(omu::io_seek_method::Begin, 2, nullptr));
  EXPECT_EQ(2u, Position(io.Get()));

  position = 0xDEAD;
  // The value 3 is refused as an origin, and neither the caller's variable nor the stream's
  // position of 2 may change.
  EXPECT_EQ(omu::errInvalidArgument, io->Seek(3, 0, &position));
  EXPECT_EQ(0xDEADu, position);
  EXPECT_EQ(2u, Position(io.Get()));
}

TEST_F(FileIOTest, SetSizeCutsOrExtendsAndLeavesThePositionAtTheEnd) {
  objptr_t<IIO> io = Open("data");
  ASSERT_EQ(omu::sOk, io->Write("0123456789", 10, nullptr));
  ASSERT_EQ(omu::sOk, io->SetSize(4));
  uint64 size = 0;
  EXPECT_EQ(omu::sOk, io->GetSize(&size));
  EXPECT_EQ(4u, size);
  // The write had left the position at 10, so SetSize itself must have moved it to the new end.
  EXPECT_EQ(4u, Position(io.Get()));
  EXPECT_EQ("0123", TempDir::ReadFile(dir.File("data")));

  ASSERT_EQ(omu::sOk, io->SetSize(6));
  EXPECT_EQ(6u, Position(io.Get()));
  // The added bytes read as zeros. The explicit length of 6 is needed because a string built from
  // the literal alone would end at the first zero.
  EXPECT_EQ(std::string("0123\0\0", 6), TempDir::ReadFile(dir.File("data")));
}

// Sizes around the 32-bit boundary are plain values (the file is sparse).
TEST_F(FileIOTest, ReportsSizesAroundFourGibibytes) {
  objptr_t<IIO> io = Open("big");
  // The first size is the largest that fits 32 bits. The second, cut to 32 bits anywhere on the
  // way, would come back as 1.
  for (uint64 wanted : {uint64(0xFFFFFFFFu), uint64(0x100000001ull)}) {
    ASSERT_EQ(omu::sOk, io->SetSize(wanted));
    uint64 size = 0;
    EXPECT_EQ(omu::sOk, io->GetSize(&size));
    EXPECT_EQ(wanted, size);
    uint64 position = 0;
    EXPECT_EQ(omu::sOk, io->Seek(omu::io_seek_method::End, 0, &position));
    EXPECT_EQ(wanted, position);
  }
}

TEST_F(FileIOTest, RefusesNullOutPointers) {
  objptr_t<IIO> io = Open("data");
  EXPECT_EQ(omu::errInvalidArgument, io->GetPosition(nullptr));
  EXPECT_EQ(omu::errInvalidArgument, io->GetSize(nullptr));
  EXPECT_EQ(omu::errInvalidArgument, io->Read(nullptr, 1, nullptr));
  EXPECT_EQ(omu::errInvalidArgument, io->Write(nullptr, 1, nullptr));
}

// A failure is the errno mapped through the Win32 last error; the out value is
// kept and the object stays usable.
TEST_F(FileIOTest, FailuresCarryTheMappedLastErrorAndLeaveTheStreamUsable) {
  TempDir::WriteFile(dir.File("data"), "abc");
  objptr_t<IIO> io = Open("data", FileAccess::Read, FileDisposition::OpenExisting);
  uint32 written = 77;
  // The descriptor is open for reading only, so the system refuses the write with EBADF, which has
  // to surface as an invalid handle.
  EXPECT_EQ(omu::errInvalidHandle, io->Write("x", 1, &written));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  EXPECT_EQ(77u, written);
  EXPECT_EQ(omu::errInvalidArgument, io->Seek(omu::io_seek_method::Begin, -1, nullptr));

  char buffer[4] = {};
  uint32 read = 0;
  // Reading all of "abc" from the start shows that the refused write and seek did not move the
  // position.
  EXPECT_EQ(omu::sOk, io->Read(buffer, 3, &read));
  EXPECT_EQ("abc", std::string(buffer, read));
}

TEST_F(FileIOTest, AnEmptyObjectFailsEveryCallWithInvalidHandle) {
  File* file = nullptr;
  ASSERT_EQ(omu::sOk, File::CreateInstance(nullptr, &file));
  objptr_t<IIO> io;
  io.Attach(file);
  // No descriptor has been attached yet, which is the state all the calls below run in.
  EXPECT_EQ(omu::detail::FileIO::kInvalidHandle, file->GetHandle());
  char byte = 0;
  uint32 count = 5;
  uint64 value = 5;
  EXPECT_EQ(omu::errInvalidHandle, io->Read(&byte, 1, &count));
  EXPECT_EQ(omu::errInvalidHandle, io->Write(&byte, 1, &count));
  EXPECT_EQ(omu::errInvalidHandle, io->Seek(0, 0, &value));
  EXPECT_EQ(omu::errInvalidHandle, io->GetPosition(&value));
  EXPECT_EQ(omu::errInvalidHandle, io->GetSize(&value));
  EXPECT_EQ(omu::errInvalidHandle, io->SetSize(0));
  EXPECT_EQ(omu::errInvalidHandle, io->Flush());
  // Both variables were preset to 5, so this covers every failing call above that was given an out
  // pointer.
  EXPECT_EQ(5u, count);
  EXPECT_EQ(5u, value);
}

TEST_F(FileIOTest, TheLastReleaseClosesTheDescriptorAndBalancesTheObjectCount) {
  // The count covers the whole module, so the test compares against its value at the start and not
  // against zero.
  const uint32 before = omu::detail::GetModuleObjectCount();
  const int fd = ::open(dir.File("data").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  File* file = nullptr;
  ASSERT_EQ(omu::sOk, File::CreateInstance(nullptr, &file));
  EXPECT_EQ(before + 1, omu::detail::GetModuleObjectCount());
  // From here on the object owns the descriptor; the test never closes it itself.
  file->AttachHandle(fd);
  {
    // This pointer adds a second reference. Dropping the first one therefore returns 1 and must
    // leave the descriptor open.
    objptr_t<omu::detail::FileIO> second(file);
    EXPECT_EQ(1u, file->Release());
    EXPECT_NE(-1, ::fcntl(fd, F_GETFD));
  }
  // The end of the block dropped the last reference. F_GETFD only asks for flags, so it tells an
  // open descriptor from a closed one without changing anything.
  EXPECT_EQ(-1, ::fcntl(fd, F_GETFD));
  EXPECT_EQ(before, omu::detail::GetModuleObjectCount());
}

TEST_F(FileIOTest, OpeningMapsWhatIsMissingOrInTheWay) {
  objptr_t<IIO> io;
  const std::string missing = dir.File("missing");
  EXPECT_EQ(omu::errFileNotFound,
            omu::OpenFileIO(missing.c_str(), FileAccess::Read, FileDisposition::OpenExisting, io.Ref()));
  EXPECT_FALSE(io);
  // Here the folder part of the path is what is missing, which is reported differently from a
  // missing last component.
  EXPECT_EQ(omu::errPathNotFound, omu::OpenFileIO((missing + "/x").c_str(), FileAccess::ReadWrite,
                                                  FileDisposition::OpenAlways, io.Ref()));
  TempDir::WriteFile(dir.File("there"), "1");
  EXPECT_EQ(omu::errAlreadyExists, omu::OpenFileIO(dir.File("there").c_str(), FileAccess::Write,
                                                   FileDisposition::CreateNew, io.Ref()));
  // The cast selects the UTF-8 overload, since a bare nullptr would fit the UTF-16 one as well.
  EXPECT_EQ(omu::errInvalidArgument,
            omu::OpenFileIO(static_cast<const char*>(nullptr), FileAccess::Read, FileDisposition::OpenExisting,
                            io.Ref()));
}

TEST_F(FileIOTest, CreateAlwaysEmptiesAnExistingFile) {
  TempDir::WriteFile(dir.File("data"), "old content");
  objptr_t<IIO> io = Open("data", FileAccess::Write, FileDisposition::CreateAlways);
  // Starts at 1 so that the 0 below can only come from the call.
  uint64 size = 1;
  EXPECT_EQ(omu::sOk, io->GetSize(&size));
  EXPECT_EQ(0u, size);
}

// A name given in UTF-16 and the same name in UTF-8 are one file, whichever
// form made it; characters above U+FFFF come as surrogate pairs in UTF-16.
TEST_F(FileIOTest, Utf16AndUtf8FormsOfANameOpenTheSameFile) {
  struct Case {
    std::u16string wide;
    std::string narrow;
  };
  const Case cases[] = {
      {u"caf\u00e9.xml", "caf\xc3\xa9.xml"},
      {u"smile\U0001F600.xml", "smile\xf0\x9f\x98\x80.xml"},
      {u"\U0001F600\U00010348", "\xf0\x9f\x98\x80\xf0\x90\x8d\x88"},
  };
  // Widens the path byte by byte, which gives the same name only while the temporary folder's path
  // is ASCII.
  const std::u16string folder = std::u16string(dir.path().begin(), dir.path().end()) + u"/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.narrow);
    const std::u16string widePath = folder + c.wide;
    objptr_t<IIO> io;
    // CreateNew fails on an existing file, so success proves that the UTF-16 name made it.
    ASSERT_EQ(omu::sOk, omu::OpenFileIO(widePath.c_str(), FileAccess::Write, FileDisposition::CreateNew, io.Ref()));
    ASSERT_EQ(omu::sOk, io->Write("wide", 4, nullptr));
    io.Reset();
    EXPECT_EQ("wide", TempDir::ReadFile(dir.File(c.narrow)));

    // Now the other direction: the UTF-8 name rewrites the file. Had it reached a different one,
    // the read below would return "wide".
    TempDir::WriteFile(dir.File(c.narrow), "narrow");
    ASSERT_EQ(omu::sOk, omu::OpenFileIO(widePath.c_str(), FileAccess::Read, FileDisposition::OpenExisting, io.Ref()));
    char buffer[16] = {};
    uint32 read = 0;
    ASSERT_EQ(omu::sOk, io->Read(buffer, sizeof buffer, &read));
    EXPECT_EQ("narrow", std::string(buffer, read));
  }
}

TEST_F(FileIOTest, Utf16NamesWithALoneSurrogateAreRefused) {
  const std::u16string folder = std::u16string(dir.path().begin(), dir.path().end()) + u"/";
  for (const std::u16string name : {u"a\xD83D", u"\xDE00z", u"\xDE00\xD83D"}) {
    objptr_t<IIO> io;
    // CreateAlways would make a missing file, so the refusal must come from the name itself.
    EXPECT_EQ(omu::errInvalidArgument, omu::OpenFileIO((folder + name).c_str(), FileAccess::Write,
                                                       FileDisposition::CreateAlways, io.Ref()));
    EXPECT_FALSE(io);
  }
}

}  // namespace
