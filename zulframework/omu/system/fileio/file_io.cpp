/*
 * Implements a byte stream directly on a POSIX file descriptor that the object owns. Reads, writes
 * and seeks share the descriptor's own file position, so each continues where the last one ended.
 * Failed system calls come back as result codes made from errno.
 */
#include "omu/fileio/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "errno_result.h"
#include "omu/result_codes.h"

namespace omu {
namespace detail {

FileIO::~FileIO() { AttachHandle(kInvalidHandle); }

// Closes the descriptor held so far, so fd must not be that same one.
void FileIO::AttachHandle(int fd) noexcept {
  if (m_fd != kInvalidHandle) ::close(m_fd);
  m_fd = fd;
}

int FileIO::DetachHandle() noexcept {
  const int fd = m_fd;
  m_fd = kInvalidHandle;
  return fd;
}

result_t FileIO::Read(void* buffer, uint32 size, uint32* read) {
  if (!buffer && size > 0) return errInvalidArgument;
  // A file read stops short only at its end, so short reads are continued.
  uint32 done = 0;
  while (done < size) {
    const ssize_t n = ::read(m_fd, static_cast<char*>(buffer) + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoResult(errno);
    }
    // End of file is a success with a smaller count: asking for 100 bytes with 30 left reads 30,
    // then 0, and reports 30.
    if (n == 0) break;
    done += static_cast<uint32>(n);
  }
  if (read) *read = done;
  return sOk;
}

result_t FileIO::Write(const void* buffer, uint32 size, uint32* written) {
  if (!buffer && size > 0) return errInvalidArgument;
  uint32 done = 0;
  while (done < size) {
    const ssize_t n = ::write(m_fd, static_cast<const char*>(buffer) + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The caller's count stays unset here, even if earlier rounds already wrote some bytes.
      return ErrnoResult(errno);
    }
    done += static_cast<uint32>(n);
  }
  if (written) *written = done;
  return sOk;
}

result_t FileIO::Seek(uint32 origin, int64 offset, uint64* position) {
  int whence = 0;
  switch (origin) {
    case io_seek_method::Begin: whence = SEEK_SET; break;
    case io_seek_method::Current: whence = SEEK_CUR; break;
    case io_seek_method::End: whence = SEEK_END; break;
    default: return errInvalidArgument;
  }
  const off_t moved = ::lseek(m_fd, static_cast<off_t>(offset), whence);
  if (moved < 0) return ErrnoResult(errno);
  if (position) *position = static_cast<uint64>(moved);
  return sOk;
}

result_t FileIO::GetPosition(uint64* position) {
  if (!position) return errInvalidArgument;
  // Moving by 0 from the current position reports it without changing it.
  return Seek(io_seek_method::Current, 0, position);
}

result_t FileIO::GetSize(uint64* size) {
  if (!size) return errInvalidArgument;
  struct stat info {};
  if (::fstat(m_fd, &info) != 0) return ErrnoResult(errno);
  *size = static_cast<uint64>(info.st_size);
  return sOk;
}

result_t FileIO::SetSize(uint64 size) {
  // Larger values would turn negative in the signed casts below.
  if (size > static_cast<uint64>(INT64_MAX)) return errInvalidArgument;
  if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0) return ErrnoResult(errno);
  // ftruncate leaves the position alone; this moves it to the new end, so callers must seek again
  // to write elsewhere.
  return Seek(io_seek_method::Begin, static_cast<int64>(size), nullptr);
}

result_t FileIO::Flush() {
  if (::fsync(m_fd) != 0) {
    // Streams that cannot be synced (pipes, terminals) have nothing to flush.
    if (errno == EINVAL || errno == EROFS) return sOk;
    return ErrnoResult(errno);
  }
  return sOk;
}

}  // namespace detail
}  // namespace omu
