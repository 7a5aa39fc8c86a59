// Reads of 4 KiB through the sector cache over a 256 MiB file, side by side
// with pread on the same file (page cache warm for both, same offsets):
//   *Random/<MiB>: random aligned reads within the first <MiB> of the file;
//                  the cache's high limit holds that working set.
//   *Sequential:   reads one after the other over the whole file; the cache
//                  holds the file (Sequential) or 16 MiB of it (Streaming).
//   CachedRandomBounded: random reads over the whole file with the high limit
//                  at 32 MiB; reports the largest sector memory seen.
// Items/s are reads/s.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../tests/support/io_data_source.h"
#include "omu/alloc/heap_allocator.h"
#include "omu/cache/memory_cache_manager_impl.h"
#include "omu/fileio/file_open.h"
#include "omu/rtl/object.h"
#include "win32/virtual_memory.h"

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kFileSize = 256 * kMiB;
constexpr std::size_t kRead = 4096;
// 65536 reads of 4 KiB add up to 256 MiB, as many reads as the file has blocks. The offsets are
// drawn with repetition, so a round over the table does not touch each block.
constexpr std::size_t kOffsets = 1 << 16;

// Hands out one allocator; refuses every trace level.
class BenchLocator : public omu::IServiceLocator, public omu::ITracer {
 public:
  // The pointer is stored without taking a reference; TheSetup never releases the allocator, so it
  // stays valid for the whole run.
  explicit BenchLocator(omu::IAllocator* allocator) : allocator_(allocator) {}
  omu::uint32 AddRef() override { return 1; }
  // The count is a constant because nothing here manages the object's lifetime; Release never
  // deletes it.
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32, void** out) override {
    *out = nullptr;
    return omu::errNoInterface;
  }
  // The allocator is counted up for the caller before it is handed out, while the tracer is this
  // object itself and has no count to raise. An unknown id also clears the output, so the caller
  // is not left with a stale pointer.
  omu::result_t GetInterface(omu::uint32 iid, omu::uint32, void** out) override {
    if (iid == OMU_UUID_OF(omu::IAllocator)) {
      allocator_->AddRef();
      *out = allocator_;
    } else if (iid == OMU_UUID_OF(omu::ITracer)) {
      *out = static_cast<omu::ITracer*>(this);
    } else {
      *out = nullptr;
      return omu::errNoInterface;
    }
    return omu::sOk;
  }
  omu::result_t GetMessageBuffer(int, char**, std::size_t) override { return omu::errNotSupported; }
  omu::result_t CommitMessage(const char*, std::size_t) override { return omu::sOk; }

 private:
  omu::IAllocator* const allocator_;
};

// The file, its pread descriptor, the data source and the manager; made once
// and kept for the whole run.
struct Setup {
  std::string path;
  int fd = -1;
  test_support::IoDataSource* source = nullptr;
  BenchLocator* locator = nullptr;
  omu::Object<omu::MemoryCacheManagerImpl, omu::LocatorObjectFactory>* manager = nullptr;
};

