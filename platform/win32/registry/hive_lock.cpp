#include "hive_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "win32/last_error.h"

namespace zulplatform {
namespace registry {
namespace {

// How long a flush waits for another process's flush of the same hive.
constexpr auto kLockWait = std::chrono::seconds(20);
constexpr auto kLongestPause = std::chrono::milliseconds(2);

}  // namespace

HiveLock::~HiveLock() { Release(); }

void HiveLock::Release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

DWORD HiveLock::Acquire(const std::string& path, std::string* reason) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *reason = "cannot open the lock file " + path + ": " + std::strerror(errno);
    return Win32ErrorFromErrno(errno);
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    *reason = "the lock file " + path + " is not a regular file";
    return ERROR_ACCESS_DENIED;
  }
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  auto pause = std::chrono::milliseconds(1);
  // A record lock belongs to this process alone: a child forked while it is
  // held does not hold it too, as it would hold a flock of the shared
  // descriptor until it ends.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  for (;;) {
    if (fcntl(fd, F_SETLK, &whole) == 0) {
      fd_ = fd;
      return ERROR_SUCCESS;
    }
    const int error = errno;
    if (error == EINTR) continue;
    const bool held = error == EAGAIN || error == EACCES;
    if (!held || std::chrono::steady_clock::now() >= deadline) {
      close(fd);
      *reason = held ? "locked by another process for too long: " + path
                     : "cannot lock " + path + ": " + std::strerror(error);
      return held ? ERROR_LOCK_VIOLATION : Win32ErrorFromErrno(error);
    }
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::milliseconds>(pause * 2, kLongestPause);
  }
}

}  // namespace registry
}  // namespace zulplatform
