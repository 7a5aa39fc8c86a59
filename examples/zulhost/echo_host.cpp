/*
 * Answers requests on the calling thread or, in deferred mode, through a worker that takes copied
 * requests in batches. A copy moves from the queue to the outstanding list under one mutex, goes
 * to Dispatch as the context, and is freed when OnDispatched gets it back. The destructor joins
 * the worker, then frees what remains in either place.
 */
#include "zulhost/echo_host.h"

#include <cstring>

#include "qvzulsrv/qvzulsrv.h"

namespace zulhost {

// Owns copies of the strings and payload, since the worker uses them after OnRequest has returned.
// The two links mean something only while the job is in m_outstanding.
struct EchoHost::Job {
  std::string replyAddress;
  bool tcp;
  unsigned int version;
  unsigned int packetId;
  std::string serviceId;
  std::string payload;
  Job* previous = nullptr;
  Job* next = nullptr;
};

void EchoHost::OutstandingList::Add(Job* job) {
  job->previous = nullptr;
  job->next = first;
  if (first != nullptr) first->previous = job;
  first = job;
}

void EchoHost::OutstandingList::Remove(Job* job) {
  if (job->previous != nullptr) {
    job->previous->next = job->next;
  } else {
    first = job->next;
  }
  if (job->next != nullptr) job->next->previous = job->previous;
}

namespace {

// Dispatches the answer to one request; payload must live until OnDispatched(context).
void Answer(void* context, const std::string& replyAddress, bool tcp, unsigned int version,
            unsigned int packetId, const std::string& serviceId, const unsigned char* payload,
            unsigned int size) {
  if (serviceId == "error") {
    QVZULSRV::Dispatch(context, true, replyAddress, tcp, version, packetId, 1, nullptr, 0);
  } else if (serviceId == "drop") {
    QVZULSRV::Dispatch(context, false, replyAddress, tcp, version, packetId, 0, nullptr, 0);
  } else {
    QVZULSRV::Dispatch(context, true, replyAddress, tcp, version, packetId, 0, payload, size);
  }
}

}  // namespace

EchoHost::EchoHost(bool deferred) : m_deferred(deferred) {
  if (m_deferred) m_worker = std::thread([this] { WorkerLoop(); });
}

EchoHost::~EchoHost() {
  // The worker must be gone first, because the queue and list are then emptied without the lock.
  StopWorker();
  for (Job* job : m_queue) delete job;
  while (Job* job = m_outstanding.first) {
    m_outstanding.Remove(job);
    delete job;
  }
}

void EchoHost::OnRequest(const std::string& replyAddress, const char*, unsigned short,
                         const char* transport, unsigned int version, unsigned int packetId,
                         const char* serviceId, const unsigned char* payload,
                         unsigned int payloadSize, unsigned long long) {
  const bool tcp = std::strcmp(transport, "TCP") == 0;
  if (!m_deferred) {
    // The null context tells OnDispatched that there is no job to free.
    Answer(nullptr, replyAddress, tcp, version, packetId, serviceId, payload, payloadSize);
    return;
  }
  auto job = std::make_unique<Job>(Job{replyAddress, tcp, version, packetId, serviceId,
                                       std::string(reinterpret_cast<const char*>(payload), payloadSize)});
  std::lock_guard<std::mutex> lock(m_mutex);
  // The worker sleeps only on an empty queue.
  const bool wake = m_queue.empty();
  m_queue.push_back(job.release());
  // One wake-up takes the whole queue: if three requests arrive before the worker runs, only the
  // first notifies and one swap collects all three.
  if (wake) m_wake.notify_one();
}

void EchoHost::OnDispatched(void* context) {
  if (context == nullptr) return;
  Job* job = static_cast<Job*>(context);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outstanding.Remove(job);
  }
  delete job;
}

void EchoHost::StopWorker() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under the mutex, so the worker cannot find the flag clear, miss the notification and
    // then sleep on.
    m_stopping = true;
  }
  m_wake.notify_all();
  if (m_worker.joinable()) m_worker.join();
}

void EchoHost::WorkerLoop() {
  std::deque<Job*> batch;
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
    if (m_stopping) return;
    batch.swap(m_queue);
    // Linked before the lock is released, because OnDispatched may unlink and delete a job as soon
    // as Dispatch has it. For the same reason the loop must not touch a job after its Answer call.
    for (Job* job : batch) m_outstanding.Add(job);
    // Dispatch runs without the mutex, so OnRequest and OnDispatched can take it meanwhile.
    lock.unlock();
    for (Job* job : batch)
      Answer(job, job->replyAddress, job->tcp, job->version, job->packetId, job->serviceId,
             reinterpret_cast<const unsigned char*>(job->payload.data()),
             static_cast<unsigned int>(job->payload.size()));
    batch.clear();
    lock.lock();
  }
}

}  // namespace zulhost