Setup& TheSetup() {
  // The lambda runs on the first call and its result is kept. The benchmarks reach it before their
  // timed loops, so making and reading the file is not measured.
  static Setup* setup = [] {
    Setup* s = new Setup;
    const char* tmp = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both lead to /tmp.
    s->path = std::string(tmp && *tmp ? tmp : "/tmp") + "/cached_source_bench.dat";
    int fd = ::open(s->path.c_str(), O_RDWR | O_CREAT, 0600);
    // A file left by an earlier run is used again if it is exactly 256 MiB long. Its contents are
    // not compared, so after a change to the fill pattern the old file has to be deleted. A failed
    // open also enters this branch, where the first pwrite fails and aborts.
    if (fd < 0 || ::lseek(fd, 0, SEEK_END) != static_cast<off_t>(kFileSize)) {
      std::vector<unsigned char> block(kMiB);
      for (std::size_t at = 0; at < kFileSize; at += kMiB) {
        // at + i is the offset in the file, and the multiplication happens before the shift:
        // offset 8 gives 248 >> 3 = 31, offset 9 gives 279 >> 3 = 34. The cast keeps the low eight
        // bits.
        for (std::size_t i = 0; i < kMiB; ++i) block[i] = static_cast<unsigned char>((at + i) * 31 >> 3);
        if (::pwrite(fd, block.data(), kMiB, static_cast<off_t>(at)) != static_cast<ssize_t>(kMiB)) std::abort();
      }
      // This cuts a longer leftover file to size, so that the length test above succeeds on the
      // next run.
      if (::ftruncate(fd, static_cast<off_t>(kFileSize)) != 0) std::abort();
    }
    // Warm the page cache.
    std::vector<unsigned char> block(kMiB);
    for (std::size_t at = 0; at < kFileSize; at += kMiB) {
      if (::pread(fd, block.data(), kMiB, static_cast<off_t>(at)) != static_cast<ssize_t>(kMiB)) std::abort();
    }
    s->fd = fd;
    // The cache reads through its own handle, separate from fd, which serves the pread benchmarks.
    omu::IIO* io = nullptr;
    if (omu::Failed(omu::OpenFileIO(s->path.c_str(), omu::FileAccess::Read,
                                    omu::FileDisposition::OpenExisting, &io))) {
      std::abort();
    }
    s->source = new test_support::IoDataSource(io);
    io->Release();
    using HeapAllocator = omu::Object<omu::services::Allocator, omu::SimpleObjectFactory>;
    HeapAllocator* allocator = nullptr;
    // The || keeps CreateHeap from being called on a failed creation. The heap is made before the
    // locator can hand the allocator to the manager.
    if (omu::Failed(HeapAllocator::CreateInstance(nullptr, &allocator)) || !allocator->CreateHeap()) std::abort();
    s->locator = new BenchLocator(allocator);
    if (omu::Failed(omu::Object<omu::MemoryCacheManagerImpl, omu::LocatorObjectFactory>::CreateInstance(s->locator, &s->manager))) std::abort();
    return s;
  }();
  return *setup;
}

// The same offsets for every benchmark with the same working set.
const std::vector<std::size_t>& RandomOffsets(std::size_t workingSet) {
  // One table is kept, for the last working set asked for. The returned reference points to it, so
  // a call with another size rewrites the values seen through an earlier reference.
  static std::vector<std::size_t> offsets;
  static std::size_t madeFor = 0;
  if (madeFor != workingSet) {
    // The fixed seed is what makes a rebuilt table equal to the earlier one for the same working
    // set.
    std::mt19937_64 random(42);
    offsets.resize(kOffsets);
    // Drawing a block number and multiplying keeps the offsets aligned: for 16 MiB there are 4096
    // blocks, so offsets run from 0 to 16 MiB - 4096. A working set below kRead would make the
    // divisor zero.
    for (std::size_t& offset : offsets) offset = (random() % (workingSet / kRead)) * kRead;
    madeFor = workingSet;
  }
  return offsets;
}

// A cached source over the file with the given high limit, its first
// warmBytes read once.
omu::IDataSource* OpenCache(omu::uint32 high, std::size_t warmBytes) {
  Setup& s = TheSetup();
  const omu::MemoryCacheLimits limits{0, high, ~0ull};
  // The manager is shared by all the cached benchmarks, so each call replaces the limits the
  // previous one left behind.
  s.manager->SetLimits(&limits);
  omu::CachedSourceSettings settings;
  omu::IDataSource* cached = nullptr;
  if (omu::Failed(s.manager->CreateCachedSource(&settings, s.source, &cached))) std::abort();
  std::vector<omu::uint8> block(kMiB);
  // The warm-up goes in steps of 1 MiB, so a warmBytes that is not a multiple of it is rounded up.
  for (std::size_t at = 0; at < warmBytes; at += kMiB) {
    omu::ByteRange range{block.data(), block.data() + kMiB};
    cached->Read(at, &range);
  }
  // The caller owns the returned source and releases it after its loop.
  return cached;
}

