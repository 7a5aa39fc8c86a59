// QVZULSRV::ZulServer: the one server behind the exports.
//
// It owns the event loop, on which all network work of the library runs, and
// the receivers (TCP always, UDP when a UDP port is given). As the receivers'
// router it hands every parsed request to the host's Callback::OnRequest; the
// host's answers come back through Dispatch, the reply step, which writes the
// response and sends it through the receiver of the request's transport.
//
// Threads: Run lends a host thread to the loop; the reply step, Send and every
// receiver operation run on it and take no lock. Other threads enter only
// through QueueDispatch (the export Dispatch from another thread) and Stop.
// Queued replies are gathered: the loop is woken once while the queue is not
// empty and takes every reply queued by then in one turn. The host's callback
// is not owned; its event loop runs with a concurrency hint of one thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "asyncio/io_context.h"
#include "qvzulsrv/callback.h"
#include "win32/types.h"
#include "zulframework/servers/router_base.h"
#include "zulframework/servers/tcp_receiver.h"
#include "zulframework/servers/udp_receiver.h"

namespace QVZULSRV {

class ZulServer : public zulframework::servers::RouterBase {
 public:
  // Checks the arguments through QVSTD_Check (0 < nTcpPort < 65536; nUdpPort 0 or
  // in that range; pCallback not null), applies the buffer budget that the
  // environment variable ZUL_BUFFER_BUDGET_MIB sets (MiB, 0: none), then builds the receivers, which bind
  // their ports at once (a failure to bind throws out of here). Nothing is served
  // until Run.
  ZulServer(int nTcpPort, int nUdpPort, Callback* pCallback);
  // Deletes the receivers and the loop with its queued work. Does not stop a loop
  // running on another thread: Stop first.
  ~ZulServer() override;

  ZulServer(const ZulServer&) = delete;
  ZulServer& operator=(const ZulServer&) = delete;

  // Runs the loop on the calling thread until Stop. A standard exception out of a
  // handler is traced and the loop run again; any other exception ends it.
  void Run();
  // From another thread: stops the loop (queued work is abandoned), waits for Run
  // to end and deletes the receivers. On the loop's own thread it only stops the
  // loop; the receivers go with the next Stop or the destructor.
  void Stop();
  // Whether a thread is inside Run.
  bool IsRunning() const { return m_running.load(); }

  bool Send(const zulframework::service::ExternalRequestPacket& packet,
            const std::string& replyAddress, const zulframework::service::ClientInfo& client,
            unsigned long long requestTime) override;

  // The reply step, on the loop's thread: with send, writes the response and hands
  // it to the receiver of its transport; then, in every case, OnDispatched(context).
  void Dispatch(void* context, bool send, const std::string& replyAddress, bool tcp,
                unsigned int version, unsigned int packetId, unsigned int errorCode,
                const unsigned char* data, unsigned int size);

  // From any thread: queues the reply step for the loop. A reply still queued
  // when Stop ends the loop is abandoned (neither sent nor reported).
  void QueueDispatch(void* context, bool send, const std::string& replyAddress, bool tcp,
                     unsigned int version, unsigned int packetId, unsigned int errorCode,
                     const unsigned char* data, unsigned int size);

  asyncio::IoContext& EventLoop() { return m_ioService; }

 private:
  // The semaphore that Run releases when it ends; closed with the server.
  struct Semaphore {
    ~Semaphore();
    std::atomic<HANDLE> handle{nullptr};
  };

  struct QueuedReply {
    void* context;
    bool send;
    std::string replyAddress;
    bool tcp;
    unsigned int version;
    unsigned int packetId;
    unsigned int errorCode;
    const unsigned char* data;
    unsigned int size;
  };

  // REQUIRES: lock holds m_queueMutex and replies are queued. Releases the lock
  // and posts the drain to the loop unless one is posted already.
  void WakeLoopForQueue(std::unique_lock<std::mutex>& lock);
  // On the loop: runs the reply step of every reply queued so far.
  void DrainQueuedReplies();
  void SendResponse(const std::string& replyAddress, bool tcp, unsigned int version,
                    unsigned int packetId, unsigned int errorCode, const unsigned char* data,
                    unsigned int size);

  Semaphore m_hSemaphore;
  asyncio::IoContext m_ioService{1};
  std::mutex m_queueMutex;
  std::vector<QueuedReply> m_queuedReplies;  // guarded by m_queueMutex
  bool m_drainPosted = false;                // guarded by m_queueMutex
  std::vector<QueuedReply> m_drainingReplies;  // the loop's own
  std::vector<unsigned char> m_header;         // the loop's own: a response header being written
  Callback* const m_pCallback;
  std::unique_ptr<zulframework::servers::TCPReceiver> m_pTcpReceiver;
  std::unique_ptr<zulframework::servers::UDPReceiver> m_pUdpReceiver;
  std::atomic<bool> m_running{false};
};

}  // namespace QVZULSRV
