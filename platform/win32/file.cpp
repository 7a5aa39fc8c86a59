/*
 * Carries out the Win32 file calls on POSIX descriptors. CreateFileW translates path and flags,
 * opens the descriptor, turns away kinds of file the flags do not admit, and wraps the rest in a
 * FileObject. The other calls get that object back from the handle, work on its descriptor and
 * convert a failing errno into the last error. The file position lives in the descriptor, so
 * reads, writes, SetFilePointer and SetEndOfFile on one handle all act on the same one.
 */
#include "win32/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "file_object.h"
#include "utf16_path.h"
#include "win32/write_all.h"
#include "win32/clock.h"
#include "win32/error_codes.h"
#include "win32/last_error.h"

namespace zulplatform {

void FileObject::OnClose() {
  if (fd_ >= 0) ::close(fd_);
  // Marks the descriptor as gone, so the destructor does not close a number that may by then
  // belong to another file.
  fd_ = -1;
}

FileObject::~FileObject() {
  if (fd_ >= 0) ::close(fd_);
}

FILETIME FileTimeFromTimespec(long long seconds, long nanoseconds) {
  // Times before 1970 work through unsigned wraparound: -1 seconds adds 2^64 - 10,000,000, which
  // leaves the epoch offset less one second.
  const ULONGLONG ticks = kFileTimeUnixEpoch + static_cast<ULONGLONG>(seconds) * 10000000ULL +
                          static_cast<ULONGLONG>(nanoseconds) / 100;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

namespace {

int OpenFlags(DWORD access, DWORD disposition, bool& ok) {
  ok = true;
  int flags = O_CLOEXEC;
  const bool read = access & GENERIC_READ;
  const bool write = access & GENERIC_WRITE;
  if (!read && !write) {
    // With neither read nor write access the descriptor only identifies the file: fstat works on
    // it, reading and writing do not.
    flags |= O_PATH;
  } else if (read && write) {
    flags |= O_RDWR;
  } else {
    flags |= write ? O_WRONLY : O_RDONLY;
  }
  switch (disposition) {
    case CREATE_NEW: return flags | O_CREAT | O_EXCL;
    case CREATE_ALWAYS: return flags | O_CREAT | O_TRUNC;
    case OPEN_EXISTING: return flags;
    case OPEN_ALWAYS: return flags | O_CREAT;
    case TRUNCATE_EXISTING: return flags | O_TRUNC;
    default: ok = false; return flags;
  }
}

FileObject* FileOf(HANDLE file) { return HandleAs<FileObject>(file); }

bool StatOf(FileObject* file, struct stat& st) {
  if (fstat(file->fd(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

}  // namespace
}  // namespace zulplatform

using zulplatform::FileObject;

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
  std::string path;
  if (!zulplatform::PathFromUtf16(fileName, path)) return INVALID_HANDLE_VALUE;
  bool ok = false;
  int flags = zulplatform::OpenFlags(desiredAccess, creationDisposition, ok);
  if (!ok) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // O_PATH ignores creation flags: a query-only open never creates.
  if (flags & O_PATH) flags &= ~(O_CREAT | O_EXCL | O_TRUNC);
  const bool nameItself = flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT;
  // Not blocking keeps the open of a pipe from waiting for its other end.
  if (nameItself) flags |= O_NOFOLLOW | O_NONBLOCK;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == EEXIST) {
      SetLastError(ERROR_FILE_EXISTS);
    } else if (nameItself && (errno == ELOOP || errno == ENXIO)) {
      // O_NOFOLLOW gives ELOOP when the last part of the path is a link, and a non-blocking open
      // for writing gives ENXIO for a pipe nobody reads.
      SetLastError(ERROR_ACCESS_DENIED);
    } else {
      zulplatform::SetLastErrorForPath(errno, path);
    }
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  const bool known = fstat(fd, &st) == 0;
  const bool folder = known && S_ISDIR(st.st_mode);
  // A folder needs FILE_FLAG_BACKUP_SEMANTICS. With FILE_FLAG_OPEN_REPARSE_POINT anything else
  // must be a regular file; this also catches a link, which O_PATH with O_NOFOLLOW opens without
  // an error. If fstat fails, only an open with that flag is refused.
  const bool refused = folder ? !(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)
                              : nameItself && !(known && S_ISREG(st.st_mode));
  if (refused) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Non-blocking mode was wanted for the open alone. An O_PATH descriptor is left out because
  // F_SETFL does not work on it.
  if (nameItself && !(flags & O_PATH)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FileObject* file = zulplatform::NewHandleObject<FileObject>(fd);
  // No object took over the descriptor, so it still has to be closed here.
  if (!file) {
    ::close(fd);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return file->ToHandle();
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, DWORD* bytesWritten, void*) {
  if (bytesWritten) *bytesWritten = 0;
  FileObject* file = zulplatform::FileOf(handle);
  if (!file) return FALSE;
  const DWORD done = static_cast<DWORD>(zulplatform::WriteAll(file->fd(), buffer, bytesToWrite));
  if (bytesWritten) *bytesWritten = done;
  // WriteAll stops short only when a write fails, so errno still tells the reason.
  if (done < bytesToWrite) {
    zulplatform::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, DWORD* bytesRead, void*) {
  if (bytesRead) *bytesRead = 0;
  FileObject* file = zulplatform::FileOf(handle);
  if (!file) return FALSE;
  char* data = static_cast<char*>(buffer);
  DWORD done = 0;
  // Short reads are continued until the buffer is full or the file ends. Reaching the end is a
  // success with a smaller count: asking for 100 bytes with 30 left returns TRUE and 30.
  while (done < bytesToRead) {
    const ssize_t n = ::read(file->fd(), data + done, bytesToRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      zulplatform::SetLastErrorFromErrno(errno);
      if (bytesRead) *bytesRead = done;
      return FALSE;
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (bytesRead) *bytesRead = done;
  return TRUE;
}

// With a high half the two parts form one signed 64-bit distance: high 1 and low 0 move by
// 4,294,967,296 bytes, high -1 and low -10 move by -10. The high half is overwritten with that of
// the new position, but only on success.
DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
  FileObject* file = zulplatform::FileOf(handle);
  if (!file) return INVALID_SET_FILE_POINTER;
  // Without a high half the distance is a signed 32-bit value.
  const off_t offset = distanceHigh ? static_cast<off_t>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                                         static_cast<DWORD>(distance))
                                    : static_cast<off_t>(distance);
  const int whence = moveMethod == FILE_BEGIN ? SEEK_SET : moveMethod == FILE_CURRENT ? SEEK_CUR
                     : moveMethod == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  const off_t position = ::lseek(file->fd(), offset, whence);
  if (position < 0) {
    // The origin is known to be valid here, so EINVAL concerns the resulting position, such as one
    // before the start of the file. It is passed on as ESPIPE to get a different error number from
    // other invalid arguments.
    zulplatform::SetLastErrorFromErrno(errno == EINVAL ? ESPIPE : errno);
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<ULONGLONG>(position) >> 32);
  // A position whose low half is 0xFFFFFFFF looks like INVALID_SET_FILE_POINTER; the cleared last
  // error lets a caller tell it from a failure.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(position);
}

BOOL SetEndOfFile(HANDLE handle) {
  FileObject* file = zulplatform::FileOf(handle);
  if (!file) return FALSE;
  // The current position becomes the file's length: data beyond it is cut off, and a gap up to it
  // reads as zeros. The position itself does not move.
  const off_t position = ::lseek(file->fd(), 0, SEEK_CUR);
  if (position < 0 || ::ftruncate(file->fd(), position) != 0) {
    zulplatform::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileSize(HANDLE handle, DWORD* fileSizeHigh) {
  FileObject* file = zulplatform::FileOf(handle);
  struct stat st;
  if (!file || !zulplatform::StatOf(file, st)) return INVALID_FILE_SIZE;
  const ULONGLONG size = static_cast<ULONGLONG>(st.st_size);
  if (fileSizeHigh) *fileSizeHigh = static_cast<DWORD>(size >> 32);
  // As in SetFilePointer, a cleared last error marks a low half equal to the failure value as a
  // real size.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

BOOL FlushFileBuffers(HANDLE handle) {
  FileObject* file = zulplatform::FileOf(handle);
  if (!file) return FALSE;
  if (::fsync(file->fd()) != 0) {
    zulplatform::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL GetFileTime(HANDLE handle, LPFILETIME creationTime, LPFILETIME lastAccessTime,
                 LPFILETIME lastWriteTime) {
  FileObject* file = zulplatform::FileOf(handle);
  if (!file) return FALSE;
  struct statx stx;
  // The empty path with AT_EMPTY_PATH makes statx query the descriptor itself.
  if (statx(file->fd(), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) {
    zulplatform::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  // Not every file system records a birth time; the mask tells whether this one did, and otherwise
  // the time of the last status change stands in.
  const statx_timestamp& born = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_ctime;
  if (creationTime) *creationTime = zulplatform::FileTimeFromTimespec(born.tv_sec, born.tv_nsec);
  if (lastAccessTime) {
    *lastAccessTime = zulplatform::FileTimeFromTimespec(stx.stx_atime.tv_sec, stx.stx_atime.tv_nsec);
  }
  if (lastWriteTime) {
    *lastWriteTime = zulplatform::FileTimeFromTimespec(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
  }
  return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE handle, BY_HANDLE_FILE_INFORMATION* information) {
  FileObject* file = zulplatform::FileOf(handle);
  struct stat st;
  if (!file || !zulplatform::StatOf(file, st)) return FALSE;
  // Filled in locally and copied out at the end, so a failed call leaves the caller's structure
  // untouched.
  BY_HANDLE_FILE_INFORMATION info{};
  info.dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  info.ftCreationTime = zulplatform::FileTimeFromTimespec(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  info.ftLastAccessTime = zulplatform::FileTimeFromTimespec(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  info.ftLastWriteTime = zulplatform::FileTimeFromTimespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  info.dwVolumeSerialNumber = static_cast<DWORD>(st.st_dev);
  info.nFileSizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(st.st_size) >> 32);
  info.nFileSizeLow = static_cast<DWORD>(st.st_size);
  info.nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
  // The inode number, split into halves, serves as the file index; together with the volume number
  // it lets callers recognise two handles to the same file.
  info.nFileIndexHigh = static_cast<DWORD>(static_cast<ULONGLONG>(st.st_ino) >> 32);
  info.nFileIndexLow = static_cast<DWORD>(st.st_ino);
  *information = info;
  return TRUE;
}
