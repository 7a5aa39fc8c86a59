// The asynchronous file channel against spdlog's asynchronous logger.
//
// Both sides write the same lines ("request <n> served in <n> us from pool
// <n>") with an equivalent prefix pattern ("%X\t%I\t%p\t" /
// "%H:%M:%S.%e\t%t\t%l\t") and CR LF line ends into one file on local disk
// (ZUL_BENCH_DIR, default /tmp), from 1 or 8 tracing threads:
//   ours:   tracer -> formatting channel -> FileChannelEx (ring of 128 KiB)
//   anchor: spdlog::async_logger over one worker thread with a queue of 8192
//           messages (its default) and the blocking overflow policy, into a
//           basic_file_sink_mt.
// One iteration builds the chain, lets every thread write its share of
// kLines lines, and ends when the last release (ours) or the logger's thread
// pool going away (spdlog) has put every line into the file, so the time is
// the sustained rate end to end: items/s is lines/s. The counters p50_ns and
// p99_ns are the caller's cost of one line (steady clock around each call),
// and lost is the number of lines missing from the file (counted in it).
#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "omu/rtl/object.h"
#include "omu/rtl/object_creator.h"
#include "omu/rtl/objptr.h"
#include "omu/service_locator.h"
#include "omu/trace/trace.h"
#include "omu/tracer/file_channel_ex_factory.h"
#include "omu/tracer/formatting_channel.h"
#include "omu/tracer/tracer_impl.h"

#include "allocator_locator.h"

namespace {

namespace fs = std::filesystem;
using omu::objptr_t;
using Clock = std::chrono::steady_clock;

constexpr int kLines = 400000;

std::string FreshPath() {
  const char* dir = std::getenv("ZUL_BENCH_DIR");
  const std::string folder = std::string(dir && *dir ? dir : "/tmp") + "/zul-file-channel-ex-bench";
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::create_directories(folder, ignored);
  return folder + "/lines.log";
}

// Lines of the file that hold a request line.
long CountLines(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return 0;
  long count = 0;
  char buffer[1 << 16];
  std::string carry;
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), in)) > 0;) {
    carry.append(buffer, n);
    std::size_t start = 0;
    for (std::size_t eol; (eol = carry.find('\n', start)) != std::string::npos; start = eol + 1) {
      if (carry.find("\trequest ", start) < eol) ++count;
    }
    carry.erase(0, start);
  }
  std::fclose(in);
  return count;
}

using bench::Locator;

// tracer -> formatting channel -> asynchronous file channel.
class Ours {
 public:
  explicit Ours(const std::string& path) {
    omu::tracer::TracerImpl* tracer = nullptr;
    omu::CreateAndInit<omu::tracer::TracerImpl>(&Locator(), &tracer);
    m_tracer.Attach(tracer);
    omu::tracer::FormattingChannel* formatting = nullptr;
    omu::CreateAndInit<omu::tracer::FormattingChannel>(&Locator(), &formatting);
    objptr_t<omu::tracer::FileChannelExFactory> factory;
    omu::Object<omu::tracer::FileChannelExFactory, omu::SimpleObjectFactory>::CreateInstance(&Locator(),
                                                                                             factory.Ref());
    const std::u16string name(path.begin(), path.end());
    objptr_t<omu::tracer::IChannel> file;
    if (omu::Failed(factory->CreateChannel(name.c_str(), file.Ref()))) std::abort();
    formatting->SetChannel(file.Get());
    tracer->SetChannel(formatting);
    static_cast<omu::tracer::IChannel*>(formatting)->Release();
  }
  void Line(std::uint64_t i) {
    OMU_TRACE(m_tracer, 300) << "request " << i << " served in " << (i % 1000) << " us from pool " << (i % 8);
  }
  // The last release of the chain: the writer thread empties the ring and
  // closes the file.
  void Close() { m_tracer.Reset(); }

 private:
  objptr_t<omu::ITracer> m_tracer;
};

class Spdlog {
 public:
  explicit Spdlog(const std::string& path)
      : m_pool(std::make_shared<spdlog::details::thread_pool>(8192, 1)),
        m_logger(std::make_shared<spdlog::async_logger>(
            "bench", std::make_shared<spdlog::sinks::basic_file_sink_mt>(path), m_pool,
            spdlog::async_overflow_policy::block)) {
    m_logger->set_formatter(std::make_unique<spdlog::pattern_formatter>("%H:%M:%S.%e\t%t\t%l\t%v",
                                                                      spdlog::pattern_time_type::local, "\r\n"));
    m_logger->set_level(spdlog::level::info);
  }
  void Line(std::uint64_t i) { m_logger->error("request {} served in {} us from pool {}", i, i % 1000, i % 8); }
  // The pool's destructor joins its worker after the queue is empty.
  void Close() {
    m_logger.reset();
    m_pool.reset();
  }

 private:
  std::shared_ptr<spdlog::details::thread_pool> m_pool;
  std::shared_ptr<spdlog::async_logger> m_logger;
};

template <class Side>
void BM_AsyncFile(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const int perThread = kLines / threads;
  std::vector<std::vector<std::uint32_t>> costs(threads, std::vector<std::uint32_t>(perThread));
  std::vector<std::uint32_t> all;
  long lost = 0;
  for (auto _ : state) {
    const std::string path = FreshPath();
    const auto start = Clock::now();
    Side side(path);
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
      writers.emplace_back([&, t] {
        std::uint64_t i = static_cast<std::uint64_t>(t) << 40;
        std::uint32_t* cost = costs[t].data();
        for (int n = 0; n < perThread; ++n) {
          const auto before = Clock::now();
          side.Line(++i);
          cost[n] = static_cast<std::uint32_t>(
              std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - before).count());
        }
      });
    }
    for (auto& writer : writers) writer.join();
    side.Close();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    state.PauseTiming();
    lost += static_cast<long>(threads) * perThread - CountLines(path);
    for (const auto& cost : costs) all.insert(all.end(), cost.begin(), cost.end());
    state.ResumeTiming();
  }
  std::sort(all.begin(), all.end());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(threads) * perThread);
  if (!all.empty()) {
    state.counters["p50_ns"] = all[all.size() / 2];
    state.counters["p99_ns"] = all[all.size() * 99 / 100];
  }
  state.counters["lost"] = static_cast<double>(lost);
}

BENCHMARK_TEMPLATE(BM_AsyncFile, Ours)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_AsyncFile, Spdlog)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
