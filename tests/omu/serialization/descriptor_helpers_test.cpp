// Descriptor helpers and vector helpers: records of the fixture family are
// built, copied, destroyed and reached into through their helpers only.
#include <gtest/gtest.h>

#include "omu/serialization/descriptor_fixture.h"
#include "support/counting_allocator.h"

namespace {

using namespace fixture;
using test_support::CountingAllocator;

// The length matters: a string that fits inline would not allocate, and the allocation counts and
// forced failures below would then test nothing.
const char kLongText[] = "a text well beyond the inline buffer";

// Only bytes and the label of the single inners element are built on the given allocator. The
// vectors ids and inners use their default one, so the allocator's counts do not cover them.
Containers MakeContainers(CountingAllocator& allocator) {
  Containers c;
  c.bytes = omu::types::vector_t<omu::uint8>(3, omu::Allocator<omu::uint8>(&allocator));
  c.bytes[1] = 0x5a;
  c.id.bytes[0] = 9;
  c.ids.resize(2);
  c.inners.resize(1);
  c.inners[0].code = 11;
  c.inners[0].label = omu::types::string_t(kLongText, omu::Allocator<char>(&allocator));
  // The label of this embedded record stays empty, which the assignment test relies on.
  c.inner.code = 12;
  return c;
}

TEST(DescriptorHelper, ConstructDefaultAndCopy) {
  const omu::SerObjDescriptorHelper* helper = Inner::serObjDescriptor.helper;
  // Construct builds in storage the caller supplies, so the array needs both the size and the
  // alignment of Inner.
  alignas(Inner) unsigned char place[sizeof(Inner)];
  // A null source asks for a default record. The storage is uninitialised, so the zero and the
  // empty label can only come from the constructor.
  helper->Construct(place, nullptr);
  Inner* made = reinterpret_cast<Inner*>(place);
  EXPECT_EQ(made->code, 0u);
  EXPECT_TRUE(made->label.empty());
  // Ends the record's lifetime but leaves the storage, which is then reused. Skipping this would
  // let the next Construct overwrite a live string.
  helper->Destroy(made);

  Inner source;
  source.code = 5;
  source.label = kLongText;
  helper->Construct(place, &source);
  EXPECT_EQ(made->code, 5u);
  EXPECT_EQ(made->label, kLongText);
  helper->Destroy(made);
  EXPECT_FALSE(helper->IsCustom());
}

TEST(DescriptorHelper, CreateCopiesIntoTheAllocatorsMemoryAndDestroyReleasesMembers) {
  // Separate allocators keep the record block apart from the members' memory, so each can be
  // checked alone.
  CountingAllocator records;
  CountingAllocator members;
  {
    // Scoped so that the source has released its own members before the final counts are read.
    const Containers source = MakeContainers(members);
    const omu::SerObjDescriptorHelper* helper = Containers::serObjDescriptor.helper;
    void* made = helper->Create(&source, &records);
    ASSERT_NE(made, nullptr);
    // Exactly one block: the record itself. The copied members did not take their memory from this
    // allocator.
    EXPECT_EQ(records.live(), 1);
    const Containers& copy = *static_cast<Containers*>(made);
    EXPECT_EQ(copy.bytes, source.bytes);
    EXPECT_EQ(copy.id, source.id);
    EXPECT_EQ(copy.ids.size(), 2u);
    ASSERT_EQ(copy.inners.size(), 1u);
    EXPECT_EQ(copy.inners[0].label, kLongText);
    EXPECT_EQ(copy.inner.code, 12u);
    // Destroy runs the destructors only. The block goes back in a separate step, which must come
    // second because the members live inside it.
    helper->Destroy(made);
    records.Free(made);
  }
  EXPECT_EQ(records.live(), 0);
  EXPECT_EQ(members.live(), 0);
  // Containers also hold references to their allocator, and these must be gone as well as the
  // memory.
  EXPECT_EQ(members.refs(), 0);
}

TEST(DescriptorHelper, CreateGivesNullWithoutMemory) {
  CountingAllocator records;
  const omu::SerObjDescriptorHelper* helper = Inner::serObjDescriptor.helper;
  // Affects one allocation, used up by the next Create. The call after it returns null for another
  // reason, the missing allocator.
  records.FailNextAllocations(1);
  EXPECT_EQ(helper->Create(nullptr, &records), nullptr);
  EXPECT_EQ(helper->Create(nullptr, nullptr), nullptr);

  CountingAllocator strings;
  Inner source;
  source.label = omu::types::string_t(kLongText, omu::Allocator<char>(&strings));
  // Set after the source label is built, so the failure hits the copy of the label. By then the
  // record block has been obtained from the other allocator and has to be given back.
  strings.FailNextAllocations(1);
  EXPECT_EQ(helper->Create(&source, &records), nullptr);
  EXPECT_EQ(records.live(), 0) << "the block of a failed copy is returned";
}

TEST(DescriptorHelper, AssignCopiesEveryMember) {
  CountingAllocator members;
  const Containers source = MakeContainers(members);
  Containers target;
  // The source label is empty, so this text must be replaced by an empty one. An assignment that
  // skipped empty members would leave it behind.
  target.inner.label = "old";
  Containers::serObjDescriptor.helper->Assign(&source, &target);
  EXPECT_EQ(target.bytes, source.bytes);
  EXPECT_EQ(target.inners[0].label, kLongText);
  EXPECT_EQ(target.inner.label, "");
}

TEST(DescriptorHelper, PolymorphicRecordIsCopiedAsItsOwnType) {
  CountingAllocator records;
  Derived source;
  source.baseValue = 3;
  source.name = "derived";
  void* made = Derived::serObjDescriptor.helper->Create(&source, &records);
  ASSERT_NE(made, nullptr);
  // The void pointer came from a Derived, so it is cast to Derived first and only then converted
  // to Base. A direct cast to Base would assume that both share an address.
  Base* base = static_cast<Derived*>(made);
  EXPECT_EQ(base->baseValue, 3u);
  EXPECT_EQ(static_cast<Derived*>(base)->name, "derived");
  Derived::serObjDescriptor.helper->Destroy(made);
  records.Free(made);
}

TEST(VectorHelper, ReachesIntoARecordVector) {
  // Entry 3 is inners, the vector whose elements are records.
  const omu::SerVectorHelper* helper = kContainersFields[3].GetVectorHelper();
  Containers c;
  ASSERT_EQ(helper->Resize(&c.inners, 3), omu::sOk);
  omu::uint32 count = 0;
  EXPECT_EQ(helper->GetSize(&c.inners, &count), omu::sOk);
  EXPECT_EQ(count, 3u);
  void* item = nullptr;
  EXPECT_EQ(helper->GetItem(&c.inners, 2, &item), omu::sOk);
  // The item is the element's own address inside the vector, not a copy, so a later resize may
  // leave it dangling.
  EXPECT_EQ(item, &c.inners[2]);
  EXPECT_EQ(static_cast<Inner*>(item)->code, 0u);
  // With three elements the valid indices are 0 to 2, so an index equal to the size is refused.
  EXPECT_EQ(helper->GetItem(&c.inners, 3, &item), omu::errInvalidArgument);
  const omu::SerObjDescriptor* descriptor = nullptr;
  // Element type and size are asked without passing a vector, since they depend on its type alone.
  EXPECT_EQ(helper->GetItemDescriptor(&descriptor), omu::sOk);
  EXPECT_EQ(descriptor, &Inner::serObjDescriptor);
  omu::uint32 size = 0;
  EXPECT_EQ(helper->GetItemSize(&size), omu::sOk);
  EXPECT_EQ(size, sizeof(Inner));
  EXPECT_EQ(helper->Resize(&c.inners, 1), omu::sOk);
  EXPECT_EQ(c.inners.size(), 1u);
}

TEST(VectorHelper, ByteAndIdentifierVectorsHaveNoElementDescriptor) {
  struct Case {
    const omu::SerVectorHelper* helper;
    omu::uint32 itemSize;
  };
  const Case cases[] = {
      {kContainersFields[0].GetVectorHelper(), 1},
      {kContainersFields[2].GetVectorHelper(), static_cast<omu::uint32>(sizeof(omu::guid_t))},
  };
  for (const Case& c : cases) {
    const omu::SerObjDescriptor* descriptor = nullptr;
    // Not found means that the elements are not records. The helper itself still works and reports
    // their size, unlike the refusing helper tested last.
    EXPECT_EQ(c.helper->GetItemDescriptor(&descriptor), omu::errNotFound);
    omu::uint32 size = 0;
    EXPECT_EQ(c.helper->GetItemSize(&size), omu::sOk);
    EXPECT_EQ(size, c.itemSize);
  }
  Containers record;
  ASSERT_EQ(cases[0].helper->Resize(&record.bytes, 4), omu::sOk);
  // The new bytes equal those of a vector constructed with size 4.
  EXPECT_EQ(record.bytes, omu::types::vector_t<omu::uint8>(4));
}

TEST(VectorHelper, NullArgumentsAndResizeFailure) {
  // Taken directly by vector type, without going through a field table.
  const omu::SerVectorHelper* helper = &omu::serVectorHelperOf<omu::types::vector_t<omu::uint8>>;
  omu::types::vector_t<omu::uint8> v;
  omu::uint32 n = 0;
  void* item = nullptr;
  EXPECT_EQ(helper->Resize(nullptr, 1), omu::errInvalidArgument);
  EXPECT_EQ(helper->GetSize(nullptr, &n), omu::errInvalidArgument);
  EXPECT_EQ(helper->GetSize(&v, nullptr), omu::errInvalidArgument);
  EXPECT_EQ(helper->GetItem(nullptr, 0, &item), omu::errInvalidArgument);
  EXPECT_EQ(helper->GetItem(&v, 0, nullptr), omu::errInvalidArgument);
  // All pointers are valid here; the vector is empty, so even index 0 is out of range.
  EXPECT_EQ(helper->GetItem(&v, 0, &item), omu::errInvalidArgument);
  EXPECT_EQ(helper->GetItemDescriptor(nullptr), omu::errInvalidArgument);
  EXPECT_EQ(helper->GetItemSize(nullptr), omu::errInvalidArgument);

  CountingAllocator allocator;
  omu::types::vector_t<omu::uint8> owned{omu::Allocator<omu::uint8>(&allocator)};
  allocator.FailNextAllocations(1);
  // The failed allocation comes back as an error code, not as an exception, and the vector keeps
  // its former empty state.
  EXPECT_EQ(helper->Resize(&owned, 100), omu::errOutOfMemory);
  EXPECT_TRUE(owned.empty());
}

TEST(VectorHelper, NoVectorHelperRefusesEverything) {
  // The arguments below are all valid, so each refusal comes from the helper and not from an
  // argument check.
  const omu::SerVectorHelper& helper = omu::noSerVectorHelper;
  omu::types::vector_t<omu::uint8> v(2);
  omu::uint32 n = 0;
  void* item = nullptr;
  const omu::SerObjDescriptor* d = nullptr;
  EXPECT_EQ(helper.Resize(&v, 1), omu::errNotSupported);
  EXPECT_EQ(helper.GetSize(&v, &n), omu::errNotSupported);
  EXPECT_EQ(helper.GetItem(&v, 0, &item), omu::errNotSupported);
  EXPECT_EQ(helper.GetItemDescriptor(&d), omu::errNotSupported);
  EXPECT_EQ(helper.GetItemSize(&n), omu::errNotSupported);
  EXPECT_EQ(v.size(), 2u);
}

}  // namespace
