// zulstress: hostile-load scenarios against a running zulproxy server (for
// example build/bin/zulhost), for bench/run.sh or by hand:
//
//   zulstress --port P --pid SERVER_PID [--host H] [--scenario S] [--scale F]
//
// Scenarios (all by default, in this order), each bounded in count and time:
//   nonreaders  300 connections send 1 MiB requests for 5 s and never read;
//   stalled     2,000 connections send a 1 MiB header and all but one payload
//               byte, then stay silent for 5 s;
//   bursts      100 connections send 12 MiB of 1 MiB requests each, read the
//               answers, then idle for 5 s;
//   garbage     200,000 connections send two bytes of garbage.
// Meanwhile a bystander connection pings the server every 10 ms. Per scenario
// it prints one line: the server's resident memory before, at its peak and 3 s
// after (KiB, from /proc/PID/status), and the bystander's worst and p99 ping
// latency (us; -1 when a ping failed). --scale multiplies the connection counts
// (e.g. 0.1 for a quick run). The open-file limit must allow the connections.
// --help describes every option; a bad option, value or scenario exits 2, a
// server that cannot be reached (or a process id that is not there) exits 1.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "client/socket.h"

namespace {

using zulclient::Clock;

struct Options {
  std::string host = "127.0.0.1";
  unsigned short port = 0;
  int pid = 0;
  std::string scenario = "all";
  double scale = 1;
};

long long ResidentKiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long long kib = -1;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 16, '\n');
  }
  return -1;
}

// Pings every 10 ms on its own connection and samples the server's memory
// until stopped.
class Observer {
 public:
  Observer(const Options& o) : m_o(o), m_thread([this] { Run(); }) {}
  ~Observer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  long long PeakKiB() const { return m_peak; }
  // Worst and 99th-percentile ping latency in microseconds; -1 when a ping failed.
  void Latency(double& worst, double& p99) {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    std::sort(m_latencies.begin(), m_latencies.end());
    worst = m_failed || m_latencies.empty() ? -1 : m_latencies.back();
    p99 = m_latencies.empty() ? -1 : m_latencies[m_latencies.size() * 99 / 100];
  }

 private:
  void Run() {
    try {
      Ping();
    } catch (const std::exception&) {
      m_failed = true;
    }
  }