void PreadRandom(benchmark::State& state) {
  const int fd = TheSetup().fd;
  const std::vector<std::size_t>& offsets = RandomOffsets(static_cast<std::size_t>(state.range(0)) * kMiB);
  std::vector<unsigned char> buffer(kRead);
  std::size_t i = 0;
  for (auto _ : state) {
    // A pread error is caught too: -1 converted to the unsigned type of kRead is a huge value and
    // still differs from 4096.
    if (::pread(fd, buffer.data(), kRead, static_cast<off_t>(offsets[i++ % kOffsets])) != kRead) std::abort();
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void CachedRandom(benchmark::State& state) {
  const std::size_t workingSet = static_cast<std::size_t>(state.range(0)) * kMiB;
  const std::vector<std::size_t>& offsets = RandomOffsets(workingSet);
  // The limit leaves 16 MiB of room above the working set, and the whole set is read before
  // timing. For 256 MiB that makes 272 MiB, well within the 32-bit limit.
  omu::IDataSource* cached = OpenCache(static_cast<omu::uint32>(workingSet + 16 * kMiB), workingSet);
  std::vector<omu::uint8> buffer(kRead);
  std::size_t i = 0;
  for (auto _ : state) {
    omu::ByteRange range{buffer.data(), buffer.data() + kRead};
    if (omu::Failed(cached->Read(offsets[i++ % kOffsets], &range))) std::abort();
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations());
  cached->Release();
}

void PreadSequential(benchmark::State& state) {
  const int fd = TheSetup().fd;
  std::vector<unsigned char> buffer(kRead);
  std::size_t position = 0;
  for (auto _ : state) {
    if (::pread(fd, buffer.data(), kRead, static_cast<off_t>(position)) != kRead) std::abort();
    // The file size is a multiple of kRead, so the position returns to exactly 0 after the last
    // block and no read crosses the end of the file.
    position = (position + kRead) % kFileSize;
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// range(0): the high limit in MiB.
void CachedSequential(benchmark::State& state) {
  const std::size_t high = static_cast<std::size_t>(state.range(0)) * kMiB;
  // With a limit of 512 MiB the warm-up stops at the file's 256 MiB; with 16 MiB it covers just
  // the first 16 MiB.
  omu::IDataSource* cached = OpenCache(static_cast<omu::uint32>(high), std::min(high, kFileSize));
  std::vector<omu::uint8> buffer(kRead);
  std::size_t position = 0;
  for (auto _ : state) {
    omu::ByteRange range{buffer.data(), buffer.data() + kRead};
    if (omu::Failed(cached->Read(position, &range))) std::abort();
    position = (position + kRead) % kFileSize;
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations());
  cached->Release();
}

void CachedRandomBounded(benchmark::State& state) {
  constexpr omu::uint32 kHigh = 32 * kMiB;
  Setup& s = TheSetup();
  const std::vector<std::size_t>& offsets = RandomOffsets(kFileSize);
  // The baseline is taken before the cache is opened, so memory mapped earlier in the process is
  // left out and the warm-up's mappings are included.
  const SIZE_T baseline = zulplatform::VirtualMemoryInUse();
  // Warming with the whole file pushes eight times the limit through the cache, so the timed loop
  // starts after the limit has already been put to work.
  omu::IDataSource* cached = OpenCache(kHigh, kFileSize);
  std::vector<omu::uint8> buffer(kRead);
  std::size_t i = 0;
  SIZE_T peakMapped = 0;
  omu::uint32 peakCharged = 0;
  for (auto _ : state) {
    omu::ByteRange range{buffer.data(), buffer.data() + kRead};
    if (omu::Failed(cached->Read(offsets[i++ % kOffsets], &range))) std::abort();
    // Both peaks are sampled after each read, inside the timed loop, so the rate reported here
    // includes that cost and is not directly comparable with CachedRandom.
    peakMapped = std::max(peakMapped, zulplatform::VirtualMemoryInUse() - baseline);
    peakCharged = std::max(peakCharged, s.manager->AllocatedBytes());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["high_MiB"] = static_cast<double>(kHigh) / kMiB;
  state.counters["peak_mapped_MiB"] = static_cast<double>(peakMapped) / kMiB;
  state.counters["peak_charged_MiB"] = static_cast<double>(peakCharged) / kMiB;
  cached->Release();
}

BENCHMARK(PreadRandom)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(CachedRandom)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(PreadSequential);
BENCHMARK(CachedSequential)->Arg(512)->Arg(16);
BENCHMARK(CachedRandomBounded);

}  // namespace

BENCHMARK_MAIN();
