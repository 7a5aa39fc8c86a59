// The framework tracer side by side with spdlog:
// - a statement below the tracer's level against spdlog's disabled-level call,
//   and the same statement on the process tracer, whose gate knows the level
//   (1 and 4 threads);
// - formatted lines through tracer -> formatting channel -> file channel into
//   a file on local disk against spdlog's synchronous basic file sink with an
//   equivalent pattern ("%X\t%I\t%p\t" / "%H:%M:%S.%e\t%t\t%l\t"), CR LF line
//   ends, 1 and 8 threads;
// - spdlog's file sink once more, flushing every line to the system as the
//   file channels write every line (same durability);
// - the same lines through the rotating file channel (16 MiB files, 3 kept,
//   daily period)
//   against spdlog's rotating file sink.
// Both write the same path (ZUL_BENCH_DIR, default /tmp), removed before each
// run. Reported as items/s (lines/s) and bytes/s (file bytes).
#include <benchmark/benchmark.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "omu/rtl/objptr.h"
#include "omu/rtl/object.h"
#include "omu/rtl/object_creator.h"
#include "omu/service_locator.h"
#include "omu/trace/process_tracer.h"
#include "omu/trace/trace.h"
#include "omu/tracer/file_channel_factory.h"
#include "omu/tracer/formatting_channel.h"
#include "omu/tracer/rotate_file_channel_factory.h"
#include "omu/tracer/tracer_impl.h"

#include "allocator_locator.h"

namespace {

namespace fs = std::filesystem;
using omu::objptr_t;

constexpr omu::uint64 kRotateSize = 16ull << 20;
constexpr omu::uint32 kRotateKeep = 3;

std::string BenchDir() {
  const char* dir = std::getenv("ZUL_BENCH_DIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/zul-tracer-bench";
}

using bench::Locator;

enum class Output { kNone, kFile, kRotating };

// tracer -> formatting channel -> file or rotating channel.
struct OurChain {
  objptr_t<omu::ITracer> tracer;

  OurChain(Output output, const std::string& path, int maxLevel) {
    omu::tracer::TracerImpl* tracerImpl = nullptr;
    omu::CreateAndInit<omu::tracer::TracerImpl>(&Locator(), &tracerImpl);
    tracer.Attach(tracerImpl);
    omu::tracer::FormattingChannel* formatting = nullptr;
    omu::CreateAndInit<omu::tracer::FormattingChannel>(&Locator(), &formatting);
    objptr_t<omu::tracer::IChannel> sink;
    if (output == Output::kFile) {
      objptr_t<omu::tracer::FileChannelFactory> factory;
      omu::Object<omu::tracer::FileChannelFactory, omu::SimpleObjectFactory>::CreateInstance(&Locator(), factory.Ref());
      const std::u16string name(path.begin(), path.end());
      factory->CreateChannel(name.c_str(), sink.Ref());
    } else if (output == Output::kRotating) {
      objptr_t<omu::tracer::RotateFileChannelFactory> factory;
      omu::Object<omu::tracer::RotateFileChannelFactory, omu::SimpleObjectFactory>::CreateInstance(&Locator(),
                                                                                                  factory.Ref());
      omu::tracer::RotateFileChannelSettings settings;
      const std::u16string folder(path.begin(), path.end());
      settings.directory.assign(folder.data(), folder.size());
      settings.prefix = u"bench";
      settings.maxFileSize = kRotateSize;
      settings.maxFileCount = kRotateKeep;
      settings.period = omu::tracer::kRotateDaily;
      factory->CreateChannel(&settings, sink.Ref());
    }
    formatting->SetChannel(sink.Get());
    tracerImpl->SetChannel(formatting);
    tracerImpl->SetMaxLevel(maxLevel);
    static_cast<omu::tracer::IChannel*>(formatting)->Release();
  }
};

std::shared_ptr<spdlog::logger> SpdlogLogger(Output output, const std::string& path) {
  spdlog::sink_ptr sink;
  if (output == Output::kRotating) {
    sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path + "/bench.log", kRotateSize, kRotateKeep);
  } else {
    sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path);
  }
  auto logger = std::make_shared<spdlog::logger>("bench", sink);
  logger->set_formatter(std::make_unique<spdlog::pattern_formatter>("%H:%M:%S.%e\t%t\t%l\t%v",
                                                                    spdlog::pattern_time_type::local, "\r\n"));
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::off);
  return logger;
}

