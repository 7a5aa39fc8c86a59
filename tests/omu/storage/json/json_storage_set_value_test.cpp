// SetValue on a name that is there already: the value is replaced, so what is
// read back is what was set last and a tree rewritten again and again keeps
// one member; documents that repeat a key still read, the first one winning.
#include <gtest/gtest.h>

#include <string>

#include "json_storage_fixture.h"
#include "omu/types/basic_string.h"

namespace {

using jsonfix::JsonStorageTest;
using omu::objptr_t;
using omu::result_t;
using omu::uint32;
using omu::types::string_t;
using services::JsonStorageSettings;

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

uint32 ValuesOf(omu::IStorage* node) {
  uint32 count = 0;
  EXPECT_EQ(node->GetValuesCount(&count), omu::sOk);
  return count;
}

// Each value set under one name replaces the one before, whatever its type
// and length; the node keeps one value.
TEST_F(JsonStorageTest, SetValueReplacesTheValueOfThatName) {
  test_support::MemoryIO io;
  auto root = New(&io);
  const string_t texts[] = {"short", "a text far longer than what an item keeps inline beside its key", "s"};
  ASSERT_EQ(Set(root.Get(), "a", uint32{1}), omu::sOk);
  for (const uint32 number : {uint32{2}, uint32{123456}, uint32{7}}) {
    ASSERT_EQ(Set(root.Get(), "a", number), omu::sOk);
    uint32 read = 0;
    ASSERT_EQ(Get(root.Get(), "a", &read), omu::sOk);
    EXPECT_EQ(read, number);
    EXPECT_EQ(ValuesOf(root.Get()), 1u);
  }
  for (const string_t& text : texts) {
    ASSERT_EQ(Set(root.Get(), "a", text), omu::sOk);
    string_t read;
    ASSERT_EQ(Get(root.Get(), "a", &read), omu::sOk);
    EXPECT_EQ(read, text);
    EXPECT_EQ(ValuesOf(root.Get()), 1u);
  }
  ASSERT_EQ(Set(root.Get(), "a", true), omu::sOk);
  ASSERT_EQ(Set(root.Get(), "b", uint32{9}), omu::sOk);
  ASSERT_EQ(root->Flush(), omu::sOk);
  EXPECT_EQ(io.content(), "{\n  \"a\": true,\n  \"b\": 9\n}");
}

// In a list, a value set at a position it has replaces that item.
TEST_F(JsonStorageTest, SetValueReplacesAnItemOfAList) {
  test_support::MemoryIO io;
  const JsonStorageSettings compact{-1, -1, 0, 0};
  auto root = New(&io, &compact);
  auto list = Append(root.Get(), "l");
  ASSERT_EQ(Set(list.Get(), "0000", uint32{1}), omu::sOk);
  ASSERT_EQ(Set(list.Get(), "0001", uint32{2}), omu::sOk);
  ASSERT_EQ(Set(list.Get(), "0000", uint32{30}), omu::sOk);
  EXPECT_EQ(Set(list.Get(), "0003", uint32{4}), omu::errInvalidArgument);
  ASSERT_EQ(root->Flush(), omu::sOk);
  EXPECT_EQ(io.content(), "{\"l\":[30,2]}");
}

// A file opened, changed and flushed 87 times holds one member of each name,
// with the last value.
TEST_F(JsonStorageTest, RewritingAFileKeepsOneMember) {
  test_support::MemoryIO io;
  for (uint32 round = 0; round < 87; ++round) {
    objptr_t<omu::IStorage> root;
    if (round == 0) {
      root = New(&io);
    } else {
      io.Seek(0, 0, nullptr);
      ASSERT_EQ(Open(&io, &root), omu::sOk) << round;
    }
    ASSERT_EQ(Set(root.Get(), "count", round), omu::sOk);
    ASSERT_EQ(Set(root.Get(), "name", string_t("counter")), omu::sOk);
    ASSERT_EQ(root->Flush(), omu::sOk);
  }
  EXPECT_EQ(Occurrences(io.content(), "\"count\""), 1u) << io.content();
  EXPECT_EQ(Occurrences(io.content(), "\"name\""), 1u) << io.content();
  io.Seek(0, 0, nullptr);
  objptr_t<omu::IStorage> root;
  ASSERT_EQ(Open(&io, &root, true), omu::sOk);
  uint32 count = 0;
  ASSERT_EQ(Get(root.Get(), "count", &count), omu::sOk);
  EXPECT_EQ(count, 86u);
}

// A document that repeats a key reads its first member; setting that name
// replaces the first and leaves the other as it was.
TEST_F(JsonStorageTest, RepeatedKeysOfADocumentReadTheFirst) {
  test_support::MemoryIO io("{\"a\": 1, \"b\": 2, \"a\": 3}");
  objptr_t<omu::IStorage> root;
  ASSERT_EQ(Open(&io, &root), omu::sOk);
  uint32 read = 0;
  ASSERT_EQ(Get(root.Get(), "a", &read), omu::sOk);
  EXPECT_EQ(read, 1u);
  ASSERT_EQ(Set(root.Get(), "a", uint32{5}), omu::sOk);
  ASSERT_EQ(Get(root.Get(), "a", &read), omu::sOk);
  EXPECT_EQ(read, 5u);
  EXPECT_EQ(ValuesOf(root.Get()), 3u);
  ASSERT_EQ(root->Flush(), omu::sOk);
  EXPECT_EQ(io.content(), "{\n  \"a\": 5,\n  \"b\": 2,\n  \"a\": 3\n}");
}

// A value set under the name of a child node takes that member's place; the
// node's objects then answer as removed.
TEST_F(JsonStorageTest, SetValueOverANodeReplacesIt) {
  test_support::MemoryIO io;
  const JsonStorageSettings compact{-1, -1, 0, 0};
  auto root = New(&io, &compact);
  auto child = Append(root.Get(), "a");
  ASSERT_EQ(Set(child.Get(), "x", uint32{1}), omu::sOk);
  ASSERT_EQ(Set(root.Get(), "a", uint32{2}), omu::sOk);
  uint32 read = 0;
  ASSERT_EQ(Get(root.Get(), "a", &read), omu::sOk);
  EXPECT_EQ(read, 2u);
  uint32 count = 9;
  ASSERT_EQ(root->GetNodesCount(&count), omu::sOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(child->GetNodesCount(&count), omu::errInvalidState);
  EXPECT_EQ(Set(child.Get(), "y", uint32{3}), omu::errInvalidState);
  ASSERT_EQ(root->Flush(), omu::sOk);
  EXPECT_EQ(io.content(), "{\"a\":2}");
}

}  // namespace
