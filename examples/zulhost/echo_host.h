// The example host's answers: every request is echoed with its version and packet
// id; service id "error" gets an error reply with code 1, "drop" a Dispatch with
// send = false.
//
// Inline mode answers inside OnRequest. Deferred mode copies the request into a
// job and a worker thread of the host calls Dispatch later; the job (and with it
// the payload Dispatch points at) lives until OnDispatched hands it back. Jobs
// still queued in the loop when Stop abandons it are freed by the destructor.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "qvzulsrv/callback.h"

namespace zulhost {

class EchoHost : public QVZULSRV::Callback {
 public:
  explicit EchoHost(bool deferred);
  ~EchoHost();

  void OnRequest(const std::string& replyAddress, const char* clientAddress,
                 unsigned short clientPort, const char* transport, unsigned int version,
                 unsigned int packetId, const char* serviceId, const unsigned char* payload,
                 unsigned int payloadSize, unsigned long long requestTime) override;
  void OnDispatched(void* context) override;

  // Ends the worker; no Dispatch follows. Call after Stop, before DestroyZulServer.
  void StopWorker();

 private:
  struct Job;
  // Jobs handed to Dispatch and not yet back, linked through the jobs themselves
  // so that the hand-over allocates nothing.
  struct OutstandingList {
    Job* first = nullptr;
    void Add(Job* job);
    void Remove(Job* job);
  };
  void WorkerLoop();

  const bool m_deferred;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Job*> m_queue;
  OutstandingList m_outstanding;
  bool m_stopping = false;
  std::thread m_worker;
};

}  // namespace zulhost
