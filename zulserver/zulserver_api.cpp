// The exports that drive the server, and the module's unload clean-up.
#include <memory>
#include <string>

#include "omu/trace/process_tracer.h"
#include "omu/trace/trace.h"
#include "qvmxstd2/qvmxstd2.h"
#include "qvzulsrv/qvzulsrv.h"
#include "tracing/process_tracer.h"
#include "zulserver.h"

namespace QVZULSRV {
namespace {

constexpr const char* kSourceFile = "zulserver_api.cpp";
constexpr const char16_t* kErrorModule = u"QVSTD";
constexpr int kServerExists = 1193;
constexpr int kNoServer = 1185;

// The one server. Plain and unguarded: CreateZulServer and DestroyZulServer never
// overlap another export.
ZulServer* g_server = nullptr;

ZulServer& RequireServer(int line) {
  if (g_server == nullptr) QVERR_throwError(kErrorModule, kNoServer, kSourceFile, line, 0, 0);
  return *g_server;
}

// At unload: deletes a server that still exists, then releases the process
// tracer, so that the server's last traces still reach the host. A loop still
// running on a host thread is stopped first: deleting the server under it would
// pull the receivers out from under its handlers.
struct UnloadCleanup {
  ~UnloadCleanup() {
    if (g_server != nullptr) {
      if (g_server->IsRunning()) g_server->Stop();
      delete g_server;
      g_server = nullptr;
    }
    detail::ReleaseProcessTracer();
  }
} g_unloadCleanup;

}  // namespace

void CreateZulServer(int nTcpPort, int nUdpPort, Callback* pCallback) {
  OMU_PROCESS_TRACE(800) << "CreateZulServer: started";
  if (g_server != nullptr) QVERR_throwError(kErrorModule, kServerExists, kSourceFile, __LINE__, 0, 0);
  g_server = new ZulServer(nTcpPort, nUdpPort, pCallback);
  OMU_PROCESS_TRACE(800) << "CreateZulServer: finished";
}

void DestroyZulServer() {
  OMU_PROCESS_TRACE(800) << "DestroyZulServer: started";
  std::unique_ptr<ZulServer> server(g_server);
  g_server = nullptr;
  server.reset();
  OMU_PROCESS_TRACE(800) << "DestroyZulServer: finished";
}

void Run() { RequireServer(__LINE__).Run(); }

void Stop() {
  if (g_server != nullptr) g_server->Stop();
}

void Dispatch(void* context, bool send, const std::string& replyAddress, bool tcp,
              unsigned int version, unsigned int packetId, unsigned int errorCode,
              const unsigned char* data, unsigned int size) {
  ZulServer* server = &RequireServer(__LINE__);
  // On the loop's thread the reply step runs at once; elsewhere it is queued
  // (the reply address is copied, the payload is not).
  if (server->EventLoop().get_executor().running_in_this_thread()) {
    server->Dispatch(context, send, replyAddress, tcp, version, packetId, errorCode, data, size);
  } else {
    server->QueueDispatch(context, send, replyAddress, tcp, version, packetId, errorCode, data, size);
  }
}

}  // namespace QVZULSRV
