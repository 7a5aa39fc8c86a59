// Readers, a writer, sources opening and closing, and a thread shrinking the
// cache, all at once: run under ThreadSanitizer by scripts/tsan.sh.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "omu/cache/cache_fixture.h"
#include "support/fake_data_source.h"

namespace cache_test {
namespace {

using omu::uint8;
using test_support::FakeDataSource;

// Sectors here are 4 KiB rather than the fixture's 64 KiB, so that many of them come and go under
// small limits.
constexpr omu::uint32 kSmallSector = 0x1000;
// 32 sectors are 0x20000 bytes, more than the 24 sectors SetUp sets as the high limit, so a single
// file cannot be held whole under it.
constexpr std::size_t kFileSize = 32 * kSmallSector;

class CacheConcurrencyTest : public CacheFixture {
 protected:
  // The base SetUp has to run first, because it creates the manager that SetLimits talks to.
  void SetUp() override {
    CacheFixture::SetUp();
    tracer_.SetMaxLevel(500);
    SetLimits(4 * kSmallSector, 24 * kSmallSector, 0);
  }
};

TEST_F(CacheConcurrencyTest, ShrinkingWhileSourcesReadWriteAndClose) {
  constexpr int kReaders = 3;
  std::vector<std::unique_ptr<FakeDataSource>> files;
  std::vector<omu::IDataSource*> readers;
  for (int i = 0; i < kReaders; ++i) {
    files.emplace_back(new FakeDataSource(Pattern(kFileSize, static_cast<uint8>(i))));
    readers.push_back(Open(files.back().get(), kSmallSector, i == 0 ? 2 : 0));
  }
  FakeDataSource writerFile(std::vector<uint8>(kFileSize, 0));
  omu::IDataSource* writer = Open(&writerFile, kSmallSector);
  ASSERT_TRUE(writer);

  // Counts the three readers, the writer and the opener, five in all. The shrinker is left out
  // because it loops until this reaches zero.
  std::atomic<int> running{kReaders + 2};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kReaders; ++i) {
    // The index is captured by value; a reference would follow the loop variable while the thread
    // runs.
    threads.emplace_back([&, i] {
      std::mt19937 random(static_cast<unsigned>(i + 1));
      const std::vector<uint8> content = Pattern(kFileSize, static_cast<uint8>(i));
      for (int n = 0; n < 1500; ++n) {
        // The largest position is kFileSize - 601 and the largest size 600, so a read ends at
        // kFileSize - 1 at the latest and is never cut short by the end of the file.
        const std::size_t position = random() % (kFileSize - 600);
        const std::size_t size = 1 + random() % 600;
        const std::vector<uint8> bytes = ReadBytes(readers[i], position, size);
        if (bytes != std::vector<uint8>(content.begin() + position, content.begin() + position + size)) {
          ++mismatches;
        }
      }
      --running;
    });
  }
  // Needs no lock: the writer thread alone touches it until the join, and the main thread reads it
  // afterwards.
  std::vector<uint8> expected(kFileSize, 0);
  threads.emplace_back([&] {
    std::mt19937 random(99);
    for (int n = 0; n < 1500; ++n) {
      const std::size_t position = random() % (kFileSize - 300);
      const std::vector<uint8> bytes = Pattern(1 + random() % 300, static_cast<uint8>(n));
      if (omu::Failed(WriteBytes(writer, position, bytes))) ++mismatches;
      std::copy(bytes.begin(), bytes.end(), expected.begin() + position);
    }
    if (ReadBytes(writer, 0, kFileSize) != expected) ++mismatches;
    --running;
  });
  threads.emplace_back([&] {
    for (int n = 0; n < 150; ++n) {
      FakeDataSource file(Pattern(4 * kSmallSector, 77));
      omu::IDataSource* cached = Open(&file, kSmallSector);
      // Leaves the loop but still reaches the decrement below; returning here would keep the
      // shrinker running for ever.
      if (!cached) break;
      if (ReadBytes(cached, 0, 4 * kSmallSector) != Pattern(4 * kSmallSector, 77)) ++mismatches;
      cached->Release();
    }
    --running;
  });
  std::thread shrinker([&] {
    for (omu::uint32 n = 0; running.load() > 0; ++n) {
      manager_->ShrinkUsedMemory();
      if (n % 64 == 0) {
        // The high limit swings while sources are busy: 24 sectors at n = 0, 8 at n = 64, 24 again
        // at n = 128.
        const omu::MemoryCacheLimits limits{4 * kSmallSector, (n % 128 ? 8 : 24) * kSmallSector, 0};
        manager_->SetLimits(&limits);
      }
      std::this_thread::yield();
    }
  });
  for (std::thread& thread : threads) thread.join();
  shrinker.join();

  EXPECT_EQ(0, mismatches.load());
  // Sources are closed before the last two checks, since closing writes changed sectors back and
  // returns their bytes to the totals.
  for (omu::IDataSource* reader : readers) reader->Release();
  writer->Release();
  EXPECT_EQ(expected, writerFile.Bytes());
  ExpectTotalsZero();
}

}  // namespace
}  // namespace cache_test
