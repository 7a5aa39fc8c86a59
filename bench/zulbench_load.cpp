/*
 * Drives a closed loop of requests from several threads. Each thread runs one Worker, whose epoll
 * loop keeps a fixed number of requests in flight per peer and sends more as replies arrive or
 * datagrams are given up as lost. RunLoad moves a shared atomic phase from warm-up to measuring to
 * done, and the workers poll it. Every worker fills its own result without locking, so the results
 * are merged only after the threads are joined.
 */
#include "bench/zulbench_load.h"

#include <sys/epoll.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "examples/client/socket.h"

namespace zulbench {
namespace {

using zulclient::Clock;

constexpr auto kUdpLossTimeout = std::chrono::milliseconds(200);

constexpr char kRespPing[] = "*1\r\n$4\r\nPING\r\n";
constexpr char kRespPong[] = "+PONG\r\n";
constexpr std::size_t kRespPongSize = sizeof kRespPong - 1;

// Bytes of one response at the start of data: 0 when incomplete, -1 malformed.
long ParseReply(bool resp, const unsigned char* data, std::size_t size, zulclient::Response& r) {
  if (!resp) return zulclient::ParseResponse(data, size, r);
  // Compares only the bytes present: "+PO" matches so far and gives 0, the full 7 bytes give 7,
  // and "-ERR" gives -1.
  const std::size_t n = std::min(size, kRespPongSize);
  if (std::memcmp(data, kRespPong, n) != 0) return -1;
  return n == kRespPongSize ? static_cast<long>(n) : 0;
}

// User + system CPU seconds of a process; -1 when unreadable.
double ProcessCpuSeconds(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return -1;
  // The command name in parentheses may itself contain spaces or ')', so fields are counted from
  // the last ')'; skipping two characters lands on field 3.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  // Fields 3..13 precede utime (14) and stime (15).
  for (int i = 3; i <= 13; ++i) fields >> skip;
  unsigned long long utime = 0, stime = 0;
  if (!(fields >> utime >> stime)) return -1;
  // The counters are in clock ticks: 250 ticks at 100 per second are 2.5 seconds.
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::uint64_t Nanos(Clock::time_point a, Clock::time_point b) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count());
}

// One connection or UDP socket with its requests in flight.
struct Peer {
  zulclient::Socket socket;
  std::deque<Clock::time_point> sent;  // send times of the requests in flight, oldest first
  std::string input;                   // TCP bytes not yet parsed
  std::size_t inputOffset = 0;
  std::string output;                  // TCP bytes not yet written
  Clock::time_point lastActivity;
  bool dead = false;
};

class Worker {
 public:
  Worker(const LoadOptions& o, int connections, const std::atomic<int>& phase)
      : m_o(o), m_phase(phase) {
    m_packet = o.resp           ? std::string(kRespPing)
               : o.payload == 0 ? zulclient::PingPacket()
                                : zulclient::RequestPacket(false, 1, o.service, std::string(o.payload, 'x'));
    m_to = zulclient::MakeAddress(o.host, o.port);
    m_epoll = zulclient::Socket(::epoll_create1(0));
    for (int i = 0; i < connections; ++i) {
      auto peer = std::make_unique<Peer>();
      peer->socket = o.udp ? zulclient::OpenUdp() : zulclient::ConnectTcp(o.host, o.port, 5000);
      epoll_event ev{};
      ev.events = EPOLLIN;
      // epoll keeps this raw address, so peers are held by unique_ptr and do not move when the
      // vector grows.
      ev.data.ptr = peer.get();
      ::epoll_ctl(m_epoll.fd(), EPOLL_CTL_ADD, peer->socket.fd(), &ev);
      m_peers.push_back(std::move(peer));
    }
  }

  // phase: 0 warm-up, 1 measuring, 2 done.
  void Run() {
    for (auto& p : m_peers) Fill(*p);
    epoll_event events[256];
    while (m_phase.load(std::memory_order_relaxed) < 2) {
      // The 50 ms timeout lets a silent worker still notice the end of the run and check for lost
      // datagrams.
      const int n = ::epoll_wait(m_epoll.fd(), events, 256, 50);
      const auto now = Clock::now();
      for (int i = 0; i < n; ++i) {
        Peer& p = *static_cast<Peer*>(events[i].data.ptr);
        if (events[i].events & EPOLLOUT) Flush(p);
        if (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP)) Receive(p);
      }
      if (m_o.udp) RecoverLostDatagrams(now);
    }
  }

  LoadResult& result() { return m_result; }

 private:
  bool Measuring() const { return m_phase.load(std::memory_order_relaxed) == 1; }

  void Fill(Peer& p) {
    if (p.dead) return;
    // Tops up to the depth: with depth 8 and 5 in flight, 3 are sent. The time is taken before
    // sending, so waiting in the output buffer counts as latency.
    while (static_cast<int>(p.sent.size()) < m_o.depth) {
      p.sent.push_back(Clock::now());
      if (m_o.udp) {
        zulclient::SendDatagram(p.socket.fd(), m_to, m_packet);
      } else {
        p.output += m_packet;
      }
    }
    p.lastActivity = Clock::now();
    if (!m_o.udp) Flush(p);
  }

