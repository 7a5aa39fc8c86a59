#include "zulframework/tracing/server_file_tracer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "line_prefix.h"
#include "omu/result_codes.h"
#include "omu/sync/critical_section_guard.h"
#include "win32/thread.h"
#include "win32/write_all.h"

namespace zul {
namespace server {

namespace {

using detail::kLinePrefixLength;

// Callers hold a pointer 30 bytes into the allocation, while realloc and free need its start.
// Valid just for pointers that came from GetMessageBuffer.
char* BlockOf(const char* text) { return const_cast<char*>(text) - kLinePrefixLength; }

}  // namespace

Tracer::Tracer() : Tracer(std::string()) {}

Tracer::Tracer(std::string path) : m_path(std::move(path)), m_processId(GetCurrentProcessId()) {}

Tracer::~Tracer() {
  if (m_fileDescriptor != -1) close(m_fileDescriptor);
}

// The count is constant: references do not govern the tracer's lifetime.
omu::uint32 Tracer::AddRef() { return 1; }
omu::uint32 Tracer::Release() { return 1; }

omu::result_t Tracer::QueryInterface(omu::uint32 iid, void** out) {
  if (!out) return omu::errInvalidArgument;
  if (iid != OMU_UUID_OF(omu::ITracer)) return omu::errNotSupported;
  *out = static_cast<omu::ITracer*>(this);
  return omu::sOk;
}

omu::result_t Tracer::GetMessageBuffer(int level, char** buffer, std::size_t size) {
  if (!buffer) return omu::errInvalidArgument;
  char* const old = *buffer ? BlockOf(*buffer) : nullptr;
  // The level is tested on the first request alone; a message already begun may grow whatever the
  // limit. With sFalse, *buffer stays null and there is nothing to commit.
  if (!old && level > m_levelLimit) return omu::sFalse;
  char* block = nullptr;
  // Keeps the sum below from wrapping to a small allocation; a larger size leaves block null and
  // takes the failure path.
  if (size <= SIZE_MAX - kLinePrefixLength - 1) {
    block = static_cast<char*>(std::realloc(old, kLinePrefixLength + size + 1));
  }
  if (!block) {
    // A failed realloc leaves the old block allocated, so it is freed here and the caller's
    // pointer cleared; the message is lost.
    std::free(old);
    *buffer = nullptr;
    return omu::errUnspecified;
  }
  // Written once per message: realloc preserves it, so a grown message keeps its first time and
  // level.
  if (!old) detail::WriteLinePrefix(level, block);
  *buffer = block + kLinePrefixLength;
  return omu::sOk;
}

omu::result_t Tracer::CommitMessage(const char* buffer, std::size_t length) {
  if (!buffer) return omu::errInvalidArgument;
  // A length of -1 means the text is null-terminated.
  if (length == static_cast<std::size_t>(-1)) length = std::strlen(buffer);
  char* const block = BlockOf(buffer);
  // Uses the extra byte that was allocated, so length may equal the requested size but not exceed
  // it. Five characters put the newline at index 35 and 36 bytes are written.
  block[kLinePrefixLength + length] = '\n';
  const bool written = WriteLine(block, kLinePrefixLength + length + 1);
  // Freed whether or not the write succeeded, so the buffer must not be used after this call.
  std::free(block);
  return written ? omu::sOk : omu::errUnspecified;
}

int Tracer::GetFileDescriptor() {
  if (m_path.empty()) return m_stdoutDescriptor;
  omu::sync::CriticalSectionGuard locked(m_lock);
  return OpenDescriptorLocked();
}

// The file case holds the lock over the write as well, so that no other thread
// closes (and the system reuses) the descriptor between the check and the write.
bool Tracer::WriteLine(const char* line, std::size_t size) {
  if (m_path.empty()) return WriteAll(m_stdoutDescriptor, line, size);
  omu::sync::CriticalSectionGuard locked(m_lock);
  const int descriptor = OpenDescriptorLocked();
  return descriptor != -1 && WriteAll(descriptor, line, size);
}

int Tracer::OpenDescriptorLocked() {
  const omu::uint32 processId = GetCurrentProcessId();
  const bool processChanged = processId != m_processId;
  m_processId = processId;
  if (m_fileDescriptor != -1) {
    if (!processChanged && IsOpenFileStillAtPathLocked()) return m_fileDescriptor;
    close(m_fileDescriptor);
    m_fileDescriptor = -1;
  }
  // Never through a link, and only into a regular file: a name planted in the
  // folder must not redirect the lines elsewhere (O_NONBLOCK keeps a planted
  // pipe from blocking the open).
  m_fileDescriptor =
      open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  struct stat status;
  m_fileIdentity = {false, 0, 0};
  if (m_fileDescriptor != -1 && (fstat(m_fileDescriptor, &status) != 0 || !S_ISREG(status.st_mode))) {
    close(m_fileDescriptor);
    m_fileDescriptor = -1;
  }
  if (m_fileDescriptor != -1) {
    fcntl(m_fileDescriptor, F_SETFL, O_APPEND);
    m_fileIdentity = {true, status.st_dev, status.st_ino};
  }
  return m_fileDescriptor;
}

bool Tracer::IsOpenFileStillAtPathLocked() const {
  struct stat status;
  return m_fileIdentity.known && lstat(m_path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         status.st_dev == m_fileIdentity.device && status.st_ino == m_fileIdentity.inode;
}

// One write call outputs the line; only a short write (a signal, a full pipe)
// continues with the rest.
bool Tracer::WriteAll(int descriptor, const char* data, std::size_t size) {
  return zulplatform::WriteAll(descriptor, data, size) == size;
}

}  // namespace server
}  // namespace zul
