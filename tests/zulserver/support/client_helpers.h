// Client-side steps of the end-to-end tests, each bounded by the tests' patience.
#pragma once

#include <string>

#include "client/socket.h"
#include "support/patience.h"

namespace zultest {

inline zulclient::Clock::time_point Deadline() {
  return zulclient::Clock::now() + test_support::kPatience;
}

// A TCP connection to a loopback port.
inline zulclient::Socket ConnectLoopback(unsigned short port) {
  return zulclient::ConnectTcp("127.0.0.1", port, static_cast<int>(test_support::kPatienceMs));
}

inline bool Send(zulclient::Socket& s, const std::string& bytes) {
  return zulclient::SendAll(s.fd(), bytes, Deadline());
}

// Reads one response; bytes after it stay in pending.
inline zulclient::ReadStatus Receive(zulclient::Socket& s, zulclient::Response& r,
                                     std::string& pending) {
  return zulclient::ReadTcpResponse(s.fd(), pending, r, Deadline());
}

// The buffer for extra bytes dies with this call, so anything read past the first response is
// lost. A test that expects several responses on one connection needs the overload with pending.
inline zulclient::ReadStatus Receive(zulclient::Socket& s, zulclient::Response& r) {
  std::string pending;
  return Receive(s, r, pending);
}

inline zulclient::ReadStatus Exchange(zulclient::Socket& s, const std::string& bytes,
                                      zulclient::Response& r) {
  // A failed send is reported as kClosed without trying to read.
  if (!Send(s, bytes)) return zulclient::ReadStatus::kClosed;
  return Receive(s, r);
}

// A UDP socket bound to a loopback port of its own.
inline zulclient::Socket BoundUdp(unsigned short* port = nullptr) {
  zulclient::Socket s = zulclient::OpenUdp();
  // Port 0 makes the kernel pick a free port; getsockname below reads back which one, in network
  // byte order.
  sockaddr_in a = zulclient::MakeAddress("127.0.0.1", 0);
  ::bind(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&a), &len);
  if (port) *port = ntohs(a.sin_port);
  return s;
}

inline zulclient::ReadStatus ExchangeUdp(zulclient::Socket& s, const sockaddr_in& to,
                                         const std::string& bytes, zulclient::Response& r) {
  if (!zulclient::SendDatagram(s.fd(), to, bytes)) return zulclient::ReadStatus::kClosed;
  return zulclient::ReadUdpResponse(s.fd(), r, Deadline());
}

inline unsigned short LocalPort(const zulclient::Socket& s) {
  // Zeroed first, so a failed getsockname yields port 0 rather than garbage.
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

}  // namespace zultest