  void Flush(Peer& p) {
    while (!p.output.empty()) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
      // SIGPIPE that would end the process.
      const ssize_t n = ::send(p.socket.fd(), p.output.data(), p.output.size(), MSG_NOSIGNAL);
      if (n > 0) {
        p.output.erase(0, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EAGAIN) break;
      Kill(p);
      return;
    }
    epoll_event ev{};
    // EPOLLOUT is requested only while bytes remain; otherwise a writable socket would wake the
    // loop continuously.
    ev.events = EPOLLIN | (p.output.empty() ? 0u : static_cast<unsigned>(EPOLLOUT));
    ev.data.ptr = &p;
    ::epoll_ctl(m_epoll.fd(), EPOLL_CTL_MOD, p.socket.fd(), &ev);
  }

  void Kill(Peer& p) {
    // Makes repeated calls harmless, so a connection adds at most one error here.
    if (p.dead) return;
    p.dead = true;
    ++m_result.errors;
    ::epoll_ctl(m_epoll.fd(), EPOLL_CTL_DEL, p.socket.fd(), nullptr);
  }

  void Complete(Peer& p, Clock::time_point now) {
    // A late UDP answer can arrive after its request was written off, leaving no send time to
    // match.
    if (p.sent.empty()) return;
    if (Measuring()) {
      m_result.latency.Add(Nanos(p.sent.front(), now));
      ++m_result.requests;
    }
    p.sent.pop_front();
  }

  void Receive(Peer& p) {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::recv(p.socket.fd(), buf, sizeof buf, 0);
      const auto now = Clock::now();
      if (n < 0 && errno == EAGAIN) break;
      if (n <= 0) {
        if (!m_o.udp) Kill(p);
        return;
      }
      zulclient::Response r;
      if (m_o.udp) {
        // A datagram must hold a whole reply, so an incomplete one is an error here, unlike on
        // TCP.
        if (ParseReply(m_o.resp, reinterpret_cast<unsigned char*>(buf), static_cast<std::size_t>(n), r) > 0)
          Complete(p, now);
        else
          ++m_result.errors;
        continue;
      }
      p.input.append(buf, static_cast<std::size_t>(n));
      // One read may hold several replies or part of one: 17 bytes of RESP give two 7-byte replies
      // and keep 3 for the next read.
      for (;;) {
        const long used = ParseReply(
            m_o.resp, reinterpret_cast<const unsigned char*>(p.input.data()) + p.inputOffset,
            p.input.size() - p.inputOffset, r);
        if (used < 0) {
          Kill(p);
          return;
        }
        if (used == 0) break;
        p.inputOffset += static_cast<std::size_t>(used);
        Complete(p, now);
      }
      p.input.erase(0, p.inputOffset);
      p.inputOffset = 0;
    }
    Fill(p);
  }

  // A datagram or its answer may be lost: a socket that heard nothing for a
  // while counts its requests in flight as errors and starts again.
  void RecoverLostDatagrams(Clock::time_point now) {
    for (auto& p : m_peers) {
      if (p->sent.empty() || now - p->lastActivity < kUdpLossTimeout) continue;
      m_result.errors += p->sent.size();
      // Old send times must go before refilling, or Fill would find no room and later replies
      // would match the wrong requests.
      p->sent.clear();
      Fill(*p);
    }
  }

  // Held by reference, as is the phase, so both must outlive the worker's thread.
  const LoadOptions& m_o;
  const std::atomic<int>& m_phase;
  std::string m_packet;
  sockaddr_in m_to{};
  zulclient::Socket m_epoll;
  std::vector<std::unique_ptr<Peer>> m_peers;
  LoadResult m_result;
};

}  // namespace

LoadResult RunLoad(const LoadOptions& o) {
  if (o.connections < 1 || o.depth < 1 || o.threads < 1)
    throw std::runtime_error("connections, depth and threads must be at least 1");
  std::atomic<int> phase{0};
  std::vector<std::unique_ptr<Worker>> workers;
  const int threads = std::min(o.threads, o.connections);
  for (int t = 0; t < threads; ++t) {
    // The remainder goes to the first threads: 10 connections over 4 threads become 3, 3, 2 and 2.
    const int share = o.connections / threads + (t < o.connections % threads ? 1 : 0);
    workers.push_back(std::make_unique<Worker>(o, share, phase));
  }
  std::vector<std::thread> running;
  for (auto& w : workers) running.emplace_back([&w] { w->Run(); });

  std::this_thread::sleep_for(std::chrono::duration<double>(o.warmup));
  const double cpuBefore = o.serverPid > 0 ? ProcessCpuSeconds(o.serverPid) : -1;
  const auto start = Clock::now();
  phase = 1;
  std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
  phase = 2;
  // Taken before joining, so the time workers need to notice the end does not lengthen the
  // measured interval.
  const auto end = Clock::now();
  const double cpuAfter = o.serverPid > 0 ? ProcessCpuSeconds(o.serverPid) : -1;
  for (auto& t : running) t.join();

  LoadResult total;
  total.seconds = std::chrono::duration<double>(end - start).count();
  if (cpuBefore >= 0 && cpuAfter >= 0) total.serverCpuSeconds = cpuAfter - cpuBefore;
  for (auto& w : workers) {
    total.requests += w->result().requests;
    total.errors += w->result().errors;
    total.latency.Merge(w->result().latency);
  }
  return total;
}

}  // namespace zulbench
