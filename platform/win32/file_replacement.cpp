#include "win32/file_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "temporary_names.h"
#include "win32/write_all.h"

namespace zulplatform {
namespace {

constexpr int kNameAttempts = 100;

std::atomic<bool> gUnnamedTemporaries{true};

// An unnamed file in folder, or -1 with errno; EOPNOTSUPP when unnamed files
// cannot be used here (the file system lacks them, or they could not be given
// a name later because /proc is missing).
int OpenUnnamed(const std::string& folder, int flags, mode_t mode) {
  if (!gUnnamedTemporaries.load(std::memory_order_relaxed) || ::access("/proc/self/fd", X_OK) != 0) {
    errno = EOPNOTSUPP;
    return -1;
  }
  int fd;
  do {
    fd = ::open(folder.c_str(), flags | O_TMPFILE, mode);
  } while (fd < 0 && errno == EINTR);
  // Kernels and file systems without unnamed files say so in several ways.
  if (fd < 0 && (errno == EISDIR || errno == EINVAL)) errno = EOPNOTSUPP;
  return fd;
}

// A new file under a fresh unguessable name beside path; its name in *name.
int OpenNamed(const std::string& path, int flags, mode_t mode, std::string* name) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    *name = NewTemporaryName(path);
    int fd;
    do {
      fd = ::open(name->c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != EEXIST) {
      if (fd < 0) name->clear();
      return fd;
    }
  }
  name->clear();
  return -1;
}

// Gives the unnamed file fd a fresh unguessable name beside path.
int LinkUnnamed(int fd, const std::string& path, std::string* name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    *name = NewTemporaryName(path);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name->c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != EEXIST) break;
  }
  const int error = errno;
  name->clear();
  return error;
}

// A descriptor of the file now at path when that is the file of fd, with fd's
// position; else -1. (The descriptor of an unnamed file goes on telling its
// anonymous name, also once it has a real one.)
int ReopenByName(int fd, const std::string& path, int access) {
  const int named = ::open(path.c_str(), access | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (named < 0) return -1;
  struct stat was {};
  struct stat now {};
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (::fstat(fd, &was) != 0 || ::fstat(named, &now) != 0 || was.st_dev != now.st_dev || was.st_ino != now.st_ino ||
      position < 0 || ::lseek(named, position, SEEK_SET) != position) {
    ::close(named);
    return -1;
  }
  ::fcntl(named, F_SETFL, ::fcntl(named, F_GETFL) & ~O_NONBLOCK);
  return named;
}

void SyncFolder(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

}  // namespace

std::string FolderOfPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void UseUnnamedTemporariesForTests(bool use) { gUnnamedTemporaries.store(use); }

void RemoveAbandonedTemporaries(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* dir = ::opendir(FolderOfPath(path).c_str());
  if (!dir) return;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(dir)) {
    pid_t writer = 0;
    if (!IsTemporaryNameOf(base, entry->d_name, &writer) || writer == self) continue;
    if (::kill(writer, 0) != 0 && errno == ESRCH) ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

FileReplacement::~FileReplacement() { Abandon(); }

void FileReplacement::Abandon() noexcept {
  if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
  m_temporary.clear();
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

int FileReplacement::Begin(const std::string& path, mode_t newFileMode, int access) {
  Abandon();
  m_path = path;
  m_access = access;
  struct stat old {};
  const bool exists = ::lstat(path.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return EISDIR;
  RemoveAbandonedTemporaries(path);
  // Made no more open than the file it replaces (the umask may narrow it),
  // it then takes that file's mode exactly.
  const bool replacesFile = exists && S_ISREG(old.st_mode);
  const mode_t mode = replacesFile ? (old.st_mode & 0777) : newFileMode;
  const int flags = access | O_CLOEXEC;
  m_fd = OpenUnnamed(FolderOfPath(path), flags, mode);
  if (m_fd < 0 && errno == EOPNOTSUPP) m_fd = OpenNamed(path, flags, mode, &m_temporary);
  if (m_fd < 0) return errno;
  if (replacesFile && ::fchmod(m_fd, old.st_mode & 07777) != 0) {
    const int error = errno;
    Abandon();
    return error;
  }
  return 0;
}

int FileReplacement::Commit() {
  if (m_fd < 0) return EBADF;
  const bool unnamed = m_temporary.empty();
  int error = ::fsync(m_fd) == 0 ? 0 : errno;
  if (!error && unnamed) error = LinkUnnamed(m_fd, m_path, &m_temporary);
  if (!error && ::rename(m_temporary.c_str(), m_path.c_str()) != 0) error = errno;
  if (error) {
    Abandon();
    return error;
  }
  m_temporary.clear();
  const int named = unnamed ? ReopenByName(m_fd, m_path, m_access) : -1;
  if (named >= 0) {
    ::close(m_fd);
    m_fd = named;
  }
  // The rename itself reaches the disk with the folder's entry.
  SyncFolder(FolderOfPath(m_path));
  return 0;
}

int FileReplacement::ReleaseDescriptor() noexcept {
  const int fd = m_fd;
  m_fd = -1;
  return fd;
}

int ReplaceFileContent(const std::string& path, const void* data, std::size_t size, mode_t newFileMode) {
  FileReplacement replacement;
  const int begun = replacement.Begin(path, newFileMode, O_WRONLY);
  if (begun) return begun;
  if (WriteAll(replacement.fd(), data, size) != size) return errno;
  return replacement.Commit();
}

}  // namespace zulplatform
