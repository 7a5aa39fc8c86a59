// The priority thread pool and the timer side by side with Boost.Asio's
// thread_pool (post of the same work) and steady_timer:
//   - throughput of short tasks, 8 producers and 8 workers (items/s), with the
//     process's CPU time per task in microseconds, every thread counted
//     (counter cpu_us_per_task: steadier than the rate on a busy machine);
//   - latency from AddTask (post) to the task starting on an idle pool, p50 and
//     p99 in microseconds (counters p50_us, p99_us);
//   - a periodic 10 ms timer over 10 s: p99 lateness and drift in milliseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <sys/resource.h>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "omu/result_codes.h"
#include "omu/rtl/object.h"
#include "omu/threading/thread_manager.h"
#include "omu/threading/thread_pool.h"
#include "omu/threading/timer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times the project's thread pool and timer and Boost.Asio's under equal loads, and reports both
// sides through shared helpers where it can. OurPool sets up a locator, a thread manager and a
// pool, in that order because each needs the one before, and takes them down in reverse. Work for
// this pool is wrapped in Call objects that the benchmark owns, so every benchmark waits for the
// pool or timer to finish before its Call goes away. The throughput benchmarks post from several
// threads through Produce, the latency ones pass one task at a time through an atomic flag, and
// the timer ones collect firing times.
constexpr int kProducers = 8;
constexpr int kWorkers = 8;
// One iteration posts 8 * 20000 = 160000 tasks.
constexpr int kTasksPerProducer = 20000;

// Heap allocator and a tracer that takes nothing: the services the pool needs.
class Heap : public omu::IAllocator {
 public:
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32, void** out) override {
    *out = nullptr;
    return omu::errNoInterface;
  }
  // malloc(0) may return null, which would look like exhausted memory, so a request for nothing
  // gets one byte.
  void* Alloc(omu::uint32 size) override { return std::malloc(size ? size : 1); }
  // Here the one byte also keeps realloc from freeing the block, as it may do for size 0.
  void* Realloc(void* p, omu::uint32 size) override { return std::realloc(p, size ? size : 1); }
  void Free(void* p) override { std::free(p); }
};

class Silent : public omu::ITracer {
 public:
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32, void** out) override {
    *out = nullptr;
    return omu::errNoInterface;
  }
  // No message buffer is ever handed out, so tracing costs the pool little more than this call.
  omu::result_t GetMessageBuffer(int, char**, std::size_t) override { return omu::errNotSupported; }
  omu::result_t CommitMessage(const char*, std::size_t) override { return omu::sOk; }
};

class Locator : public omu::IServiceLocator {
 public:
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32, void** out) override {
    *out = nullptr;
    return omu::errNoInterface;
  }
  // Manager and pool are found only once OurPool has filled in their pointers; until then a
  // request for them gives a null pointer and errNoInterface.
  omu::result_t GetInterface(omu::uint32 iid, omu::uint32, void** out) override {
    omu::IObject* service = nullptr;
    if (iid == OMU_UUID_OF(omu::IAllocator)) service = &heap;
    if (iid == OMU_UUID_OF(omu::ITracer)) service = &tracer;
    if (iid == OMU_UUID_OF(omu::IThreadManager)) service = manager;
    if (iid == OMU_UUID_OF(omu::IThreadPool)) service = pool;
    *out = service;
    if (!service) return omu::errNoInterface;
    service->AddRef();
    return omu::sOk;
  }

  Heap heap;
  Silent tracer;
  // Plain pointers without a reference: OurPool owns both objects and keeps them alive.
  omu::IThreadManager* manager = nullptr;
  omu::IThreadPool* pool = nullptr;
};

