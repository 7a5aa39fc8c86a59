// The cache in front of a real file.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "omu/cache/cache_fixture.h"
#include "omu/fileio/file_open.h"
#include "support/io_data_source.h"
#include "support/temp_dir.h"

namespace cache_test {
namespace {

using omu::uint8;

class CachedFileTest : public CacheFixture {
 protected:
  // Opens (creating when missing) name in the test's folder.
  void OpenFile(const std::string& name) {
    omu::IIO* io = nullptr;
    ASSERT_EQ(omu::sOk, omu::OpenFileIO(dir_.File(name).c_str(), omu::FileAccess::ReadWrite,
                                        omu::FileDisposition::OpenAlways, &io));
    file_.reset(new test_support::IoDataSource(io));
    // Drops the local reference; from here on the test reaches the io through file_.
    io->Release();
  }

  // Reads the file by its path, past the cache, so it shows what has really been written back so
  // far.
  std::string Content(const std::string& name) const {
    return test_support::TempDir::ReadFile(dir_.File(name));
  }

  static std::string AsText(const std::vector<uint8>& bytes) {
    return std::string(bytes.begin(), bytes.end());
  }

  test_support::TempDir dir_;
  // Members are destroyed in reverse order, so the open file goes before the folder that holds it.
  std::unique_ptr<test_support::IoDataSource> file_;
};

TEST_F(CachedFileTest, ReadsAnExistingFile) {
  SetLimits(0, 4 * kSector, ~0ull);
  // 0x28123 bytes are two full sectors and 0x8123 bytes of a third, which fit in the four sectors
  // allowed.
  const std::vector<uint8> content = Pattern(0x28123, 1);
  test_support::TempDir::WriteFile(dir_.File("data"), AsText(content));
  OpenFile("data");
  omu::IDataSource* cached = Open(file_.get());
  // Asks for 100 bytes more than there are; the result must be cut to the file's size.
  EXPECT_EQ(content, ReadBytes(cached, 0, content.size() + 100));
  // Sixteen bytes from the end of sector 0 and sixteen from the start of sector 1, joined in one
  // read.
  EXPECT_EQ(std::vector<uint8>(content.begin() + 0xfff0, content.begin() + 0x10010),
            ReadBytes(cached, 0xfff0, 0x20));
  cached->Release();
  EXPECT_EQ(0, file_->refs());
  ExpectTotalsZero();
}

TEST_F(CachedFileTest, WritesReachTheFileThroughEvictionAndClose) {
  // Two sector buffers for a file of eight sectors: most writes are evicted
  // and written back before the close writes the rest.
  SetLimits(0, 2 * kSector, ~0ull);
  OpenFile("out");
  omu::IDataSource* cached = Open(file_.get());
  std::vector<uint8> expected(8 * kSector, 0);
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) {
    // A write ends at expected.size() - 1 at the latest, so the last byte of the buffer is never
    // reached by this loop.
    const std::size_t position = random() % (expected.size() - 300);
    const std::vector<uint8> bytes = Pattern(1 + random() % 300, static_cast<uint8>(i));
    ASSERT_EQ(omu::sOk, WriteBytes(cached, position, bytes));
    std::copy(bytes.begin(), bytes.end(), expected.begin() + position);
  }
  // Writes the untouched last byte, still zero, to bring the file to exactly eight sectors.
  // Without it the file would end at the highest random write and be shorter than expected.
  ASSERT_EQ(omu::sOk, WriteBytes(cached, expected.size() - 1, {expected.back()}));
  EXPECT_EQ(expected, ReadBytes(cached, 0, expected.size()));
  // Changed sectors still in the buffers reach the file here, so the content is compared after the
  // release.
  cached->Release();
  EXPECT_EQ(AsText(expected), Content("out"));
  ExpectTotalsZero();
}

TEST_F(CachedFileTest, WriteReadEvictReadAgainFromTheFile) {
  SetLimits(0, kSector, ~0ull);
  const std::vector<uint8> content = Pattern(2 * kSector, 3);
  test_support::TempDir::WriteFile(dir_.File("data"), AsText(content));
  OpenFile("data");
  omu::IDataSource* cached = Open(file_.get());
  // Changes sector 0 in the buffer; the file gets these bytes once the buffer is needed elsewhere.
  ASSERT_EQ(omu::sOk, WriteBytes(cached, 10, {0xab, 0xcd}));
  EXPECT_EQ((std::vector<uint8>{0xab, 0xcd}), ReadBytes(cached, 10, 2));
  ReadBytes(cached, kSector, 1);  // the only buffer moves to sector 1
  EXPECT_EQ("\xab\xcd", Content("data").substr(10, 2));
  // Sector 0 has lost the buffer by now, so this read has to load the written bytes back from the
  // file.
  EXPECT_EQ((std::vector<uint8>{0xab, 0xcd}), ReadBytes(cached, 10, 2));
  cached->Release();
}

}  // namespace
}  // namespace cache_test
