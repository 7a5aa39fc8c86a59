#include "omu/fileio/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "omu/fileio/file_io.h"
#include "omu/result_codes.h"
#include "omu/rtl/object.h"
#include "omu/rtl/result.h"
#include "omu/text/conversions.h"
#include "win32/last_error.h"
#include "win32/write_all.h"

namespace omu {

namespace {

result_t ErrnoResult(int errnum) noexcept {
  zulplatform::SetLastErrorFromErrno(errnum);
  return ResultFromLastError();
}

int OpenFlags(FileAccess access, FileDisposition disposition) {
  int flags = O_CLOEXEC;
  switch (access) {
    case FileAccess::Read: flags |= O_RDONLY; break;
    case FileAccess::Write: flags |= O_WRONLY; break;
    case FileAccess::ReadWrite: flags |= O_RDWR; break;
  }
  switch (disposition) {
    case FileDisposition::OpenExisting: break;
    case FileDisposition::OpenAlways: flags |= O_CREAT; break;
    case FileDisposition::CreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case FileDisposition::CreateNew: flags |= O_CREAT | O_EXCL; break;
  }
  return flags;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A missing folder on the way is reported as such, not as a missing file.
result_t OpenErrorResult(int errnum, const char* path) {
  if (errnum == ENOENT) {
    struct stat info {};
    if (::stat(FolderOf(path).c_str(), &info) != 0) errnum = ENOTDIR;
  }
  return ErrnoResult(errnum);
}

// A temporary name beside path that no other writer in this or another process uses.
std::string TemporaryNameFor(const char* path) {
  static std::atomic<unsigned> counter{0};
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tmp%ld.%u", static_cast<long>(::getpid()), counter.fetch_add(1));
  return std::string(path) + suffix;
}

}  // namespace

result_t OpenFileIO(const char* path, FileAccess access, FileDisposition disposition, IIO** out) {
  if (!out) return errInvalidArgument;
  *out = nullptr;
  if (!path) return errInvalidArgument;
  using File = Object<detail::FileIO, SimpleObjectFactory>;
  File* file = nullptr;
  const result_t created = File::CreateInstance(nullptr, &file);
  if (Failed(created)) return created;
  int fd = -1;
  do {
    fd = ::open(path, OpenFlags(access, disposition), 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const result_t result = OpenErrorResult(errno, path);
    file->Release();
    return result;
  }
  file->AttachHandle(fd);
  *out = file;
  return sOk;
}

result_t OpenFileIO(const char16_t* path, FileAccess access, FileDisposition disposition, IIO** out) {
  if (!out) return errInvalidArgument;
  *out = nullptr;
  if (!path) return errInvalidArgument;
  std::size_t length = 0;
  while (path[length]) ++length;
  // A surrogate pair is one character of the name, as in every other path.
  types::string_t narrow;
  const result_t converted = text::detail::ConvertUtf16ToMbcs(path, path + length, narrow);
  if (Failed(converted)) return converted;
  return OpenFileIO(narrow.c_str(), access, disposition, out);
}

result_t WriteFileAtomically(const char* path, const void* data, std::size_t size) {
  if (!path || (!data && size > 0)) return errInvalidArgument;
  std::string temporary;
  std::string folder;
  try {
    temporary = TemporaryNameFor(path);
    folder = FolderOf(path);
  } catch (const std::bad_alloc&) {
    return errOutOfMemory;
  }
  int fd = -1;
  do {
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return OpenErrorResult(errno, temporary.c_str());

  int failure = 0;
  struct stat old {};
  if (::stat(path, &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0) failure = errno;
  if (!failure && zulplatform::WriteAll(fd, data, size) != size) failure = errno;
  if (!failure && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && !failure) failure = errno;
  if (!failure && ::rename(temporary.c_str(), path) != 0) failure = errno;
  if (failure) {
    ::unlink(temporary.c_str());
    return ErrnoResult(failure);
  }
  // The rename itself reaches the disk with the folder's entry.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return sOk;
}

}  // namespace omu