// A thread manager and a priority pool of `workers` kept workers.
class OurPool {
 public:
  explicit OurPool(omu::uint32 workers) {
    omu::threadpool::ThreadManager* manager = nullptr;
    omu::Object<omu::threadpool::ThreadManager, omu::LocatorObjectFactory>::CreateInstance(&locator_,
                                                                                          &manager);
    omu::ThreadManagerSettings settings{64, 60000};
    manager->Construct(&settings);
    manager_ = manager;
    // The manager must be in the locator before the pool is created, since the pool gets its
    // services from there.
    locator_.manager = manager;
    omu::services::ThreadPool* pool = nullptr;
    omu::Object<omu::services::ThreadPool, omu::LocatorObjectFactory>::CreateInstance(&locator_, &pool);
    omu::ThreadPoolParams params;
    // Equal bounds fix the number of workers, which matches the fixed size of Boost.Asio's pool.
    params.MinimumThreads = workers;
    params.MaximumThreads = workers;
    params.MaxIdleTimeout = 60000;
    pool->Init(&params, nullptr);
    pool_ = pool;
    // A second view of the same pool with no reference of its own, so it must not be used after
    // pool_ is released.
    shutdown_ = pool;
    locator_.pool = pool;
  }
  ~OurPool() {
    // The pool stops first, while the manager still runs. The members are destroyed only after
    // this body, so the locator and its heap remain usable through both shutdowns.
    shutdown_->Shutdown();
    pool_->Release();
    omu::IShutdown* shutdown = nullptr;
    // The query returns a counted pointer, hence the extra Release besides the one for manager_.
    manager_->QueryInterface(OMU_UUID_OF(omu::IShutdown), reinterpret_cast<void**>(&shutdown));
    shutdown->Shutdown();
    shutdown->Release();
    manager_->Release();
  }
  omu::IThreadPool* pool() { return pool_; }
  omu::IServiceLocator* locator() { return &locator_; }

 private:
  Locator locator_;
  omu::IThreadManager* manager_ = nullptr;
  omu::IThreadPool* pool_ = nullptr;
  omu::IShutdown* shutdown_ = nullptr;
};

// A runnable that calls a function; owned by the caller, not counted.
class Call : public omu::IRunnable {
 public:
  // The constant reference count keeps nothing alive: the Call, and whatever its body captures by
  // reference, must outlive every queued run.
  explicit Call(std::function<void()> body) : body_(std::move(body)) {}
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32, void** out) override {
    *out = nullptr;
    return omu::errNoInterface;
  }
  // The same Call may be queued many times and run on several workers at once, so the body has to
  // cope with that.
  omu::result_t Run(void*) override {
    body_();
    return omu::sOk;
  }

 private:
  std::function<void()> body_;
};

// Relaxed order is enough because only the number matters and no other data is published through
// it.
void ShortWork(std::atomic<long>& done) { done.fetch_add(1, std::memory_order_relaxed); }

// User and system time of every thread of the process.
double ProcessCpuMicros() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Seconds and microseconds are added into one figure: 1 s and 250000 us give 1250000. Callers
  // use the difference of two readings.
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec +
         usage.ru_stime.tv_usec;
}

void ReportThroughput(benchmark::State& state, double cpuMicros) {
  // Three iterations make 480000 tasks; 960000 us of processor time would then report 2.0 us per
  // task. That time includes the producers and any waiting by yield, not just the workers.
  const double tasks = double(state.iterations()) * kProducers * kTasksPerProducer;
  state.SetItemsProcessed(static_cast<int64_t>(tasks));
  state.counters["cpu_us_per_task"] = cpuMicros / tasks;
}

// Calls post from all producers at once, so it must allow concurrent calls. The threads may
// capture it by reference because they are joined before the return. At that point every task has
// been posted, but not necessarily run.
template <class Post>
void Produce(Post post) {
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&] {
      for (int i = 0; i < kTasksPerProducer; ++i) post();
    });
  }
  for (auto& producer : producers) producer.join();
}

void BM_Throughput_Ours(benchmark::State& state) {
  OurPool pool(kWorkers);
  std::atomic<long> done{0};
  Call task([&] { ShortWork(done); });
  const double cpuBefore = ProcessCpuMicros();
  for (auto _ : state) {
    // A pool short of resources is asked again after a yield, so a full queue slows the producers
    // down and loses no task.
    Produce([&] {
      while (pool.pool()->AddTask(&task, 0) == omu::errInsufficientResources) std::this_thread::yield();
    });
    // Ends the iteration only when the posted tasks have run, and so also before task and done are
    // destroyed.
    pool.pool()->WaitIdle();
  }
  ReportThroughput(state, ProcessCpuMicros() - cpuBefore);
}

void BM_Throughput_Asio(benchmark::State& state) {
  boost::asio::thread_pool pool(kWorkers);
  std::atomic<long> done{0};
  long expected = 0;
  const double cpuBefore = ProcessCpuMicros();
  for (auto _ : state) {
    // The counter is never reset, so the target grows with it: 160000 after the first iteration,
    // 320000 after the second.
    expected += long(kProducers) * kTasksPerProducer;
    Produce([&] { boost::asio::post(pool, [&] { ShortWork(done); }); });
    while (done.load() < expected) std::this_thread::yield();
  }
  // The processor time is read before the join, so shutting the pool down is not charged to the
  // tasks.
  ReportThroughput(state, ProcessCpuMicros() - cpuBefore);
  pool.join();
}

