// test_support::FakeDataSource: an in-memory omu::IDataSource for tests that
// counts its calls and fails on demand.
//
// The bytes live in a vector that grows with writes past the end; GetSize and
// SetSize work on it. Reads, writes and flushes can be made to fail with a
// chosen code (sOk: they work again), reads can be cut short to a number of
// bytes. AddRef/Release only count: the test owns the object. Thread-safe.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "omu/cache/data_source.h"

namespace test_support {

class FakeDataSource : public omu::IDataSource {
 public:
  FakeDataSource() = default;
  explicit FakeDataSource(std::vector<omu::uint8> bytes) : bytes_(std::move(bytes)) {}
  FakeDataSource(const FakeDataSource&) = delete;
  FakeDataSource& operator=(const FakeDataSource&) = delete;

  omu::uint32 AddRef() override { return static_cast<omu::uint32>(++refs_); }
  omu::uint32 Release() override { return static_cast<omu::uint32>(--refs_); }
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override;
  omu::result_t Read(omu::uint64 position, omu::ByteRange* buffer) override;
  omu::result_t Write(omu::uint64 position, const omu::ByteRange* data) override;
  omu::result_t Flush() override;
  omu::result_t GetSize(omu::uint64* size) override;
  omu::result_t SetSize(omu::uint64 size) override;

  void FailReads(omu::result_t code) { readFailure_ = code; }
  void FailWrites(omu::result_t code) { writeFailure_ = code; }
  void FailFlushes(omu::result_t code) { flushFailure_ = code; }
  // Reads give at most limit bytes (SIZE_MAX: no limit).
  void LimitReads(std::size_t limit) { readLimit_ = limit; }

  std::vector<omu::uint8> Bytes() const;
  int reads() const { return reads_.load(); }
  int writes() const { return writes_.load(); }
  int flushes() const { return flushes_.load(); }
  long refs() const { return refs_.load(); }

 private:
  mutable std::mutex mutex_;
  std::vector<omu::uint8> bytes_;
  std::atomic<omu::result_t> readFailure_{omu::sOk};
  std::atomic<omu::result_t> writeFailure_{omu::sOk};
  std::atomic<omu::result_t> flushFailure_{omu::sOk};
  std::atomic<std::size_t> readLimit_{static_cast<std::size_t>(-1)};
  std::atomic<int> reads_{0};
  std::atomic<int> writes_{0};
  std::atomic<int> flushes_{0};
  std::atomic<long> refs_{0};
};

}  // namespace test_support
