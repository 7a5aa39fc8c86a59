// A host of libqvzulsrv.so that shows, one by one, the rules of the host
// interface: the exported names, the refused port 0, the error of a port in use,
// the request time's clock, error replies, and a Dispatch after Stop. It serves
// on a free port of all IPv4 addresses and talks to itself over loopback; it
// exits 0 when every rule held.
#include <dlfcn.h>
#include <time.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "client/socket.h"
#include "qvzulsrv/qvzulsrv.h"
#include "zulhost/stderr_tracer.h"

namespace {

bool g_allHeld = true;

void Rule(bool held, const char* text) {
  std::printf("%s: %s\n", held ? "holds" : "BROKEN", text);
  g_allHeld = g_allHeld && held;
}

unsigned long long MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<unsigned long long>(now.tv_sec) * 1000000000ull + static_cast<unsigned long long>(now.tv_nsec);
}

// Answers inside OnRequest: service "echo" with its payload, "error" with error
// code 7 and no payload; "both" with an error code and a payload and "neither"
// with neither, two replies the library refuses. It keeps the last reply
// address and request time, and counts the contexts handed back.
class Host : public QVZULSRV::Callback {
 public:
  void OnRequest(const std::string& replyAddress, const char*, unsigned short, const char* transport,
                 unsigned int version, unsigned int packetId, const char* serviceId,
                 const unsigned char* payload, unsigned int payloadSize,
                 unsigned long long requestTime) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_lastReplyAddress = replyAddress;
      m_lastRequestTime = requestTime;
    }
    const bool tcp = std::strcmp(transport, "TCP") == 0;
    const std::string service = serviceId;
    if (service == "error") {
      QVZULSRV::Dispatch(&m_context, true, replyAddress, tcp, version, packetId, 7, nullptr, 0);
    } else if (service == "both") {
      QVZULSRV::Dispatch(&m_context, true, replyAddress, tcp, version, packetId, 7, payload, payloadSize);
    } else if (service == "neither") {
      QVZULSRV::Dispatch(&m_context, true, replyAddress, tcp, version, packetId, 0, nullptr, 0);
    } else {
      QVZULSRV::Dispatch(&m_context, true, replyAddress, tcp, version, packetId, 0, payload, payloadSize);
    }
  }

  void OnDispatched(void* context) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (context == &m_context) ++m_dispatched;
  }

  int dispatched() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dispatched;
  }
  std::string lastReplyAddress() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastReplyAddress;
  }
  unsigned long long lastRequestTime() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastRequestTime;
  }

 private:
  std::mutex m_mutex;
  int m_context = 0;
  int m_dispatched = 0;
  std::string m_lastReplyAddress;
  unsigned long long m_lastRequestTime = 0;
};

// The seven exports under their linker names, as dlsym finds them in a host
// that loads the library with dlopen.
void CheckExportedNames() {
  const char* const names[] = {
      "_ZN8QVZULSRV9SetTracerEPNS_6TracerE",
      "_Z9GetTracerv",
      "_ZN8QVZULSRV15CreateZulServerEiiPNS_8CallbackE",
      "_ZN8QVZULSRV16DestroyZulServerEv",
      "_ZN8QVZULSRV3RunEv",
      "_ZN8QVZULSRV4StopEv",
      "_ZN8QVZULSRV8DispatchEPvbRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEbjjjPKhj",
  };
  bool all = true;
  for (const char* name : names) all = all && ::dlsym(RTLD_DEFAULT, name) != nullptr;
  Rule(all, "the seven exports have their C++ linker names");
}

void CheckPortZeroIsRefused(Host& host) {
  try {
    QVZULSRV::CreateZulServer(0, 0, &host);
    Rule(false, "port 0 is refused");
    QVZULSRV::DestroyZulServer();
  } catch (const qvmxstd2::HostError& e) {
    Rule(e.module() == "QVSTD" && e.code() == qvmxstd2::kCheckFailedCode && e.expression() == "nTcpPort",
         "port 0 is refused: qvmxstd2::HostError \"QVSTD\" 87 \"nTcpPort\"");
  }
}

