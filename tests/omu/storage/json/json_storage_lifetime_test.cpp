// Node objects that outlive what they stand for: nodes whose member was
// removed, replaced by a value or by a container of the other kind, whose
// document was replaced, or whose items lay in memory given back since. Each
// answers as removed, the tree goes on working, and once every object is
// released nothing stays allocated, whatever the order of the releases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "json_storage_fixture.h"
#include "support/counting_allocator.h"

namespace {

using jsonfix::JsonStorageTest;
using omu::objptr_t;
using omu::uint32;
using services::JsonStorageSettings;

class JsonStorageLifetimeTest : public JsonStorageTest {
 protected:
  void SetUp() override {
    JsonStorageTest::SetUp();
    m_locator.SetAllocator(&m_allocator);
  }
  void TearDown() override {
    EXPECT_EQ(m_allocator.live(), 0);
    EXPECT_EQ(m_allocator.bad_frees(), 0);
    m_locator.SetAllocator(omu::AllocStd::Instance());
    JsonStorageTest::TearDown();
  }

  // Every call that needs a node's own container answers 0x8000006a.
  static void ExpectGone(std::initializer_list<omu::IStorage*> nodes) {
    for (omu::IStorage* node : nodes) ExpectGone(node);
  }
  static void ExpectGone(omu::IStorage* node) {
    uint32 count = 0;
    EXPECT_EQ(node->GetNodesCount(&count), omu::errInvalidState);
    EXPECT_EQ(node->GetValuesCount(&count), omu::errInvalidState);
    EXPECT_EQ(Set(node, "w", uint32{2}), omu::errInvalidState);
    objptr_t<omu::IStorage> more;
    EXPECT_EQ(node->AppendNode("q", more.Ref()), omu::errInvalidState);
    EXPECT_EQ(node->GetNode(0u, more.Ref()), omu::errInvalidState);
    EXPECT_EQ(node->GetNode("q", more.Ref()), omu::errInvalidState);
    EXPECT_EQ(node->RemoveNode("q"), omu::errInvalidState);
    uint32 value = 0;
    EXPECT_EQ(Get(node, "v", &value), omu::errInvalidState);
  }

  static std::string Name(const char* prefix, uint32 i) {
    char name[32];
    std::snprintf(name, sizeof(name), "%s%u", prefix, i);
    return name;
  }

