/*
 * Checks how errno values map to Win32 error numbers and that each thread keeps its own last
 * error.
 */
#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "win32/error_codes.h"
#include "win32/last_error.h"

namespace {

struct ErrnoCase {
  int errnum;
  DWORD win32;
};

TEST(LastErrorTest, ErrnoValuesMapToWin32Numbers) {
  // EACCES and EPERM share one number, so the mapping cannot be reversed. The last entry is a
  // value without a mapping of its own, which falls back to the internal error.
  const ErrnoCase cases[] = {
      {0, ERROR_SUCCESS},
      {ENOENT, ERROR_FILE_NOT_FOUND},
      {ENOTDIR, ERROR_PATH_NOT_FOUND},
      {EACCES, ERROR_ACCESS_DENIED},
      {EPERM, ERROR_ACCESS_DENIED},
      {EBADF, ERROR_INVALID_HANDLE},
      {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
      {EEXIST, ERROR_ALREADY_EXISTS},
      {EINVAL, ERROR_INVALID_PARAMETER},
      {ENOSPC, ERROR_DISK_FULL},
      {ERANGE, ERROR_INSUFFICIENT_BUFFER},
      {ENOSYS, ERROR_NOT_SUPPORTED},
      {EAGAIN, ERROR_NO_SYSTEM_RESOURCES},
      {ETIMEDOUT, ERROR_TIMEOUT},
      {EOWNERDEAD, ERROR_ABANDONED_WAIT_0},
      {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
      {100000, ERROR_INTERNAL_ERROR},
  };
  for (const ErrnoCase& c : cases) {
    EXPECT_EQ(zulplatform::Win32ErrorFromErrno(c.errnum), c.win32) << "errno " << c.errnum;
  }
}

TEST(LastErrorTest, LastErrorBelongsToTheThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // Starts at 1, so a 0 afterwards proves that the new thread began without an error instead of
  // taking over the caller's.
  DWORD other = 1;
  std::thread([&] {
    other = GetLastError();
    zulplatform::SetLastErrorFromErrno(ENOENT);
  }).join();
  EXPECT_EQ(other, ERROR_SUCCESS);
  // The other thread has set its own error by now, and this one is unchanged.
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  zulplatform::SetLastErrorFromErrno(ENOENT);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
