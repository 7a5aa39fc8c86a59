/*
 * Answers path queries and folder searches with POSIX calls and reports failures through the last
 * error. Paths are converted from UTF-16 first, and Describe then turns lstat results into Win32
 * attributes, times and sizes for both the attribute calls and the searches. FindFirstFileW opens
 * a directory stream, wraps it in a FindObject and fetches the first match through NextMatch;
 * FindNextFileW continues from the position kept in that stream. FindClose hands the search to
 * CloseHandle, which closes the stream.
 */
#include "win32/directory.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "file_object.h"
#include "utf16_path.h"
#include "win32/error_codes.h"
#include "win32/handle.h"
#include "win32/last_error.h"

namespace zulplatform {

void FindObject::OnClose() {
  if (dir_) closedir(dir_);
  // Clearing dir_ keeps the destructor, which runs when the last reference goes, from closing the
  // stream a second time.
  dir_ = nullptr;
}

FindObject::~FindObject() {
  if (dir_) closedir(dir_);
}

namespace {

// Attributes, times and size of a path; a symbolic link is a reparse point
// that carries the attributes of where it leads.
bool Describe(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    SetLastErrorForPath(errno, path);
    return false;
  }
  DWORD attributes = 0;
  if (S_ISLNK(st.st_mode)) {
    attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    struct stat target;
    // stat follows the link just to learn whether it leads to a folder; a dangling link keeps the
    // reparse flag alone.
    if (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  } else if (S_ISDIR(st.st_mode)) {
    attributes |= FILE_ATTRIBUTE_DIRECTORY;
  }
  if (attributes == 0) attributes = FILE_ATTRIBUTE_ARCHIVE;
  data.dwFileAttributes = attributes;
  data.ftCreationTime = FileTimeFromTimespec(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  data.ftLastAccessTime = FileTimeFromTimespec(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  data.ftLastWriteTime = FileTimeFromTimespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  // Folders report size 0. Other sizes are split in two halves: 5368709120 bytes (5 GiB) give high
  // 1 and low 1073741824.
  const ULONGLONG size = S_ISDIR(st.st_mode) ? 0 : static_cast<ULONGLONG>(st.st_size);
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size);
  return true;
}

// Fills findData with the next entry of the search that matches its pattern;
// false with ERROR_NO_MORE_FILES at the end.
bool NextMatch(FindObject& find, WIN32_FIND_DATAW* findData) {
  for (;;) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end, so
    // errno must be zero beforehand to tell them apart.
    errno = 0;
    dirent* entry = readdir(find.dir());
    if (!entry) {
      if (errno != 0) {
        SetLastErrorFromErrno(errno);
      } else {
        SetLastError(ERROR_NO_MORE_FILES);
      }
      return false;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The match is case-sensitive, and FNM_PERIOD requires a leading dot to be matched explicitly:
    // "*" passes over ".config" while ".*" finds it.
    if (fnmatch(find.pattern().c_str(), name.c_str(), FNM_PERIOD) != 0) continue;
    WIN32_FILE_ATTRIBUTE_DATA data;
    // An entry removed since readdir saw it is skipped.
    if (!Describe(find.folder() + name, data)) continue;
    WIN32_FIND_DATAW found{};
    found.dwFileAttributes = data.dwFileAttributes;
    found.ftCreationTime = data.ftCreationTime;
    found.ftLastAccessTime = data.ftLastAccessTime;
    found.ftLastWriteTime = data.ftLastWriteTime;
    found.nFileSizeHigh = data.nFileSizeHigh;
    found.nFileSizeLow = data.nFileSizeLow;
    // A name that does not convert into the MAX_PATH buffer is passed over. findData is written
    // after this point, so a failed search leaves it untouched.
    if (!Utf16FromUtf8(name, found.cFileName, MAX_PATH)) continue;
    *findData = found;
    return true;
  }
}

}  // namespace
}  // namespace zulplatform

using zulplatform::FindObject;

DWORD GetFileAttributesW(LPCWSTR fileName) {
  std::string path;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!zulplatform::PathFromUtf16(fileName, path) || !zulplatform::Describe(path, data)) {
    return INVALID_FILE_ATTRIBUTES;
  }
  return data.dwFileAttributes;
}

BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID information) {
  if (level != GetFileExInfoStandard || !information) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string path;
  if (!zulplatform::PathFromUtf16(fileName, path)) return FALSE;
  return zulplatform::Describe(path, *static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information)) ? TRUE : FALSE;
}

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES) {
  std::string path;
  if (!zulplatform::PathFromUtf16(pathName, path)) return FALSE;
  if (::mkdir(path.c_str(), 0777) != 0) {
    const int error = errno;
    if (error == EEXIST) {
      SetLastError(ERROR_ALREADY_EXISTS);
    } else if (error == ENOENT) {
      SetLastError(ERROR_PATH_NOT_FOUND);
    } else {
      zulplatform::SetLastErrorFromErrno(error);
    }
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR fileName) {
  std::string path;
  if (!zulplatform::PathFromUtf16(fileName, path)) return FALSE;
  struct stat st;
  // lstat does not follow links, so a link to a folder is unlinked like a file while a real folder
  // is refused.
  if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::unlink(path.c_str()) != 0) {
    zulplatform::SetLastErrorForPath(errno, path);
    return FALSE;
  }
  return TRUE;
}

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* findData) {
  std::string path;
  if (!zulplatform::PathFromUtf16(pattern, path)) return INVALID_HANDLE_VALUE;
  if (!findData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
  const std::string namePattern = slash == std::string::npos ? path : path.substr(slash + 1);
  if (namePattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      SetLastError(ERROR_PATH_NOT_FOUND);
    } else {
      zulplatform::SetLastErrorFromErrno(error);
    }
    return INVALID_HANDLE_VALUE;
  }
  FindObject* find = zulplatform::NewHandleObject<FindObject>(dir, folder, namePattern);
  if (!find) {
    // Until a FindObject exists nothing else owns the stream, so it is closed here.
    closedir(dir);
    return INVALID_HANDLE_VALUE;
  }
  if (!zulplatform::NextMatch(*find, findData)) {
    // Saved before the cleanup so that CloseHandle cannot replace it. No match at all becomes
    // ERROR_FILE_NOT_FOUND, whereas FindNextFileW reports ERROR_NO_MORE_FILES at the end.
    const DWORD error = GetLastError();
    CloseHandle(find->ToHandle());
    SetLastError(error == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : error);
    return INVALID_HANDLE_VALUE;
  }
  return find->ToHandle();
}

BOOL FindNextFileW(HANDLE handle, WIN32_FIND_DATAW* findData) {
  FindObject* find = zulplatform::HandleAs<FindObject>(handle);
  if (!find) return FALSE;
  if (!findData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return zulplatform::NextMatch(*find, findData) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE handle) {
  if (!zulplatform::HandleAs<FindObject>(handle)) return FALSE;
  return CloseHandle(handle);
}
