// A thread-safe log of the requests a test double receives: each is recorded,
// then a test-chosen action runs on it outside the lock (it may answer, throw
// or stop the server). Every wait is bounded (test_support::kPatience).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "support/patience.h"

namespace zultest {

template <class Request>
class RequestLog {
 public:
  // May be changed while requests come in.
  void SetOnRequest(std::function<void(const Request&)> action) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onRequest = std::move(action);
  }

  void Record(const Request& r) {
    std::function<void(const Request&)> action;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_requests.push_back(r);
      action = m_onRequest;
    }
    m_changed.notify_all();
    if (action) action(r);
  }

  // Waits for the n-th request (1-based) and copies it to out.
  bool WaitFor(std::size_t n, Request* out = nullptr) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, test_support::kPatience, [&] { return m_requests.size() >= n; }))
      return false;
    if (out) *out = m_requests[n - 1];
    return true;
  }

  std::size_t Count() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.size();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Request> m_requests;
  std::function<void(const Request&)> m_onRequest;
};

}  // namespace zultest
