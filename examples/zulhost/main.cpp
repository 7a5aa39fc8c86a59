// zulhost: an example host of libqvzulsrv.so.
//
//   zulhost --tcp PORT [--udp PORT] [--deferred] [--trace LEVEL] [--budget-mib N]
//
// Sets a tracer that writes messages at or below LEVEL (default 500) to standard
// error, creates the server, prints "listening tcp=PORT udp=PORT" on standard
// output once it serves, runs the loop on a thread of its own and answers every
// request (see echo_host.h). On SIGINT or SIGTERM it calls Stop, DestroyZulServer
// and SetTracer(nullptr) and exits 0. PORT 0 picks a free port; without --udp
// there is no UDP port (printed as udp=0). --budget-mib bounds the bytes the
// server's connections buffer (0: no bound; default 256), through the
// library's ZUL_BUFFER_BUDGET_MIB setting.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "client/socket.h"
#include "zulhost/echo_host.h"
#include "zulhost/stderr_tracer.h"
#include "qvzulsrv/qvzulsrv.h"

namespace {

struct Options {
  int tcpPort = -1;
  int udpPort = -1;  // -1: no UDP port
  bool deferred = false;
  int traceLevel = 500;
  const char* budgetMib = nullptr;
};

int Usage() {
  std::fprintf(stderr, "usage: zulhost --tcp PORT [--udp PORT] [--deferred] [--trace LEVEL] [--budget-mib N]\n");
  return 2;
}

bool ParsePort(const char* text, int& port) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || v < 0 || v > 65535) return false;
  port = static_cast<int>(v);
  return true;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--tcp" && hasValue) {
      if (!ParsePort(argv[++i], o.tcpPort)) return false;
    } else if (a == "--udp" && hasValue) {
      if (!ParsePort(argv[++i], o.udpPort)) return false;
    } else if (a == "--trace" && hasValue) {
      o.traceLevel = std::atoi(argv[++i]);
    } else if (a == "--budget-mib" && hasValue) {
      o.budgetMib = argv[++i];
      char* end = nullptr;
      std::strtoull(o.budgetMib, &end, 10);
      if (*o.budgetMib == '\0' || *end != '\0') return false;
    } else if (a == "--deferred") {
      o.deferred = true;
    } else {
      return false;
    }
  }
  return o.tcpPort >= 0;
}

bool CreateWithRetry(Options& o, QVZULSRV::Callback* callback) {
  const bool pickTcp = o.tcpPort == 0;
  const bool pickUdp = o.udpPort == 0;
  for (int attempt = 0;; ++attempt) {
    const int tcp = pickTcp ? zulclient::FreePort(SOCK_STREAM) : o.tcpPort;
    const int udp = o.udpPort < 0 ? 0 : pickUdp ? zulclient::FreePort(SOCK_DGRAM) : o.udpPort;
    try {
      QVZULSRV::CreateZulServer(tcp, udp, callback);
      o.tcpPort = tcp;
      o.udpPort = udp;
      return true;
    } catch (const std::exception& e) {
      // Only a port taken in the meantime is worth another try.
      const bool portTaken = std::strncmp(e.what(), "bind", 4) == 0;
      if (!(pickTcp || pickUdp) || !portTaken || attempt == 10) {
        std::fprintf(stderr, "zulhost: cannot create the server: %s\n", e.what());
        return false;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) return Usage();

  // Only the main thread takes the stop signals; every other thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  if (o.budgetMib != nullptr) setenv("ZUL_BUFFER_BUDGET_MIB", o.budgetMib, 1);
  zulhost::StderrTracer tracer(o.traceLevel);
  zulhost::EchoHost host(o.deferred);
  QVZULSRV::SetTracer(&tracer);
  if (!CreateWithRetry(o, &host)) {
    QVZULSRV::SetTracer(nullptr);
    return 1;
  }
  std::thread loop([] { QVZULSRV::Run(); });
  std::printf("listening tcp=%d udp=%d\n", o.tcpPort, o.udpPort);
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);

  QVZULSRV::Stop();
  loop.join();
  host.StopWorker();
  QVZULSRV::DestroyZulServer();
  QVZULSRV::SetTracer(nullptr);
  return 0;
}
