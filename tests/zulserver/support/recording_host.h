// A host callback for the end-to-end tests: it records every request and every
// returned context, and runs a test-chosen action inside OnRequest (answer
// inline, throw, stop the server). Thread-safe; every wait is bounded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "qvzulsrv/callback.h"
#include "support/patience.h"
#include "zulserver/support/request_log.h"

namespace zultest {

struct HostRequest {
  std::string replyAddress;
  std::string clientAddress;
  unsigned short clientPort;
  std::string transport;
  unsigned int version;
  unsigned int packetId;
  std::string serviceId;
  std::string payload;
  unsigned long long requestTime;

  bool tcp() const { return transport == "TCP"; }
};

class RecordingHost : public QVZULSRV::Callback {
 public:
  // Runs inside OnRequest, after the request was recorded; may be changed while
  // the server runs.
  void SetOnRequest(std::function<void(const HostRequest&)> action) {
    m_requests.SetOnRequest(std::move(action));
  }

  void OnRequest(const std::string& replyAddress, const char* clientAddress,
                 unsigned short clientPort, const char* transport, unsigned int version,
                 unsigned int packetId, const char* serviceId, const unsigned char* payload,
                 unsigned int payloadSize, unsigned long long requestTime) override {
    m_requests.Record(HostRequest{replyAddress, clientAddress, clientPort, transport, version,
                                  packetId, serviceId,
                                  std::string(reinterpret_cast<const char*>(payload), payloadSize),
                                  requestTime});
  }

  void OnDispatched(void* context) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_dispatched.push_back(context);
    }
    m_changed.notify_all();
  }

  // Waits for the n-th request (1-based).
  bool WaitForRequest(std::size_t n, HostRequest* out = nullptr) {
    return m_requests.WaitFor(n, out);
  }

  // Waits until context came back through OnDispatched.
  bool WaitForDispatched(void* context) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, test_support::kPatience, [&] { return DispatchedLocked(context); });
  }

  bool Dispatched(void* context) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return DispatchedLocked(context);
  }

  std::size_t RequestCount() { return m_requests.Count(); }
  // OnDispatched calls so far, counting repeats.
  std::size_t DispatchedCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dispatched.size();
  }

 private:
  bool DispatchedLocked(void* context) const {
    for (void* c : m_dispatched)
      if (c == context) return true;
    return false;
  }

  RequestLog<HostRequest> m_requests;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<void*> m_dispatched;
};

}  // namespace zultest
