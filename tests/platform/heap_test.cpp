/*
 * Runs the same heap tests on the process heap and on a private heap, then covers private heaps
 * further: destruction with blocks still held, blocks of another heap, bad handles and use from
 * several threads. A block goes back to the heap it came from, unless destroying that heap is
 * meant to free it.
 */
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "win32/error_codes.h"
#include "win32/heap.h"
#include "win32/last_error.h"

namespace {

// The parameter picks the heap: true creates a private one for each test and destroys it
// afterwards, false borrows the process heap, which must not be destroyed.
class HeapTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { heap_ = GetParam() ? HeapCreate(0, 0, 0) : GetProcessHeap(); }
  void TearDown() override {
    if (GetParam()) {
      EXPECT_TRUE(HeapDestroy(heap_));
    }
  }
  HANDLE heap_ = nullptr;
};

TEST_P(HeapTest, ZeroSizeBlocksAreValidAndDistinct) {
  void* a = HeapAlloc(heap_, 0, 0);
  void* b = HeapAlloc(heap_, 0, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Both blocks are held at once, so equal addresses would mean one shared placeholder that could
  // not be freed twice.
  EXPECT_NE(a, b);
  EXPECT_EQ(HeapSize(heap_, 0, a), 0u);
  EXPECT_TRUE(HeapFree(heap_, 0, a));
  EXPECT_TRUE(HeapFree(heap_, 0, b));
}

TEST_P(HeapTest, ReAllocKeepsContentAndSizeZeroKeepsABlock) {
  auto* p = static_cast<char*>(HeapAlloc(heap_, 0, 4));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "abcd", 4);
  auto* grown = static_cast<char*>(HeapReAlloc(heap_, 0, p, 4096));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(std::memcmp(grown, "abcd", 4), 0);
  EXPECT_EQ(HeapSize(heap_, 0, grown), 4096u);
  // Resizing to 0 leaves an empty block rather than freeing it, so the result still has to be
  // freed.
  void* empty = HeapReAlloc(heap_, 0, grown, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(HeapSize(heap_, 0, empty), 0u);
  EXPECT_TRUE(HeapFree(heap_, 0, empty));
}

TEST_P(HeapTest, ZeroMemoryZeroesNewBlocksAndGrownTails) {
  auto* p = static_cast<unsigned char*>(HeapAlloc(heap_, HEAP_ZERO_MEMORY, 64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0) << i;
  // A pattern other than zero shows which bytes the growth touched: 0 to 63 must keep it, and only
  // 64 to 255 may be zeroed.
  std::memset(p, 0xAB, 64);
  p = static_cast<unsigned char*>(HeapReAlloc(heap_, HEAP_ZERO_MEMORY, p, 256));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0xAB) << i;
  for (int i = 64; i < 256; ++i) ASSERT_EQ(p[i], 0) << i;
  EXPECT_TRUE(HeapFree(heap_, 0, p));
}

TEST_P(HeapTest, BadArgumentsFailWithWin32Errors) {
  // Cleared so that the code read below cannot be left over from an earlier call.
  SetLastError(0);
  EXPECT_EQ(HeapReAlloc(heap_, 0, nullptr, 8), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // -1 becomes the largest SIZE_T, which no heap can serve.
  EXPECT_EQ(HeapAlloc(heap_, 0, static_cast<SIZE_T>(-1)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_TRUE(HeapFree(heap_, 0, nullptr));
}

TEST_P(HeapTest, InPlaceOnlyReAllocShrinksButNeverMoves) {
  void* p = HeapAlloc(heap_, 0, 32);
  ASSERT_NE(p, nullptr);
  // Shrinking returns the same pointer. Growing to 64 in place fails with null, and the block
  // stays valid at its 16 bytes.
  EXPECT_EQ(HeapReAlloc(heap_, HEAP_REALLOC_IN_PLACE_ONLY, p, 16), p);
  EXPECT_EQ(HeapReAlloc(heap_, HEAP_REALLOC_IN_PLACE_ONLY, p, 64), nullptr);
  EXPECT_EQ(HeapSize(heap_, 0, p), 16u);
  EXPECT_TRUE(HeapFree(heap_, 0, p));
}

INSTANTIATE_TEST_SUITE_P(ProcessAndPrivate, HeapTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "PrivateHeap" : "ProcessHeap";
                         });

TEST(PrivateHeapTest, DestroyFreesEveryBlockStillHeld) {
  // Under the leak checker of the sanitizer build, any block left behind fails.
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(heap, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_NE(HeapAlloc(heap, 0, 16 + i), nullptr);
  // Growing this far may move the block, so the heap has to keep track of the new address for the
  // destruction below.
  void* moved = HeapReAlloc(heap, 0, HeapAlloc(heap, 0, 8), 100000);
  ASSERT_NE(moved, nullptr);
  EXPECT_TRUE(HeapDestroy(heap));
}

TEST(PrivateHeapTest, BlockOfAnotherHeapIsRefused) {
  HANDLE heap = HeapCreate(0, 0, 0);
  void* foreign = HeapAlloc(GetProcessHeap(), 0, 8);
  SetLastError(0);
  EXPECT_FALSE(HeapFree(heap, 0, foreign));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(HeapReAlloc(heap, 0, foreign, 16), nullptr);
  // Both refusals must have left the block alone, since its own heap still has to free it.
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, foreign));
  EXPECT_TRUE(HeapDestroy(heap));
}

TEST(PrivateHeapTest, ProcessHeapCannotBeDestroyedAndBadHandlesFail) {
  EXPECT_FALSE(HeapDestroy(GetProcessHeap()));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(HeapAlloc(nullptr, 0, 8), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(PrivateHeapTest, ConcurrentUseFromManyThreads) {
  HANDLE heap = HeapCreate(0, 0, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([heap, t] {
      std::vector<void*> blocks;
      for (int i = 0; i < 2000; ++i) {
        void* p = HeapAlloc(heap, 0, 8 + (i % 64));
        ASSERT_NE(p, nullptr);
        // Marks the block with its thread's number. If two threads were given the same block, the
        // final check could find the wrong mark.
        static_cast<char*>(p)[0] = static_cast<char>(t);
        // Blocks of at most 8 + 63 = 71 bytes grow to 200 and must keep the mark.
        if (i % 3 == 0) p = HeapReAlloc(heap, 0, p, 200);
        if (i % 2 == 0) {
          EXPECT_TRUE(HeapFree(heap, 0, p));
        } else {
          // Every odd step keeps its block, 1000 for each thread, and leaves it for HeapDestroy to
          // free.
          blocks.push_back(p);
        }
      }
      for (void* p : blocks) EXPECT_EQ(static_cast<char*>(p)[0], static_cast<char>(t));
    });
  }
  // The heap may be destroyed only when no thread uses it any more.
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(HeapDestroy(heap));
}

}  // namespace
