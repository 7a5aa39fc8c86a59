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
// so that the same client measures a RESP server side by side. The second form holds N idle TCP connections open, pings the
// server M times on one more and reports the server's resident memory growth.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/zulbench_idle.h"
#include "bench/zulbench_load.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zulbench [--host H] --port P [--udp | --resp] [--connections N] [--pipeline D]\n"
               "                [--payload S] [--service ID] [--seconds T] [--warmup W] [--threads K]\n"
               "                [--pid SERVER_PID]\n"
               "       zulbench [--host H] --port P --idle N [--pings M] [--pid SERVER_PID]\n");
  return 2;
}

double Micros(std::uint64_t ns) { return static_cast<double>(ns) / 1000.0; }

}  // namespace

int main(int argc, char** argv) {
  zulbench::LoadOptions load;
  zulbench::IdleOptions idle;
  bool idleMode = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--resp") {
      load.resp = true;
      continue;
    }
    if (a == "--udp") {
      load.udp = true;
      continue;
    }
    if (i + 1 >= argc) return Usage();
    const char* v = argv[++i];
    if (a == "--host") load.host = idle.host = v;
    else if (a == "--port") load.port = idle.port = static_cast<unsigned short>(std::atoi(v));
    else if (a == "--connections") load.connections = std::atoi(v);
    else if (a == "--pipeline") load.depth = std::atoi(v);
    else if (a == "--payload") load.payload = std::atoi(v);
    else if (a == "--service") load.service = v;
    else if (a == "--seconds") load.seconds = std::atof(v);
    else if (a == "--warmup") load.warmup = std::atof(v);
    else if (a == "--threads") load.threads = std::atoi(v);
    else if (a == "--idle") idleMode = true, idle.connections = std::atoi(v);
    else if (a == "--pings") idle.pings = std::atoi(v);
    else if (a == "--pid") idle.serverPid = load.serverPid = std::atoi(v);
    else return Usage();
  }
  if (load.port == 0 || load.payload < 0 || load.service.empty() || load.service.size() > 255)
    return Usage();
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
