/*
 * Checks a cached source against a fake source that keeps its bytes in memory, counts the calls it
 * gets and fails or shortens them on request. The limits set for the manager choose the path under
 * test: room for many sectors keeps data in buffers, room for one forces eviction, and none forces
 * direct access to the source. Tests compare the bytes returned, the bytes stored in the fake and
 * the trace messages. Releasing the cached source writes changes back and returns its charge, so
 * checks of the final file and of the totals come after it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "omu/cache/cache_fixture.h"
#include "support/fake_data_source.h"

namespace cache_test {
namespace {

using omu::uint8;
using test_support::FakeDataSource;

// Reads and writes fail with different codes, so a test can tell which error was passed on. The
// trace checks below spell out the same numbers as text.
constexpr omu::result_t kReadError = omu::ToResult(0x80010100);
constexpr omu::result_t kWriteError = omu::ToResult(0x80010104);

class CachedSourceTest : public CacheFixture {
 protected:
  void SetUp() override {
    CacheFixture::SetUp();
    // Sixteen 64 KiB sectors are more than the files of these tests need, so nothing is evicted
    // unless a test lowers the limit. The largest possible age is passed as well.
    SetLimits(0, 16 * kSector, ~0ull);
  }
};

TEST_F(CachedSourceTest, AnswersOnlyItsDataSourceFace) {
  FakeDataSource file(Pattern(100, 1));
  omu::IDataSource* cached = Open(&file);
  // Both ids must give the same pointer.
  for (omu::uint32 iid : {0u, 0xda9951fcu}) {
    void* face = nullptr;
    EXPECT_EQ(omu::sOk, cached->QueryInterface(iid, &face));
    EXPECT_EQ(static_cast<void*>(cached), face);
    // Each successful query adds a reference. Without this release the source would outlive the
    // final one, and file.refs() would not drop to zero.
    static_cast<omu::IDataSource*>(face)->Release();
  }
  // Starts as a non-null value, so the check below proves that a refused query clears the pointer.
  void* other = &other;
  EXPECT_EQ(omu::errNoInterface, cached->QueryInterface(0xa574505f, &other));
  EXPECT_EQ(nullptr, other);
  cached->Release();
  EXPECT_EQ(0, file.refs());
}

TEST_F(CachedSourceTest, InitRefusesMissingPartsAndZeroSectorSize) {
  FakeDataSource file(Pattern(100, 1));
  omu::CachedSourceSettings zero;
  zero.sectorSize = 0;
  const omu::CachedSourceSettings normal;
  struct Case {
    const char* name;
    const omu::CachedSourceSettings* settings;
    omu::IDataSource* source;
  } cases[] = {{"zero sector size", &zero, &file},
               {"null source", &normal, nullptr},
               {"null settings", nullptr, &file}};
  for (const Case& c : cases) {
    // Preset to a non-null pointer to show that a refused call overwrites it with null.
    omu::IDataSource* cached = &file;
    EXPECT_EQ(omu::errInvalidArgument, manager_->CreateCachedSource(c.settings, c.source, &cached))
        << c.name;
    EXPECT_EQ(nullptr, cached) << c.name;
  }
  // A refused call must not keep a reference to the source it was given.
  EXPECT_EQ(0, file.refs());
  ExpectTotalsZero();
}

TEST_F(CachedSourceTest, SourceOfOneAndAHalfSectorsReadsFromBothSectors) {
  // 0x18000 is 98304 bytes: one full sector of 65536 and half of a second, hence the two loads
  // counted below.
  const std::vector<uint8> content = Pattern(0x18000, 3);
  FakeDataSource file(content);
  omu::IDataSource* cached = Open(&file);
  EXPECT_TRUE(tracer_.HasMessageContaining("@0x"));
  EXPECT_TRUE(tracer_.HasMessageContaining(": sector=65536, private=0, file size=98304"));
  omu::uint64 size = 0;
  EXPECT_EQ(omu::sOk, cached->GetSize(&size));
  EXPECT_EQ(0x18000u, size);
  EXPECT_EQ(content, ReadBytes(cached, 0, 0x18000));
  EXPECT_EQ(2, file.reads()) << "one load per sector";
  EXPECT_EQ(content, ReadBytes(cached, 0, 0x18000));
  EXPECT_EQ(2, file.reads()) << "the second pass is served from the sectors";
  cached->Release();
  ExpectTotalsZero();
}

TEST_F(CachedSourceTest, ReadsStopAtTheEnd) {
  const std::vector<uint8> content = Pattern(0x18000, 5);
  FakeDataSource file(content);
  omu::IDataSource* cached = Open(&file);
  // Set to a value that is not success, so that the checks see what Read returned.
  omu::result_t result = -1;
  // Starting exactly at the end, or beyond it as in the next read, is success with no bytes, not
  // an error.
  EXPECT_TRUE(ReadBytes(cached, 0x18000, 16, &result).empty());
  EXPECT_EQ(omu::sOk, result);
  EXPECT_TRUE(ReadBytes(cached, 0x20000, 16, &result).empty());
  EXPECT_EQ(omu::sOk, result);
  // 64 bytes are asked for, but only 0x18000 - 0x17ff0 = 16 are left.
  const std::vector<uint8> tail = ReadBytes(cached, 0x17ff0, 64, &result);
  EXPECT_EQ(omu::sOk, result);
  EXPECT_EQ(std::vector<uint8>(content.end() - 16, content.end()), tail);
  cached->Release();
}

TEST_F(CachedSourceTest, WritePastTheEndLeavesZerosBefore) {
  FakeDataSource file;
  omu::IDataSource* cached = Open(&file);
  const std::vector<uint8> ten = Pattern(10, 9);
  // The file is empty, so this write skips all of sector 0 and the first five bytes of sector 1.
  // The size becomes 0x10005 + 10 = 0x1000F.
  EXPECT_EQ(omu::sOk, WriteBytes(cached, 0x10005, ten));
  omu::uint64 size = 0;
  cached->GetSize(&size);
  EXPECT_EQ(0x1000Fu, size);
  EXPECT_EQ(std::vector<uint8>(0x10005, 0), ReadBytes(cached, 0, 0x10005));
  EXPECT_EQ(ten, ReadBytes(cached, 0x10005, 10));
  EXPECT_EQ(omu::sOk, cached->Flush());
  std::vector<uint8> expected(0x10005, 0);
  expected.insert(expected.end(), ten.begin(), ten.end());
  EXPECT_EQ(expected, file.Bytes());
  // Flush writes the sectors back and also passes the flush on to the source, once.
  EXPECT_EQ(1, file.flushes());
  cached->Release();
}

TEST_F(CachedSourceTest, GrowingWriteZerosTheGapInTheOldLastSector) {
  FakeDataSource file(Pattern(100, 2));
  omu::IDataSource* cached = Open(&file);
  // Old data ends at 100 and the write starts at 200, both in sector 0. Bytes 100 to 199 belong to
  // neither and must read as zeros, giving a file of 204 bytes in the end.
  EXPECT_EQ(omu::sOk, WriteBytes(cached, 200, Pattern(4, 4)));
  EXPECT_EQ(std::vector<uint8>(100, 0), ReadBytes(cached, 100, 100));
  cached->Release();
  std::vector<uint8> expected = Pattern(100, 2);
  expected.resize(200, 0);
  const std::vector<uint8> four = Pattern(4, 4);
  expected.insert(expected.end(), four.begin(), four.end());
  EXPECT_EQ(expected, file.Bytes()) << "closing writes the change back";
}

TEST_F(CachedSourceTest, LastSectorIsWrittenBackCutUnlessStrict) {
  struct Case {
    omu::uint32 flags;
    // The changed sector covers 0x10000 to 0x1ffff while the file ends at 0x18000. Normally the
    // write-back is cut there and the size stays; with strict sectors the full sector is written
    // and the file grows to 0x20000.
    std::size_t fileSize;
  } cases[] = {{0, 0x18000}, {omu::CachedSourceSettings::kStrictSectors, 0x20000}};
  for (const Case& c : cases) {
    FakeDataSource file(Pattern(0x18000, 6));
    omu::IDataSource* cached = Open(&file, kSector, 0, c.flags);
    EXPECT_EQ(omu::sOk, WriteBytes(cached, 0x10000, {1, 2, 3}));
    EXPECT_EQ(omu::sOk, cached->Flush());
    EXPECT_EQ(c.fileSize, file.Bytes().size()) << "flags " << c.flags;
    cached->Release();
  }
}

TEST_F(CachedSourceTest, WithoutBufferReadsGoDirectUnlessStrict) {
  // A high limit of zero leaves no room for any sector buffer.
  SetLimits(0, 0, ~0ull);
  const std::vector<uint8> content = Pattern(0x8000, 7);
  {
    FakeDataSource file(content);
    omu::IDataSource* cached = Open(&file);
    omu::result_t result = -1;
    EXPECT_EQ(std::vector<uint8>(content.begin() + 16, content.begin() + 48),
              ReadBytes(cached, 16, 32, &result));
    EXPECT_EQ(omu::sOk, result);
    EXPECT_TRUE(tracer_.HasMessageContaining(": Cannot allocate required sector"));
    EXPECT_TRUE(tracer_.HasMessageContaining(": fallback load from 16, 32 bytes"));
    EXPECT_EQ(omu::sOk, WriteBytes(cached, 0, {9, 9}));
    // Checked before any flush or release, so the byte cannot have come from a later write-back.
    EXPECT_EQ(9, file.Bytes()[0]) << "the write went straight to the source";
    cached->Release();
  }
  {
    FakeDataSource file(content);
    omu::IDataSource* cached = Open(&file, kSector, 0, omu::CachedSourceSettings::kStrictSectors);
    omu::result_t result = -1;
    // Strict sectors rule out the direct path, so the lack of a buffer comes back as the error for
    // both reading and writing.
    EXPECT_TRUE(ReadBytes(cached, 0, 32, &result).empty());
    EXPECT_EQ(omu::errOutOfMemory, result);
    EXPECT_EQ(omu::errOutOfMemory, WriteBytes(cached, 0, {9}));
    omu::uint64 size = 0;
    cached->GetSize(&size);
    EXPECT_EQ(0x8000u, size);
    cached->Release();
  }
  ExpectTotalsZero();
}

TEST_F(CachedSourceTest, FailedDirectAccessReportsTheSourceError) {
  SetLimits(0, 0, ~0ull);
  FakeDataSource file(Pattern(0x8000, 7));
  omu::IDataSource* cached = Open(&file);
  file.FailReads(kReadError);
  omu::result_t result = -1;
  EXPECT_TRUE(ReadBytes(cached, 0, 32, &result).empty());
  EXPECT_EQ(kReadError, result);
  file.FailWrites(kWriteError);
  // The write begins at the end of the file and would make it 0x8001 bytes long. As it fails, the
  // kept size must stay at 0x8000.
  EXPECT_EQ(kWriteError, WriteBytes(cached, 0x8000, {1}));
  omu::uint64 size = 0;
  cached->GetSize(&size);
  EXPECT_EQ(0x8000u, size) << "a failed write does not grow the size";
  file.FailWrites(omu::sOk);
  cached->Release();
}

// A read after a write must not forget that the sector is changed: when its
// buffer goes to another sector, the write reaches the file.
TEST_F(CachedSourceTest, WriteSurvivesAReadAndEviction) {
  // Room for one sector, so touching a second one takes the buffer away from the first.
  SetLimits(0, kSector, ~0ull);
  const std::vector<uint8> content = Pattern(0x20000, 11);
  FakeDataSource file(content);
  omu::IDataSource* cached = Open(&file);
  const std::vector<uint8> change = {0xde, 0xad, 0xbe, 0xef};
  EXPECT_EQ(omu::sOk, WriteBytes(cached, 0x100, change));
  EXPECT_EQ(change, ReadBytes(cached, 0x100, 4));
  // The only buffer moves to sector 1, writing sector 0 back first.
  EXPECT_EQ(std::vector<uint8>(content.begin() + 0x10000, content.begin() + 0x10010),
            ReadBytes(cached, 0x10000, 16));
  EXPECT_TRUE(tracer_.HasMessageContaining(": swap 0->65536, dirty"));
  const std::vector<uint8> stored = file.Bytes();
  EXPECT_EQ(change, std::vector<uint8>(stored.begin() + 0x100, stored.begin() + 0x104));
  // The buffer moves back to sector 0, which proves that the write-back stored the change and not
  // the old bytes.
  EXPECT_EQ(change, ReadBytes(cached, 0x100, 4)) << "sector 0 loaded again from the file";
  cached->Release();
}

// A sector whose load failed must neither be reported as data nor written
// back over the good bytes of the file.
TEST_F(CachedSourceTest, FailedLoadIsNeitherReturnedNorWrittenBack) {
  const std::vector<uint8> content = Pattern(0x10000, 13);
  FakeDataSource file(content);
  omu::IDataSource* cached = Open(&file);
  // Reads fail from before the first access, so sector 0 gets a buffer but no valid content. The
  // direct read tried next fails too, and its error is what the caller gets; both attempts leave a
  // trace message.
  file.FailReads(kReadError);
  omu::result_t result = -1;
  EXPECT_TRUE(ReadBytes(cached, 0, 16, &result).empty());
  EXPECT_EQ(kReadError, result);
  EXPECT_TRUE(tracer_.HasMessageContaining(": Cannot read sector from file. error=0x80010100"));
  EXPECT_TRUE(tracer_.HasMessageContaining(": Cannot read sector directly from file. error=0x80010100"));
  // A write into the unloaded sector goes to the file, not into the buffer.
  EXPECT_EQ(omu::sOk, WriteBytes(cached, 8, {1, 2}));
  file.FailReads(omu::sOk);
  // The buffer was never filled, so this flush must leave the file alone; writing it back would
  // destroy everything but the two bytes just written.
  EXPECT_EQ(omu::sOk, cached->Flush());
  std::vector<uint8> expected = content;
  expected[8] = 1;
  expected[9] = 2;
  EXPECT_EQ(expected, file.Bytes());
  EXPECT_EQ(expected, ReadBytes(cached, 0, 0x10000)) << "the next use loads the sector again";
  cached->Release();
  EXPECT_EQ(expected, file.Bytes());
}

TEST_F(CachedSourceTest, ShortLoadIsPaddedWithZeros) {
  for (omu::uint32 flags : {0u, omu::CachedSourceSettings::kStrictSectors}) {
    FakeDataSource file(Pattern(0x10000, 17));
    omu::IDataSource* cached = Open(&file, kSector, 0, flags);
    // The source now delivers at most 256 bytes for the 65536 asked. A read of 0x20 bytes at 0xF0
    // therefore gets 16 real bytes and 16 zeros of padding.
    file.LimitReads(0x100);
    const std::vector<uint8> bytes = ReadBytes(cached, 0xF0, 0x20);
    ASSERT_EQ(0x20u, bytes.size());
    EXPECT_EQ(std::vector<uint8>(0x10, 0), std::vector<uint8>(bytes.begin() + 0x10, bytes.end()));
    // Both modes pad the sector, but only strict sectors report the short load in the trace.
    EXPECT_EQ(flags != 0, tracer_.HasMessageContaining(": Cannot read full sector from file 65536!=256"));
    // Keeps messages of one round from answering the check in the next.
    tracer_.Clear();
    cached->Release();
  }
}

TEST_F(CachedSourceTest, CloseWritesBackUnlessTold) {
  for (omu::uint32 flags : {0u, omu::CachedSourceSettings::kNoWriteBackOnClose}) {
    const std::vector<uint8> content = Pattern(0x1000, 19);
    FakeDataSource file(content);
    omu::IDataSource* cached = Open(&file, kSector, 0, flags);
    EXPECT_EQ(omu::sOk, WriteBytes(cached, 0, {0, 0, 0}));
    cached->Release();
    // Byte 1 of the pattern is 19 + 7 = 26, so a zero there means that closing wrote the change
    // back. With kNoWriteBackOnClose the 26 must remain.
    EXPECT_EQ(flags == 0, file.Bytes()[1] == 0) << "flags " << flags;
  }
  ExpectTotalsZero();
}

TEST_F(CachedSourceTest, FlushReportsAFailedWriteBack) {
  FakeDataSource file(Pattern(0x1000, 23));
  omu::IDataSource* cached = Open(&file);
  EXPECT_EQ(omu::sOk, WriteBytes(cached, 0, {1}));
  file.FailWrites(kWriteError);
  // A failed write-back has to leave the sector marked as changed. If the mark were lost, the
  // second flush would succeed without writing and byte 0 would keep its old value.
  EXPECT_EQ(kWriteError, cached->Flush());
  file.FailWrites(omu::sOk);
  EXPECT_EQ(omu::sOk, cached->Flush());
  EXPECT_EQ(1, file.Bytes()[0]);
  cached->Release();
}

TEST_F(CachedSourceTest, SetSizeOnlyMovesTheKeptSize) {
  FakeDataSource file(Pattern(0x1000, 29));
  omu::IDataSource* cached = Open(&file);
  // The cache's own size drops to 16 and cuts the next read, while the source keeps all its 0x1000
  // bytes.
  EXPECT_EQ(omu::sOk, cached->SetSize(0x10));
  EXPECT_EQ(0x10u, ReadBytes(cached, 0, 0x100).size());
  EXPECT_EQ(0x1000u, file.Bytes().size());
  cached->Release();
}

// Every byte a source was charged goes back to the manager when it closes,
// whichever failure it met on the way.
class CachedSourceTotalsTest : public CacheFixture {};

TEST_F(CachedSourceTotalsTest, PrivateSectorsAreGivenBack) {
  SetLimits(0, 8 * kSector, ~0ull);
  FakeDataSource file(Pattern(4 * kSector, 1));
  omu::IDataSource* cached = Open(&file, kSector, 2);
  ReadBytes(cached, 0, 4 * kSector);
  // Private sectors count in both totals: four sectors are allocated, and two of those are
  // private.
  EXPECT_EQ(4 * kSector, manager_->AllocatedBytes());
  EXPECT_EQ(2 * kSector, manager_->PrivateBytes());
  cached->Release();
  ExpectTotalsZero();
}

TEST_F(CachedSourceTotalsTest, SectorTakenAsPrivateWithoutVictimIsGivenBack) {
  // A small-sector source holds 4 KiB sectors; the one-sector source cannot
  // make room by taking them back and gets its sector as a private one.
  SetLimits(0, kSector + 0x3000, ~0ull);
  FakeDataSource small(Pattern(0x4000, 2));
  omu::IDataSource* smallCache = Open(&small, 0x1000);
  ReadBytes(smallCache, 0, 0x4000);
  FakeDataSource single(Pattern(0x100, 3));
  omu::IDataSource* singleCache = Open(&single);
  EXPECT_EQ(Pattern(0x100, 3), ReadBytes(singleCache, 0, 0x100));
  EXPECT_EQ(kSector, manager_->PrivateBytes());
  singleCache->Release();
  // Checked while the small source is still open, so the private charge must go back when its own
  // source closes, not when the last one does.
  EXPECT_EQ(0u, manager_->PrivateBytes());
  smallCache->Release();
  ExpectTotalsZero();
}

TEST_F(CachedSourceTotalsTest, FailedBufferAllocationIsGivenBack) {
  SetLimits(0, 8 * kSector, ~0ull);
  // One and then two buffer allocations in a row fail. The reader must get the right bytes in both
  // cases, and no charge may stay behind for a buffer that was never obtained.
  for (int failures : {1, 2}) {
    FakeDataSource file(Pattern(0x1000, 4));
    omu::IDataSource* cached = Open(&file);
    zulplatform::FailNextVirtualAllocs(failures);
    EXPECT_EQ(Pattern(0x1000, 4), ReadBytes(cached, 0, 0x1000)) << failures;
    // Disarms whatever was not used up, so that the next round starts clean.
    zulplatform::FailNextVirtualAllocs(0);
    cached->Release();
    ExpectTotalsZero();
  }
}

TEST_F(CachedSourceTotalsTest, FailedWriteBackDuringReclaimKeepsTheCharge) {
  SetLimits(0, 2 * kSector, ~0ull);
  FakeDataSource dirtyFile(Pattern(2 * kSector, 5));
  omu::IDataSource* dirty = Open(&dirtyFile);
  // Changes both sectors and so fills the limit of two; the other source can get a buffer only by
  // taking one from here.
  EXPECT_EQ(omu::sOk, WriteBytes(dirty, 0, std::vector<uint8>(2 * kSector, 0x55)));
  EXPECT_EQ(2 * kSector, manager_->AllocatedBytes());
  dirtyFile.FailWrites(kWriteError);
  FakeDataSource other(Pattern(kSector, 6));
  omu::IDataSource* reader = Open(&other);
  // The reclaim cannot write the dirty sectors back: the reader falls back to
  // the direct path and the dirty source keeps its buffers and their charge.
  EXPECT_EQ(Pattern(16, 6), ReadBytes(reader, 0, 16));
  EXPECT_TRUE(tracer_.HasMessageContaining("duty sectors, asked"));
  EXPECT_EQ(2 * kSector, manager_->AllocatedBytes());
  EXPECT_EQ(2u, Impl(dirty)->LoadedCount().load());
  // The sectors picked for the reclaim must leave the duty count again when their write-back
  // fails, while both stay loaded.
  EXPECT_EQ(0u, Impl(dirty)->DutyCount().load());
  dirtyFile.FailWrites(omu::sOk);
  // The changed bytes must have survived the failed reclaim. Writes work again from here on, so
  // the release below can store them.
  EXPECT_EQ(std::vector<uint8>(16, 0x55), ReadBytes(dirty, 0, 16));
  reader->Release();
  dirty->Release();
  EXPECT_EQ(std::vector<uint8>(2 * kSector, 0x55), dirtyFile.Bytes());
  ExpectTotalsZero();
}

TEST_F(CachedSourceTotalsTest, FailedWriteBackAtCloseStillFreesEverything) {
  SetLimits(0, 2 * kSector, ~0ull);
  FakeDataSource file(Pattern(kSector, 7));
  omu::IDataSource* cached = Open(&file);
  EXPECT_EQ(omu::sOk, WriteBytes(cached, 0, {1}));
  // Stays in force through the release, so the last write-back fails. The buffers and their charge
  // must still be given back, and the test finds the failure in the trace.
  file.FailWrites(kWriteError);
  cached->Release();
  EXPECT_TRUE(tracer_.HasMessageContaining(": Cannot write sector to file. error=0x80010104"));
  ExpectTotalsZero();
}

TEST_F(CachedSourceTotalsTest, SectorTableThatCannotGrowStopsDirectAccess) {
  SetLimits(0, 2 * kSector, ~0ull);
  FakeDataSource file;
  omu::IDataSource* cached = Open(&file);
  // Armed after Open, so that opening does not use the failure up. The file is empty, and the
  // first write is what makes the sector table grow.
  allocator_.FailNextAllocations(1);
  EXPECT_EQ(omu::errOutOfMemory, WriteBytes(cached, 0, {1, 2}));
  EXPECT_TRUE(tracer_.HasMessageContaining(": Cannot resize m_sectors - std::bad_alloc"));
  EXPECT_EQ(0, file.writes()) << "no direct write once the table failed to grow";
  // Starts at 1 so that the zero below is known to come from GetSize: the failed write must not
  // have grown the size to 2.
  omu::uint64 size = 1;
  cached->GetSize(&size);
  EXPECT_EQ(0u, size);
  cached->Release();
  ExpectTotalsZero();
}

}  // namespace
}  // namespace cache_test
