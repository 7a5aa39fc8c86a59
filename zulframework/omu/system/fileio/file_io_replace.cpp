#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "errno_result.h"
#include "omu/fileio/file_io.h"
#include "omu/result_codes.h"
#include "win32/file_replacement.h"
#include "win32/write_all.h"

namespace omu {
namespace detail {
namespace {

// The name under which the open file fd is found now, or "" when it has none
// (deleted) or the system cannot tell.
std::string CurrentNameOf(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string name(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), &name[0], name.size());
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < name.size()) {
      name.resize(static_cast<std::size_t>(n));
      break;
    }
    name.resize(name.size() * 2);
  }
  return name.empty() || name[0] != '/' ? std::string() : name;
}

// The name of the file that fd stands for when renaming a new file over that
// name replaces exactly this file for everybody, else "".
std::string ReplaceableName(int fd) {
  struct stat open {};
  if (::fstat(fd, &open) != 0 || !S_ISREG(open.st_mode) || open.st_nlink != 1 || open.st_uid != ::geteuid()) {
    return std::string();
  }
  const std::string name = CurrentNameOf(fd);
  struct stat named {};
  if (name.empty() || ::lstat(name.c_str(), &named) != 0 || named.st_dev != open.st_dev ||
      named.st_ino != open.st_ino) {
    return std::string();
  }
  return name;
}

// Copies the first size bytes of from into to (zero bytes where from is
// shorter); 0 or errno.
int CopyHead(int from, int to, uint64 size) {
  char buffer[64 * 1024];
  uint64 done = 0;
  while (done < size) {
    const std::size_t want = size - done < sizeof buffer ? static_cast<std::size_t>(size - done) : sizeof buffer;
    const ssize_t n = ::pread(from, buffer, want, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    if (zulplatform::WriteAll(to, buffer, static_cast<std::size_t>(n)) != static_cast<std::size_t>(n)) return errno;
    done += static_cast<uint64>(n);
  }
  if (done < size && (::ftruncate(to, static_cast<off_t>(size)) != 0 || ::lseek(to, 0, SEEK_END) < 0)) return errno;
  return 0;
}

}  // namespace

result_t FileIO::ReplaceContentAtomically(uint64 keep, const void* data, std::size_t size) {
  if (!data && size > 0) return errInvalidArgument;
  if (keep > static_cast<uint64>(INT64_MAX) - size) return errInvalidArgument;
  const int status = ::fcntl(m_fd, F_GETFL);
  const int descriptor = ::fcntl(m_fd, F_GETFD);
  if (status < 0 || descriptor < 0 || (status & O_ACCMODE) == O_RDONLY) return sFalse;
  // The head that stays is copied from the old file, which must be readable.
  if (keep > 0 && (status & O_ACCMODE) == O_WRONLY) return sFalse;
  std::string name;
  try {
    name = ReplaceableName(m_fd);
  } catch (const std::bad_alloc&) {
    return errOutOfMemory;
  }
  if (name.empty()) return sFalse;

  zulplatform::FileReplacement replacement;
  const int begun = replacement.Begin(name, 0666, status & O_ACCMODE);
  // A folder that is closed to new files still lets the file be written in place.
  if (begun == EACCES || begun == EPERM) return sFalse;
  if (begun) return ErrnoResult(begun);
  int error = CopyHead(m_fd, replacement.fd(), keep);
  if (!error && zulplatform::WriteAll(replacement.fd(), data, size) != size) error = errno;
  if (!error) error = replacement.Commit();
  if (error) return ErrnoResult(error);

  // The same descriptor number now stands for the new file, with the old flags.
  const int fresh = replacement.ReleaseDescriptor();
  ::fcntl(fresh, F_SETFL, status & O_APPEND);
  if (::dup3(fresh, m_fd, (descriptor & FD_CLOEXEC) ? O_CLOEXEC : 0) >= 0) {
    ::close(fresh);
  } else {
    AttachHandle(fresh);
  }
  return sOk;
}

result_t FileIO::ReserveSpace(uint64 offset, uint64 size) {
  if (size == 0) return sOk;
  if (offset > static_cast<uint64>(INT64_MAX) || size > static_cast<uint64>(INT64_MAX) - offset) {
    return errInvalidArgument;
  }
  int result;
  do {
    result = ::fallocate(m_fd, 0, static_cast<off_t>(offset), static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  if (result == 0) return sOk;
  if (errno == EOPNOTSUPP || errno == ENOSYS || errno == ENODEV || errno == ESPIPE) return sFalse;
  return ErrnoResult(errno);
}

}  // namespace detail
}  // namespace omu
