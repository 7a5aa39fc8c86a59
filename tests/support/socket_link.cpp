/*
 * Carries handle calls over a stream socket in strict turns: the calling side writes one frame and
 * blocks for its answer, and the serving loop runs that frame on its handle table and answers
 * before it reads the next. Answers carry no id, so one exchange on a link must end before another
 * starts. A quit frame gets no answer.
 */
#include "support/socket_link.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "omu/result_codes.h"
#include "support/patience.h"

namespace test_support {
namespace {

constexpr omu::uint8 kCall = 1;
constexpr omu::uint8 kRelease = 2;
constexpr omu::uint8 kQuit = 3;
// Bounds a frame's byte count, so that a broken peer cannot make us allocate without limit.
constexpr omu::uint32 kMaxFrameBytes = 1u << 20;

// Low byte first whatever the host's byte order: Put(out, 0x0102, 4) appends 02 01 00 00.
void Put(Bytes& out, omu::uint64 value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<omu::uint8>(value >> (8 * i)));
}

// Each byte is widened to 64 bits before the shift, because an int could not be shifted by the 32
// to 56 bits that an 8-byte handle needs.
omu::uint64 Get(const omu::uint8* at, int size) {
  omu::uint64 value = 0;
  for (int i = 0; i < size; ++i) value |= static_cast<omu::uint64>(at[i]) << (8 * i);
  return value;
}

// send may take only part of the data, so the rest goes in further rounds. MSG_NOSIGNAL makes a
// closed peer an error return instead of a SIGPIPE, which by default ends the process.
bool WriteAll(int fd, const omu::uint8* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// False for end of stream as well as for an error or timeout.
bool ReadAll(int fd, omu::uint8* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAnswer(int fd, omu::result_t result, const omu::types::vector_t<omu::uint8>& reply) {
  Bytes frame;
  Put(frame, static_cast<omu::uint32>(result), 4);
  Put(frame, reply.size(), 4);
  frame.insert(frame.end(), reply.begin(), reply.end());
  return WriteAll(fd, frame.data(), frame.size());
}

}  // namespace

omu::result_t SocketLink::Exchange(const Bytes& frame, omu::types::vector_t<omu::uint8>* reply) {
  if (!WriteAll(fd_, frame.data(), frame.size())) return omu::errPlatformUnspecified;
  omu::uint8 head[8];
  if (!ReadAll(fd_, head, sizeof head)) return omu::errPlatformUnspecified;
  const auto result = static_cast<omu::result_t>(Get(head, 4));
  const auto size = static_cast<omu::uint32>(Get(head + 4, 4));
  if (size > kMaxFrameBytes) return omu::errPlatformUnspecified;
  omu::types::vector_t<omu::uint8> bytes(size);
  if (size > 0 && !ReadAll(fd_, bytes.data(), size)) return omu::errPlatformUnspecified;
  // Swapped in only once the whole answer is here, so a failed exchange leaves the caller's reply
  // untouched.
  if (reply) reply->swap(bytes);
  return result;
}

omu::result_t SocketLink::Call(omu::uint64 handle, omu::uint32 methodId, const Bytes& request,
                               omu::types::vector_t<omu::uint8>* reply) {
  Bytes frame{kCall};
  Put(frame, handle, 8);
  Put(frame, methodId, 4);
  Put(frame, request.size(), 4);
  frame.insert(frame.end(), request.begin(), request.end());
  return Exchange(frame, reply);
}

omu::result_t SocketLink::ReleaseHandle(omu::uint64 handle, omu::uint32 count) {
  Bytes frame{kRelease};
  Put(frame, handle, 8);
  Put(frame, count, 4);
  return Exchange(frame, nullptr);
}

void SocketLink::Quit() {
  const omu::uint8 quit = kQuit;
  WriteAll(fd_, &quit, 1);
}

int ServeSocket(int fd, HandleTable& table, omu::IObject* connection) {
  int served = 0;
  for (;;) {
    omu::uint8 kind = 0;
    // A failed read of the kind byte counts as a normal end, since no frame has begun; after it, a
    // short read means a cut frame and gives -1.
    if (!ReadAll(fd, &kind, 1)) return served;
    if (kind == kQuit) return served;
    // Calls and releases both go on with these 12 bytes; word is the method id of a call and the
    // count of a release.
    omu::uint8 head[12];
    if (!ReadAll(fd, head, sizeof head)) return -1;
    const omu::uint64 handle = Get(head, 8);
    const auto word = static_cast<omu::uint32>(Get(head + 8, 4));
    omu::types::vector_t<omu::uint8> reply;
    omu::result_t result;
    if (kind == kRelease) {
      result = table.Release(handle, word);
    } else if (kind == kCall) {
      omu::uint8 sizeBytes[4];
      if (!ReadAll(fd, sizeBytes, 4)) return -1;
      const auto size = static_cast<omu::uint32>(Get(sizeBytes, 4));
      if (size > kMaxFrameBytes) return -1;
      Bytes request(size);
      if (size > 0 && !ReadAll(fd, request.data(), size)) return -1;
      result = table.Dispatch(handle, word, request.data(), size, &reply, connection);
      // Counts calls whatever their result; releases are left out.
      ++served;
    } else {
      return -1;
    }
    if (!WriteAnswer(fd, result, reply)) return -1;
  }
}

void SetSocketTimeouts(int fd) {
  timeval limit{};
  limit.tv_sec = kPatience.count();
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

}  // namespace test_support
