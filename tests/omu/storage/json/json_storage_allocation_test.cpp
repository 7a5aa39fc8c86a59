// Allocation failures on the JSON storage's paths: opening a document, and
// changing a tree that was read. Every allocation fails in turn; the call
// that met it gives 0x80000041, the tree stays whole (it writes, and what it
// writes reads back to what the tree answers), and nothing stays allocated.
#include <gtest/gtest.h>

#include <string>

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

// Documents 0 to 2 parse and any other number gives the refused one; the loop bound of 4 and the
// check for 3 in the opening test depend on this.
std::string Documents(int which) {
  switch (which) {
    case 0:
      return "{\"a\":[1,\"two\",{\"b\":null}],\"c\" => \"t\\u00e9xt\",\"d\":{}}";
    case 1: {
      // Long enough for the reader's chunks, with nested containers in them.
      std::string text = "{\"list\":[";
      // The comma goes in front of each item but the first: {"k":0,"s":"x"}, then
      // ,{"k":1,"s":"x"}, up to 1499.
      for (int i = 0; i < 1500; ++i) text += (i ? ",{\"k\":" : "{\"k\":") + std::to_string(i) + ",\"s\":\"x\"}";
      return text + "],\"tail\":1}";
    }
    case 2:
      return "{\"" + std::string(70000, 'k') + "\":\"" + std::string(3000, 'v') + "\",\"n\":[[[]]]}";
    default:
      return "{\"a\":{\"b\":[1,2,{\"c\":";  // refused: the input ends
  }
}

// What a tree answers, as text: every value read as a string, every node in order.
std::string Walk(omu::IStorage* node) {
  std::string text = "{";
  uint32 count = 0;
  if (node->GetValuesCount(&count) == omu::sOk) {
    for (uint32 i = 0; i < count; ++i) {
      variant_t value;
      // The type the variant holds on entry is the type asked for, and as<string_t>() below relies
      // on it, so a string goes in before each read.
      value.assign(string_t());
      const result_t read = node->GetValue(i, &value, 0);
      // A value that cannot be read still shows, as a question mark. Names do not:
      // {"a":"x","b":{"c":"y"}} gives {x;{y;}}.
      text += read == omu::sOk ? std::string(value.as<string_t>().data(), value.as<string_t>().size()) : "?";
      text += ";";
    }
  }
  if (node->GetNodesCount(&count) == omu::sOk) {
    for (uint32 i = 0; i < count; ++i) {
      objptr_t<omu::IStorage> child;
      EXPECT_EQ(node->GetNode(i, child.Ref()), omu::sOk);
      if (child) text += Walk(child.Get());
    }
  }
  return text + "}";
}

class JsonStorageAllocationTest : public JsonStorageTest {
 protected:
  void TearDown() override {
    // The failing allocators are locals of the tests and gone by now, so the locator must stop
    // pointing to the last one before the base class releases the factory.
    m_locator.SetAllocator(omu::AllocStd::Instance());
    JsonStorageTest::TearDown();
  }

  // Opens io's text with an allocator that fails its failAt-th allocation;
  // the tree is bound to io.
  result_t OpenFailing(test_support::MemoryIO* io, jsondoc::FailingAtAllocator* allocator,
                       objptr_t<omu::IStorage>* root) {
    // Stays set after the call, so later changes to the tree draw on the same count of
    // allocations.
    m_locator.SetAllocator(allocator);
    return m_factory->Open(io, false, nullptr, root->Ref());
  }
};

TEST_F(JsonStorageAllocationTest, OpeningMayFailAtEveryAllocation) {
  for (int which = 0; which < 4; ++which) {
    const std::string text = Documents(which);
    // With -1 no allocation fails; this run counts the calls and records the result and answers
    // the failing runs are held to.
    jsondoc::FailingAtAllocator counting(-1);
    result_t expected;
    std::string answers;
    {
      test_support::MemoryIO io(text);
      objptr_t<omu::IStorage> root;
      expected = OpenFailing(&io, &counting, &root);
      if (root) answers = Walk(root.Get());
    }
    ASSERT_EQ(counting.inner.live(), 0);
    const int calls = counting.calls;
    ASSERT_GT(calls, 0);
    EXPECT_EQ(expected, which == 3 ? omu::errInvalidState : omu::sOk);
    for (int failAt = 0; failAt < calls; ++failAt) {
      jsondoc::FailingAtAllocator failing(failAt);
      {
        test_support::MemoryIO io(text);
        objptr_t<omu::IStorage> root;
        const result_t opened = OpenFailing(&io, &failing, &root);
        // Expected of the cut-off document too: lack of memory is reported ahead of its own
        // errInvalidState.
        EXPECT_EQ(opened, omu::errOutOfMemory) << which << " " << failAt;
        if (opened == omu::sOk) {
          EXPECT_EQ(Walk(root.Get()), answers);
        }
      }
      EXPECT_EQ(failing.inner.live(), 0) << which << " " << failAt;
    }
  }
}

