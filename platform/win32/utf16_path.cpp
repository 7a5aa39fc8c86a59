/*
 * Converts paths to UTF-8 for system calls and names back to UTF-16. The way in is strict and
 * fails on a lone surrogate; the way back replaces bad bytes and goes on. SetLastErrorForPath
 * serves callers whose system call has failed, and may make a stat call of its own.
 */
#include "utf16_path.h"

#include <sys/stat.h>

#include <cerrno>

#include "win32/error_codes.h"
#include "win32/last_error.h"
#include "unicode_units.h"

namespace zulplatform {
namespace {

// The next code point of UTF-8 text at i (advanced), U+FFFD for a bad sequence.
char32_t NextCodePoint(const std::string& s, std::size_t& i) {
  const unsigned char lead = static_cast<unsigned char>(s[i++]);
  if (lead < 0x80) return lead;
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0 || lead > 0xF4) return 0xFFFD;
  // The mask keeps the lead's payload bits. E2 82 AC has extra 2 and starts with 2, then becomes
  // 0x82 and finally 0x20AC.
  char32_t c = lead & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    // The offending byte is not consumed, so E2 41 gives U+FFFD and then "A".
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return c;
}

}  // namespace

bool PathFromUtf16(LPCWSTR path, std::string& out) {
  out.clear();
  if (!path) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  if (!*path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  for (const WCHAR* p = path; *p; ++p) {
    char32_t c = *p;
    // Reading p[1] stays in bounds: at the last unit it is the terminating zero, which fails the
    // test.
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      SetLastError(ERROR_INVALID_NAME);
      return false;
    }
    AppendUtf8(out, c);
  }
  return true;
}

std::u16string Utf16FromUtf8(const std::string& name) {
  std::u16string out;
  for (std::size_t i = 0; i < name.size();) {
    AppendUtf16(out, NextCodePoint(name, i));
  }
  return out;
}

bool Utf16FromUtf8(const std::string& name, WCHAR* out, std::size_t room) {
  const std::u16string wide = Utf16FromUtf8(name);
  // The extra unit is the terminating zero; on failure out is left untouched.
  if (wide.size() + 1 > room) return false;
  wide.copy(out, wide.size());
  out[wide.size()] = 0;
  return true;
}

void SetLastErrorForPath(int errnum, const std::string& path) {
  if (errnum == ENOENT) {
    const std::size_t slash = path.find_last_of('/');
    // Without a slash, or with just the leading one, the parent is the current folder or the root,
    // and no check is made.
    if (slash != std::string::npos && slash != 0) {
      struct stat parent;
      if (stat(path.substr(0, slash).c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return;
      }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return;
  }
  SetLastErrorFromErrno(errnum);
}

}  // namespace zulplatform
