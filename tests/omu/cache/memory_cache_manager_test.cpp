/*
 * Drives the fixture's cache manager through limits, shrinking and source registration, and reads
 * the outcome from its byte totals, each source's loaded count and the traced text. The eviction
 * tests share one path: set limits, open cached sources over fake files, load sectors by reading
 * them, then shrink or ask for more. A maximum age of a day keeps freshly read sectors out of a
 * shrink's reach, while an age of 0 after a short sleep exposes them. Sources are released before
 * the totals are expected to be zero, since a loaded sector counts until then.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "omu/cache/cache_fixture.h"
#include "omu/rtl/auto_object.h"
#include "omu/rtl/generic_object_factory.h"
#include "support/fake_data_source.h"
#include "win32/sleep.h"

namespace cache_test {
namespace {

using omu::uint8;
using test_support::FakeDataSource;

// 24 * 3600 seconds in units of 100 ns: 86400 * 10000000. As a maximum age it makes everything a
// test loads too young to be shrunk away.
constexpr omu::uint64 kOneDay = 864000000000ull;

class MemoryCacheManagerTest : public CacheFixture {
 protected:
  // A cached source over a file of sectors sectors, each of them read once.
  omu::IDataSource* OpenLoaded(FakeDataSource& file, omu::uint32 sectors,
                               omu::uint32 privateCount = 0) {
    omu::IDataSource* cached = Open(&file, kSector, privateCount);
    // One byte is enough to load a whole sector. With 65536-byte sectors, four of them are touched
    // at 0, 65536, 131072 and 196608.
    for (omu::uint32 i = 0; i < sectors; ++i) ReadBytes(cached, i * kSector, 1);
    return cached;
  }

  bool HasText(const std::string& text) const { return tracer_.HasMessageContaining(text); }
};

TEST_F(MemoryCacheManagerTest, AnswersItsThreeFaces) {
  // The expected pointers are cast face by face, because with several base classes each face can
  // have its own address within the same object.
  struct Case {
    omu::uint32 iid;
    void* face;
  } cases[] = {
      {0, static_cast<omu::IMemoryCacheManager*>(manager_)},
      {0xa574505f, static_cast<omu::IMemoryCacheManager*>(manager_)},
      {0xe6f54175, static_cast<omu::IMemoryCacheManagerConstructor*>(manager_)},
      {0x9b94957f, static_cast<omu::IMemoryCacheManagerSettings*>(manager_)},
  };
  for (const Case& c : cases) {
    void* face = nullptr;
    EXPECT_EQ(omu::sOk, manager_->QueryInterface(c.iid, &face)) << std::hex << c.iid;
    EXPECT_EQ(c.face, face);
    // Balances the reference taken by the query. Releasing through one face will do for all of
    // them, as they belong to one object.
    static_cast<omu::IMemoryCacheManager*>(manager_)->Release();
  }
  // Starts as a non-null value, so that the null seen below proves the refused query cleared it.
  void* face = &face;
  EXPECT_EQ(omu::errNoInterface, manager_->QueryInterface(0xda9951fc, &face));
  EXPECT_EQ(nullptr, face);
  EXPECT_EQ(0x81ac2edfu, omu::MemoryCacheManagerImpl::kClassId);
}

TEST_F(MemoryCacheManagerTest, ClassFactoryMakesAManager) {
  omu::AutoObject<omu::GenericObjectFactory<omu::MemoryCacheManagerImpl>> factory;
  omu::IMemoryCacheManagerSettings* settings = nullptr;
  ASSERT_EQ(omu::sOk, factory.CreateInstance(&locator_, 0x9b94957f, reinterpret_cast<void**>(&settings)));
  // Non-zero values show that GetLimits really wrote the zeros.
  omu::MemoryCacheLimits limits{1, 2, 3};
  EXPECT_EQ(omu::sOk, settings->GetLimits(&limits));
  EXPECT_EQ(0u, limits.low + limits.high + limits.maxAge) << "limits are 0 after construction";
  settings->Release();
}

TEST_F(MemoryCacheManagerTest, LimitsAreStoredAndTraced) {
  const omu::MemoryCacheLimits limits{100, 2000, 12345};
  EXPECT_EQ(omu::sOk, manager_->Construct(&limits));
  EXPECT_TRUE(HasText("cache\tset limits: low=100, high=2000"));
  omu::MemoryCacheLimits read{};
  EXPECT_EQ(omu::sOk, manager_->GetLimits(&read));
  EXPECT_EQ(100u, read.low);
  EXPECT_EQ(2000u, read.high);
  EXPECT_EQ(12345u, read.maxAge);
  EXPECT_EQ(omu::errInvalidArgument, manager_->SetLimits(nullptr));
  EXPECT_FALSE(HasText("cache\tshrink memory")) << "nothing allocated, nothing to shrink";
}

// Lowering the high limit is enough to start a shrink; no separate call is made.
TEST_F(MemoryCacheManagerTest, HighLimitBelowTheAllocatedBytesShrinksAtOnce) {
  SetLimits(0, 4 * kSector, kOneDay);
  FakeDataSource file(Pattern(4 * kSector, 1));
  omu::IDataSource* cached = OpenLoaded(file, 4);
  EXPECT_EQ(4 * kSector, manager_->AllocatedBytes());
  // Lets the sectors grow older than the maximum age of 0 that is set next.
  Sleep(2);
  // Drops the earlier messages, so that the texts checked below come from the second SetLimits.
  tracer_.Clear();
  // 262144 bytes are allocated against a new high of 65536. The shrink does not stop at high but
  // goes on to 0, because low is 0 and every sector is old enough and not private.
  SetLimits(0, kSector, 0);
  EXPECT_TRUE(HasText("cache\tshrink memory: allocated=262144, private=0"));
  EXPECT_TRUE(HasText("omu::MemoryCacheManagerImpl::ShrinkUsedMemory: compacted to 0"));
  EXPECT_EQ(0u, manager_->AllocatedBytes());
  EXPECT_EQ(0u, Impl(cached)->LoadedCount().load());
  // The emptied source still works: the read brings the sector back from the file.
  EXPECT_EQ(Pattern(16, 1), ReadBytes(cached, 0, 16));
  cached->Release();
  ExpectTotalsZero();
}

TEST_F(MemoryCacheManagerTest, ShrinkKeepsRecentAndPrivateSectors) {
  SetLimits(0, 8 * kSector, kOneDay);
  FakeDataSource file(Pattern(4 * kSector, 2));
  omu::IDataSource* cached = OpenLoaded(file, 4, 1);
  EXPECT_EQ(omu::sOk, manager_->ShrinkUsedMemory());
  EXPECT_EQ(4u, Impl(cached)->LoadedCount().load()) << "nothing is a day old";
  // High stays above the four loaded sectors, so only the age rule changes here and the shrink has
  // to be asked for.
  SetLimits(0, 8 * kSector, 0);
  Sleep(2);
  EXPECT_EQ(omu::sOk, manager_->ShrinkUsedMemory());
  EXPECT_EQ(1u, Impl(cached)->LoadedCount().load()) << "the private sector stays";
  EXPECT_EQ(kSector, manager_->AllocatedBytes());
  EXPECT_EQ(kSector, manager_->PrivateBytes());
  cached->Release();
  ExpectTotalsZero();
}

TEST_F(MemoryCacheManagerTest, ShrinkDoesNothingWhenEverythingIsPrivate) {
  SetLimits(0, 8 * kSector, 0);
  FakeDataSource file(Pattern(2 * kSector, 3));
  omu::IDataSource* cached = OpenLoaded(file, 2, 2);
  Sleep(2);
  // Needed because the whole list of messages is compared below.
  tracer_.Clear();
  EXPECT_EQ(omu::sOk, manager_->ShrinkUsedMemory());
  // Allocated minus private is 0, so the shrink ends after its first message and no compaction
  // line follows.
  EXPECT_EQ(std::vector<std::string>{"cache\tshrink memory: allocated=131072, private=131072"},
            tracer_.Texts());
  EXPECT_EQ(2u, Impl(cached)->LoadedCount().load());
  cached->Release();
}

TEST_F(MemoryCacheManagerTest, PassingHighTakesSectorsFromOthersOnly) {
  SetLimits(0, 3 * kSector, kOneDay);
  FakeDataSource keeperFile(Pattern(2 * kSector, 4)), donorFile(Pattern(2 * kSector, 5)),
      askerFile(Pattern(2 * kSector, 6));
  omu::IDataSource* keeper = OpenLoaded(keeperFile, 1, 1);
  omu::IDataSource* donor = OpenLoaded(donorFile, 1);
  omu::IDataSource* asker = OpenLoaded(askerFile, 1);
  EXPECT_EQ(3 * kSector, manager_->AllocatedBytes());
  // The total of 196608 is now above the high limit of 131072, but the sectors are less than a day
  // old and so survive this call.
  SetLimits(0, 2 * kSector, kOneDay);
  // The first sector is already loaded and the second needs a block. It comes from the donor in
  // spite of its young age, since the keeper's only sector is private.
  EXPECT_EQ(Pattern(2 * kSector, 6), ReadBytes(asker, 0, 2 * kSector));
  EXPECT_EQ(2u, Impl(asker)->LoadedCount().load());
  EXPECT_EQ(0u, Impl(donor)->LoadedCount().load());
  EXPECT_EQ(1u, Impl(keeper)->LoadedCount().load());
  EXPECT_EQ(3 * kSector, manager_->AllocatedBytes()) << "the freed sector made the room";
  // Now every other source is down to its private sectors.
  EXPECT_EQ(omu::errOutOfMemory, manager_->AcquireBlock(Impl(asker), kSector, false));
  // A refused request leaves the total as it was.
  EXPECT_EQ(3 * kSector, manager_->AllocatedBytes());
  keeper->Release();
  donor->Release();
  asker->Release();
  ExpectTotalsZero();
}

TEST_F(MemoryCacheManagerTest, PrivateBytesMayNotPassHigh) {
  SetLimits(0, kSector, kOneDay);
  FakeDataSource file(Pattern(2 * kSector, 7));
  omu::IDataSource* cached = OpenLoaded(file, 1, 2);
  // One private sector is loaded already, so a second would make 131072 private bytes against a
  // high of 65536.
  EXPECT_EQ(omu::errOutOfMemory, manager_->AcquireBlock(Impl(cached), kSector, true));
  cached->Release();
  ExpectTotalsZero();
}

TEST_F(MemoryCacheManagerTest, NullSourcesAndEmptyBlocks) {
  EXPECT_EQ(omu::errUnspecified, manager_->Register(nullptr));
  EXPECT_EQ(omu::errUnspecified, manager_->Unregister(nullptr));
  EXPECT_EQ(omu::errUnspecified, manager_->AcquireBlock(nullptr, kSector, false));
  FakeDataSource file;
  omu::IDataSource* cached = Open(&file);
  tracer_.Clear();
  // A request for zero bytes succeeds without a trace.
  EXPECT_EQ(omu::sOk, manager_->AcquireBlock(Impl(cached), 0, false));
  EXPECT_TRUE(tracer_.Texts().empty());
  cached->Release();
  EXPECT_EQ(omu::errInvalidArgument, manager_->CreateCachedSource(nullptr, &file, nullptr));
}

TEST_F(MemoryCacheManagerTest, RegistrationIsTraced) {
  FakeDataSource first, second;
  omu::IDataSource* a = Open(&first);
  omu::IDataSource* b = Open(&second);
  EXPECT_TRUE(HasText(", source count=2"));
  EXPECT_EQ(2u, manager_->SourceCount());
  a->Release();
  EXPECT_TRUE(HasText(" - closing"));
  EXPECT_EQ(1u, manager_->SourceCount());
  b->Release();
  ExpectTotalsZero();
}

TEST_F(MemoryCacheManagerTest, UnregisterGivesUpAfterThePassLimit) {
  SetLimits(0, 4 * kSector, kOneDay);
  FakeDataSource file(Pattern(kSector, 8));
  omu::IDataSource* cached = OpenLoaded(file, 1);
  omu::CachedSourceImpl* impl = Impl(cached);
  // One sector taken back and never freed.
  impl->LoadedCount().fetch_sub(1);
  // Together with the line above this moves one sector from loaded to owed by hand. Nobody will
  // ever repay it, so Unregister can only run out of passes.
  impl->DutyCount().fetch_add(1);
  // Keeps the wait short.
  manager_->SetUnregisterPasses(2);
  EXPECT_EQ(omu::errLocked, manager_->Unregister(impl));
  EXPECT_TRUE(HasText(" - is waiting too long to repay your duty: 1"));
  std::atomic<bool> entered{false};
  // If the lock lets its owner enter again, a try on this thread would succeed even while it was
  // still held, so another thread has to try.
  std::thread other([&] {
    entered = impl->Lock().TryEnter();
    if (entered) impl->Lock().Leave();
  });
  other.join();
  EXPECT_TRUE(entered.load()) << "the source's lock was left";
  EXPECT_EQ(0u, manager_->SourceCount()) << "a source that gave up is not left in the list";
  EXPECT_EQ(omu::errNotFound, manager_->Unregister(impl));
  // The source is already out of the list, and its last release must still bring the totals back
  // to zero.
  cached->Release();
  ExpectTotalsZero();
}

}  // namespace
}  // namespace cache_test
