// The memory of a JSON storage tree: nodes removed and appended again and
// again take no more blocks than the first rounds did, and any allocation of
// building a tree may fail without leaving anything behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "json_document_fixture.h"
#include "json_storage_fixture.h"
#include "omu/types/basic_string.h"

namespace {

using jsonfix::JsonStorageTest;
using omu::objptr_t;
using omu::result_t;
using omu::uint32;
using omu::types::string_t;
using omu::types::variant_t;

// The pattern of a schedule table saved again and again on one open tree:
// every node of a name removed, then the new ones appended.
TEST_F(JsonStorageTest, RemovedNodesMemoryIsUsedAgain) {
  test_support::CountingAllocator allocator;
  m_locator.SetAllocator(&allocator);
  {
    test_support::MemoryIO io;
    auto root = New(&io);
    ASSERT_EQ(Set(root.Get(), "version", uint32{1}), omu::sOk);
    int liveAfterWarmUp = 0;
    for (uint32 round = 0; round < 3000; ++round) {
      while (root->RemoveNode("schedule") == omu::sOk) {
      }
      for (uint32 i = 0; i < 4; ++i) {
        auto node = Append(root.Get(), "schedule");
        ASSERT_EQ(Set(node.Get(), "id", i), omu::sOk);
        ASSERT_EQ(Set(node.Get(), "name", string_t("a schedule with a name longer than an item keeps")), omu::sOk);
      }
      if (round == 50) liveAfterWarmUp = allocator.live();
    }
    EXPECT_LE(allocator.live(), liveAfterWarmUp);
    uint32 count = 0;
    ASSERT_EQ(root->GetNodesCount(&count), omu::sOk);
    EXPECT_EQ(count, 4u);
  }
  EXPECT_EQ(allocator.live(), 0);
  m_locator.SetAllocator(omu::AllocStd::Instance());
}

// A node kept open for the whole run (a child of the root, or a grandchild)
// while its siblings, and those of every node above it, are removed and
// appended again and again, one of them kept open until after its removal:
// memory stays flat, the held node reads its values and everything is freed
// once it is released.
TEST_F(JsonStorageTest, NodeHeldOpenWhileSiblingsComeAndGo) {
  struct Case {
    const char* name;
    std::vector<const char*> path;  // from the root to the held node
  };
  const Case cases[] = {{"child", {"config"}}, {"grandchild", {"config", "inner"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::CountingAllocator allocator;
    m_locator.SetAllocator(&allocator);
    {
      test_support::MemoryIO io;
      // nodes[0] is the root, nodes.back() the held node, the others its ancestors.
      std::vector<objptr_t<omu::IStorage>> nodes{New(&io)};
      for (const char* name : c.path) {
        ASSERT_EQ(Set(nodes.back().Get(), "before", uint32{1}), omu::sOk);
        nodes.push_back(Append(nodes.back().Get(), name));
      }
      objptr_t<omu::IStorage> held = nodes.back();
      nodes.pop_back();
      ASSERT_EQ(Set(held.Get(), "port", uint32{8080}), omu::sOk);
      ASSERT_EQ(Set(held.Get(), "host", string_t("a host name longer than an item keeps inline")), omu::sOk);
      std::vector<objptr_t<omu::IStorage>> lastSiblings(nodes.size());
      int liveAfterWarmUp = 0;
      std::size_t bytesAfterWarmUp = 0;
      for (uint32 round = 0; round < 3000; ++round) {
        for (std::size_t p = 0; p < nodes.size(); ++p) {
          const objptr_t<omu::IStorage>& parent = nodes[p];
          while (parent->RemoveNode("sibling") == omu::sOk) {
          }
          ASSERT_EQ(parent->RemoveNode("value"), round == 0 ? omu::errNotFound : omu::sOk);
          if (lastSiblings[p]) {
            uint32 count = 0;
            ASSERT_EQ(lastSiblings[p]->GetValuesCount(&count), omu::errInvalidState);
          }
          for (uint32 i = 0; i < 4; ++i) {
            lastSiblings[p] = Append(parent.Get(), "sibling");
            ASSERT_EQ(Set(lastSiblings[p].Get(), "id", round * 4 + i), omu::sOk);
          }
          ASSERT_EQ(Set(parent.Get(), "value", string_t("a value set and removed again and again")), omu::sOk);
        }
        if (round == 50) {
          liveAfterWarmUp = allocator.live();
          bytesAfterWarmUp = allocator.live_bytes();
        }
      }
      EXPECT_LE(allocator.live(), liveAfterWarmUp);
      EXPECT_LE(allocator.live_bytes(), bytesAfterWarmUp);
      uint32 port = 0;
      ASSERT_EQ(Get(held.Get(), "port", &port), omu::sOk);
      EXPECT_EQ(port, 8080u);
      string_t host;
      ASSERT_EQ(Get(held.Get(), "host", &host), omu::sOk);
      EXPECT_EQ(std::string(host.data(), host.size()), "a host name longer than an item keeps inline");
      uint32 count = 0;
      ASSERT_EQ(nodes.back()->GetNodesCount(&count), omu::sOk);
      EXPECT_EQ(count, 5u);
      lastSiblings.clear();
      nodes.clear();
      ASSERT_EQ(Get(held.Get(), "port", &port), omu::sOk);
    }
    EXPECT_EQ(allocator.live(), 0);
    EXPECT_EQ(allocator.bad_frees(), 0);
    m_locator.SetAllocator(omu::AllocStd::Instance());
  }
}

// Builds a small tree; every step gives 0 or 0x80000041.
void BuildTree(omu::IStorage* root) {
  auto expectOkOrOutOfMemory = [](result_t result) {
    EXPECT_TRUE(result == omu::sOk || result == omu::errOutOfMemory) << std::hex << result;
  };
  objptr_t<omu::IStorage> child;
  expectOkOrOutOfMemory(root->AppendNode("child", child.Ref()));
  omu::IStorage* node = child ? child.Get() : root;
  variant_t value;
  for (const char* text : {"short", "a text longer than what an item keeps inline", "s"}) {
    value.assign(string_t(text));
    expectOkOrOutOfMemory(node->SetValue("text", &value, 0));
  }
  value.assign(uint32{7});
  expectOkOrOutOfMemory(node->SetValue("0000", &value, 0));
  objptr_t<omu::IStorage> item;
  expectOkOrOutOfMemory(root->AppendNode("list", item.Ref()));
  if (item) {
    for (uint32 i = 0; i < 40; ++i) {
      char name[8];
      std::snprintf(name, sizeof(name), "%04u", i);
      expectOkOrOutOfMemory(item->SetValue(name, &value, 0));
    }
  }
  if (child) expectOkOrOutOfMemory(root->RemoveNode("child"));
}

TEST_F(JsonStorageTest, EveryAllocationOfBuildingATreeMayFail) {
  jsondoc::FailingAtAllocator counting(-1);
  m_locator.SetAllocator(&counting);
  {
    test_support::MemoryIO io;
    auto root = New(&io);
    BuildTree(root.Get());
  }
  ASSERT_EQ(counting.inner.live(), 0);
  for (int failAt = 0; failAt <= counting.calls; ++failAt) {
    jsondoc::FailingAtAllocator failing(failAt);
    m_locator.SetAllocator(&failing);
    {
      test_support::MemoryIO io;
      auto root = New(&io);
      BuildTree(root.Get());
    }
    EXPECT_EQ(failing.inner.live(), 0) << failAt;
  }
  m_locator.SetAllocator(omu::AllocStd::Instance());
}

}  // namespace
