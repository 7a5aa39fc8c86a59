// Nodes nest no deeper than the reader reads: appending at the deepest level
// is refused, and a tree of the greatest depth saves and reads back whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_storage_fixture.h"
#include "omu/storage/json/json_text.h"

namespace {

using jsonfix::JsonStorageTest;
using omu::objptr_t;
using omu::uint32;

// Each child named name: "n" makes nested objects, "0000" nested arrays.
class JsonStorageDepthTest : public JsonStorageTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(JsonStorageDepthTest, AppendNodeStopsAtTheReadersDepth) {
  const char* name = GetParam();
  test_support::MemoryIO io;
  {
    auto root = New(&io);
    // The root's container is the first level; 511 more make the deepest.
    objptr_t<omu::IStorage> node = root;
    for (uint32 depth = 2; depth <= services::kJsonMaxDepth; ++depth) {
      objptr_t<omu::IStorage> child;
      ASSERT_EQ(node->AppendNode(name, child.Ref()), omu::sOk) << depth;
      node = child;
    }
    objptr_t<omu::IStorage> tooDeep;
    EXPECT_EQ(node->AppendNode(name, tooDeep.Ref()), omu::errUnexpected);
    EXPECT_FALSE(tooDeep);
    ASSERT_EQ(Set(node.Get(), "0000", uint32{42}), omu::sOk);

    std::string path;
    for (uint32 depth = 2; depth <= services::kJsonMaxDepth; ++depth) path += (path.empty() ? "" : ".") + std::string(name);
    std::vector<char> buffer(path.size() + 1);
    uint32 size = static_cast<uint32>(buffer.size());
    ASSERT_EQ(node->GetName(buffer.data(), &size), omu::sOk);
    EXPECT_EQ(std::string(buffer.data()), path);
    ASSERT_EQ(root->Flush(), omu::sOk);
  }

  io.Seek(0, 0, nullptr);
  objptr_t<omu::IStorage> root;
  ASSERT_EQ(Open(&io, &root), omu::sOk);
  objptr_t<omu::IStorage> node = root;
  for (uint32 depth = 2; depth <= services::kJsonMaxDepth; ++depth) {
    objptr_t<omu::IStorage> child;
    ASSERT_EQ(node->GetNode(0u, child.Ref()), omu::sOk) << depth;
    node = child;
  }
  uint32 read = 0;
  ASSERT_EQ(Get(node.Get(), "0000", &read), omu::sOk);
  EXPECT_EQ(read, 42u);
  objptr_t<omu::IStorage> tooDeep;
  EXPECT_EQ(node->AppendNode("0001", tooDeep.Ref()), omu::errUnexpected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, JsonStorageDepthTest, ::testing::Values("n", "0000"));

}  // namespace