  test_support::CountingAllocator m_allocator;
};

// root -> a -> b -> c, a removed: the four objects released in every order.
TEST_F(JsonStorageLifetimeTest, NodesOfARemovedMemberGoInAnyOrder) {
  std::vector<int> order = {0, 1, 2, 3};
  do {
    test_support::MemoryIO io;
    std::vector<objptr_t<omu::IStorage>> nodes(4);
    nodes[0] = New(&io, nullptr);
    for (int i = 1; i < 4; ++i) {
      nodes[i] = Append(nodes[i - 1].Get(), std::string(1, static_cast<char>('a' + i - 1)).c_str());
      ASSERT_EQ(Set(nodes[i].Get(), "v", uint32(i)), omu::sOk);
    }
    ASSERT_EQ(Set(nodes[0].Get(), "kept", uint32{9}), omu::sOk);
    ASSERT_EQ(nodes[0]->RemoveNode("a"), omu::sOk);
    for (int i = 1; i < 4; ++i) ExpectGone(nodes[i].Get());
    for (int at : order) {
      nodes[at] = nullptr;
      for (int i = 1; i < 4; ++i)
        if (nodes[i]) ExpectGone(nodes[i].Get());
      if (nodes[0]) {
        uint32 kept = 0;
        EXPECT_EQ(Get(nodes[0].Get(), "kept", &kept), omu::sOk);
        EXPECT_EQ(kept, 9u);
      }
    }
    EXPECT_EQ(m_allocator.live(), 0);
  } while (std::next_permutation(order.begin(), order.end()));
}

// A value set over a member that nodes stand for, and a container of the
// other kind put in place of one: the nodes below answer as removed.
TEST_F(JsonStorageLifetimeTest, ReplacedMembersLeaveTheirNodesRemoved) {
  test_support::MemoryIO io;
  const JsonStorageSettings compact{-1, -1, 0, 0};
  auto root = New(&io, &compact);
  auto a = Append(root.Get(), "a");
  auto b = Append(a.Get(), "b");
  auto c = Append(b.Get(), "c");
  ASSERT_EQ(Set(c.Get(), "v", uint32{1}), omu::sOk);
  ASSERT_EQ(Set(root.Get(), "a", uint32{2}), omu::sOk);
  ExpectGone({a.Get(), b.Get(), c.Get()});
  b = nullptr;

  // x is an empty object whose only child went; its first value now makes it a list.
  auto x = Append(root.Get(), "x");
  auto y = Append(x.Get(), "y");
  auto z = Append(y.Get(), "z");
  ASSERT_EQ(x->RemoveNode("y"), omu::sOk);
  ASSERT_EQ(Set(x.Get(), "0000", uint32{3}), omu::sOk);
  ExpectGone({y.Get(), z.Get()});
  y = nullptr;
  ASSERT_EQ(Set(x.Get(), "0001", uint32{4}), omu::sOk);
  ASSERT_EQ(root->Flush(), omu::sOk);
  EXPECT_EQ(io.content(), "{\"a\":2,\"x\":[3,4]}");
  root = nullptr;
  ExpectGone({z.Get(), c.Get()});
}

// The root's document is replaced when its first name after everything went
// asks for the other kind; nodes of the old document answer as removed.
TEST_F(JsonStorageLifetimeTest, NodesOfAReplacedDocumentAnswerAsRemoved) {
  test_support::MemoryIO io("{\"a\":{\"b\":{\"c\":1}},\"d\":[1,2]}");
  objptr_t<omu::IStorage> root;
  ASSERT_EQ(Open(&io, &root), omu::sOk);
  objptr_t<omu::IStorage> a, b, d;
  ASSERT_EQ(root->GetNode("a", a.Ref()), omu::sOk);
  ASSERT_EQ(a->GetNode("b", b.Ref()), omu::sOk);
  ASSERT_EQ(root->GetNode("d", d.Ref()), omu::sOk);
  ASSERT_EQ(root->RemoveNode("a"), omu::sOk);
  ASSERT_EQ(root->RemoveNode("d"), omu::sOk);
  ASSERT_EQ(Set(root.Get(), "0000", uint32{5}), omu::sOk);
  ExpectGone({a.Get(), b.Get(), d.Get()});
  a = nullptr;
  auto item = Append(root.Get(), "0001");
  ASSERT_EQ(Set(item.Get(), "k", uint32{6}), omu::sOk);
  io.Seek(0, 0, nullptr);
  ASSERT_EQ(root->Flush(), omu::sOk);
  EXPECT_EQ(io.content(), "[\n  5,\n  {\n    \"k\": 6\n  }\n]");
  root = nullptr;
  ExpectGone(b.Get());
}

// Nodes on members spread over the chunks of a long object, read from a
// document and appended: everything around them is removed and appended again
// many times, then the nodes' own members go; the held nodes answer as removed
// and the tree reads back as built.
TEST_F(JsonStorageLifetimeTest, NodesOnMembersOfFreedChunksStayAnswerable) {
  std::string text = "{";
  for (uint32 i = 0; i < 2000; ++i) text += (i ? "," : "") + ("\"r" + std::to_string(i) + "\":{\"v\":1}");
  text += "}";
  test_support::MemoryIO io(text);
  objptr_t<omu::IStorage> root;
  ASSERT_EQ(Open(&io, &root), omu::sOk);
  std::vector<objptr_t<omu::IStorage>> held;
  for (uint32 i : {0u, 700u, 1999u}) {
    objptr_t<omu::IStorage> node;
    ASSERT_EQ(root->GetNode(Name("r", i).c_str(), node.Ref()), omu::sOk);
    held.push_back(node);
  }
  for (uint32 round = 0; round < 4; ++round) {
    for (uint32 i = 0; i < 400; ++i) held.push_back(Append(root.Get(), Name("n", round * 400 + i).c_str()));
    for (uint32 i = 0; i < 2000; ++i) {
      if (i == 0 || i == 700 || i == 1999) continue;
      root->RemoveNode(Name("r", i).c_str());
    }
    for (uint32 i = 0; i < 400; ++i) {
      if (i % 100 == 0) continue;
      ASSERT_EQ(root->RemoveNode(Name("n", round * 400 + i).c_str()), omu::sOk);
    }
  }
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (i >= 3 && (i - 3) % 100 != 0) continue;
    uint32 count = 0;
    EXPECT_EQ(held[i]->GetValuesCount(&count), omu::sOk) << i;
  }
  for (uint32 i : {0u, 700u, 1999u}) ASSERT_EQ(root->RemoveNode(Name("r", i).c_str()), omu::sOk);
  for (uint32 i = 0; i < 3; ++i) ExpectGone(held[i].Get());
  for (uint32 round = 0; round < 4; ++round) {
    for (uint32 i = 0; i < 400; ++i) {
      if (i % 100 == 0) continue;
      ExpectGone(held[3 + round * 400 + i].Get());
    }
  }
  for (uint32 i = 0; i < 100; ++i) Append(root.Get(), Name("m", i).c_str());
  std::reverse(held.begin(), held.end());
  while (!held.empty()) {
    held.pop_back();
    if (held.size() % 97 == 0) Append(root.Get(), "late");
  }
  uint32 nodes = 0;
  ASSERT_EQ(root->GetNodesCount(&nodes), omu::sOk);
  EXPECT_EQ(nodes, 16u + 100u + 17u);
  io.set_content("");
  const JsonStorageSettings compact{-1, -1, 0, 0};
  objptr_t<omu::IStorage> copy;
  ASSERT_EQ(root->Flush(), omu::sOk);
  test_support::MemoryIO again(io.content());
  ASSERT_EQ(m_factory->Open(&again, true, &compact, copy.Ref()), omu::sOk);
  ASSERT_EQ(copy->GetNodesCount(&nodes), omu::sOk);
  EXPECT_EQ(nodes, 16u + 100u + 17u);
}

// Two objects for one member: the member removed, one released, the other
// still answers as removed; a member of the same name appended again is new.
TEST_F(JsonStorageLifetimeTest, TwoObjectsForOneRemovedMember) {
  test_support::MemoryIO io;
  auto root = New(&io);
  auto first = Append(root.Get(), "m");
  ASSERT_EQ(Set(first.Get(), "v", uint32{1}), omu::sOk);
  objptr_t<omu::IStorage> second;
  ASSERT_EQ(root->GetNode("m", second.Ref()), omu::sOk);
  ASSERT_EQ(root->RemoveNode("m"), omu::sOk);
  first = nullptr;
  ExpectGone(second.Get());
  auto again = Append(root.Get(), "m");
  uint32 count = 9;
  ASSERT_EQ(again->GetValuesCount(&count), omu::sOk);
  EXPECT_EQ(count, 0u);
  ExpectGone(second.Get());
}

}  // namespace
