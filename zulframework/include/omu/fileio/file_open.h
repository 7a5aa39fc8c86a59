// Opening files as omu::IIO streams, and replacing a file's content atomically.
//
// Paths are UTF-8 (UTF-16 names are converted first) with "/" as separator.
// Failures are the errno of the failing call mapped through the platform's Win32
// error table: a missing file gives 0x80010102, a missing folder 0x80010103.
#pragma once

#include <cstddef>

#include "omu/fileio/iio.h"

namespace omu {

enum class FileAccess : uint32 { Read = 1, Write = 2, ReadWrite = 3 };

enum class FileDisposition : uint32 {
  OpenExisting,  // the file must exist
  OpenAlways,    // opened, or created empty when missing
  CreateAlways,  // created empty, or cut to 0 when it exists
  CreateNew,     // created; an existing file gives 0x80010105
};

// Opens path and returns a new omu::detail::FileIO (count 1) positioned at 0.
// A UTF-16 path names the file its UTF-8 form names (a surrogate pair is one
// character); a lone surrogate gives 0x80000046.
// REQUIRES: path and out not null (else 0x80000046). *out is null on failure.
result_t OpenFileIO(const char* path, FileAccess access, FileDisposition disposition, IIO** out);
result_t OpenFileIO(const char16_t* path, FileAccess access, FileDisposition disposition, IIO** out);

// Replaces the content of path by size bytes of data so that path holds either
// its old content or the whole new one, whatever fails and whenever the process
// dies: the data go to a private new file in the same folder, which is flushed
// to disk and then renamed over path (zulplatform::FileReplacement,
// win32/file_replacement.h). On failure path is untouched and nothing is left
// behind. A new file gets the mode 0666 less the umask; a replaced file keeps
// its mode; a symbolic link at path is replaced by the file, never followed.
result_t WriteFileAtomically(const char* path, const void* data, std::size_t size);

}  // namespace omu
