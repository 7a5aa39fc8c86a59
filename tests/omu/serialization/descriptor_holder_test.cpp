// omu::anydescrptr_t: ownership, reset, clone-on-assign and attach.
#include <gtest/gtest.h>

#include <new>

#include "omu/serialization/descriptor_fixture.h"
#include "support/counting_allocator.h"

namespace {

using namespace fixture;
using test_support::CountingAllocator;

// Clones a record through its type's descriptor. The caller owns the raw result and must hand it
// to a holder with the same allocator, or the block would be freed in the wrong place.
template <class T>
T* Make(CountingAllocator& allocator, const T& source) {
  return static_cast<T*>(T::serObjDescriptor.helper->Create(&source, &allocator));
}

class HolderTest : public ::testing::Test {
 protected:
  // The counter is static and keeps its value between tests, so without this the exact counts
  // would depend on which tests ran before.
  void SetUp() override { Derived::destroyed = 0; }
  // As a fixture member it outlives the locals of each test body, so holders there can still
  // release into it.
  CountingAllocator allocator_;
};

TEST_F(HolderTest, OwnedRecordIsDestroyedThroughItsVirtualDestructorAndFreed) {
  {
    Derived source;
    source.name = "a name long enough for the heap";
    omu::anydescrptr_t<Base> holder(Make(allocator_, source), &Derived::serObjDescriptor, &allocator_);
    EXPECT_EQ(allocator_.refs(), 1);
    // Reset destroys and frees the record but keeps the descriptor and the allocator. The
    // allocator reference is dropped only when the holder itself goes, hence the check after the
    // scope.
    holder.reset();
    EXPECT_TRUE(holder.empty());
    EXPECT_EQ(holder.descriptor(), &Derived::serObjDescriptor);
    EXPECT_EQ(holder.allocator(), &allocator_);
    // Only the clone has been destroyed so far; source still lives until the end of the scope.
    EXPECT_EQ(Derived::destroyed, 1);
    EXPECT_EQ(allocator_.live(), 0);
  }
  EXPECT_EQ(allocator_.refs(), 0);
  EXPECT_EQ(Derived::destroyed, 2);  // the stack source
}

TEST_F(HolderTest, UntypedHolderDestroysThroughTheDescriptorHelper) {
  Inner source;
  source.label = "a label that does not fit inline";
  {
    // A void pointer has no destructor to call, so the descriptor is what tells the holder how to
    // destroy an Inner.
    omu::anydescrptr_t<void> holder(Make(allocator_, source), &Inner::serObjDescriptor, &allocator_);
    EXPECT_EQ(static_cast<Inner*>(holder.get())->label, source.label);
  }
  EXPECT_EQ(allocator_.live(), 0);
  EXPECT_EQ(allocator_.refs(), 0);
}

TEST_F(HolderTest, HolderWithoutAllocatorNeverDestroysItsRecord) {
  Derived record;
  {
    // A null allocator marks the record as borrowed. Here it is a stack object, so destroying or
    // freeing it would be an error.
    omu::anydescrptr_t<Base> holder(&record, &Derived::serObjDescriptor, nullptr);
    holder.reset();
    EXPECT_TRUE(holder.empty());
    // Filled again so that the holder's destructor is tested with a borrowed record, not just
    // reset.
    holder.attach(&record, &Derived::serObjDescriptor, nullptr);
  }
  // Read while record is still alive, so even one destruction would have come from the holder.
  EXPECT_EQ(Derived::destroyed, 0);
}

TEST_F(HolderTest, AssignClonesWithTheSourcesOrTheGivenAllocator) {
  // Declared before the holders, so it is destroyed after the clone that it comes to own.
  CountingAllocator other;
  Derived source;
  source.baseValue = 42;
  omu::anydescrptr_t<Base> original(Make(allocator_, source), &Derived::serObjDescriptor, &allocator_);

  // Copying a holder clones the record with the source's allocator, which then has two live
  // blocks.
  omu::anydescrptr_t<Base> copy(original);
  ASSERT_FALSE(copy.empty());
  EXPECT_NE(copy.get(), original.get());
  EXPECT_EQ(copy->baseValue, 42u);
  EXPECT_EQ(copy.allocator(), &allocator_);
  EXPECT_EQ(allocator_.live(), 2);

  // A given allocator takes precedence over the source's. The new clone is in other, and
  // allocator_ drops from two live blocks to one, the original.
  copy.assign(original, &other);
  EXPECT_EQ(copy.allocator(), &other);
  EXPECT_EQ(other.live(), 1);
  EXPECT_EQ(allocator_.live(), 1) << "the previous clone went back to its allocator";
  EXPECT_EQ(other.refs(), 1);
}

TEST_F(HolderTest, AssignFromAnEmptyHolderResetsAndKeepsDescriptorAndAllocator) {
  Derived source;
  omu::anydescrptr_t<Base> target(Make(allocator_, source), &Derived::serObjDescriptor, &allocator_);
  const omu::anydescrptr_t<Base> empty;
  // The empty source has no descriptor or allocator to offer; the target loses its record but
  // keeps its own two.
  target = empty;
  EXPECT_TRUE(target.empty());
  EXPECT_EQ(target.descriptor(), &Derived::serObjDescriptor);
  EXPECT_EQ(target.allocator(), &allocator_);
  EXPECT_EQ(allocator_.live(), 0);
}

TEST_F(HolderTest, AssignWithoutAllocatorOrCloneThrowsAndKeepsTheTarget) {
  Derived record;
  const omu::anydescrptr_t<Base> unowned(&record, &Derived::serObjDescriptor, nullptr);
  Derived kept;
  omu::anydescrptr_t<Base> target(Make(allocator_, kept), &Derived::serObjDescriptor, &allocator_);
  Base* before = target.get();
  // The source has no allocator and none is given, so no clone can be made. The unchanged pointer
  // afterwards shows that the old record is not released before a clone exists.
  EXPECT_THROW(target.assign(unowned, nullptr), std::bad_alloc);
  EXPECT_EQ(target.get(), before);

  CountingAllocator failing;
  // The second way to fail: an allocator is given but yields no memory.
  failing.FailNextAllocations(1);
  EXPECT_THROW(target.assign(unowned, &failing), std::bad_alloc);
  EXPECT_EQ(target.get(), before);
}

TEST_F(HolderTest, SelfAssignmentKeepsAValidRecord) {
  Derived source;
  source.baseValue = 9;
  omu::anydescrptr_t<Base> holder(Make(allocator_, source), &Derived::serObjDescriptor, &allocator_);
  omu::anydescrptr_t<Base>& alias = holder;
  // Releasing the old record before cloning would read freed memory here. Afterwards one record
  // and one reference remain, so nothing was leaked or counted twice.
  holder = alias;
  ASSERT_FALSE(holder.empty());
  EXPECT_EQ(holder->baseValue, 9u);
  EXPECT_EQ(allocator_.live(), 1);
  EXPECT_EQ(allocator_.refs(), 1);
}

TEST_F(HolderTest, AttachReferencesTheNewAllocatorAndReleasesThePrevious) {
  CountingAllocator other;
  omu::anydescrptr_t<void> holder;
  Inner source;
  holder.attach(Make(allocator_, source), &Inner::serObjDescriptor, &allocator_);
  EXPECT_EQ(allocator_.refs(), 1);
  // Frees the record but, as reset does, keeps the reference to allocator_. The zero count below
  // therefore shows that attach dropped it.
  holder.reset();
  holder.attach(Make(other, source), &Inner::serObjDescriptor, &other);
  EXPECT_EQ(allocator_.refs(), 0);
  EXPECT_EQ(other.refs(), 1);
}

TEST_F(HolderTest, MovedHolderTakesOwnership) {
  Derived source;
  omu::anydescrptr_t<Base> from(Make(allocator_, source), &Derived::serObjDescriptor, &allocator_);
  // The move hands over the allocator reference along with the record, so the count stays at 1 and
  // the source is left with neither.
  omu::anydescrptr_t<Base> to(std::move(from));
  EXPECT_TRUE(from.empty());
  EXPECT_EQ(from.allocator(), nullptr);
  EXPECT_FALSE(to.empty());
  EXPECT_EQ(allocator_.refs(), 1);
}

}  // namespace
