/*
 * Shares a mutex between processes by keeping it in a shared memory object whose name is derived
 * from the mutex name. Open either creates and initialises the object or attaches to an existing
 * one and waits for its ready mark. A shared flock is held for the life of a NamedMutex and serves
 * as a user count: whoever can take the lock exclusively is the last user and removes the name.
 * Because a name can vanish between steps, Open retries up to kOpenAttempts times.
 */
#include "named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <new>
#include <utility>

#include "win32/error_codes.h"
#include "win32/last_error.h"
#include "win32/sleep.h"

namespace zulplatform {

struct SharedMutexBlock {
  std::atomic<std::uint32_t> ready;  // kReadyMagic once the mutex is initialised
  pthread_mutex_t mutex;
};

namespace {

constexpr std::uint32_t kReadyMagic = 0x4d58525aU;
constexpr char kPrefix[] = "/zulmtx.";
constexpr char kShmDirectory[] = "/dev/shm";
constexpr int kOpenAttempts = 64;
constexpr int kInitWaitSteps = 1000;  // of 1 ms each

enum class Outcome { kOk, kRetry, kFail };

// Whether the descriptor still refers to the object that carries the name (a
// closer may have removed the name between our open and our flock).
bool StillNamed(int fd, const std::string& shmName) {
  struct stat byFd {};
  struct stat byName {};
  if (fstat(fd, &byFd) != 0) return false;
  std::string path = kShmDirectory + shmName;
  if (stat(path.c_str(), &byName) != 0) return false;
  return byFd.st_dev == byName.st_dev && byFd.st_ino == byName.st_ino;
}

int Flock(int fd, int operation) {
  while (flock(fd, operation) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

SharedMutexBlock* Map(int fd) {
  void* p = mmap(nullptr, sizeof(SharedMutexBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<SharedMutexBlock*>(p);
}

void Unmap(SharedMutexBlock* block) { munmap(block, sizeof(SharedMutexBlock)); }

// Creator's side: size, map and initialise the fresh object.
Outcome InitBlock(int fd, bool initialOwner, SharedMutexBlock** out) {
  // New shared memory is empty and grows with zero bytes, so ready differs from kReadyMagic until
  // the store at the end.
  if (ftruncate(fd, sizeof(SharedMutexBlock)) != 0) {
    SetLastErrorFromErrno(errno);
    return Outcome::kFail;
  }
  SharedMutexBlock* block = Map(fd);
  if (!block) {
    SetLastErrorFromErrno(errno);
    return Outcome::kFail;
  }
  int rc = InitRobustMutex(&block->mutex, true);
  if (rc == 0 && initialOwner) rc = pthread_mutex_lock(&block->mutex);
  if (rc != 0) {
    Unmap(block);
    SetLastErrorFromErrno(rc);
    return Outcome::kFail;
  }
  // Published last with release order, paired with the acquire load in AttachBlock, so an opener
  // that sees the mark also sees the initialised mutex.
  block->ready.store(kReadyMagic, std::memory_order_release);
  *out = block;
  return Outcome::kOk;
}

// Opener's side: wait (bounded) for the creator to finish. A creator that died
// half-way leaves an object nobody else holds: it is removed and the open
// retried.
Outcome AttachBlock(int fd, const std::string& shmName, SharedMutexBlock** out) {
  SharedMutexBlock* block = nullptr;
  for (int step = 0; step < kInitWaitSteps; ++step) {
    if (!block) {
      struct stat st {};
      if (fstat(fd, &st) != 0) {
        SetLastErrorFromErrno(errno);
        return Outcome::kFail;
      }
      // Touching a mapping beyond the end of the object raises SIGBUS, so mapping waits until the
      // creator has set the full size.
      if (st.st_size >= static_cast<off_t>(sizeof(SharedMutexBlock))) {
        block = Map(fd);
        if (!block) {
          SetLastErrorFromErrno(errno);
          return Outcome::kFail;
        }
      }
    }
    if (block && block->ready.load(std::memory_order_acquire) == kReadyMagic) {
      *out = block;
      return Outcome::kOk;
    }
    Sleep(1);
  }
  if (block) Unmap(block);
  // After about a second without the ready mark, the exclusive lock is granted only if no other
  // descriptor holds the shared one, so the creator is gone. StillNamed prevents the removal of a
  // newer object under the same name.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    if (StillNamed(fd, shmName)) shm_unlink(shmName.c_str());
    return Outcome::kRetry;
  }
  SetLastError(ERROR_TIMEOUT);
  return Outcome::kFail;
}

void AppendEscaped(std::string& out, char16_t unit) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '%';
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

bool IsPlain(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'.' || c == u'_' || c == u'-';
}

}  // namespace

// Plain characters are kept and others, '%' included, become '%' and four hex digits, so distinct
// names stay distinct: "App:1" gives "/zulmtx.App%003A1". An empty result means the name exceeds
// NAME_MAX, counted without the leading slash.
std::string NamedMutex::SharedMemoryName(LPCWSTR name) {
  std::string out = kPrefix;
  for (const char16_t* p = name; *p; ++p) {
    if (IsPlain(*p)) {
      out += static_cast<char>(*p);
    } else {
      AppendEscaped(out, *p);
    }
    if (out.size() - 1 > NAME_MAX) return std::string();
  }
  return out;
}

NamedMutex* NamedMutex::Open(LPCWSTR name, bool initialOwner) {
  std::string shmName = SharedMemoryName(name);
  if (shmName.empty()) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    bool created = true;
    // O_EXCL lets just one process create the object; the others get EEXIST and open it. If it
    // vanished in between, the loop starts over.
    int fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
      created = false;
      fd = shm_open(shmName.c_str(), O_RDWR | O_CLOEXEC, 0);
      if (fd < 0 && errno == ENOENT) continue;
    }
    if (fd < 0) {
      SetLastErrorFromErrno(errno);
      return nullptr;
    }
    int rc = Flock(fd, LOCK_SH);
    if (rc != 0) {
      close(fd);
      SetLastErrorFromErrno(rc);
      return nullptr;
    }
    // The last user may have removed the name before our lock was taken; a mutex in that object
    // would not be shared with anyone who opens the name later.
    if (!StillNamed(fd, shmName)) {
      close(fd);
      continue;
    }
    SharedMutexBlock* block = nullptr;
    Outcome outcome = created ? InitBlock(fd, initialOwner, &block)
                              : AttachBlock(fd, shmName, &block);
    if (outcome == Outcome::kRetry) {
      close(fd);
      continue;
    }
    if (outcome == Outcome::kFail) {
      // Kept across the cleanup calls. Only the creator removes the name here, since others may
      // still be using an object that this call merely failed to attach to.
      DWORD error = GetLastError();
      if (created) shm_unlink(shmName.c_str());
      close(fd);
      SetLastError(error);
      return nullptr;
    }
    auto* mutex = new (std::nothrow) NamedMutex(shmName, fd, block);
    if (!mutex) {
      Unmap(block);
      close(fd);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    // ERROR_ALREADY_EXISTS also tells the caller that initialOwner had no effect, as only
    // InitBlock takes the mutex.
    SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return mutex;
  }
  SetLastError(ERROR_BUSY);
  return nullptr;
}

NamedMutex::NamedMutex(std::string shmName, int fd, SharedMutexBlock* block)
    : shm_name_(std::move(shmName)), fd_(fd), block_(block) {}

NamedMutex::~NamedMutex() {
  Unmap(block_);
  // The exclusive lock is refused while another NamedMutex holds its shared one, and the name then
  // stays for that user. Closing the descriptor afterwards gives up this object's own lock.
  if (flock(fd_, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd_, shm_name_)) {
    shm_unlink(shm_name_.c_str());
  }
  close(fd_);
}

pthread_mutex_t* NamedMutex::Mutex() { return &block_->mutex; }

}  // namespace zulplatform
