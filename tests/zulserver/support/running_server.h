// The library in-process for the end-to-end tests: SetTracer, CreateZulServer
// on free loopback ports (tried again when another process takes a port first),
// Run on a thread of its own; the destructor does Stop, DestroyZulServer and
// SetTracer(nullptr), in the host's order.
#pragma once

#include <cstring>
#include <stdexcept>
#include <thread>

#include "client/socket.h"
#include "qvzulsrv/qvzulsrv.h"
#include "zulserver/support/client_helpers.h"

namespace zultest {

class RunningServer {
 public:
  RunningServer(QVZULSRV::Tracer* tracer, QVZULSRV::Callback* callback, bool withUdp = true) {
    QVZULSRV::SetTracer(tracer);
    for (int attempt = 0;; ++attempt) {
      tcpPort = zulclient::FreePort(SOCK_STREAM);
      udpPort = withUdp ? zulclient::FreePort(SOCK_DGRAM) : 0;
      try {
        QVZULSRV::CreateZulServer(tcpPort, udpPort, callback);
        break;
      } catch (const std::exception& e) {
        if (std::strncmp(e.what(), "bind", 4) != 0 || attempt == 10) {
          QVZULSRV::SetTracer(nullptr);
          throw;
        }
      }
    }
    m_loop = std::thread([] { QVZULSRV::Run(); });
  }

  ~RunningServer() {
    QVZULSRV::Stop();
    if (m_loop.joinable()) m_loop.join();
    QVZULSRV::DestroyZulServer();
    QVZULSRV::SetTracer(nullptr);
  }

  // Stops the server and waits for Run to return (the destructor then only cleans up).
  void Stop() {
    QVZULSRV::Stop();
    if (m_loop.joinable()) m_loop.join();
  }

  void JoinLoop() {
    if (m_loop.joinable()) m_loop.join();
  }

  zulclient::Socket Connect() const { return ConnectLoopback(static_cast<unsigned short>(tcpPort)); }
  sockaddr_in UdpAddress() const {
    return zulclient::MakeAddress("127.0.0.1", static_cast<unsigned short>(udpPort));
  }

  int tcpPort = 0;
  int udpPort = 0;

 private:
  std::thread m_loop;
};

}  // namespace zultest
