/*
 * Samples the server's resident memory, opens the idle connections, waits half a second and
 * samples again. Pings then go one at a time over a separate probe connection, each timed into the
 * histogram. The idle sockets stay in a local vector, which holds them open until the function
 * returns.
 */
#include "bench/zulbench_idle.h"

#include <fstream>
#include <thread>
#include <vector>

#include "examples/client/socket.h"

namespace zulbench {
namespace {

using zulclient::Clock;

// Reads key by key and drops the rest of each other line: "VmRSS: 5120 kB" gives 5120. Without a
// usable pid or entry it gives -1.
std::int64_t ResidentKiB(int pid) {
  if (pid <= 0) return -1;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      std::int64_t kib = -1;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 16, '\n');
  }
  return -1;
}

}  // namespace

IdleResult RunIdle(const IdleOptions& o) {
  IdleResult r;
  r.rssBeforeKiB = ResidentKiB(o.serverPid);
  std::vector<zulclient::Socket> idle;
  idle.reserve(static_cast<std::size_t>(o.connections));
  for (int i = 0; i < o.connections; ++i) {
    try {
      idle.push_back(zulclient::ConnectTcp(o.host, o.port, 5000));
    } catch (const std::exception&) {
      // The first failed connect ends the opening; the test continues with those already open.
      break;
    }
  }
  r.opened = static_cast<int>(idle.size());
  // Let the server accept the backlog before measuring.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  r.rssAfterKiB = ResidentKiB(o.serverPid);

  zulclient::Socket probe = zulclient::ConnectTcp(o.host, o.port, 5000);
  std::string pending;
  for (int i = 0; i < o.pings; ++i) {
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(5);
    zulclient::Response response;
    if (!zulclient::SendAll(probe.fd(), zulclient::PingPacket(), deadline) ||
        zulclient::ReadTcpResponse(probe.fd(), pending, response, deadline) != zulclient::ReadStatus::kOk)
      break;
    r.latency.Add(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count()));
    ++r.pingsAnswered;
  }
  return r;
}

}  // namespace zulbench