  void Ping() {
    zulclient::Socket s = zulclient::ConnectTcp(m_o.host, m_o.port, 5000);
    std::string pending;
    while (!m_stop) {
      m_peak = std::max(m_peak.load(), ResidentKiB(m_o.pid));
      const auto start = Clock::now();
      zulclient::Response r;
      if (!zulclient::SendAll(s.fd(), zulclient::PingPacket(), start + std::chrono::seconds(10)) ||
          zulclient::ReadTcpResponse(s.fd(), pending, r, start + std::chrono::seconds(10)) !=
              zulclient::ReadStatus::kOk) {
        m_failed = true;
        return;
      }
      m_latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  const Options& m_o;
  std::atomic<bool> m_stop{false};
  std::atomic<long long> m_peak{0};
  bool m_failed = false;
  std::vector<double> m_latencies;
  std::thread m_thread;
};

// Writes what the socket takes now; returns the bytes written.
std::size_t WriteSome(int fd, const std::string& bytes, std::size_t offset) {
  const ssize_t n = ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::vector<zulclient::Socket> Connect(const Options& o, int count) {
  std::vector<zulclient::Socket> sockets;
  for (int i = 0; i < count; ++i) {
    try {
      sockets.push_back(zulclient::ConnectTcp(o.host, o.port, 5000));
    } catch (const std::exception&) {
      std::fprintf(stderr, "zulstress: %d of %d connections opened\n", i, count);
      break;
    }
  }
  return sockets;
}

const std::string& MiBRequest() {
  static const std::string request = zulclient::RequestPacket(false, 1, "echo", std::string(1024 * 1024 - 64, 'x'));
  return request;
}

void NonReaders(const Options& o, int count) {
  auto sockets = Connect(o, count);
  std::vector<std::size_t> offsets(sockets.size(), 0);
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < end) {
    bool progress = false;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      const std::size_t n = WriteSome(sockets[i].fd(), MiBRequest(), offsets[i]);
      offsets[i] = (offsets[i] + n) % MiBRequest().size();
      progress = progress || n > 0;
    }
    if (!progress) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Stalled(const Options& o, int count) {
  auto sockets = Connect(o, count);
  const std::string& request = MiBRequest();
  std::vector<std::size_t> offsets(sockets.size(), 0);
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < end) {
    bool progress = false;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      if (offsets[i] + 1 >= request.size()) continue;
      const ssize_t n = ::send(sockets[i].fd(), request.data() + offsets[i], request.size() - 1 - offsets[i],
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        offsets[i] += static_cast<std::size_t>(n);
        progress = true;
      }
    }
    if (!progress) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Bursts(const Options& o, int count) {
  auto sockets = Connect(o, count);
  std::vector<std::thread> clients;
  const int threads = 10;
  for (int t = 0; t < threads; ++t) {
    clients.emplace_back([&, t] {
      for (std::size_t i = static_cast<std::size_t>(t); i < sockets.size(); i += threads) {
        const int fd = sockets[i].fd();
        std::string pending;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        for (int k = 0; k < 12; ++k) {
          zulclient::Response r;
          if (!zulclient::SendAll(fd, MiBRequest(), deadline) ||
              zulclient::ReadTcpResponse(fd, pending, r, deadline) != zulclient::ReadStatus::kOk)
            break;
        }
      }
    });
  }
  for (auto& c : clients) c.join();
  std::this_thread::sleep_for(std::chrono::seconds(5));
}

void Garbage(const Options& o, int count) {
  std::vector<std::thread> clients;
  const int threads = 8;
  for (int t = 0; t < threads; ++t) {
    clients.emplace_back([&, t] {
      for (int i = t; i < count; i += threads) {
        try {
          zulclient::Socket s = zulclient::ConnectTcp(o.host, o.port, 5000);
          zulclient::SendAll(s.fd(), "XX", Clock::now() + std::chrono::seconds(5));
          pollfd p{s.fd(), POLLIN, 0};
          ::poll(&p, 1, 1000);
        } catch (const std::exception&) {
        }
      }
    });
  }
  for (auto& c : clients) c.join();
}

// Runs one scenario and prints its line (a ping that failed shows as -1).
void RunScenario(const Options& o, const char* name, int count, void (*scenario)(const Options&, int)) {
  const long long before = ResidentKiB(o.pid);
  double worst = 0, p99 = 0;
  long long peak = 0;
  const auto start = Clock::now();
  {
    Observer observer(o);
    scenario(o, count);
    observer.Latency(worst, p99);
    peak = observer.PeakKiB();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  std::printf("scenario=%s connections=%d seconds=%.1f rss_before_kib=%lld rss_peak_kib=%lld "
              "rss_settled_kib=%lld ping_worst_us=%.0f ping_p99_us=%.0f\n",
              name, count, seconds, before, std::max(peak, before), ResidentKiB(o.pid), worst, p99);
  std::fflush(stdout);
}

// The scenarios in their order; "all" runs every one.
struct Scenario {
  const char* name;
  int connections;
  void (*run)(const Options&, int);
};
const Scenario kScenarios[] = {
    {"nonreaders", 300, NonReaders},
    {"stalled", 2000, Stalled},
    {"bursts", 100, Bursts},
    {"garbage", 200000, Garbage},
};

bool KnownScenario(const std::string& name) {
  if (name == "all") return true;
  for (const Scenario& s : kScenarios)
    if (name == s.name) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  cli::CommandLine line(
      "zulstress", "zulstress --port P --pid SERVER_PID [--host H] [--scenario S] [--scale F]",
      "Hostile-load scenarios against a running zulproxy server (for example zulhost). Per\n"
      "scenario one line: the server's resident memory before, at its peak and 3 s after (KiB),\n"
      "and the worst and p99 latency (us) of a bystander that pings every 10 ms meanwhile.\n"
      "The open-file limit must allow the connections.");
  line.Number("--port", "P", "the server's TCP port (1-65535), required", 1, 65535, &o.port);
  line.Number("--pid", "SERVER_PID", "the server's process id, for its memory, required", 1, 4194304, &o.pid);
  line.Text("--host", "H", "the server's IPv4 address or name (default 127.0.0.1)", &o.host);
  line.Text("--scenario", "S", "one scenario of the list below, or all of them in order (default all)",
            &o.scenario);
  line.Decimal("--scale", "F", "multiply the connection counts by F, e.g. 0.1 for a quick run (default 1)",
               0.0001, 100, &o.scale);
  line.Epilogue("Scenarios, each bounded in count and time:\n"
                "  nonreaders  300 connections send 1 MiB requests for 5 s and never read\n"
                "  stalled     2,000 connections send a 1 MiB request but its last byte, then stay silent for 5 s\n"
                "  bursts      100 connections send 12 MiB of 1 MiB requests each, read the answers, idle 5 s\n"
                "  garbage     200,000 connections send two bytes of garbage\n"
                "A bystander ping that failed shows as latency -1.\n"
                "Exit status: 0 after the scenarios, 1 when the server cannot be reached or its process\n"
                "is not there, 2 for a bad command line.");
  if (const int exit = line.Parse(argc, argv); exit >= 0) return exit;
  if (o.port == 0) return line.Fail("--port P is required");
  if (o.pid == 0) return line.Fail("--pid SERVER_PID is required");
  if (!KnownScenario(o.scenario))
    return line.Fail("--scenario: '" + o.scenario + "' is none of all, nonreaders, stalled, bursts, garbage");
  if (ResidentKiB(o.pid) < 0) {
    std::fprintf(stderr, "zulstress: no process %d to measure (or its memory cannot be read)\n", o.pid);
    return 1;
  }
  try {
    zulclient::ConnectTcp(o.host, o.port, 5000);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zulstress: the server at %s:%u cannot be reached: %s\n", o.host.c_str(),
                 static_cast<unsigned>(o.port), e.what());
    return 1;
  }
  const auto scaled = [&](int n) { return std::max(1, static_cast<int>(n * o.scale)); };
  try {
    for (const Scenario& s : kScenarios)
      if (o.scenario == "all" || o.scenario == s.name) RunScenario(o, s.name, scaled(s.connections), s.run);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zulstress: %s\n", e.what());
    return 1;
  }
  return 0;
}