// Sorts the caller's vector in place and picks by index: of 5000 samples, p50 is element 2500 and
// p99 element 4950. Without samples no counter is set.
void ReportPercentiles(benchmark::State& state, std::vector<double>& samples) {
  std::sort(samples.begin(), samples.end());
  if (samples.empty()) return;
  state.counters["p50_us"] = samples[samples.size() / 2];
  state.counters["p99_us"] = samples[samples.size() * 99 / 100];
}

double MicrosSince(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

// One task at a time on an idle pool: the time from the call to the task's start.
void BM_StartLatency_Ours(benchmark::State& state) {
  OurPool pool(1);
  std::atomic<bool> started{false};
  Clock::time_point at;
  Call task([&] {
    // The plain time is written before the flag is stored and read only after the flag is seen, so
    // the atomic orders the two threads' access to it.
    at = Clock::now();
    started.store(true);
  });
  std::vector<double> samples;
  for (auto _ : state) {
    started.store(false);
    const auto before = Clock::now();
    pool.pool()->AddTask(&task, 0);
    // Spinning sees the start at once. The sample ends at the time the worker took, so the delay
    // in noticing the flag doesn't enter it.
    while (!started.load()) {
    }
    samples.push_back(MicrosSince(before, at));
    // The flag is set while the task is still running; this waits until the worker is done with
    // it, so that the next sample meets an idle pool.
    pool.pool()->WaitIdle();
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // the worker parks again
    state.ResumeTiming();
  }
  ReportPercentiles(state, samples);
}

void BM_StartLatency_Asio(benchmark::State& state) {
  boost::asio::thread_pool pool(1);
  std::atomic<bool> started{false};
  Clock::time_point at;
  std::vector<double> samples;
  for (auto _ : state) {
    started.store(false);
    const auto before = Clock::now();
    boost::asio::post(pool, [&] {
      at = Clock::now();
      started.store(true);
    });
    while (!started.load()) {
    }
    samples.push_back(MicrosSince(before, at));
    state.PauseTiming();
    // Nothing here waits for the handler to return, so the pause also gives the worker time to
    // finish it and go back to waiting.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    state.ResumeTiming();
  }
  ReportPercentiles(state, samples);
  pool.join();
}

// Both latencies at once, one sample of each in turn (which goes first
// alternates), so that both see the same load of a shared machine; counters
// ours_p50_us, ours_p99_us, asio_p50_us, asio_p99_us.
void BM_StartLatency_Interleaved(benchmark::State& state) {
  OurPool ours(1);
  boost::asio::thread_pool asio(1);
  std::atomic<bool> started{false};
  Clock::time_point at;
  Call task([&] {
    at = Clock::now();
    started.store(true);
  });
  // Both sides can share one flag and one time because a sample ends before the next begins.
  auto sample = [&](bool ourTurn, std::vector<double>& samples) {
    started.store(false);
    const auto before = Clock::now();
    if (ourTurn) {
      ours.pool()->AddTask(&task, 0);
    } else {
      boost::asio::post(asio, [&] {
        at = Clock::now();
        started.store(true);
      });
    }
    while (!started.load()) {
    }
    samples.push_back(MicrosSince(before, at));
    if (ourTurn) ours.pool()->WaitIdle();
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // both workers park again
  };
  std::vector<double> oursSamples;
  std::vector<double> asioSamples;
  bool oursFirst = true;
  for (auto _ : state) {
    // Odd rounds take ours first, then Boost.Asio; even rounds the reverse. The sample vector is
    // chosen by the same flag as the pool, so the figures stay with their side. The pauses are not
    // taken out of the benchmark's time, so only the counters are of use.
    sample(oursFirst, oursFirst ? oursSamples : asioSamples);
    sample(!oursFirst, oursFirst ? asioSamples : oursSamples);
    oursFirst = !oursFirst;
  }
  asio.join();
  std::sort(oursSamples.begin(), oursSamples.end());
  std::sort(asioSamples.begin(), asioSamples.end());
  // There is no check for empty vectors: each iteration adds a sample to both, and the
  // registration fixes 5000 iterations.
  state.counters["ours_p50_us"] = oursSamples[oursSamples.size() / 2];
  state.counters["ours_p99_us"] = oursSamples[oursSamples.size() * 99 / 100];
  state.counters["asio_p50_us"] = asioSamples[asioSamples.size() / 2];
  state.counters["asio_p99_us"] = asioSamples[asioSamples.size() * 99 / 100];
}

// The same period is passed as a bare 10 to StartPeriodic below, so the two must change together.
constexpr auto kPeriod = std::chrono::milliseconds(10);
constexpr auto kRun = std::chrono::seconds(10);

// Lateness of each firing against start + n periods is not the measure here:
// firings are rescheduled from the firing time, so each is measured against
// the previous firing + period; drift is the last firing against start + n periods.
void ReportTimer(benchmark::State& state, const std::vector<Clock::time_point>& firings,
                 Clock::time_point start) {
  std::vector<double> late;
  // Starts at the second firing, as the first has no predecessor; its own lateness shows only in
  // the drift. Firings at 10.0 and 20.3 ms give 0.3.
  for (std::size_t i = 1; i < firings.size(); ++i) {
    late.push_back(std::chrono::duration<double, std::milli>(firings[i] - firings[i - 1] - kPeriod).count());
  }
  std::sort(late.begin(), late.end());
  // Fewer than two firings leave all counters unset.
  if (late.empty()) return;
  state.counters["p99_late_ms"] = late[late.size() * 99 / 100];
  state.counters["p50_late_ms"] = late[late.size() / 2];
  state.counters["firings"] = static_cast<double>(firings.size());
  // The drift adds up the lateness of all firings: if the 990th comes 9999 ms after the start, it
  // is 9999 - 9900 = 99 ms.
  state.counters["drift_ms"] = std::chrono::duration<double, std::milli>(
                                   firings.back() - start - kPeriod * static_cast<long>(firings.size()))
                                   .count();
}

void BM_PeriodicTimer_Ours(benchmark::State& state) {
  OurPool pool(2);
  omu::services::Timer* timer = nullptr;
  omu::Object<omu::services::Timer, omu::LocatorObjectFactory>::CreateInstance(pool.locator(), &timer);
  for (auto _ : state) {
    std::mutex mutex;
    std::vector<Clock::time_point> firings;
    Call tick([&] {
      // Firings run on the pool's two workers, so the vector is guarded.
      std::lock_guard<std::mutex> lock(mutex);
      firings.push_back(Clock::now());
    });
    const auto start = Clock::now();
    timer->StartPeriodic(&tick, 10);
    std::this_thread::sleep_for(kRun);
    // Must come before the report, which reads the vector without the lock, and before tick and
    // mutex leave scope.
    timer->CancelAndWait(&tick);
    ReportTimer(state, firings, start);
  }
  static_cast<omu::ITimer*>(timer)->Release();
}

void BM_PeriodicTimer_Asio(benchmark::State& state) {
  for (auto _ : state) {
    boost::asio::io_context io;
    boost::asio::steady_timer timer(io);
    std::vector<Clock::time_point> firings;
    const auto start = Clock::now();
    std::function<void(const boost::system::error_code&)> tick = [&](const boost::system::error_code& error) {
      if (error) return;
      const auto now = Clock::now();
      firings.push_back(now);
      // With no new wait started, the io_context runs out of work and io.run() returns; this is
      // what ends the run.
      if (now - start >= kRun) return;
      // Sets the next expiry from the time of this firing, not from the previous expiry, so
      // lateness accumulates as ReportTimer assumes.
      timer.expires_at(now + kPeriod);
      timer.async_wait(tick);
    };
    timer.expires_at(start + kPeriod);
    timer.async_wait(tick);
    // Runs every handler on this thread, so the vector needs no lock here, and tick and timer live
    // until the last one has returned.
    io.run();
    ReportTimer(state, firings, start);
  }
}

// The work happens on other threads, so rates are based on wall-clock time; the processor time of
// the main thread would miss it.
BENCHMARK(BM_Throughput_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Throughput_Asio)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartLatency_Ours)->Iterations(5000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StartLatency_Asio)->Iterations(5000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StartLatency_Interleaved)->Iterations(5000)->Unit(benchmark::kMicrosecond)->UseRealTime();
// One iteration already lasts ten seconds, and the counters are overwritten by each report, so
// more iterations would show only the last.
BENCHMARK(BM_PeriodicTimer_Ours)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeriodicTimer_Asio)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
