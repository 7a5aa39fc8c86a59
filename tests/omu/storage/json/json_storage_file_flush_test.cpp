// Flushing a JSON storage into a file stream: a flush that fails, or a process
// killed during one, leaves a document that opens: the previous one or the new
// one, whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "omu/fileio/file_open.h"
#include "omu/result_codes.h"
#include "omu/rtl/object.h"
#include "omu/rtl/objptr.h"
#include "omu/storage/json/json_storage_factory.h"
#include "omu/types/variant.h"
#include "../../serialization/serializer_fixture.h"
#include "support/file_size_limit.h"
#include "support/killed_writer.h"
#include "support/temp_dir.h"

namespace {

using omu::objptr_t;
using omu::result_t;
using omu::uint32;
using test_support::TempDir;

using FactoryObject = omu::Object<services::JsonStorageFactory, omu::LocatorObjectFactory>;

class JsonFileFlushTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(FactoryObject::CreateInstance(&m_locator, &m_factory), omu::sOk);
    ASSERT_EQ(omu::sOk, omu::OpenFileIO(m_path.c_str(), omu::FileAccess::ReadWrite,
                                        omu::FileDisposition::OpenAlways, m_io.Ref()));
  }
  void TearDown() override {
    m_io.Reset();
    if (m_factory) m_factory->Release();
  }

  // A new tree on the file stream with count values of the given text.
  objptr_t<omu::IStorage> Document(uint32 count, const std::string& text) {
    objptr_t<omu::IStorage> root;
    EXPECT_EQ(m_factory->CreateNew(m_io.Get(), nullptr, root.Ref()), omu::sOk);
    for (uint32 i = 0; i < count; ++i) EXPECT_EQ(omu::sOk, Set(root.Get(), i, text));
    return root;
  }

  static result_t Set(omu::IStorage* root, uint32 index, const std::string& text) {
    char name[32];
    std::snprintf(name, sizeof name, "v%05u", index);
    omu::types::variant_t v;
    v.assign(omu::types::string_t(text.c_str()));
    return root->SetValue(name, &v, 0);
  }

  // What the file holds opens as a tree; its number of values.
  uint32 ValuesInFile() {
    objptr_t<omu::IIO> io;
    EXPECT_EQ(omu::sOk,
              omu::OpenFileIO(m_path.c_str(), omu::FileAccess::Read, omu::FileDisposition::OpenExisting, io.Ref()));
    objptr_t<omu::IStorage> root;
    const result_t opened = m_factory->Open(io.Get(), true, nullptr, root.Ref());
    EXPECT_EQ(omu::sOk, opened);
    uint32 count = 0;
    if (opened == omu::sOk) {
      EXPECT_EQ(omu::sOk, root->GetValuesCount(&count));
    }
    return count;
  }

  serfix::Locator m_locator;
  services::JsonStorageFactory* m_factory = nullptr;
  TempDir m_dir;
  const std::string m_path = m_dir.File("doc.json");
  objptr_t<omu::IIO> m_io;
};

// Out of room (a file size limit stands in for a full disk).
TEST_F(JsonFileFlushTest, AFlushThatRunsOutOfRoomLeavesThePreviousDocument) {
  objptr_t<omu::IStorage> root = Document(2000, "a value of some length");
  ASSERT_EQ(omu::sOk, root->Flush());
  const std::string previous = TempDir::ReadFile(m_path);
  for (uint32 i = 2000; i < 4000; ++i) ASSERT_EQ(omu::sOk, Set(root.Get(), i, "a value of some length"));
  {
    test_support::FileSizeLimit limit(previous.size() + 1024);
    EXPECT_TRUE(omu::Failed(root->Flush()));
  }
  EXPECT_EQ(previous, TempDir::ReadFile(m_path));
  EXPECT_EQ(2000u, ValuesInFile());

  // The tree and its stream still work: the next flush lands whole.
  ASSERT_EQ(omu::sOk, root->Flush());
  EXPECT_EQ(4000u, ValuesInFile());
  EXPECT_EQ(std::vector<std::string>{"doc.json"}, m_dir.Entries());
}

TEST_F(JsonFileFlushTest, AFlushKilledAtAnyMomentLeavesAWholeDocument) {
  objptr_t<omu::IStorage> shorter = Document(3000, "short");
  objptr_t<omu::IStorage> longer = Document(3000, "a longer value that makes the document grow");
  test_support::ExpectKilledWritersLeaveAWholeFile(
      m_path, 20, [&] { return shorter->Flush() == omu::sOk; }, [&] { return longer->Flush() == omu::sOk; },
      [&] { EXPECT_EQ(3000u, ValuesInFile()); });
  // What a killed writer may have left beside the file goes with the next
  // writer's flush.
  shorter.Reset();
  longer.Reset();
  ASSERT_EQ(omu::sOk, omu::OpenFileIO(m_path.c_str(), omu::FileAccess::ReadWrite,
                                      omu::FileDisposition::OpenExisting, m_io.Ref()));
  ASSERT_EQ(omu::sOk, Document(1, "last")->Flush());
  EXPECT_EQ(1u, ValuesInFile());
  EXPECT_EQ(std::vector<std::string>{"doc.json"}, m_dir.Entries());
}

}  // namespace