// Changes of every kind on a tree read from a document; what each gives.
void Change(omu::IStorage* root, std::string* results) {
  // Adds one character per call, 0 for success and m for lack of memory, and goes on, so later
  // changes meet a tree on which an earlier one failed.
  auto note = [&](result_t result) {
    EXPECT_TRUE(result == omu::sOk || result == omu::errOutOfMemory) << std::hex << result;
    *results += result == omu::sOk ? "0" : "m";
  };
  objptr_t<omu::IStorage> list;
  note(root->GetNode("list", list.Ref()));
  variant_t value;
  value.assign(string_t("a text longer than what stays inline in an item of its container"));
  note(root->SetValue("tail", &value, 0));
  note(root->SetValue("new", &value, 0));
  if (list) {
    objptr_t<omu::IStorage> item;
    note(list->GetNode(700u, item.Ref()));
    if (item) {
      value.assign(uint32{5});
      note(item->SetValue("k", &value, 0));
      note(item->SetValue("0000", &value, 0));
      objptr_t<omu::IStorage> inner;
      note(item->AppendNode("inner", inner.Ref()));
      // inner is still empty, so a first value named by digits makes it a list, whereas item
      // already has named members.
      if (inner) note(inner->SetValue("0000", &value, 0));
    }
    // Later items move down after each removal, so when all succeed this takes the items that
    // began as 3 to 42.
    for (uint32 i = 0; i < 40; ++i) note(list->RemoveNode("3"));
    for (uint32 i = 0; i < 20; ++i) {
      uint32 nodes = 0, values = 0;
      ASSERT_EQ(list->GetNodesCount(&nodes), omu::sOk);
      ASSERT_EQ(list->GetValuesCount(&values), omu::sOk);
      objptr_t<omu::IStorage> added;
      // Nodes and values together give the list's length, which is the next free index: 1460 after
      // 40 removals from 1500. Counting again each round keeps the index right when an append has
      // failed.
      note(list->AppendNode(std::to_string(nodes + values).c_str(), added.Ref()));
      if (added) note(added->SetValue("z", &value, 0));
    }
  }
  // list still holds its node here, so the member goes while an object stands for it.
  note(root->RemoveNode("list"));
  objptr_t<omu::IStorage> fresh;
  note(root->AppendNode("0000", fresh.Ref()));
}

TEST_F(JsonStorageAllocationTest, ChangingATreeMayFailAtEveryAllocation) {
  const std::string text = Documents(1);
  jsondoc::FailingAtAllocator counting(-1);
  {
    test_support::MemoryIO io(text);
    objptr_t<omu::IStorage> root;
    ASSERT_EQ(OpenFailing(&io, &counting, &root), omu::sOk);
    const int opening = counting.calls;
    std::string results;
    Change(root.Get(), &results);
    ASSERT_EQ(results.find('m'), std::string::npos);
    ASSERT_GT(counting.calls, opening);
  }
  ASSERT_EQ(counting.inner.live(), 0);
  for (int failAt = 0; failAt < counting.calls; ++failAt) {
    jsondoc::FailingAtAllocator failing(failAt);
    {
      test_support::MemoryIO io(text);
      objptr_t<omu::IStorage> root;
      // The failure fell within opening, which the test above covers; from here on it can only
      // fall within Change.
      if (OpenFailing(&io, &failing, &root) != omu::sOk) continue;
      std::string results;
      Change(root.Get(), &results);
      EXPECT_NE(results.find('m'), std::string::npos) << failAt;
      const std::string answers = Walk(root.Get());
      io.set_content("");
      // The single failure is spent by now, so writing and reading back must succeed although the
      // failing allocator is still set.
      ASSERT_EQ(root->Flush(), omu::sOk) << failAt;
      test_support::MemoryIO written(io.content());
      objptr_t<omu::IStorage> reread;
      ASSERT_EQ(m_factory->Open(&written, true, nullptr, reread.Ref()), omu::sOk) << failAt;
      EXPECT_EQ(Walk(reread.Get()), answers) << failAt;
    }
    // Both trees are released by the end of the block, so a block still live here was lost on a
    // failure path.
    EXPECT_EQ(failing.inner.live(), 0) << failAt;
  }
}

}  // namespace
