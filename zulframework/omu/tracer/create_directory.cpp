/*
 * Creates a directory together with its missing parents, working upwards by recursion until an
 * existing one is found. A path that already exists gives sOk if it is a plain directory; a file
 * or a reparse point gives errInvalidPathName.
 */
#include "omu/tracer/create_directory.h"

#include <string>

#include "omu/result_codes.h"
#include "omu/rtl/result.h"
#include "win32/directory.h"
#include "win32/last_error.h"

namespace omu {
namespace filesystem {
namespace {

bool IsPlainDirectory(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

result_t LastFailure() {
  const result_t mapped = ResultFromLastError();
  return Failed(mapped) ? mapped : errPlatformUnspecified;
}

}  // namespace

result_t CreateDirectoryRecursively(const char16_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) return IsPlainDirectory(attributes) ? sOk : errInvalidPathName;
  const result_t missing = LastFailure();
  if (missing != errFileNotFound && missing != errPathNotFound) return missing;
  const std::u16string whole(path);
  const std::size_t separator = whole.find_last_of(u"/\\");
  if (separator != std::u16string::npos) {
    std::u16string parent = whole.substr(0, separator);
    // A drive root keeps its separator.
    if (!parent.empty() && parent.back() == u':') parent += whole[separator];
    if (!parent.empty()) {
      const result_t made = CreateDirectoryRecursively(parent.c_str());
      if (Failed(made)) return made;
    }
  }
  // Creating the parent may have made the path itself: "a\" has the parent "a", after which "a\"
  // exists.
  if (IsPlainDirectory(GetFileAttributesW(path))) return sFalse;
  if (!CreateDirectoryW(path, nullptr)) {
    // Made by someone else meanwhile.
    if (IsPlainDirectory(GetFileAttributesW(path))) return sFalse;
    return LastFailure();
  }
  return sOk;
}

}  // namespace filesystem
}  // namespace omu
