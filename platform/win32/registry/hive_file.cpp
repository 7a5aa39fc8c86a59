/*
 * Moves whole hive images between disk and memory without looking at their content. Reading first
 * clears abandoned temporaries, then opens, checks and reads the file through one descriptor;
 * writing makes the folder and hands the bytes to ReplaceFileContent. Failures come back as an
 * outcome with a reason, or as an errno value.
 */
#include "hive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "win32/file_replacement.h"
#include "hive_format.h"

namespace zulplatform {
namespace registry {
namespace {

bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return true;
  struct stat info;
  // Something other than a folder at this path sets ENOTDIR, since stat succeeded and left no
  // error for WriteHiveFile to report.
  if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) || (errno = ENOTDIR, false);
  const std::size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) return false;
  // EEXIST counts as success because another process may have made the folder since the stat
  // above.
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

HiveLoad ReadHiveFile(const std::string& path, std::vector<unsigned char>* image, std::string* reason) {
  RemoveAbandonedTemporaries(path);
  // Not blocking: a pipe at the name is refused below instead of waited on.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return HiveLoad::kMissing;
    *reason = std::string("cannot open: ") + std::strerror(errno);
    return HiveLoad::kRefused;
  }
  struct stat info;
  // Stays kRefused unless the whole file is read, so *image changes only together with kLoaded.
  HiveLoad outcome = HiveLoad::kRefused;
  if (fstat(fd, &info) != 0) {
    *reason = std::string("cannot stat: ") + std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    *reason = "not a regular file";
  } else if (static_cast<unsigned long long>(info.st_size) > kMaxHiveFileBytes) {
    *reason = "file too large";
  } else {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // The size was taken by fstat: a file that shrinks meanwhile ends the loop early and is
    // refused instead of being handed on in part.
    if (got != bytes.size()) {
      *reason = "short read";
    } else {
      *image = std::move(bytes);
      outcome = HiveLoad::kLoaded;
    }
  }
  close(fd);
  return outcome;
}

bool WriteHiveFile(const std::string& path, const std::vector<unsigned char>& bytes, int* errnum) {
  if (!MakeFolders(FolderOfPath(path))) {
    *errnum = errno;
    return false;
  }
  const int error = ReplaceFileContent(path, bytes.data(), bytes.size(), 0600);
  if (error) *errnum = error;
  return error == 0;
}

}  // namespace registry
}  // namespace zulplatform
