// Remote calls between two processes over a connected stream socket (one end
// of a socketpair each). The calling side's SocketLink writes each call as a
// frame and reads the answer; the serving side's ServeSocket reads frames and
// hands them to its HandleTable until the peer quits or closes.
//
// Frames, all integers little-endian:
//   call     u8 1, u64 handle, u32 method id, u32 n, n request bytes
//   release  u8 2, u64 handle, u32 count
//   quit     u8 3
//   answer   i32 result, u32 n, n reply bytes (to calls and releases)
// Reads and writes are bounded by the socket's receive and send timeouts;
// a broken or timed-out socket fails the call with 0x80010100.
#pragma once

#include "support/loopback_transport.h"

namespace test_support {

class SocketLink : public Link {
 public:
  // Does not own fd.
  explicit SocketLink(int fd) : fd_(fd) {}
  omu::result_t Call(omu::uint64 handle, omu::uint32 methodId, const Bytes& request,
                     omu::types::vector_t<omu::uint8>* reply) override;
  omu::result_t ReleaseHandle(omu::uint64 handle, omu::uint32 count) override;
  // Tells the serving side to stop.
  void Quit();

 private:
  omu::result_t Exchange(const Bytes& frame, omu::types::vector_t<omu::uint8>* reply);
  const int fd_;
};

// Serves frames from fd with table (stubs get connection as their connection)
// until a quit frame, end of file or a broken socket; returns the number of
// calls served, or -1 when the socket broke.
int ServeSocket(int fd, HandleTable& table, omu::IObject* connection);

// Bounds every read and write on fd by the tests' patience.
void SetSocketTimeouts(int fd);

}  // namespace test_support
