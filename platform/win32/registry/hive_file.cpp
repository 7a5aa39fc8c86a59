#include "hive_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "win32/write_all.h"
#include "hive_format.h"

namespace zulplatform {
namespace registry {
namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return true;
  struct stat info;
  if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) || (errno = ENOTDIR, false);
  const std::size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) return false;
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// The temporary file of path that process pid writes.
std::string TemporaryOf(const std::string& path, long pid) { return path + ".tmp." + std::to_string(pid); }

// Removes the temporary files of path left by processes that ended while
// writing it.
void RemoveStaleTemporaries(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::string temporary = TemporaryOf(path, 0);
  const std::string base = temporary.substr(temporary.rfind('/') + 1);
  const std::string stem = base.substr(0, base.size() - 1);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, stem.size(), stem) != 0 || name.size() == stem.size()) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + stem.size(), &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) unlink((folder + "/" + name).c_str());
  }
  closedir(dir);
}

}  // namespace

HiveLoad ReadHiveFile(const std::string& path, std::vector<unsigned char>* image, std::string* reason) {
  RemoveStaleTemporaries(path);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return HiveLoad::kMissing;
    *reason = std::string("cannot open: ") + std::strerror(errno);
    return HiveLoad::kRefused;
  }
  struct stat info;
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
  const std::string folder = FolderOf(path);
  if (!MakeFolders(folder)) {
    *errnum = errno;
    return false;
  }
  const std::string temp = TemporaryOf(path, getpid());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    *errnum = errno;
    return false;
  }
  bool ok = WriteAll(fd, bytes.data(), bytes.size()) == bytes.size() && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    *errnum = error;
    return false;
  }
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

}  // namespace registry
}  // namespace zulplatform