std::uintmax_t BytesIn(const std::string& path) {
  std::error_code ignored;
  if (fs::is_directory(path, ignored)) {
    std::uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(path, ignored)) total += entry.file_size(ignored);
    return total;
  }
  return fs::file_size(path, ignored);
}

// The path both sides write, fresh for each run.
std::string FreshPath(Output output) {
  const std::string dir = BenchDir();
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  fs::create_directories(dir, ignored);
  return output == Output::kRotating ? dir + "/series" : dir + "/lines.log";
}

OurChain* gOurs = nullptr;
std::shared_ptr<spdlog::logger> gSpdlog;
std::string gPath;

void BM_Ours_BelowLevel(benchmark::State& state) {
  OurChain chain(Output::kNone, "", 500);
  for (auto _ : state) {
    OMU_TRACE(chain.tracer, 800) << "request " << state.iterations() << " served";
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Ours_ProcessBelowLevel(benchmark::State& state) {
  if (state.thread_index() == 0) {
    gOurs = new OurChain(Output::kNone, "", 500);
    omu::SetProcessTracer(gOurs->tracer.Get());
    omu::SetProcessTraceLevel(500);
  }
  for (auto _ : state) {
    OMU_PROCESS_TRACE(800) << "request " << state.iterations() << " served";
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    omu::SetProcessTracer(nullptr);
    delete gOurs;
    gOurs = nullptr;
  }
}

void BM_Spdlog_BelowLevel(benchmark::State& state) {
  auto logger = std::make_shared<spdlog::logger>("below", std::make_shared<spdlog::sinks::basic_file_sink_mt>(
                                                              FreshPath(Output::kFile)));
  logger->set_level(spdlog::level::warn);
  for (auto _ : state) {
    logger->debug("request {} served", state.iterations());
  }
  state.SetItemsProcessed(state.iterations());
}

template <Output kOutput>
void BM_Ours_Lines(benchmark::State& state) {
  if (state.thread_index() == 0) {
    gPath = FreshPath(kOutput);
    gOurs = new OurChain(kOutput, gPath, 1000);
  }
  omu::uint64 i = static_cast<omu::uint64>(state.thread_index()) << 40;
  for (auto _ : state) {
    ++i;
    OMU_TRACE(gOurs->tracer, 300) << "request " << i << " served in " << (i % 1000) << " us from pool " << (i % 8);
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    delete gOurs;
    gOurs = nullptr;
    state.SetBytesProcessed(static_cast<int64_t>(BytesIn(gPath)));
  }
}

// flushEachLine: spdlog hands every line to the system as it is written, as
// the file channels do (its default keeps lines in a stdio buffer).
template <Output kOutput, bool flushEachLine = false>
void BM_Spdlog_Lines(benchmark::State& state) {
  if (state.thread_index() == 0) {
    gPath = FreshPath(kOutput);
    gSpdlog = SpdlogLogger(kOutput, gPath);
    if (flushEachLine) gSpdlog->flush_on(spdlog::level::err);
  }
  std::uint64_t i = static_cast<std::uint64_t>(state.thread_index()) << 40;
  for (auto _ : state) {
    ++i;
    gSpdlog->error("request {} served in {} us from pool {}", i, i % 1000, i % 8);
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    gSpdlog->flush();
    gSpdlog.reset();
    state.SetBytesProcessed(static_cast<int64_t>(BytesIn(gPath)));
  }
}

BENCHMARK(BM_Ours_BelowLevel);
BENCHMARK(BM_Spdlog_BelowLevel);
BENCHMARK(BM_Ours_ProcessBelowLevel)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Ours_Lines, Output::kFile)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Spdlog_Lines, Output::kFile)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Spdlog_Lines, Output::kFile, true)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Ours_Lines, Output::kRotating)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Spdlog_Lines, Output::kRotating)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
