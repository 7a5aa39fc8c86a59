/*
 * Carries requests from the receivers to the host's callback and the host's replies back. A
 * request passes straight through Send; a reply reaches Dispatch directly or through a locked
 * queue that DrainQueuedReplies empties on the loop, and SendResponse picks the transport. Run and
 * Stop meet at a semaphore: Stop halts the loop, waits for Run's release and only then deletes the
 * receivers, so that no handler loses them while it runs.
 */
#include "zulserver.h"

#include <cstdlib>
#include <exception>
#include <iterator>

#include <boost/asio/post.hpp>
#include <vector>

#include "asyncio/buffer_budget.h"
#include "omu/trace/process_tracer.h"
#include "omu/trace/trace.h"
#include "qvmxstd2/qvmxstd2.h"
#include "qvzulsrv/tracer.h"
#include "win32/handle.h"
#include "win32/semaphore.h"
#include "zulframework/locator/service_locator.h"
#include "zulframework/service/response_protocol.h"

namespace QVZULSRV {
namespace {

constexpr const char* kSourceFile = "zulserver.cpp";
constexpr int kPacketTimeoutSeconds = 30;
constexpr const char* kBudgetVariable = "ZUL_BUFFER_BUDGET_MIB";

// The host may bound the bytes the connections buffer through the environment
// (MiB; 0: no bound); without it the budget keeps its default.
void ApplyBufferBudgetSetting() {
  const char* text = std::getenv(kBudgetVariable);
  if (text == nullptr || *text == '\0') return;
  char* end = nullptr;
  const unsigned long long mib = std::strtoull(text, &end, 10);
  // Text after the digits, as in "64MB", leaves end on the M and is refused. An overflowing number
  // comes back as the largest unsigned long long and "-1" wraps to it, so the upper limit refuses
  // both.
  if (*end != '\0' || mib > (1ull << 30)) {
    OMU_PROCESS_TRACE(300) << "ZulServer: ignoring " << kBudgetVariable << "='" << text << "'";
    return;
  }
  // The limit is set in bytes: "64" gives 64 * 1024 * 1024 = 67108864.
  asyncio::BufferBudget::Instance().SetLimit(static_cast<std::size_t>(mib) * 1024 * 1024);
  OMU_PROCESS_TRACE(800) << "ZulServer: buffer budget " << mib << " MiB";
}

// Clears a flag when the scope ends, also by an exception.
class RunningScope {
 public:
  // The flag is a mark, not a count: with two overlapping scopes, the first to end would clear it
  // for both.
  explicit RunningScope(std::atomic<bool>& flag) : m_flag(flag) { m_flag = true; }
  ~RunningScope() { m_flag = false; }

