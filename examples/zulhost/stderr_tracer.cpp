#include "zulhost/stderr_tracer.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zulhost {
namespace {

// Each block keeps the message's level in front of the text handed out.
constexpr std::size_t kHeader = alignof(std::max_align_t);

char* BlockOf(char* buffer) { return buffer - kHeader; }

}  // namespace

int StderrTracer::GetMessageBuffer(int level, char** buffer, std::size_t size) {
  const bool fresh = *buffer == nullptr;
  if (fresh && level > m_maxLevel) return 1;
  // One byte more than asked for: room for the line feed at commit.
  char* block =
      static_cast<char*>(std::realloc(fresh ? nullptr : BlockOf(*buffer), kHeader + size + 1));
  if (block == nullptr) return 1;
  if (fresh) std::memcpy(block, &level, sizeof level);
  *buffer = block + kHeader;
  return 0;
}

int StderrTracer::CommitMessage(char* buffer, std::size_t length) {
  if (buffer == nullptr) return 0;
  if (length == static_cast<std::size_t>(-1)) length = std::strlen(buffer);
  char* block = BlockOf(buffer);
  int level = 0;
  std::memcpy(&level, block, sizeof level);
  char prefix[24];
  const int n = std::snprintf(prefix, sizeof prefix, "[%d] ", level);
  buffer[length] = '\n';
  iovec parts[2] = {{prefix, static_cast<std::size_t>(n)}, {buffer, length + 1}};
  const ssize_t ignored = ::writev(STDERR_FILENO, parts, 2);
  (void)ignored;
  std::free(block);
  return 0;
}

}  // namespace zulhost
