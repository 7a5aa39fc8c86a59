// Helpers of the threading tests: a counting task with an optional body, a
// gate that blocks tasks until the test opens it, a thread provider whose
// starts fail after a given number, and an environment with a constructed
// thread manager offered by a test locator.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "omu/result_codes.h"
#include "omu/rtl/object.h"
#include "omu/threading/irunnable.h"
#include "omu/threading/ithread_provider.h"
#include "omu/threading/thread_manager.h"
#include "omu/threading/thread_pool.h"
#include "support/capturing_tracer.h"
#include "support/counting_allocator.h"
#include "support/eventually.h"
#include "support/patience.h"
#include "support/service_map_locator.h"

namespace threading_test {

using namespace std::chrono_literals;

using test_support::Eventually;

class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  // Blocks until Open (bounded, so that a broken test ends).
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, test_support::kPatience, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Owned by the test; AddRef/Release only count.
class Task : public omu::IRunnable {
 public:
  explicit Task(std::function<void()> body = {}) : body_(std::move(body)) {}

  omu::uint32 AddRef() override { return static_cast<omu::uint32>(++refs_); }
  omu::uint32 Release() override { return static_cast<omu::uint32>(--refs_); }
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override {
    if (iid != 0 && iid != OMU_UUID_OF(omu::IRunnable)) {
      *out = nullptr;
      return omu::errNoInterface;
    }
    AddRef();
    *out = static_cast<omu::IRunnable*>(this);
    return omu::sOk;
  }
  omu::result_t Run(void* threadContext) override {
    lastContext_ = threadContext;
    ++started_;
    if (body_) body_();
    ++runs_;
    return omu::sOk;
  }

  int runs() const { return runs_.load(); }
  int started() const { return started_.load(); }
  long refs() const { return refs_.load(); }
  void* lastContext() const { return lastContext_.load(); }
  bool WaitRuns(int n, std::chrono::milliseconds limit = test_support::kPatience) const {
    return Eventually([&] { return runs_.load() >= n; }, limit);
  }
  bool WaitStarted(int n, std::chrono::milliseconds limit = test_support::kPatience) const {
    return Eventually([&] { return started_.load() >= n; }, limit);
  }

 private:
  std::function<void()> body_;
  std::atomic<int> runs_{0};
  std::atomic<int> started_{0};
  std::atomic<long> refs_{0};
  std::atomic<void*> lastContext_{nullptr};
};

// A parent provider whose starts succeed `succeeding` times (running the
// runnable on a thread of its own), then fail.
class FlakyProvider : public omu::IThreadProvider {
 public:
  explicit FlakyProvider(int succeeding) : succeeding_(succeeding) {}
  ~FlakyProvider() {
    for (auto& thread : threads_) thread.join();
  }
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32, void** out) override {
    *out = nullptr;
    return omu::errNoInterface;
  }
  omu::result_t StartThread(omu::IRunnable* runnable) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_;
    if (succeeding_-- <= 0) return omu::errOutOfMemory;
    runnable->AddRef();
    threads_.emplace_back([runnable] {
      runnable->Run(nullptr);
      runnable->Release();
    });
    return omu::sOk;
  }
  int calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  int succeeding_;
  int calls_ = 0;
  std::vector<std::thread> threads_;
};

// A locator with allocator, tracer and a constructed thread manager.
class ThreadingEnv {
 public:
  explicit ThreadingEnv(omu::uint32 maximumThreads = 32, omu::uint32 idleTimeout = 200) {
    EXPECT_EQ((omu::Object<omu::threadpool::ThreadManager, omu::LocatorObjectFactory>::CreateInstance(
                  &locator, &manager)),
              omu::sOk);
    omu::ThreadManagerSettings settings;
    settings.maximumThreads = maximumThreads;
    settings.idleTimeout = idleTimeout;
    EXPECT_EQ(manager->Construct(&settings), omu::sOk);
    locator.Set(OMU_UUID_OF(omu::IThreadManager), static_cast<omu::IThreadManager*>(manager));
  }
  ~ThreadingEnv() {
    locator.Set(OMU_UUID_OF(omu::IThreadManager), nullptr);
    manager->Shutdown();
    static_cast<omu::IThreadManager*>(manager)->Release();
  }

  // A pool on this environment's locator, Init'ed with params (may be null).
  omu::services::ThreadPool* MakePool(const omu::ThreadPoolParams* params = nullptr,
                                      omu::ITPThreadContext* context = nullptr) {
    omu::services::ThreadPool* pool = nullptr;
    EXPECT_EQ((omu::Object<omu::services::ThreadPool, omu::LocatorObjectFactory>::CreateInstance(
                  &locator, &pool)),
              omu::sOk);
    EXPECT_EQ(pool->Init(params, context), omu::sOk);
    return pool;
  }

  test_support::CountingAllocator allocator;
  test_support::CapturingTracer tracer;
  test_support::ServiceMapLocator locator{&allocator, &tracer};
  omu::threadpool::ThreadManager* manager = nullptr;
};

// Shuts a pool down and releases it.
inline void EndPool(omu::services::ThreadPool* pool) {
  pool->Shutdown();
  static_cast<omu::IThreadPool*>(pool)->Release();
}

}  // namespace threading_test
