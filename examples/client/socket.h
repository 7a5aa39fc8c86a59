// Blocking IPv4 sockets with time limits, for the example client, the load client
// and the end-to-end tests. Every wait is bounded by a deadline; nothing retries.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "client/wire.h"

namespace zulclient {

using Clock = std::chrono::steady_clock;

// Owns one socket descriptor.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : m_fd(fd) {}
  Socket(Socket&& o) noexcept : m_fd(std::exchange(o.m_fd, -1)) {}
  Socket& operator=(Socket&& o) noexcept {
    if (this != &o) {
      Close();
      m_fd = std::exchange(o.m_fd, -1);
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { Close(); }

  int fd() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }
  void Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd = -1;
};

// host is a dotted IPv4 address or a name, which gives its first IPv4 address.
inline sockaddr_in MakeAddress(const std::string& host, unsigned short port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) == 1) return a;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  const int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (error != 0 || found == nullptr)
    throw std::runtime_error("cannot resolve " + host + ": " + (error != 0 ? ::gai_strerror(error) : "no address"));
  a.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return a;
}

// Waits until fd is ready for events or the deadline passes; false on time-out.
inline bool WaitReady(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

inline Socket ConnectTcp(const std::string& host, unsigned short port, int timeoutMs) {
  const sockaddr_in a = MakeAddress(host, port);
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
  if (!s.valid()) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    if (errno != EINPROGRESS) throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
    if (!WaitReady(s.fd(), POLLOUT, Clock::now() + std::chrono::milliseconds(timeoutMs)))
      throw std::runtime_error("connect: timed out");
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) throw std::runtime_error(std::string("connect: ") + std::strerror(err));
  }
  return s;
}

// A UDP socket bound to an ephemeral loopback-reachable port.
inline Socket OpenUdp() {
  Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0));
  if (!s.valid()) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  return s;
}

// A port that is free now on every address (bound to 0, read back, released),
// for SOCK_STREAM or SOCK_DGRAM; 0 on failure. Someone may take it before the
// caller binds it: callers retry.
inline unsigned short FreePort(int type) {
  Socket s(::socket(AF_INET, type, 0));
  if (!s.valid()) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  socklen_t len = sizeof a;
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return 0;
  return ntohs(a.sin_port);
}

inline bool SendAll(int fd, const std::string& bytes, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!WaitReady(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

enum class ReadStatus { kOk, kClosed, kTimeout, kMalformed };

inline const char* ReadStatusText(ReadStatus s) {
  switch (s) {
    case ReadStatus::kOk: return "ok";
    case ReadStatus::kClosed: return "connection closed";
    case ReadStatus::kTimeout: return "timed out";
    case ReadStatus::kMalformed: return "malformed response";
  }
  return "?";
}

// Reads one response from a TCP stream; bytes after it stay in pending for the
// next call (pipelined responses).
inline ReadStatus ReadTcpResponse(int fd, std::string& pending, Response& out,
                                  Clock::time_point deadline) {
  for (;;) {
    const long used = ParseResponse(reinterpret_cast<const unsigned char*>(pending.data()),
                                    pending.size(), out);
    if (used < 0) return ReadStatus::kMalformed;
    if (used > 0) {
      pending.erase(0, static_cast<std::size_t>(used));
      return ReadStatus::kOk;
    }
    char buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      pending.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return ReadStatus::kClosed;
    } else if (errno == EAGAIN || errno == EINTR) {
      if (!WaitReady(fd, POLLIN, deadline)) return ReadStatus::kTimeout;
    } else {
      return ReadStatus::kClosed;
    }
  }
}

inline bool SendDatagram(int fd, const sockaddr_in& to, const std::string& bytes) {
  return ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                  sizeof to) == static_cast<ssize_t>(bytes.size());
}

// Receives one datagram and parses it as one response.
inline ReadStatus ReadUdpResponse(int fd, Response& out, Clock::time_point deadline) {
  for (;;) {
    char buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n >= 0) {
      const long used =
          ParseResponse(reinterpret_cast<const unsigned char*>(buf), static_cast<std::size_t>(n), out);
      return used > 0 ? ReadStatus::kOk : ReadStatus::kMalformed;
    }
    if (errno != EAGAIN && errno != EINTR) return ReadStatus::kClosed;
    if (!WaitReady(fd, POLLIN, deadline)) return ReadStatus::kTimeout;
  }
}

}  // namespace zulclient
