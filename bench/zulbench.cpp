// zulbench: load client for a zulproxy server (for example build/bin/zulhost).
//
//   zulbench [--host H] --port P [--udp | --resp] [--connections N] [--pipeline D]
//            [--payload S] [--service ID] [--seconds T] [--warmup W] [--threads K]
//            [--pid SERVER_PID]
//   zulbench [--host H] --port P --idle N [--pings M] [--pid SERVER_PID]
//
// The first form keeps N connections (or UDP sockets) in a closed loop with D
// requests in flight each: pings, or requests with S payload bytes when S > 0.
// It prints one line of key=value pairs: requests/s and p50/p99 latency in
// microseconds, and with --pid the server's CPU time per request (from
// /proc/PID/stat; -1 when unknown). --resp sends RESP PING commands instead,
// so that the same client measures a RESP server side by side. The second form
// holds N idle TCP connections open, pings the server M times on one more and
// reports the server's resident memory growth. --help describes every option;
// a bad option or value exits 2.
#include <cstdio>
#include <string>

#include "bench/zulbench_idle.h"
#include "bench/zulbench_load.h"
#include "cli/command_line.h"

namespace {

double Micros(std::uint64_t ns) { return static_cast<double>(ns) / 1000.0; }

}  // namespace

int main(int argc, char** argv) {
  zulbench::LoadOptions load;
  zulbench::IdleOptions idle;
  idle.connections = 0;
  cli::CommandLine line(
      "zulbench",
      "zulbench [--host H] --port P [--udp | --resp] [--connections N] [--pipeline D]\n"
      "         [--payload S] [--service ID] [--seconds T] [--warmup W] [--threads K] [--pid SERVER_PID]\n"
      "zulbench [--host H] --port P --idle N [--pings M] [--pid SERVER_PID]",
      "The load client of a zulproxy server (for example zulhost). The first form keeps N connections\n"
      "or UDP sockets in a closed loop with D requests in flight each and prints one line of\n"
      "key=value pairs: requests/s, p50 and p99 latency (us) and, with --pid, the server's CPU\n"
      "time per request. The second form holds N idle TCP connections open, pings the server M\n"
      "times on one more and reports the growth of the server's resident memory.");
  line.Text("--host", "H", "the server's IPv4 address or name (default 127.0.0.1)", &load.host);
  line.Number("--port", "P", "the server's port, TCP or with --udp UDP (1-65535), required", 1, 65535, &load.port);
  line.Flag("--udp", "send UDP datagrams instead of using TCP connections", &load.udp);
  line.Flag("--resp", "send RESP PING commands, to measure a RESP server the same way", &load.resp);
  line.Number("--connections", "N", "connections or UDP sockets (default 1)", 1, 100000, &load.connections);
  line.Number("--pipeline", "D", "requests in flight on each connection (default 1)", 1, 10000, &load.depth);
  line.Number("--payload", "S", "payload bytes of each request; 0 sends pings (default 0)", 0, 16 << 20,
              &load.payload);
  line.Text("--service", "ID", "service id of the requests, 1-255 bytes (default echo)", &load.service);
  line.Decimal("--seconds", "T", "measured time in seconds (default 5)", 0.001, 86400, &load.seconds);
  line.Decimal("--warmup", "W", "unmeasured seconds before it (default 1)", 0, 86400, &load.warmup);
  line.Number("--threads", "K", "client threads sharing the connections (default 1)", 1, 1024, &load.threads);
  line.Number("--pid", "SERVER_PID", "the server's process id, for its CPU time and memory", 1, 4194304,
              &load.serverPid);
  line.Number("--idle", "N", "the second form: hold N idle TCP connections", 1, 1000000, &idle.connections);
  line.Number("--pings", "M", "pings of the second form (default 1000)", 1, 100000000, &idle.pings);
  line.Epilogue("Exit status: 0 after a run with answers, 1 when the server cannot be reached or answered\n"
                "nothing, 2 for a bad command line.");
  if (const int exit = line.Parse(argc, argv); exit >= 0) return exit;
  if (load.port == 0) return line.Fail("--port P is required");
  if (load.service.empty() || load.service.size() > 255) return line.Fail("--service: 1 to 255 bytes");
  if (load.udp && load.resp) return line.Fail("--udp and --resp exclude each other");
  const bool idleMode = idle.connections > 0;
  idle.host = load.host;
  idle.port = load.port;
  idle.serverPid = load.serverPid;
  try {
    if (idleMode) {
      const zulbench::IdleResult r = zulbench::RunIdle(idle);
      std::printf("mode=idle connections=%d rss_before_kib=%lld rss_after_kib=%lld "
                  "rss_growth_kib=%lld pings=%d ping_p50_us=%.1f ping_p99_us=%.1f\n",
                  r.opened, static_cast<long long>(r.rssBeforeKiB),
                  static_cast<long long>(r.rssAfterKiB),
                  static_cast<long long>(r.rssAfterKiB - r.rssBeforeKiB), r.pingsAnswered,
                  Micros(r.latency.Percentile(0.5)), Micros(r.latency.Percentile(0.99)));
      return r.pingsAnswered == idle.pings && r.opened == idle.connections ? 0 : 1;
    }
    const zulbench::LoadResult r = zulbench::RunLoad(load);
    const double cpuPerRequestUs =
        r.serverCpuSeconds >= 0 && r.requests > 0 ? r.serverCpuSeconds * 1e6 / static_cast<double>(r.requests) : -1;
    std::printf("mode=%s kind=%s connections=%d pipeline=%d payload=%d requests=%llu errors=%llu "
                "rps=%.0f p50_us=%.1f p99_us=%.1f server_cpu_us_per_req=%.2f\n",
                load.udp ? "udp" : "tcp", load.resp ? "resp_ping" : load.payload == 0 ? "ping" : "request",
                load.connections,
                load.depth, load.payload, static_cast<unsigned long long>(r.requests),
                static_cast<unsigned long long>(r.errors),
                static_cast<double>(r.requests) / r.seconds, Micros(r.latency.Percentile(0.5)),
                Micros(r.latency.Percentile(0.99)), cpuPerRequestUs);
    return r.requests > 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zulbench: %s\n", e.what());
    return 1;
  }
}
