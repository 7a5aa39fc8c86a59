// Shared pieces of the receiver tests: an event loop on a thread of its own (an
// exception out of a handler is recorded and the loop runs on, as the server's
// Run does), a router that records every request and may answer or throw, and
// a fixture that runs one receiver on that loop with a recording tracer and a
// counter registry.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "asyncio/io_context.h"
#include "support/patience.h"
#include "support/process_trace_capture.h"
#include "zulframework/servers/router_base.h"
#include "zulserver/support/counter_registry_locator.h"
#include "zulserver/support/request_log.h"

namespace zultest {

class LoopThread {
 public:
  LoopThread() : m_work(boost::asio::make_work_guard(m_io)) {}
  ~LoopThread() { Stop(); }

  asyncio::IoContext& io() { return m_io; }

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

  // Runs f on the loop's thread and waits for it (bounded).
  template <class F>
  auto RunOnLoop(F f) -> decltype(f()) {
    auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
    auto result = task->get_future();
    boost::asio::post(m_io, [task] { (*task)(); });
    if (result.wait_for(test_support::kPatience) != std::future_status::ready)
      throw std::runtime_error("the loop did not run the task in time");
    return result.get();
  }

  // Texts of the exceptions that left a handler.
  std::vector<std::string> Escaped() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_escaped;
  }

 private:
  asyncio::IoContext m_io;
  boost::asio::executor_work_guard<asyncio::IoContext::executor_type> m_work;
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
    m_requests.SetOnRequest(std::move(action));
  }
  // Whether Send takes the requests.
  void SetAccept(bool accept) { m_accept = accept; }

  bool Send(const zulframework::service::ExternalRequestPacket& packet,
            const std::string& replyAddress, const zulframework::service::ClientInfo& client,
            unsigned long long) override {
    const bool accept = m_accept;
    m_requests.Record(RoutedRequest{
        packet.version, packet.packetId, packet.serviceId.c_str(),
        std::string(reinterpret_cast<const char*>(packet.data), packet.dataSize), replyAddress,
        client.protocol_.c_str(), client.ip_address_.c_str(), client.port_});
    return accept;
  }

  // Waits (bounded) for the n-th request (1-based) and returns a copy.
  bool WaitForRequests(std::size_t n, RoutedRequest* last = nullptr) {
    return m_requests.WaitFor(n, last);
  }

  std::size_t Count() { return m_requests.Count(); }

 private:
  RequestLog<RoutedRequest> m_requests;
  std::atomic<bool> m_accept{true};
};

// Runs a Receiver made by Start on the loop, with a capturing process tracer
// for the fixture's lifetime. TearDown stops the loop before the receiver goes.
template <class Receiver>
class ReceiverTest : public ::testing::Test {
 protected:
  // Makes the receiver from (io, router, args...), notes its port and starts the loop.
  template <class... Args>
  void Start(Args&&... args) {
    receiver = std::make_unique<Receiver>(loop.io(), &router, std::forward<Args>(args)...);
    localPort = receiver->GetLocalPort();
    loop.Start();
  }
  void TearDown() override {
    loop.Stop();
    receiver.reset();
  }

  // Calls the receiver's SendReply on the loop's thread (its exceptions reach the caller).
  void SendReplyOnLoop(const std::string& replyAddress, const std::string& bytes) {
    loop.RunOnLoop([&] {
      receiver->SendReply(replyAddress, reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<unsigned int>(bytes.size()), 0);
      return 0;
    });
  }

  test_support::ProcessTraceCapture tracer;
  RecordingCounterRegistry registry;
  CounterRegistryLocator locator{&registry};
  RecordingRouter router;
  LoopThread loop;
  std::unique_ptr<Receiver> receiver;
  unsigned short localPort = 0;
};

}  // namespace zultest