 private:
  std::atomic<bool>& m_flag;
};

}  // namespace

ZulServer::Semaphore::~Semaphore() {
  // The handle is null when Run was never called or the semaphore could not be created.
  if (HANDLE h = handle.load()) CloseHandle(h);
}

ZulServer::ZulServer(int nTcpPort, int nUdpPort, Callback* pCallback) : m_pCallback(pCallback) {
  OMU_PROCESS_TRACE(800) << "ZulServer::ZulServer: nTcpPort=" << nTcpPort
                                << " nUdpPort=" << nUdpPort;
  QVSTD_Check(0 < nTcpPort && nTcpPort < 65536, "nTcpPort", kSourceFile, __LINE__);
  QVSTD_Check(nUdpPort == 0 || (0 < nUdpPort && nUdpPort < 65536), "nUdpPort", kSourceFile,
              __LINE__);
  QVSTD_Check(pCallback != nullptr, "pCallback", kSourceFile, __LINE__);
  ApplyBufferBudgetSetting();
  // The receivers offer their counters to the process-wide locator.
  omu::IServiceLocator* const locator = zulframework::GetServiceLocator();
  if (nTcpPort > 0)
    m_pTcpReceiver = std::make_unique<zulframework::servers::TCPReceiver>(
        m_ioService, this, nTcpPort, kPacketTimeoutSeconds, locator);
  // With port 0 the pointer stays null, and SendResponse then drops UDP replies. The range check
  // above lets the port fit an unsigned short.
  if (nUdpPort > 0)
    m_pUdpReceiver = std::make_unique<zulframework::servers::UDPReceiver>(
        m_ioService, this, static_cast<unsigned short>(nUdpPort), locator);
}

ZulServer::~ZulServer() {
  OMU_PROCESS_TRACE(800) << "ZulServer was destroyed";
  // The receivers were built on m_ioService, so they go before it. After a Stop that waited, both
  // are already null and nothing happens here.
  m_pUdpReceiver.reset();
  m_pTcpReceiver.reset();
}

void ZulServer::Run() {
  // Kept in a local because the release at the end must not touch the object: by then it may
  // already be deleted.
  HANDLE semaphore = nullptr;
  {
    // The running mark ends before the semaphore is released: a Stop waiting for
    // it may delete the server at once.
    RunningScope running(m_running);
    OMU_PROCESS_TRACE(800) << "ZulServer::Run: started";
    // A failure to create the semaphore is not reported: Stop then does not wait.
    semaphore = CreateSemaphoreW(nullptr, 0, 0x7fffffff, nullptr);
    // Publishes this run's semaphore for Stop and closes the one an earlier Run left. Its count
    // starts at 0, so a wait blocks until the release; a release that comes first is kept as a
    // count of 1 and not lost.
    if (HANDLE previous = m_hSemaphore.handle.exchange(semaphore)) CloseHandle(previous);
    for (;;) {
      try {
        m_ioService.run();
        OMU_PROCESS_TRACE(800) << "ZulServer::Run: Worker thread exited";
        break;
      } catch (const std::exception& e) {
        OMU_PROCESS_TRACE(300) << "ZulServer::Run: ex='" << e.what()
                                      << "', worker restarted";
      } catch (...) {
        OMU_PROCESS_TRACE(200) << "ZulServer::Run: Unknown exception, exit now";
        break;
      }
    }
    OMU_PROCESS_TRACE(800) << "ZulServer::Run: releasing semaphore";
  }
  if (semaphore) ReleaseSemaphore(semaphore, 1, nullptr);
}

void ZulServer::Stop() {
  OMU_PROCESS_TRACE(800) << "ZulServer::Stop: started";
  // Once a Stop has deleted the receivers, a further Stop skips all this. It would otherwise wait
  // again on a semaphore whose one count is already used up.
  if (m_pTcpReceiver || m_pUdpReceiver) {
    m_ioService.stop();
    if (m_ioService.get_executor().running_in_this_thread()) {
      // Waiting here would wait for this very thread; the handler that called Stop
      // is still running, so the receivers must stay until Run has returned.
      OMU_PROCESS_TRACE(500)
          << "ZulServer::Stop: called on the event-loop thread, loop stopped without waiting";
      OMU_PROCESS_TRACE(800) << "ZulServer::Stop: finished";
      return;
    }
    if (HANDLE semaphore = m_hSemaphore.handle.load()) {
      OMU_PROCESS_TRACE(800) << "ZulServer::Stop: acquiring semaphore";
      // Run returns only after the handler in progress has returned, so a host callback that
      // itself waits for the thread calling Stop would block both for good.
      WaitForSingleObject(semaphore, INFINITE);
      OMU_PROCESS_TRACE(800) << "ZulServer::Stop: semaphore acquired";
    }
    OMU_PROCESS_TRACE(800) << "ZulServer::Stop: resetting m_pTcpReceiver";
    m_pTcpReceiver.reset();
    OMU_PROCESS_TRACE(800) << "ZulServer::Stop: m_pTcpReceiver was resetted";
    OMU_PROCESS_TRACE(800) << "ZulServer::Stop: resetting m_pUdpReceiver";
    m_pUdpReceiver.reset();
    OMU_PROCESS_TRACE(800) << "ZulServer::Stop: m_pUdpReceiver was resetted";
  }
  OMU_PROCESS_TRACE(800) << "ZulServer::Stop: finished";
}

bool ZulServer::Send(const zulframework::service::ExternalRequestPacket& packet,
                     const std::string& replyAddress,
                     const zulframework::service::ClientInfo& client,
                     unsigned long long requestTime) {
  // The strings and the payload go to the host as pointers into the caller's objects, without a
  // copy made here.
  m_pCallback->OnRequest(replyAddress, client.ip_address_.c_str(), client.port_,
                         client.protocol_.c_str(), packet.version, packet.packetId,
                         packet.serviceId.c_str(), packet.data, packet.dataSize, requestTime);
  return true;
}

void ZulServer::Dispatch(void* context, bool send, const std::string& replyAddress, bool tcp,
                         unsigned int version, unsigned int packetId, unsigned int errorCode,
                         const unsigned char* data, unsigned int size) {
  if (send) {
    // A reply that cannot be written or delivered is traced and dropped; the host
    // gets its context back all the same, so it can free what the reply used.
    try {
      SendResponse(replyAddress, tcp, version, packetId, errorCode, data, size);
    } catch (const std::exception& e) {
      OMU_PROCESS_TRACE(300) << "ZulServer::Dispatch: reply dropped: " << e.what();
    }
  }
  // Stands outside the try, so an exception from the host's callback leaves Dispatch and reaches
  // DrainQueuedReplies or the direct caller.
  m_pCallback->OnDispatched(context);
}

void ZulServer::QueueDispatch(void* context, bool send, const std::string& replyAddress, bool tcp,
                              unsigned int version, unsigned int packetId, unsigned int errorCode,
                              const unsigned char* data, unsigned int size) {
  QueuedReply reply{context, send, replyAddress, tcp, version, packetId, errorCode, data, size};
  std::unique_lock<std::mutex> lock(m_queueMutex);
  m_queuedReplies.push_back(std::move(reply));
  WakeLoopForQueue(lock);
}

void ZulServer::WakeLoopForQueue(std::unique_lock<std::mutex>& lock) {
  // The flag is read and set under the lock, so of several threads queueing at once just one
  // posts. Three replies queued before the loop gets its turn cause one post, and that drain takes
  // all three. The post itself is made after unlocking, so the mutex is not held during it.
  const bool wake = !m_drainPosted;
  m_drainPosted = true;
  lock.unlock();
  if (wake) boost::asio::post(m_ioService, [this] { DrainQueuedReplies(); });
}

void ZulServer::DrainQueuedReplies() {
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // The swap keeps the lock short, since no reply is sent while it is held. The flag is cleared
    // under the same lock: a reply queued from here on posts a new drain and is not left waiting.
    m_drainingReplies.swap(m_queuedReplies);
    m_drainPosted = false;
  }
  std::size_t next = 0;
  // Should a host's OnDispatched throw, the replies not yet stepped go back to
  // the front of the queue, so that each still gets its one OnDispatched.
  struct Requeue {
    ZulServer& server;
    std::size_t& next;
    ~Requeue() {
      std::vector<QueuedReply>& rest = server.m_drainingReplies;
      // Equal when every reply was stepped, which is the normal end. If the second of five throws,
      // next is 2 and the last three go back, ahead of replies queued meanwhile, so the order is
      // kept.
      if (next == rest.size()) {
        rest.clear();
        return;
      }
      std::unique_lock<std::mutex> lock(server.m_queueMutex);
      server.m_queuedReplies.insert(server.m_queuedReplies.begin(),
                                    std::make_move_iterator(rest.begin() + static_cast<std::ptrdiff_t>(next)),
                                    std::make_move_iterator(rest.end()));
      server.WakeLoopForQueue(lock);
      rest.clear();
    }
  } requeue{*this, next};
  while (next < m_drainingReplies.size()) {
    // next moves on before the call, so a reply whose callback throws counts as stepped and is not
    // sent or reported twice.
    const QueuedReply& r = m_drainingReplies[next++];
    Dispatch(r.context, r.send, r.replyAddress, r.tcp, r.version, r.packetId, r.errorCode, r.data,
             r.size);
  }
}

