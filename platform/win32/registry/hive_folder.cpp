/*
 * Decides whether a folder may hold hives and makes it first when asked to. The folder is examined
 * with lstat, and one that was just made goes through the same checks as one that was already
 * there. Each refusal pairs an errno value, turned into a Win32 error, with a text for the caller.
 */
#include "hive_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "win32/last_error.h"

namespace zulplatform {
namespace registry {
namespace {

DWORD Refuse(int errnum, const std::string& why, std::string* reason) {
  *reason = why;
  return Win32ErrorFromErrno(errnum);
}

// Makes folder and its missing parents, private to the user.
bool MakeFolder(const std::string& folder) {
  // Tries the folder itself first and climbs to the parent only on ENOENT, then tries again.
  // EEXIST may also mean a file or a link; CheckHiveFolder finds that out with its second lstat.
  if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return true;
  const std::size_t slash = folder.rfind('/');
  if (errno != ENOENT || slash == std::string::npos || slash == 0) return false;
  return MakeFolder(folder.substr(0, slash)) && (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST);
}

}  // namespace

DWORD CheckHiveFolder(const std::string& folder, bool create, std::string* reason) {
  // Without its trailing slashes, so that a link to a folder is not followed.
  std::string path = folder.empty() ? std::string(".") : folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return Refuse(errno, std::strerror(errno), reason);
    // A missing folder is an ordinary answer here, so *reason stays untouched.
    if (!create) return ERROR_FILE_NOT_FOUND;
    if (!MakeFolder(path)) return Refuse(errno, std::string("cannot create: ") + std::strerror(errno), reason);
    if (lstat(path.c_str(), &info) != 0) return Refuse(errno, std::strerror(errno), reason);
  }
  if (S_ISLNK(info.st_mode)) return Refuse(ELOOP, "a symbolic link", reason);
  if (!S_ISDIR(info.st_mode)) return Refuse(ENOTDIR, "not a folder", reason);
  if (info.st_uid != geteuid()) return Refuse(EPERM, "not owned by the user", reason);
  // Mode 0755 passes, 0775 is refused for its group write bit.
  if (info.st_mode & (S_IWGRP | S_IWOTH)) return Refuse(EACCES, "writable by group or others", reason);
  return ERROR_SUCCESS;
}

}  // namespace registry
}  // namespace zulplatform
