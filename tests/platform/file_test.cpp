/*
 * Checks the Win32 calls for files, folders, searches and computer names against the real system,
 * comparing both results and the last error after a failure. Each file test works in its own
 * temporary folder. Files that must already exist are mostly made with the standard library, so
 * that a call under test does not depend on another one.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "win32/computer_name.h"
#include "win32/directory.h"
#include "win32/error_codes.h"
#include "win32/file.h"
#include "win32/handle.h"
#include "win32/last_error.h"

namespace {

class FileStandInTest : public ::testing::Test {
 protected:
  // Turns each byte into one char16_t, which is correct for ASCII paths only.
  std::u16string Path(const std::string& name) const {
    const std::string path = dir_.File(name);
    return std::u16string(path.begin(), path.end());
  }
  HANDLE Open(const std::string& name, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileW(Path(name).c_str(), access, FILE_SHARE_READ, nullptr, disposition, flags, nullptr);
  }

  // The framework builds a new fixture for each test, so names such as "a" can be used again.
  test_support::TempDir dir_;
};

TEST_F(FileStandInTest, DispositionsAndTheirErrors) {
  struct Case {
    DWORD disposition;
    bool exists;
    DWORD error;  // ERROR_SUCCESS: opens
  } cases[] = {
      {CREATE_NEW, false, ERROR_SUCCESS},   {CREATE_NEW, true, ERROR_FILE_EXISTS},
      {OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND}, {OPEN_EXISTING, true, ERROR_SUCCESS},
      {OPEN_ALWAYS, false, ERROR_SUCCESS},  {CREATE_ALWAYS, true, ERROR_SUCCESS},
      {TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND},
  };
  int index = 0;
  for (const Case& c : cases) {
    // The index is raised while the name is formed, so a failure message shows one more than the
    // file's number: trouble with f2 prints 3.
    const std::string name = "f" + std::to_string(index++);
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is opened below.
    if (c.exists) std::ofstream(dir_.File(name)) << "x";
    HANDLE file = Open(name, GENERIC_WRITE, c.disposition);
    if (c.error == ERROR_SUCCESS) {
      EXPECT_NE(file, INVALID_HANDLE_VALUE) << index;
      CloseHandle(file);
    } else {
      EXPECT_EQ(file, INVALID_HANDLE_VALUE) << index;
      EXPECT_EQ(GetLastError(), c.error) << index;
    }
  }
  // OPEN_ALWAYS creates a missing file but not a missing folder, and the error names the path
  // rather than the file.
  EXPECT_EQ(Open("missing/f", GENERIC_WRITE, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // 99 is none of the dispositions, so the call fails on its argument.
  EXPECT_EQ(Open("", GENERIC_WRITE, 99), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(FileStandInTest, WriteSeekSizeAndCut) {
  HANDLE file = Open("a", GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, "hello world", 11, &written, nullptr));
  EXPECT_EQ(written, 11u);
  DWORD high = 0;
  EXPECT_EQ(GetFileSize(file, &high), 11u);
  LONG distanceHigh = 0;
  // The end of file is set at the current position, so this seek has to come first. It cuts the 11
  // bytes down to "hello".
  EXPECT_EQ(SetFilePointer(file, 5, &distanceHigh, FILE_BEGIN), 5u);
  ASSERT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(GetFileSize(file, nullptr), 5u);
  // Moving by 0 from the end returns the new length as the position.
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_END), 5u);
  EXPECT_TRUE(FlushFileBuffers(file));
  FILETIME created{};
  EXPECT_TRUE(GetFileTime(file, &created, nullptr, nullptr));
  // Present-day times in 100-ns units since 1601 need more than 32 bits, so a zero high half would
  // mean that no time was filled in.
  EXPECT_NE(created.dwHighDateTime, 0u);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_FALSE(WriteFile(INVALID_HANDLE_VALUE, "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FileStandInTest, QueryHandlesIdentifyTheFile) {
  HANDLE writer = Open("a", GENERIC_WRITE, CREATE_NEW);
  // Access 0 asks for information only, so it can be opened while the writer still holds the file.
  HANDLE query = Open("a", 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(query, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  ASSERT_TRUE(GetFileInformationByHandle(writer, &a));
  ASSERT_TRUE(GetFileInformationByHandle(query, &b));
  // The file index together with the volume serial number identifies a file, so two handles to one
  // file must agree on both.
  EXPECT_EQ(a.nFileIndexLow, b.nFileIndexLow);
  EXPECT_EQ(a.dwVolumeSerialNumber, b.dwVolumeSerialNumber);
  CloseHandle(writer);
  CloseHandle(query);
  // A folder opens only for backup semantics.
  EXPECT_EQ(CreateFileW(std::u16string(dir_.path().begin(), dir_.path().end()).c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
}

TEST_F(FileStandInTest, FoldersAttributesAndDeletion) {
  EXPECT_TRUE(CreateDirectoryW(Path("sub").c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryW(Path("sub").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryW(Path("no/sub").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesW(Path("sub").c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  // The attributes describe the link itself: the directory flag comes with the reparse point flag.
  std::filesystem::create_directory_symlink(dir_.File("sub"), dir_.File("link"));
  EXPECT_EQ(GetFileAttributesW(Path("link").c_str()), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  // A missing last part gives "file not found", while a missing folder on the way to it gives
  // "path not found".
  EXPECT_EQ(GetFileAttributesW(Path("none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesW(Path("none/deeper").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  std::ofstream(dir_.File("file")) << "12345";
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(Path("file").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeLow, 5u);
  // A folder is refused with "access denied", not reported as missing.
  EXPECT_FALSE(DeleteFileW(Path("sub").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(DeleteFileW(Path("file").c_str()));
  EXPECT_FALSE(DeleteFileW(Path("file").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileStandInTest, SearchMatchesThePatternAndSkipsDotEntries) {
  for (const char* name : {"a.log", "b.log", "c.txt"}) std::ofstream(dir_.File(name)) << "x";
  std::vector<std::string> found;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(Path("*.log").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  // FindFirstFileW has already filled in the first match, so it is taken before the next one is
  // asked for.
  do {
    found.emplace_back(data.cFileName, data.cFileName + std::char_traits<char16_t>::length(data.cFileName));
  } while (FindNextFileW(search, &data));
  // FindNextFileW returns FALSE both at the end and on failure; this code tells the end apart. It
  // is read before another call can replace it.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(search));
  // The order of the matches is not relied on.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, std::vector<std::string>({"a.log", "b.log"}));
  EXPECT_EQ(FindFirstFileW(Path("*.none").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileW(Path("missing/*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(ComputerNameStandIn, NamesAndRoom) {
  char host[256] = {};
  // One byte is held back so that the zeroed array still ends the string if the name is cut short.
  gethostname(host, sizeof(host) - 1);
  // Keeps what comes before the first dot. Without a dot, find returns npos and substr keeps the
  // whole name.
  const std::string shortName = std::string(host).substr(0, std::string(host).find('.'));
  char16_t name[256];
  DWORD size = 256;
  ASSERT_TRUE(GetComputerNameW(name, &size));
  // On success the size counts the characters without the closing zero.
  EXPECT_EQ(std::string(name, name + size), shortName);
  DWORD small = 1;
  EXPECT_FALSE(GetComputerNameW(name, &small));
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
  // On failure the size becomes the room needed, this time with the closing zero.
  EXPECT_EQ(small, shortName.size() + 1);
  // The failed call overwrote the size, so it is made too small again. This form reports
  // ERROR_MORE_DATA where the plain one reports ERROR_BUFFER_OVERFLOW.
  small = 1;
  EXPECT_FALSE(GetComputerNameExW(ComputerNamePhysicalDnsFullyQualified, name, &small));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  size = 256;
  ASSERT_TRUE(GetComputerNameExW(ComputerNamePhysicalDnsFullyQualified, name, &size));
  // A domain may follow the short name, so only the beginning is compared.
  EXPECT_EQ(std::string(name, name + size).compare(0, shortName.size(), shortName), 0);
}

}  // namespace
