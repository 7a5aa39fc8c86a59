/*
 * Checks that differently built allocators keep the same contract, and then what is particular to
 * each. The parameterised suite calls a maker function before each test and works through
 * IAllocator alone, so its tests run unchanged on the process heap, shared or counted, and on
 * private heaps, plain or zeroing. The separate tests need a certain kind: the uncounted shared
 * instance, zeroed blocks, a heap that goes with its last reference, and an allocator that was
 * given no heap. The last test covers the size arithmetic that guards 32-bit allocation sizes.
 */
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "omu/alloc/alloc_size.h"
#include "omu/alloc/alloc_std.h"
#include "omu/alloc/heap_allocator.h"
#include "omu/result_codes.h"
#include "omu/rtl/objbase.h"

namespace {

using omu::IAllocator;
using omu::objptr_t;

struct AllocatorKind {
  std::string name;
  std::function<objptr_t<IAllocator>()> make;
};

template <class T>
using Counted = omu::Object<T, omu::SimpleObjectFactory>;

template <class T>
objptr_t<IAllocator> MakeCounted() {
  objptr_t<IAllocator> allocator;
  EXPECT_EQ(Counted<T>::CreateInstance(nullptr, allocator.Ref()), omu::sOk);
  return allocator;
}

// Works on the concrete type because CreateHeap has to be called before the allocator can serve
// any request. CreateInstance hands over one reference, and Attach takes it over without adding
// another, so the returned pointer is the sole owner.
template <class T>
objptr_t<IAllocator> MakeWithHeap() {
  Counted<T>* allocator = nullptr;
  EXPECT_EQ(Counted<T>::CreateInstance(nullptr, &allocator), omu::sOk);
  EXPECT_TRUE(allocator->CreateHeap());
  objptr_t<IAllocator> held;
  held.Attach(allocator);
  return held;
}

class AllocatorContractTest : public ::testing::TestWithParam<AllocatorKind> {
 protected:
  void SetUp() override { allocator_ = GetParam().make(); }
  objptr_t<IAllocator> allocator_;
};

TEST_P(AllocatorContractTest, ZeroSizeAllocGivesABlock) {
  void* p = allocator_->Alloc(0);
  ASSERT_NE(p, nullptr);
  allocator_->Free(p);
}

// Growing from 16 to 100000 bytes makes it likely that the block has to move, so the comparison
// checks that the old contents are carried along.
TEST_P(AllocatorContractTest, ReallocOfNullAllocatesAndToZeroFrees) {
  auto* p = static_cast<char*>(allocator_->Realloc(nullptr, 16));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "0123456789abcdef", 16);
  p = static_cast<char*>(allocator_->Realloc(p, 100000));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, "0123456789abcdef", 16), 0);
  // The leak checker of the sanitizer build sees the block go.
  EXPECT_EQ(allocator_->Realloc(p, 0), nullptr);
}

TEST_P(AllocatorContractTest, FreeOfNullDoesNothing) { allocator_->Free(nullptr); }

TEST_P(AllocatorContractTest, AnswersOnlyItsAllocatorInterface) {
  void* out = nullptr;
  // Interface id 0 is answered with the object itself. Each successful query adds a reference,
  // which the Release after it gives back.
  EXPECT_EQ(allocator_->QueryInterface(0, &out), omu::sOk);
  EXPECT_EQ(out, allocator_.Get());
  allocator_->Release();
  EXPECT_EQ(allocator_->QueryInterface(OMU_UUID_OF(IAllocator), &out), omu::sOk);
  EXPECT_EQ(out, allocator_.Get());
  allocator_->Release();
  // Set to something other than null, so that the check below proves the failed query cleared it.
  out = &out;
  EXPECT_EQ(allocator_->QueryInterface(OMU_UUID_OF(omu::IServiceLocator), &out),
            omu::errNoInterface);
  EXPECT_EQ(out, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AllocatorContractTest,
    ::testing::Values(
        AllocatorKind{"ProcessHeapInstance",
                      [] { return objptr_t<IAllocator>(omu::AllocStd::Instance()); }},
        AllocatorKind{"ProcessHeapCounted", &MakeCounted<omu::AllocStd>},
        AllocatorKind{"PrivateHeap", &MakeWithHeap<omu::services::Allocator>},
        AllocatorKind{"PrivateHeapZeroing", &MakeWithHeap<omu::services::AllocatorZeroMemory>}),
    [](const ::testing::TestParamInfo<AllocatorKind>& info) { return info.param.name; });

TEST(AllocStdTest, InstanceIsUncountedAndAlwaysTheSame) {
  IAllocator* instance = omu::AllocStd::Instance();
  EXPECT_EQ(instance, omu::AllocStd::Instance());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(instance->AddRef(), 0u);
    EXPECT_EQ(instance->Release(), 0u);
  }
  // One Release more than there were AddRefs: with no count to run down, the instance must still
  // serve the allocation that follows.
  EXPECT_EQ(instance->Release(), 0u);
  void* p = instance->Alloc(8);
  ASSERT_NE(p, nullptr);
  instance->Free(p);
}

TEST(PrivateHeapAllocatorTest, ZeroingAllocatorZeroesEveryAllocBlock) {
  objptr_t<IAllocator> allocator = MakeWithHeap<omu::services::AllocatorZeroMemory>();
  for (int round = 0; round < 3; ++round) {
    auto* p = static_cast<unsigned char*>(allocator->Alloc(512));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(p[i], 0) << "round " << round << " byte " << i;
    // Dirties the block before freeing it. If the heap hands the same memory out in the next
    // round, leftover 0xCD bytes would show that it was not cleared.
    std::memset(p, 0xCD, 512);
    allocator->Free(p);
  }
}

TEST(PrivateHeapAllocatorTest, LastReleaseFreesBlocksStillHeld) {
  // Blocks left in the heap are freed with it; the sanitizer build's leak
  // checker fails this test otherwise.
  objptr_t<IAllocator> allocator = MakeWithHeap<omu::services::Allocator>();
  for (int i = 0; i < 50; ++i) ASSERT_NE(allocator->Alloc(64), nullptr);
  // Detach gives up the smart pointer's hold without releasing, so the final Release can be made
  // by hand and its count of 0 checked.
  EXPECT_EQ(allocator.Detach()->Release(), 0u);
}

TEST(PrivateHeapAllocatorTest, WithoutAHeapNothingIsAllocated) {
  objptr_t<IAllocator> allocator = MakeCounted<omu::services::Allocator>();
  EXPECT_EQ(allocator->Alloc(8), nullptr);
  EXPECT_EQ(allocator->Realloc(nullptr, 8), nullptr);
}

// The limit applies to the product of size and count: 0xFFFFFFFF is the largest accepted, and
// 0x80000000 * 2 is 0x100000000, one too many. In the last case the product overflows size_t
// itself, so the check cannot rely on the multiplied result alone.
TEST(AllocSizeTest, SizesBeyond32BitsAreAllocationFailures) {
  EXPECT_EQ(omu::detail::CheckedAllocSize(16, 4), 64u);
  EXPECT_EQ(omu::detail::CheckedAllocSize(0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_THROW(omu::detail::CheckedAllocSize(std::size_t(0x100000000ULL)), std::bad_alloc);
  EXPECT_THROW(omu::detail::CheckedAllocSize(0x80000000u, 2), std::bad_alloc);
  EXPECT_THROW(omu::detail::CheckedAllocSize(static_cast<std::size_t>(-1), 16), std::bad_alloc);
}

}  // namespace