void ZulServer::SendResponse(const std::string& replyAddress, bool tcp, unsigned int version,
                             unsigned int packetId, unsigned int errorCode,
                             const unsigned char* data, unsigned int size) {
  const zulframework::service::ExternalResponsePacket packet{version, packetId, errorCode, data,
                                                             size};
  if (tcp && m_pTcpReceiver) {
    // The header is written here, the payload copied once, into the connection's output.
    m_header.clear();
    zulframework::service::ExternalResponseProtocol::Write(packet, m_header);
    // A Ping reply or an empty one goes out as the header alone, even if data is not null.
    const bool withPayload = version != zulframework::service::ExternalRequestPacket::Ping && size != 0;
    m_pTcpReceiver->SendReply(replyAddress, m_header.data(), static_cast<unsigned int>(m_header.size()),
                              withPayload ? data : nullptr, withPayload ? size : 0);
    return;
  }
  // A UDP reply is built whole in one buffer and handed over in a single call.
  std::vector<unsigned char> buffer;
  buffer.reserve(static_cast<std::size_t>(size) + 12);
  zulframework::service::ExternalResponseProtocol::WriteResponse(packet, buffer);
  const auto bytes = static_cast<unsigned int>(buffer.size());
  if (tcp && m_pTcpReceiver) {
    m_pTcpReceiver->SendReply(replyAddress, buffer.data(), bytes, 0);
  } else if (!tcp && m_pUdpReceiver) {
    m_pUdpReceiver->SendReply(replyAddress, buffer.data(), bytes, 0);
  } else {
    OMU_PROCESS_TRACE(500) << "ZulServer::Dispatch: no " << (tcp ? "TCP" : "UDP")
                                  << " receiver, reply dropped";
  }
}

}  // namespace QVZULSRV
