// zulhost: an example host of libqvzulsrv.so.
//
//   zulhost --tcp PORT [--udp PORT] [--deferred] [--trace LEVEL] [--budget-mib N]
//
// Sets a tracer that writes messages at or below LEVEL (default 500) to standard
// error, creates the server, prints "listening tcp=PORT udp=PORT" on standard
// output once it serves, runs the loop on a thread of its own and answers every
// request (see echo_host.h). On SIGINT or SIGTERM it calls Stop, DestroyZulServer
// and SetTracer(nullptr) and exits 0. PORT 0 picks a free port (the tool's
// choice: the library itself refuses port 0); without --udp there is no UDP
// port (printed as udp=0). --budget-mib bounds the bytes the server's
// connections buffer (0: no bound; default 256), through the library's
// ZUL_BUFFER_BUDGET_MIB setting. --help describes every option.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "cli/command_line.h"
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
  long long budgetMib = -1;  // -1: the library's default
};

// -1 to go on, else the exit status (0 after --help, 2 for a bad command line).
int ParseOptions(int argc, char** argv, Options& o) {
  cli::CommandLine line("zulhost", "zulhost --tcp PORT [--udp PORT] [--deferred] [--trace LEVEL] [--budget-mib N]",
                        "The example host of libqvzulsrv.so: echoes every request's payload; service \"error\"\n"
                        "gets an error reply with code 1, service \"drop\" no reply. Prints\n"
                        "\"listening tcp=PORT udp=PORT\" once it serves and stops on SIGINT or SIGTERM.");
  line.Number("--tcp", "PORT", "TCP port to serve, required (0: a free port)", 0, 65535, &o.tcpPort);
  line.Number("--udp", "PORT", "UDP port to serve as well (0: a free port; default none)", 0, 65535, &o.udpPort);
  line.Flag("--deferred", "answer from a worker thread of the host instead of inside OnRequest", &o.deferred);
  line.Number("--trace", "LEVEL", "write the library's traces up to LEVEL to standard error (default 500)", 0,
              1000, &o.traceLevel);
  line.Number("--budget-mib", "N", "bound the bytes the connections buffer to N MiB (0: none; default 256)", 0,
              1 << 30, &o.budgetMib);
  line.Epilogue("Exit status: 0 after a stop signal, 1 when the server cannot be created, 2 for a bad command line.");
  const int exit = line.Parse(argc, argv);
  if (exit >= 0) return exit;
  if (o.tcpPort < 0) return line.Fail("--tcp PORT is required");
  return -1;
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
  if (const int exit = ParseOptions(argc, argv, o); exit >= 0) return exit;

  // Only the main thread takes the stop signals; every other thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  if (o.budgetMib >= 0) setenv("ZUL_BUFFER_BUDGET_MIB", std::to_string(o.budgetMib).c_str(), 1);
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
