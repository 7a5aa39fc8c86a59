// Shared pieces of the receiver tests: an event loop on a thread of its own (an
// exception out of a handler is recorded and the loop runs on, as the server's
// Run does), and a router that records every request and may answer or throw.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/asio/post.hpp>

#include "zulframework/servers/router_base.h"

namespace zultest {

class LoopThread {
 public:
  LoopThread() : m_work(boost::asio::make_work_guard(m_io)) {}
  ~LoopThread() { Stop(); }

  boost::asio::io_service& io() { return m_io; }

  void Start() {
    m_thread = std::thread([this] {
      for (;;) {
        try {
          m_io.run();
          return;
        } catch (const std::exception& e) {
          std::lock_guard<std::mutex> lock(m_mutex);
          m_escaped.push_back(e.what());
        }
      }
    });
  }

  void Stop() {
    m_work.reset();
    m_io.stop();
    if (m_thread.joinable()) m_thread.join();
  }

  // Runs f on the loop's thread and waits for it (at most 5 s).
  template <class F>
  auto RunOnLoop(F f) -> decltype(f()) {
    auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
    auto result = task->get_future();
    boost::asio::post(m_io, [task] { (*task)(); });
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
      throw std::runtime_error("the loop did not run the task in time");
    return result.get();
  }

  // Texts of the exceptions that left a handler.
  std::vector<std::string> Escaped() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_escaped;
  }

 private:
  boost::asio::io_service m_io;
  boost::asio::executor_work_guard<boost::asio::io_service::executor_type> m_work;
  std::thread m_thread;
  std::mutex m_mutex;
  std::vector<std::string> m_escaped;
};

struct RoutedRequest {
  unsigned int version;
  unsigned int packetId;
  std::string serviceId;
  std::string payload;
  std::string replyAddress;
  std::string transport;
  std::string address;
  unsigned short port;
};

class RecordingRouter : public zulframework::servers::RouterBase {
 public:
  // Runs inside Send after the request was recorded (may answer or throw).
  void SetOnRequest(std::function<void(const RoutedRequest&)> action) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onRequest = std::move(action);
  }
  // Whether Send takes the requests.
  void SetAccept(bool accept) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_accept = accept;
  }

  bool Send(const zulframework::service::ExternalRequestPacket& packet,
            const std::string& replyAddress, const zulframework::service::ClientInfo& client,
            unsigned long long) override {
    RoutedRequest r{packet.version,
                    packet.packetId,
                    packet.serviceId.c_str(),
                    std::string(reinterpret_cast<const char*>(packet.data), packet.dataSize),
                    replyAddress,
                    client.protocol_.c_str(),
                    client.ip_address_.c_str(),
                    client.port_};
    std::function<void(const RoutedRequest&)> action;
    bool accept;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_requests.push_back(r);
      action = m_onRequest;
      accept = m_accept;
    }
    m_changed.notify_all();
    if (action) action(r);
    return accept;
  }

  // Waits (at most 5 s) for the n-th request (1-based) and returns a copy.
  bool WaitForRequests(std::size_t n, RoutedRequest* last = nullptr) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_requests.size() >= n; }))
      return false;
    if (last) *last = m_requests[n - 1];
    return true;
  }

  std::size_t Count() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.size();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<RoutedRequest> m_requests;
  std::function<void(const RoutedRequest&)> m_onRequest;
  bool m_accept = true;
};

}  // namespace zultest
