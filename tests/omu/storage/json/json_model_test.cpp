// The JSON model as containers grow and shrink: long containers read and
// write back whole, slots stay where they are while items come and go,
// memory given back is used again, and every allocation may fail.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <new>
#include <string>

#include "json_document_fixture.h"

namespace {

using namespace jsondoc;

// A list of count items of every kind, written compactly.
std::string LongList(uint32 count) {
  std::string text = "[";
  for (uint32 i = 0; i < count; ++i) {
    if (i) text += ",";
    const std::string n = std::to_string(i);
    switch (i % 5) {
      case 0: text += n; break;
      case 1: text += "\"text " + n + " with \\n and \\\"q\\\"\""; break;
      case 2: text += "{\"k\":" + n + ",\"s\":\"v\"}"; break;
      case 3: text += "[" + n + ",true]"; break;
      default: text += "null"; break;
    }
  }
  return text + "]";
}

// A hash of count members, written compactly.
std::string LongHash(uint32 count) {
  std::string text = "{";
  for (uint32 i = 0; i < count; ++i) {
    if (i) text += ",";
    text += "\"m" + std::to_string(i) + "\":" + (i % 2 ? "\"" + std::string(i % 40, 'x') + "\"" : std::to_string(i));
  }
  return text + "}";
}

TEST(JsonModel, LongContainersReadAndWriteBackWhole) {
  for (const std::string& text : {LongList(4000), LongHash(4000), "{\"l\":" + LongList(3000) + "}"}) {
    Document ranged, streamed;
    ParseRange(text, &ranged);
    ParseStream(text, &streamed);
    ASSERT_EQ(ranged.result, omu::sOk);
    ASSERT_EQ(streamed.result, omu::sOk);
    EXPECT_EQ(Write(ranged.value, kCompact), text);
    EXPECT_EQ(Write(streamed.value, kCompact), text);
  }

  Document list;
  ParseRange(LongList(4000), &list);
  uint32 containers = 0, others = 0;
  ASSERT_EQ(list.value->Count(&containers, true), omu::sOk);
  ASSERT_EQ(list.value->Count(&others, false), omu::sOk);
  EXPECT_EQ(containers, 1600u);
  EXPECT_EQ(others, 2400u);
  IJsonValue** slot = nullptr;
  ASSERT_EQ(list.value->Find(R("3998"), &slot), omu::sOk);
  EXPECT_EQ(Write(*slot, kCompact), "[3998,true]");
  string_t buffer;
  JsonRange name{};
  ASSERT_EQ(list.value->GetAt(2399, false, &buffer, &name, &slot), omu::sOk);
  EXPECT_EQ(Write(*slot, kCompact), "null");
  EXPECT_EQ(std::string(name.begin, name.end), "2399");
}

// A slot handed out stays at its address, with its value, while items are
// added behind it and removed before it.
TEST(JsonModel, SlotsStayWhileItemsComeAndGo) {
  Document list;
  ParseRange(LongList(3000), &list);
  IJsonValue** kept = nullptr;
  ASSERT_EQ(list.value->Find(R("1500"), &kept), omu::sOk);
  IJsonValue* value = *kept;
  ASSERT_EQ(Write(value, kCompact), "1500");
  for (uint32 i = 3000; i < 8000; ++i) {
    IJsonValue** slot = nullptr;
    ASSERT_EQ(list.value->Add(R(std::to_string(i).c_str()), &slot), omu::sOk);
    services::JsonScalar* scalar = services::MakeJsonScalar(nullptr, false);
    scalar->Text().assign("7");
    *slot = scalar;
  }
  for (uint32 i = 0; i < 1000; ++i) ASSERT_EQ(list.value->Remove(R("0")), omu::sOk);
  IJsonValue** found = nullptr;
  ASSERT_EQ(list.value->Find(R("500"), &found), omu::sOk);
  EXPECT_EQ(found, kept);
  EXPECT_EQ(*kept, value);
  EXPECT_EQ(list.value->Find(R("6999"), &found), omu::sOk);
  EXPECT_EQ(Write(*found, kCompact), "7");

  Document hash;
  ParseRange(LongHash(1000), &hash);
  ASSERT_EQ(hash.value->Find(R("m500"), &kept), omu::sOk);
  for (uint32 i = 0; i < 3000; ++i) {
    IJsonValue** slot = nullptr;
    ASSERT_EQ(hash.value->Add(R(("n" + std::to_string(i)).c_str()), &slot), omu::sOk);
  }
  for (uint32 i = 0; i < 500; ++i) ASSERT_EQ(hash.value->Remove(R(("m" + std::to_string(i)).c_str())), omu::sOk);
  ASSERT_EQ(hash.value->Find(R("m500"), &found), omu::sOk);
  EXPECT_EQ(found, kept);
  EXPECT_EQ(Write(*found, kCompact), "500");
}

// Items removed give their memory back: adding and removing again and again
// takes no more blocks than the first rounds did.
TEST(JsonModel, RemovedItemsMemoryIsUsedAgain) {
  test_support::CountingAllocator allocator;
  {
    services::JsonHash* hash = services::MakeJsonHash(&allocator);
    int liveAfterWarmUp = 0;
    for (uint32 round = 0; round < 20000; ++round) {
      for (const char* key : {"a", "b", "a key long enough to leave the short forms behind"}) {
        IJsonValue** slot = nullptr;
        ASSERT_EQ(hash->Add(R(key), &slot), omu::sOk);
      }
      ASSERT_EQ(hash->Remove(R("b")), omu::sOk);
      ASSERT_EQ(hash->Remove(R("a")), omu::sOk);
      ASSERT_EQ(hash->Remove(R("a")), omu::errNotFound);
      ASSERT_EQ(hash->Remove(R("a key long enough to leave the short forms behind")), omu::sOk);
      if (round == 100) liveAfterWarmUp = allocator.live();
    }
    EXPECT_LE(allocator.live(), liveAfterWarmUp);
    EXPECT_EQ(Write(hash, kCompact), "{}");
    hash->Destroy();
  }
  EXPECT_EQ(allocator.live(), 0);
}

// Every allocation of a parse failing in turn: the exception reaches the
// caller and nothing stays allocated once the partial value is destroyed.
TEST(JsonModel, EveryAllocationOfAParseMayFail) {
  const std::string documents[] = {
      "{\"a\":[1,2],\"long\":\"a string long enough to leave the inline buffer\"}",
      "{\"l\":" + LongList(2000) + ",\"h\":" + LongHash(500) + "}",
  };
  for (const std::string& text : documents) {
    FailingAtAllocator counting(-1);
    {
      Document doc;
      ParseRange(text, &doc, &counting);
      ASSERT_EQ(doc.result, omu::sOk);
    }
    ASSERT_EQ(counting.inner.live(), 0);
    ASSERT_GT(counting.calls, 0);
    for (int failAt = 0; failAt <= counting.calls; ++failAt) {
      FailingAtAllocator failing(failAt);
      Document doc;
      bool threw = false;
      try {
        ParseRange(text, &doc, &failing);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      EXPECT_EQ(threw, failAt < counting.calls) << failAt;
      if (!threw) {
        EXPECT_EQ(doc.result, omu::sOk);
      }
      if (doc.value) doc.value->Destroy();
      doc.value = nullptr;
      EXPECT_EQ(failing.inner.live(), 0) << failAt;
    }
  }
}

// Refuses every block above 1 MiB, passing the others to a counting allocator.
struct SmallBlocksOnly : omu::IAllocator {
  static constexpr omu::uint32 kLargest = 1 << 20;
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32, void**) override { return omu::errNoInterface; }
  void* Alloc(omu::uint32 size) override { return size > kLargest ? nullptr : inner.Alloc(size); }
  void* Realloc(void* p, omu::uint32 size) override { return size > kLargest ? nullptr : inner.Realloc(p, size); }
  void Free(void* p) override { inner.Free(p); }
  test_support::CountingAllocator inner;
};

// A text longer than any item keeps inline whose copy cannot be made: the
// item is not added, to a hash or to a list.
TEST(JsonModel, ALongTextThatCannotBeStoredAddsNoItem) {
  constexpr std::size_t kLength = std::size_t{300} << 20;
  // Zero pages that are never written take no memory.
  void* zeros = mmap(nullptr, kLength, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(zeros, MAP_FAILED);
  const JsonRange text{static_cast<const char*>(zeros), static_cast<const char*>(zeros) + kLength};
  SmallBlocksOnly allocator;
  for (const bool list : {false, true}) {
    services::JsonContainer* container =
        list ? static_cast<services::JsonContainer*>(services::MakeJsonList(&allocator))
             : static_cast<services::JsonContainer*>(services::MakeJsonHash(&allocator));
    services::JsonItem* item = nullptr;
    EXPECT_THROW(container->AddTextItem(R("0"), text, true, &item), std::bad_alloc);
    ASSERT_EQ(container->AddTextItem(R("0"), R("kept"), true, &item), omu::sOk);
    EXPECT_EQ(Write(container, kCompact), list ? "[\"kept\"]" : "{\"0\":\"kept\"}");
    container->Destroy();
  }
  munmap(zeros, kLength);
  EXPECT_EQ(allocator.inner.live(), 0);
}

// A key of 4 GiB, more than an item records, on the process heap: refused as
// an allocator refuses it, before a byte of it is copied; the hash is whole.
TEST(JsonModel, AKeyOfFourGiBIsRefused) {
  constexpr std::size_t kLength = (std::size_t{1} << 32) + 8;
  void* zeros = mmap(nullptr, kLength, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(zeros, MAP_FAILED);
  const JsonRange key{static_cast<const char*>(zeros), static_cast<const char*>(zeros) + kLength};
  services::JsonHash* hash = services::MakeJsonHash(nullptr);
  services::JsonItem* item = nullptr;
  ASSERT_EQ(hash->AddTextItem(R("a"), R("1"), false, &item), omu::sOk);
  IJsonValue** slot = nullptr;
  EXPECT_THROW(hash->Add(key, &slot), std::bad_alloc);
  EXPECT_THROW(hash->AddTextItem(key, R("2"), false, &item), std::bad_alloc);
  EXPECT_THROW(hash->AddContainerItem(key, true, &item), std::bad_alloc);
  ASSERT_EQ(hash->AddTextItem(R("b"), R("3"), false, &item), omu::sOk);
  EXPECT_EQ(Write(hash, kCompact), "{\"a\":1,\"b\":3}");
  hash->Destroy();
  munmap(zeros, kLength);
}

}  // namespace