void CheckPortInUse(Host& host) {
  zulclient::Socket holder(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in any = zulclient::MakeAddress("0.0.0.0", 0);
  socklen_t size = sizeof any;
  if (::bind(holder.fd(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 || ::listen(holder.fd(), 1) != 0 ||
      ::getsockname(holder.fd(), reinterpret_cast<sockaddr*>(&any), &size) != 0) {
    Rule(false, "a test port could be held");
    return;
  }
  try {
    QVZULSRV::CreateZulServer(ntohs(any.sin_port), 0, &host);
    Rule(false, "a port in use fails the creation");
    QVZULSRV::DestroyZulServer();
  } catch (const qvmxstd2::HostError&) {
    Rule(false, "a port in use fails the creation with a std::runtime_error");
  } catch (const std::runtime_error& e) {
    std::printf("  what(): %s\n", e.what());
    Rule(std::strncmp(e.what(), "bind", 4) == 0, "a port in use fails the creation with a std::runtime_error");
  }
}

// A port that is free now may be taken before the server binds it: try again.
unsigned short CreateOnAFreePort(Host& host) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    const unsigned short port = zulclient::FreePort(SOCK_STREAM);
    try {
      QVZULSRV::CreateZulServer(port, 0, &host);
      return port;
    } catch (const std::runtime_error&) {
    }
  }
  return 0;
}

zulclient::Response Exchange(zulclient::Socket& s, const std::string& packet, zulclient::ReadStatus& status) {
  const auto deadline = zulclient::Clock::now() + std::chrono::seconds(10);
  std::string pending;
  zulclient::Response response;
  status = zulclient::SendAll(s.fd(), packet, deadline)
               ? zulclient::ReadTcpResponse(s.fd(), pending, response, deadline)
               : zulclient::ReadStatus::kClosed;
  return response;
}

void CheckReplies(Host& host, unsigned short port) {
  zulclient::Socket s = zulclient::ConnectTcp("127.0.0.1", port, 5000);
  zulclient::ReadStatus status;
  const unsigned long long before = MonotonicNanoseconds();
  zulclient::Response r = Exchange(s, zulclient::RequestPacket(false, 1, "echo", "hello"), status);
  const unsigned long long after = MonotonicNanoseconds();
  Rule(status == zulclient::ReadStatus::kOk && r.payload == "hello", "a payload reply comes back");
  const unsigned long long requestTime = host.lastRequestTime();
  Rule(before <= requestTime && requestTime <= after,
       "requestTime is CLOCK_MONOTONIC in nanoseconds, read when the request was handed over");

  r = Exchange(s, zulclient::RequestPacket(false, 2, "error", "x"), status);
  Rule(status == zulclient::ReadStatus::kOk && r.errorCode == 7 && r.payload.empty(),
       "an error reply carries its code and no payload");

  // A reply with both an error code and a payload, or with neither, is refused
  // (and traced); the next answer on the connection is the ping's.
  const int dispatched = host.dispatched();
  for (const char* service : {"both", "neither"}) {
    const std::string request = zulclient::RequestPacket(false, 3, service, "x");
    if (!zulclient::SendAll(s.fd(), request, zulclient::Clock::now() + std::chrono::seconds(10))) break;
  }
  r = Exchange(s, zulclient::PingPacket(), status);
  Rule(status == zulclient::ReadStatus::kOk && r.version == zulclient::kPing,
       "a reply with an error code and a payload, or with neither, is not sent");
  Rule(host.dispatched() == dispatched + 2, "OnDispatched still comes for each refused reply");
}

}  // namespace

int main() {
  CheckExportedNames();
  zulhost::StderrTracer tracer(500);
  QVZULSRV::SetTracer(&tracer);
  Host host;
  CheckPortZeroIsRefused(host);
  CheckPortInUse(host);

  const unsigned short port = CreateOnAFreePort(host);
  if (port == 0) return 1;
  std::thread loop([] { QVZULSRV::Run(); });
  CheckReplies(host, port);
  QVZULSRV::Stop();
  loop.join();

  // After Stop the loop runs no more: a Dispatch from the host's thread is
  // accepted, but neither sent nor handed back through OnDispatched.
  int late = 0;
  const int dispatched = host.dispatched();
  QVZULSRV::Dispatch(&late, true, host.lastReplyAddress(), true, 0, 9, 0,
                     reinterpret_cast<const unsigned char*>("late"), 4);
  QVZULSRV::DestroyZulServer();
  Rule(host.dispatched() == dispatched, "a Dispatch after Stop is abandoned: no OnDispatched");
  try {
    QVZULSRV::Dispatch(&late, true, host.lastReplyAddress(), true, 0, 9, 0, nullptr, 0);
    Rule(false, "a Dispatch after DestroyZulServer throws");
  } catch (const qvmxstd2::HostError& e) {
    Rule(e.code() == 1185, "a Dispatch after DestroyZulServer throws qvmxstd2::HostError \"QVSTD\" 1185");
  }
  QVZULSRV::SetTracer(nullptr);
  return g_allHeld ? 0 : 1;
}
