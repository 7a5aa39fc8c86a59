// CacheFixture: a memory cache manager on a test locator (counting allocator,
// capturing tracer), with helpers to open cached sources and check that every
// total has returned to zero.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/capturing_tracer.h"
#include "support/counting_allocator.h"
#include "omu/cache/cached_source_impl.h"
#include "omu/cache/memory_cache_manager_impl.h"
#include "omu/result_codes.h"
#include "omu/rtl/object.h"
#include "support/test_locator.h"
#include "win32/virtual_memory.h"

namespace cache_test {

using Manager = omu::Object<omu::MemoryCacheManagerImpl, omu::LocatorObjectFactory>;

constexpr omu::uint32 kSector = 0x10000;

// Byte i is seed + 7i + i/251, modulo 256. The last term keeps the pattern from repeating every
// 256 bytes: byte 256 is seed + 1, and byte 0x10000 is seed + 5 (65536/251 = 261), so a sector
// mixed up with its neighbour shows in a comparison.
inline std::vector<omu::uint8> Pattern(std::size_t size, omu::uint8 seed) {
  std::vector<omu::uint8> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<omu::uint8>(seed + i * 7 + i / 251);
  return bytes;
}

class CacheFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the manager exists, so that TearDown also notices buffers the manager itself
    // leaves behind.
    virtualBaseline_ = zulplatform::VirtualMemoryInUse();
    ASSERT_EQ(omu::sOk, Manager::CreateInstance(&locator_, &manager_));
  }

  void TearDown() override {
    // The manager goes before the counts are compared, as it still holds blocks until then. It is
    // null when SetUp could not create it.
    if (manager_) manager_->Release();
    // Clears failures a test armed but did not use up, which would otherwise hit the next test.
    zulplatform::FailNextVirtualAllocs(0);
    EXPECT_EQ(0, allocator_.live()) << "blocks left in the locator's allocator";
    EXPECT_EQ(virtualBaseline_, zulplatform::VirtualMemoryInUse()) << "sector buffers left";
  }

  void SetLimits(omu::uint32 low, omu::uint32 high, omu::uint64 maxAge = 0) {
    const omu::MemoryCacheLimits limits{low, high, maxAge};
    // A failed ASSERT returns from this helper only; the calling test runs on.
    ASSERT_EQ(omu::sOk, manager_->SetLimits(&limits));
  }

  // A cached source over source; null on failure (the test fails).
  omu::IDataSource* Open(omu::IDataSource* source, omu::uint32 sectorSize = kSector,
                         omu::uint32 privateCount = 0, omu::uint32 flags = 0) {
    omu::CachedSourceSettings settings;
    settings.sectorSize = sectorSize;
    settings.privateSectorCount = privateCount;
    settings.flags = flags;
    omu::IDataSource* cached = nullptr;
    EXPECT_EQ(omu::sOk, manager_->CreateCachedSource(&settings, source, &cached));
    return cached;
  }

  static omu::CachedSourceImpl* Impl(omu::IDataSource* cached) {
    // The cast is unchecked, so pass only pointers that came from Open.
    return static_cast<omu::CachedSourceImpl*>(cached);
  }

  static std::vector<omu::uint8> ReadBytes(omu::IDataSource* source, omu::uint64 position,
                                           std::size_t size, omu::result_t* result = nullptr) {
    std::vector<omu::uint8> bytes(size);
    omu::ByteRange range{bytes.data(), bytes.data() + size};
    const omu::result_t r = source->Read(position, &range);
    if (result) *result = r;
    // Read moves range.end back to the end of what it delivered. Asking for 64 bytes with 16 left
    // before the end gives a vector of 16, and a failed read that delivers nothing gives an empty
    // one.
    bytes.resize(static_cast<std::size_t>(range.end - bytes.data()));
    return bytes;
  }

  static omu::result_t WriteBytes(omu::IDataSource* source, omu::uint64 position,
                                  const std::vector<omu::uint8>& bytes) {
    // The range takes the same mutable pointers that Read fills, so the const input is copied
    // first.
    std::vector<omu::uint8> copy = bytes;
    const omu::ByteRange range{copy.data(), copy.data() + copy.size()};
    return source->Write(position, &range);
  }

  // Call it after every cached source has been released; an open one still counts in SourceCount.
  void ExpectTotalsZero() {
    EXPECT_EQ(0u, manager_->AllocatedBytes());
    EXPECT_EQ(0u, manager_->PrivateBytes());
    EXPECT_EQ(0u, manager_->SourceCount());
  }

  test_support::CountingAllocator allocator_;
  test_support::CapturingTracer tracer_;
  // Declared after the allocator and tracer it points to, so it is destroyed before them.
  test_support::TestLocator locator_{&allocator_, &tracer_};
  Manager* manager_ = nullptr;

 private:
  SIZE_T virtualBaseline_ = 0;
};

}  // namespace cache_test
