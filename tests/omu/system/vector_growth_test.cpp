/*
 * Checks a vector type that takes its storage from a counting allocator: growth, insertion from
 * its own elements, copying, failure and release. Results are compared with std::vector, and the
 * fixture's allocator counts blocks and references. After each test the fixture expects both
 * counts to be zero, so vectors using it must end inside the test body.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "omu/types/guid.h"
#include "omu/types/vector.h"
#include "support/counting_allocator.h"

namespace {

using omu::types::vector_t;
using test_support::CountingAllocator;
using Bytes = vector_t<unsigned char>;

template <class T>
std::vector<T> Content(const vector_t<T>& v) {
  return std::vector<T>(v.begin(), v.end());
}

// An element whose copies can be made to fail, and which counts the live ones.
struct Fragile {
  static int live;
  static int copiesLeft;  // negative: unlimited

  explicit Fragile(int v) : value(v) { ++live; }
  // Throws before the live count goes up, because no destructor runs for an object whose
  // constructor failed. The declared copy constructor and destructor suppress an implicit move, so
  // temporaries are copied too and use up copiesLeft.
  Fragile(const Fragile& o) : value(o.value) {
    if (copiesLeft == 0) throw std::runtime_error("copy failed");
    if (copiesLeft > 0) --copiesLeft;
    ++live;
  }
  Fragile& operator=(const Fragile&) = default;
  ~Fragile() { --live; }
  bool operator==(const Fragile& o) const { return value == o.value; }

  int value;
};
int Fragile::live = 0;
int Fragile::copiesLeft = -1;

class VectorTest : public ::testing::Test {
 protected:
  template <class T>
  omu::Allocator<T> Alloc() {
    return omu::Allocator<T>(&allocator_);
  }
  // For n = 4 the capacity grows 1, 2, 4, so the vector comes back with no spare room and the next
  // insertion must allocate.
  vector_t<int> Full(int n) {
    vector_t<int> v(Alloc<int>());
    for (int i = 0; i < n; ++i) v.push_back(i);
    v.assign(v.begin(), v.end());
    return v;
  }
  void TearDown() override {
    EXPECT_EQ(allocator_.live(), 0);
    EXPECT_EQ(allocator_.refs(), 0);
    EXPECT_EQ(Fragile::live, 0);
    // Static state outlives the test, so a limit left behind by a failed one would reach the next.
    Fragile::copiesLeft = -1;
  }

  CountingAllocator allocator_;
};

TEST_F(VectorTest, EmptyVectorHoldsNoStorage) {
  vector_t<int> v(Alloc<int>());
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(v.data(), nullptr);
  EXPECT_EQ(v.capacity(), 0u);
  EXPECT_EQ(allocator_.allocs(), 0);
}

TEST_F(VectorTest, ByteVectorFromACountIsZeroedAndExact) {
  Bytes bytes(5, Alloc<unsigned char>());
  EXPECT_EQ(Content(bytes), std::vector<unsigned char>(5, 0));
  EXPECT_EQ(bytes.capacity(), 5u);
  EXPECT_EQ(allocator_.live_bytes(), 5u);
  Bytes none(0, Alloc<unsigned char>());
  EXPECT_EQ(none.data(), nullptr);
}

TEST_F(VectorTest, InsertingIntoAFullVectorOfFourGrowsByTheRule) {
  struct Case {
    std::size_t count;
    std::size_t position;
    std::size_t capacity;
  };
  // The new capacity is the larger of twice the old one and the needed size. From 4, adding 3
  // gives max(8, 7) = 8, adding 5 gives max(8, 9) = 9 and adding 10 gives 14. The position has no
  // influence.
  const Case cases[] = {{1, 4, 8}, {3, 4, 8}, {3, 0, 8}, {3, 2, 8}, {4, 1, 8}, {5, 4, 9}, {10, 4, 14}, {10, 1, 14}};
  for (const Case& c : cases) {
    vector_t<int> v = Full(4);
    ASSERT_EQ(v.capacity(), 4u);
    v.insert(v.begin() + c.position, c.count, -1);
    EXPECT_EQ(v.capacity(), c.capacity) << c.count;
    std::vector<int> expected{0, 1, 2, 3};
    expected.insert(expected.begin() + c.position, c.count, -1);
    EXPECT_EQ(Content(v), expected);
  }
}

TEST_F(VectorTest, PushBackDoublesTheCapacity) {
  vector_t<int> v(Alloc<int>());
  std::vector<std::size_t> capacities;
  for (int i = 0; i < 9; ++i) {
    v.push_back(i);
    capacities.push_back(v.capacity());
  }
  EXPECT_EQ(capacities, (std::vector<std::size_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
  // One live block after five allocations means that each growth freed the storage before it.
  EXPECT_EQ(allocator_.live(), 1);
}

TEST_F(VectorTest, InsertWithinTheCapacityMovesTheTailUp) {
  vector_t<int> v(Alloc<int>());
  v.reserve(10);
  for (int i : {1, 2, 3, 4}) v.push_back(i);
  // The value refers into the vector itself. Moving the tail up by two puts 2 into slot 3, so the
  // 4 has to be saved before the move.
  v.insert(v.begin() + 1, 2, v[3]);
  EXPECT_EQ(Content(v), (std::vector<int>{1, 4, 4, 2, 3, 4}));
  // The source range 2, 3, 4 lies in the part that moves up by three, and the insertion must still
  // read the original values. Nine elements fit the reserved ten, so no second allocation happens.
  v.insert(v.begin(), v.begin() + 3, v.end());
  EXPECT_EQ(Content(v), (std::vector<int>{2, 3, 4, 1, 4, 4, 2, 3, 4}));
  EXPECT_EQ(v.capacity(), 10u);
  EXPECT_EQ(allocator_.allocs(), 1);
}

TEST_F(VectorTest, GrowingInsertOfAnElementOfItselfIsSafe) {
  vector_t<int> v = Full(4);
  // The vector is full, so this growth replaces the storage that v[0] refers to; the old block
  // must stay alive until the element has been copied.
  v.push_back(v[0]);
  v.insert(v.begin(), v.begin(), v.end());
  EXPECT_EQ(Content(v), (std::vector<int>{0, 1, 2, 3, 0, 0, 1, 2, 3, 0}));
}

TEST_F(VectorTest, CopyTakesTheAllocatorAndExactStorage) {
  vector_t<int> source = Full(3);
  source.push_back(3);
  source.push_back(4);
  ASSERT_GT(source.capacity(), source.size());
  vector_t<int> copy(source);
  EXPECT_EQ(Content(copy), Content(source));
  EXPECT_EQ(copy.capacity(), 5u);
  EXPECT_EQ(copy.get_allocator().GetAllocator(), &allocator_);
  vector_t<int> empty(Alloc<int>());
  vector_t<int> emptyCopy(empty);
  EXPECT_EQ(emptyCopy.data(), nullptr);
}

TEST_F(VectorTest, AssignmentTakesTheSourcesAllocatorAndFreesTheOldContent) {
  // Declared outside the block so that it outlives the vectors that release their storage to it.
  CountingAllocator other;
  {
    vector_t<int> target = Full(6);
    vector_t<int> source{omu::Allocator<int>(&other)};
    source.push_back(42);
    target = source;
    EXPECT_EQ(Content(target), std::vector<int>{42});
    EXPECT_EQ(target.get_allocator().GetAllocator(), &other);
    // The target is still alive here, so its old storage was returned to the old allocator during
    // the assignment.
    EXPECT_EQ(allocator_.live(), 0);
    const vector_t<int>& self = target;
    target = self;
    EXPECT_EQ(Content(target), std::vector<int>{42});
  }
  EXPECT_EQ(other.live(), 0);
  EXPECT_EQ(other.refs(), 0);
}

TEST_F(VectorTest, CopyThatThrowsKeepsTheOldContent) {
  struct Case {
    const char* name;
    std::size_t reserve;
    std::size_t count;
    int copiesBeforeFailure;
  };
  // With no reserve the four elements fill the capacity and three more need new storage; with 16
  // reserved the insertion works in place and has to put the moved tail back after the throw.
  const Case cases[] = {
      {"into new storage, first copy fails", 0, 3, 0},
      {"into new storage, last copy fails", 0, 3, 2},
      {"within the capacity, second copy fails", 16, 3, 1},
  };
  for (const Case& c : cases) {
    vector_t<Fragile> v(Alloc<Fragile>());
    v.reserve(c.reserve);
    for (int i = 0; i < 4; ++i) v.push_back(Fragile(i));
    const std::size_t capacity = v.capacity();
    // Set after the vector is filled, because push_back copies its temporaries and would use up
    // the limit.
    Fragile::copiesLeft = c.copiesBeforeFailure;
    EXPECT_THROW(v.insert(v.begin() + 1, c.count, Fragile(9)), std::runtime_error) << c.name;
    // Lifted before the comparison, which copies elements into std::vector.
    Fragile::copiesLeft = -1;
    EXPECT_EQ(Content(v), (std::vector<Fragile>{Fragile(0), Fragile(1), Fragile(2), Fragile(3)})) << c.name;
    EXPECT_EQ(v.capacity(), capacity) << c.name;
    EXPECT_EQ(Fragile::live, 4) << c.name;
    EXPECT_EQ(allocator_.live(), 1) << c.name;
  }
}

TEST_F(VectorTest, FailedAllocationKeepsTheOldContent) {
  vector_t<int> v = Full(4);
  allocator_.FailNextAllocations(1);
  EXPECT_THROW(v.push_back(4), std::bad_alloc);
  EXPECT_EQ(Content(v), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(VectorTest, SizesBeyondTheAllocatorsRangeFailBeforeAllocating) {
  // 0x40000000 elements of 4 bytes are 2^32 bytes, which wraps to 0 in a 32-bit size. The zero
  // failure count below shows that the allocator did not turn down a request.
  EXPECT_THROW(vector_t<std::uint32_t>(std::size_t{0x40000000}, Alloc<std::uint32_t>()), std::bad_alloc);
  vector_t<int> v = Full(2);
  EXPECT_THROW(v.insert(v.end(), SIZE_MAX / 2, 1), std::bad_alloc);
  EXPECT_EQ(allocator_.failures(), 0);
  EXPECT_EQ(Content(v), (std::vector<int>{0, 1}));
}

TEST_F(VectorTest, ResizeValueInitialisesAndShrinks) {
  vector_t<omu::guid_t> ids(Alloc<omu::guid_t>());
  ids.resize(3);
  for (const omu::guid_t& id : ids) EXPECT_EQ(id, omu::guid_t{});
  ids[1].bytes[0] = 7;
  ids.resize(2);
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[1].bytes[0], 7);
  Bytes bytes(Alloc<unsigned char>());
  bytes.append(2, 0xAB);
  bytes.resize(4);
  EXPECT_EQ(Content(bytes), (std::vector<unsigned char>{0xAB, 0xAB, 0, 0}));
}

TEST_F(VectorTest, DestructionAndShrinkingReleaseHeldObjects) {
  CountingAllocator held;
  {
    vector_t<omu::objptr_t<omu::IAllocator>> pointers(Alloc<omu::objptr_t<omu::IAllocator>>());
    for (int i = 0; i < 5; ++i) pointers.push_back(omu::objptr_t<omu::IAllocator>(&held));
    EXPECT_EQ(held.refs(), 5);
    pointers.resize(2);
    EXPECT_EQ(held.refs(), 2);
    // Closing the gap must release exactly one reference, neither losing nor doubling that of the
    // element that stays.
    pointers.erase(pointers.begin());
    EXPECT_EQ(held.refs(), 1);
  }
  EXPECT_EQ(held.refs(), 0);
}

TEST_F(VectorTest, ByteAssignCopiesInPlaceWhenItFits) {
  const unsigned char data[] = {1, 2, 3, 4, 5, 6, 7, 8};
  Bytes bytes(6, Alloc<unsigned char>());
  const unsigned char* storage = bytes.data();
  bytes.assign(data, data + 4);
  EXPECT_EQ(bytes.data(), storage);
  EXPECT_EQ(Content(bytes), (std::vector<unsigned char>{1, 2, 3, 4}));
  bytes.assign(data, data + 8);
  // Assignment allocates exactly the 8 bytes needed, not the 12 that doubling the old capacity
  // would give.
  EXPECT_EQ(bytes.capacity(), 8u);
  EXPECT_EQ(Content(bytes), std::vector<unsigned char>(data, data + 8));
  // Source and destination share the same storage, so the bytes must be copied out before they are
  // overwritten.
  bytes.assign(bytes.begin() + 6, bytes.end());
  EXPECT_EQ(Content(bytes), (std::vector<unsigned char>{7, 8}));
  EXPECT_EQ(allocator_.live(), 1);
}

TEST_F(VectorTest, EraseAndEmplaceKeepTheOrder) {
  vector_t<int> v = Full(6);
  v.erase(v.begin() + 1, v.begin() + 3);
  EXPECT_EQ(Content(v), (std::vector<int>{0, 3, 4, 5}));
  v.emplace_back(9);
  v.pop_back();
  v.clear();
  EXPECT_TRUE(v.empty());
}

TEST(GuidTest, OrdersByUnsignedBytesFromTheFirst) {
  omu::guid_t low{};
  omu::guid_t high{};
  low.bytes[0] = 0x01;
  low.bytes[15] = 0xFF;
  // As a signed byte 0x80 would be negative and sort before 0x01. The 0xFF in the last byte of low
  // must not matter, since the first differing byte decides.
  high.bytes[0] = 0x80;
  EXPECT_TRUE(low < high);
  EXPECT_FALSE(high < low);
  EXPECT_TRUE(omu::GuidLess()(low, high));
  EXPECT_NE(low, high);
  EXPECT_EQ(low, low);
}

}  // namespace
