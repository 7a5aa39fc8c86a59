// The memory of a JSON document: sizes its pieces cannot record (4 GiB or
// more) are refused as an allocator refuses them, with or without one.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>

#include "json_arena.h"
#include "support/counting_allocator.h"

namespace {

TEST(JsonArena, RefusesPiecesOfFourGiBOrMore) {
  test_support::CountingAllocator counting;
  for (omu::IAllocator* allocator : {static_cast<omu::IAllocator*>(nullptr), static_cast<omu::IAllocator*>(&counting)}) {
    SCOPED_TRACE(allocator ? "allocator" : "process heap");
    services::JsonArena* arena = services::JsonArena::Create(allocator);
    for (const std::uint64_t bytes : {std::uint64_t{1} << 32, (std::uint64_t{1} << 32) + 1, std::uint64_t{5} << 30,
                                      std::uint64_t{SIZE_MAX}}) {
      EXPECT_THROW(arena->Take(static_cast<std::size_t>(bytes)), std::bad_alloc) << bytes;
    }
    // The arena goes on serving what it can.
    constexpr std::size_t kLarge = std::size_t{1} << 20;
    void* large = arena->Take(kLarge);
    void* small = arena->Take(24);
    ASSERT_NE(large, nullptr);
    ASSERT_NE(small, nullptr);
    arena->Give(small, 24);
    arena->Give(large, kLarge);
    arena->Release();
  }
  EXPECT_EQ(counting.live(), 0);
  EXPECT_EQ(counting.bad_frees(), 0);
}

}  // namespace
