// The write loop of code that puts whole buffers into files: it goes
// on after interrupted and short writes until every byte is out or a write
// fails.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace zulplatform {

// Writes size bytes of data to fd. Returns the bytes written: size, or fewer
// when a write failed (errno then tells why).
inline std::size_t WriteAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace zulplatform
