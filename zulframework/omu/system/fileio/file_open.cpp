/*
 * Opens a path as a file stream object, or replaces a file's whole content through a helper. The
 * UTF-16 overload converts its path and forwards to the narrow one, which creates the object,
 * opens the descriptor and then hands it over. Both clear the output pointer before looking at the
 * path, so a later failure leaves it null.
 */
#include "omu/fileio/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "errno_result.h"
#include "omu/fileio/file_io.h"
#include "omu/result_codes.h"
#include "omu/rtl/object.h"
#include "omu/rtl/result.h"
#include "omu/text/conversions.h"
#include "win32/file_replacement.h"

namespace omu {

namespace {

int OpenFlags(FileAccess access, FileDisposition disposition) {
  // Keeps the descriptor from being inherited by programs started through exec.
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
    // With O_EXCL an existing name fails with EEXIST; check and creation are one atomic step.
    case FileDisposition::CreateNew: flags |= O_CREAT | O_EXCL; break;
  }
  return flags;
}

// A missing folder on the way is reported as such, not as a missing file.
result_t PathErrorResult(int errnum, const char* path) {
  if (errnum == ENOENT) {
    struct stat info {};
    // ENOENT alone does not tell which part is missing. If the folder cannot be queried either,
    // the error becomes ENOTDIR; if it can, ENOENT stays.
    if (::stat(zulplatform::FolderOfPath(path).c_str(), &info) != 0) errnum = ENOTDIR;
  }
  return detail::ErrnoResult(errnum);
}

}  // namespace

result_t OpenFileIO(const char* path, FileAccess access, FileDisposition disposition, IIO** out) {
  if (!out) return errInvalidArgument;
  *out = nullptr;
  if (!path) return errInvalidArgument;
  using File = Object<detail::FileIO, SimpleObjectFactory>;
  File* file = nullptr;
  // Created before the open, so a failure here has not yet created or truncated any file.
  const result_t created = File::CreateInstance(nullptr, &file);
  if (Failed(created)) return created;
  int fd = -1;
  do {
    fd = ::open(path, OpenFlags(access, disposition), 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Reads errno before Release, whose cleanup could overwrite it.
    const result_t result = PathErrorResult(errno, path);
    file->Release();
    return result;
  }
  // From here the object owns fd and closes it when destroyed.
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
  try {
    const int error = zulplatform::ReplaceFileContent(path, data, size, 0666);
    return error ? PathErrorResult(error, path) : sOk;
  } catch (const std::bad_alloc&) {
    return errOutOfMemory;
  }
}

}  // namespace omu
