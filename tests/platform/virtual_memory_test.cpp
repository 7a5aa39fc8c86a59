/*
 * Tests the VirtualAlloc and VirtualFree replacements: page rounding and zeroing, the arguments
 * they refuse, and failures injected on request. The in-use counter and the injected failures are
 * shared by the process, so each test releases what it allocates and uses up what it injects.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "win32/last_error.h"
#include "win32/virtual_memory.h"

namespace {

TEST(VirtualMemory, RegionsAreZeroedWholePagesUntilReleased) {
  const SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
  // Taken as a baseline, since other regions may already be in use.
  const SIZE_T before = zulplatform::VirtualMemoryInUse();
  auto* bytes = static_cast<unsigned char*>(
      VirtualAlloc(nullptr, page + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(nullptr, bytes);
  // One byte more than a page occupies two whole pages, and the counter reports those rather than
  // the size asked for.
  EXPECT_EQ(before + 2 * page, zulplatform::VirtualMemoryInUse());
  for (SIZE_T i = 0; i < 2 * page; ++i) ASSERT_EQ(0, bytes[i]);
  bytes[2 * page - 1] = 1;
  // Only the base address releases a region. The failed attempts must leave it intact for the
  // proper release below.
  EXPECT_EQ(FALSE, VirtualFree(bytes + 1, 0, MEM_RELEASE));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
  EXPECT_EQ(FALSE, VirtualFree(bytes, page, MEM_RELEASE)) << "a release names no size";
  EXPECT_EQ(TRUE, VirtualFree(bytes, 0, MEM_RELEASE));
  EXPECT_EQ(before, zulplatform::VirtualMemoryInUse());
  EXPECT_EQ(FALSE, VirtualFree(bytes, 0, MEM_RELEASE)) << "already released";
}

TEST(VirtualMemory, RefusesWhatItCannotDo) {
  struct Case {
    const char* name;
    LPVOID address;
    SIZE_T size;
    DWORD type;
    DWORD protect;
  } cases[] = {
      {"size 0", nullptr, 0, MEM_COMMIT, PAGE_READWRITE},
      {"fixed address", reinterpret_cast<LPVOID>(0x10000), 4096, MEM_COMMIT, PAGE_READWRITE},
      {"no allocation type", nullptr, 4096, 0, PAGE_READWRITE},
      {"release as type", nullptr, 4096, MEM_RELEASE, PAGE_READWRITE},
      {"unknown protection", nullptr, 4096, MEM_COMMIT, 0x40},
  };
  for (const Case& c : cases) {
    // Clears the code left by the previous case, which would otherwise satisfy the check below.
    SetLastError(0);
    EXPECT_EQ(nullptr, VirtualAlloc(c.address, c.size, c.type, c.protect)) << c.name;
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError()) << c.name;
  }
}

TEST(VirtualMemory, InjectedFailuresComeFirst) {
  // The count is used up by the next call, so the second allocation succeeds.
  zulplatform::FailNextVirtualAllocs(1);
  EXPECT_EQ(nullptr, VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE));
  EXPECT_EQ(ERROR_NOT_ENOUGH_MEMORY, GetLastError());
  void* region = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY);
  ASSERT_NE(nullptr, region);
  EXPECT_EQ(TRUE, VirtualFree(region, 0, MEM_RELEASE));
}

}  // namespace
