// omu::types::variant_t: tags, in-place assignment, clearing by tag, references,
// copies (also failing ones) and default values.
#include <gtest/gtest.h>

#include <new>

#include "omu/serialization/descriptor/field_table.h"
#include "omu/types/variant.h"
#include "support/counting_allocator.h"

namespace {

using omu::types::variant_t;
using test_support::CountingAllocator;
namespace vt = omu::types;

// Longer than the inline buffer, so that a string holding it needs an allocation the tests can
// count or make fail.
const char kLong[] = "a narrow text well beyond the inline buffer";
const char16_t kLongWide[] = u"a UTF-16 text beyond the inline buffer";

struct Note {
  omu::types::string_t text;
  OMU_SEROBJ_RECORD(0x0f1e0101);
};
// Describes the one field of Note to the record helper; the End entry closes the table.
const omu::SerObjFieldDescriptor kNoteFields[] = {
    omu::serfield::Value(omu::sertype::String, "text", OMU_SERFIELD_AT(Note, text)),
    omu::serfield::End(),
};
OMU_SEROBJ_DEFINE_RECORD(Note, "Note", kNoteFields);

// An IObject that counts its references.
class Counted : public omu::IObject {
 public:
  omu::uint32 AddRef() override { return ++refs; }
  // Does not delete the object, so it can live on the stack and the test can still read the count
  // after the last release.
  omu::uint32 Release() override { return --refs; }
  omu::result_t QueryInterface(omu::uint32, void** out) override {
    *out = nullptr;
    return omu::errNoInterface;
  }
  // Starts at 1 for the test's own reference, so the first variant that holds the object brings it
  // to 2.
  omu::uint32 refs = 1;
};

omu::types::string_t HeapString(CountingAllocator& allocator) {
  return omu::types::string_t(kLong, omu::Allocator<char>(&allocator));
}

TEST(Variant, LayoutHasTheTagThenAnAlignedValueArea) {
  EXPECT_EQ(sizeof(variant_t), 8 + variant_t::kValueSize);
  EXPECT_EQ(alignof(variant_t), 8u);
  EXPECT_GE(variant_t::kValueSize, sizeof(omu::types::string_t));
  variant_t v;
  EXPECT_EQ(v.tag(), vt::vtEmpty);
  EXPECT_EQ(v.value_ptr(), nullptr);
}

TEST(Variant, TypedAssignmentsSetTheirTags) {
  variant_t v;
  v.assign(true);
  EXPECT_EQ(v.tag(), 2u);
  EXPECT_TRUE(v.as<bool>());
  v.assign(omu::int8(-3));
  EXPECT_EQ(v.tag(), 3u);
  v.assign(omu::int16(-4));
  EXPECT_EQ(v.tag(), 4u);
  v.assign(omu::int32(-5));
  EXPECT_EQ(v.tag(), 5u);
  v.assign(omu::int64(-6));
  EXPECT_EQ(v.tag(), 6u);
  EXPECT_EQ(v.as<omu::int64>(), -6);
  v.assign(omu::uint8(7));
  EXPECT_EQ(v.tag(), 7u);
  v.assign(omu::uint16(8));
  EXPECT_EQ(v.tag(), 8u);
  v.assign(omu::uint32(9));
  EXPECT_EQ(v.tag(), 9u);
  v.assign(omu::uint64(10));
  EXPECT_EQ(v.tag(), 10u);
  v.assign(1.5);
  EXPECT_EQ(v.tag(), 11u);
  EXPECT_EQ(v.as<double>(), 1.5);
  // Has its own method because the value is a plain uint64, which assign would store under tag 10.
  v.assign_datetime(0x01d000000000000full);
  EXPECT_EQ(v.tag(), 12u);
  EXPECT_EQ(v.as<omu::uint64>(), 0x01d000000000000full);
  // Without an overload for character pointers this would pick bool, since pointer to bool is a
  // standard conversion and beats the user-defined one to string_t.
  v.assign("text");
  EXPECT_EQ(v.tag(), 14u) << "a literal is a string, not a bool";
  EXPECT_EQ(v.as<omu::types::string_t>(), "text");
  v.assign(u"wide");
  EXPECT_EQ(v.tag(), 15u);
  v.assign(omu::types::byte_vector_t(3));
  // The tag combines the vector bit 0x1000 with the element tag 7 of uint8.
  EXPECT_EQ(v.tag(), 0x1007u);
  const omu::uint8 bytes[2] = {1, 2};
  v.assign(bytes, bytes + 2);
  EXPECT_EQ(v.tag(), 16u);
  EXPECT_EQ(v.as<vt::byte_range_t>().end, bytes + 2);
}

TEST(Variant, AssigningTheHeldTagChangesOnlyTheValue) {
  CountingAllocator allocator;
  variant_t v;
  v.assign(omu::uint32(1));
  v.assign(omu::uint32(2));
  EXPECT_EQ(v.tag(), 9u);
  EXPECT_EQ(v.as<omu::uint32>(), 2u);

  v.assign(HeapString(allocator));
  const char* buffer = v.as<omu::types::string_t>().c_str();
  // The new text would fit inline, yet the buffer stays the same: with an equal tag the held
  // string is assigned to instead of being destroyed and rebuilt.
  v.assign(omu::types::string_t("short", omu::Allocator<char>(&allocator)));
  EXPECT_EQ(v.as<omu::types::string_t>().c_str(), buffer) << "assigned in place";
  EXPECT_EQ(v.as<omu::types::string_t>(), "short");
}

TEST(Variant, AssigningAStringOverAByteVectorFreesTheVector) {
  CountingAllocator allocator;
  variant_t v;
  v.assign(omu::types::byte_vector_t(64, omu::Allocator<omu::uint8>(&allocator)));
  EXPECT_EQ(allocator.live(), 1);
  // This string uses the default allocator, so zero live blocks and zero references below can only
  // mean that the old vector and its hold on the allocator are gone.
  v.assign(omu::types::u16string_t(kLongWide));
  EXPECT_EQ(v.tag(), 15u);
  EXPECT_EQ(allocator.live(), 0);
  EXPECT_EQ(allocator.refs(), 0);
}

TEST(Variant, ClearReleasesExactlyOneInterfaceReference) {
  Counted object;
  variant_t v;
  v.assign(&object);
  EXPECT_EQ(object.refs, 2u);
  {
    // The copy takes its own reference and gives it back at the end of the scope: 2, 3, then 2
    // again, so clear() ends at the test's own 1.
    variant_t copy(v);
    EXPECT_EQ(object.refs, 3u);
  }
  v.clear();
  EXPECT_EQ(object.refs, 1u);
  EXPECT_EQ(v.tag(), 0u);
}

TEST(Variant, ClearFreesStringsVectorsAndRecords) {
  CountingAllocator allocator;
  variant_t v;
  v.assign(HeapString(allocator));
  v.clear();
  EXPECT_EQ(allocator.live(), 0);

  Note note;
  note.text = kLong;
  // Create clones the note with the counting allocator, and attach_record hands that clone to the
  // variant, which frees it in clear(). The local note stays separate.
  v.attach_record(Note::serObjDescriptor.helper->Create(&note, &allocator), &Note::serObjDescriptor, &allocator);
  EXPECT_EQ(v.tag(), 17u);
  EXPECT_EQ(allocator.refs(), 1);
  v.clear();
  EXPECT_EQ(allocator.live(), 0);
  EXPECT_EQ(allocator.refs(), 0);
}

TEST(Variant, ReferenceTagsOwnNothing) {
  omu::int32 referenced = 17;
  variant_t v;
  // The reference bit 0x4000 is added to the base tag, 0x4000 + 5 = 0x4005, and the variant keeps
  // only the address. The referenced object must therefore outlive it.
  v.assign_ref(vt::vtInt32, &referenced);
  EXPECT_EQ(v.tag(), 0x4005u);
  EXPECT_TRUE(v.is_ref());
  EXPECT_EQ(v.base_tag(), 5u);
  v.as<omu::int32>() = 18;
  EXPECT_EQ(referenced, 18);
  v.clear();
  EXPECT_EQ(referenced, 18);

  CountingAllocator allocator;
  omu::types::byte_vector_t bytes(8, omu::Allocator<omu::uint8>(&allocator));
  v.assign_ref(vt::vtByteVector, &bytes);
  // 0x5007 is the reference bit 0x4000 plus the byte vector tag 0x1007. Destroying the copy must
  // not free the vector, whose one block is still counted below.
  EXPECT_EQ(v.tag(), 0x5007u);
  { variant_t copy(v); }
  v.clear();
  EXPECT_EQ(allocator.live(), 1);
  EXPECT_EQ(bytes.size(), 8u);
}

TEST(Variant, ByteRangeDoesNotFreeItsBytes) {
  CountingAllocator allocator;
  auto* bytes = static_cast<omu::uint8*>(allocator.Alloc(4));
  {
    variant_t v;
    v.assign(bytes, bytes + 4);
    variant_t copy(v);
    EXPECT_EQ(copy.as<vt::byte_range_t>().begin, bytes);
  }
  // Two variants with the range have been destroyed and the block is still live, so the caller has
  // to free it.
  EXPECT_EQ(allocator.live(), 1);
  allocator.Free(bytes);
}

TEST(Variant, CopiesAreDeep) {
  CountingAllocator allocator;
  variant_t source;
  source.assign(HeapString(allocator));
  variant_t copy(source);
  EXPECT_NE(copy.as<omu::types::string_t>().c_str(), source.as<omu::types::string_t>().c_str());
  EXPECT_EQ(copy.as<omu::types::string_t>(), kLong);

  Note note;
  note.text = "note";
  // Replaces the string held so far; the string copy made above is independent and keeps its text.
  source.attach_record(Note::serObjDescriptor.helper->Create(&note, &allocator), &Note::serObjDescriptor,
                       &allocator);
  variant_t record;
  record = source;
  ASSERT_EQ(record.tag(), 17u);
  const auto& holder = record.as<vt::record_holder_t>();
  EXPECT_NE(holder.get_object(), source.as<vt::record_holder_t>().get_object());
  EXPECT_EQ(static_cast<Note*>(holder.get_object())->text, "note");
  // The clone stays with the allocator of the source record, which will also be needed to free it.
  EXPECT_EQ(holder.allocator(), &allocator);
}

TEST(Variant, FailedCopyLeavesAValidEmptyValue) {
  CountingAllocator allocator;
  variant_t source;
  source.assign(HeapString(allocator));

  variant_t target;
  target.assign(omu::types::byte_vector_t(16));
  allocator.FailNextAllocations(1);
  // The old vector is given up before the string copy is built, so the throw leaves nothing to go
  // back to. The tag must be empty by then, or clear() and the destructor would work on a value
  // that was never constructed.
  EXPECT_THROW(target = source, std::bad_alloc);
  EXPECT_EQ(target.tag(), 0u);
  target.clear();

  allocator.FailNextAllocations(1);
  EXPECT_THROW(variant_t copy(source), std::bad_alloc);
  // The one live block is the source's own string; the failed copy left nothing behind.
  EXPECT_EQ(allocator.live(), 1);
}

TEST(Variant, FailedRecordCloneKeepsTheOldValue) {
  CountingAllocator allocator;
  Note note;
  variant_t source;
  source.attach_record(Note::serObjDescriptor.helper->Create(&note, &allocator), &Note::serObjDescriptor,
                       &allocator);
  variant_t target;
  target.assign(omu::uint32(5));
  allocator.FailNextAllocations(1);
  // Unlike the string case, the old value survives, which requires the clone to succeed before the
  // target is changed.
  EXPECT_THROW(target = source, std::bad_alloc);
  EXPECT_EQ(target.tag(), 9u);
  EXPECT_EQ(target.as<omu::uint32>(), 5u);
}

TEST(Variant, MoveTakesTheValue) {
  CountingAllocator allocator;
  variant_t source;
  source.assign(HeapString(allocator));
  variant_t moved(std::move(source));
  EXPECT_EQ(source.tag(), 0u);
  EXPECT_EQ(moved.as<omu::types::string_t>(), kLong);

  Counted object;
  // A moved-from variant is empty and can be assigned again.
  source.assign(&object);
  // Frees the string that moved still held and takes over the reference without adding one, so the
  // count stays at 2: the test's and the variant's.
  moved = std::move(source);
  EXPECT_EQ(object.refs, 2u);
  moved.clear();
  EXPECT_EQ(object.refs, 1u);
  EXPECT_EQ(allocator.live(), 0);
}

TEST(Variant, DefaultValues) {
  struct Case {
    omu::uint32 tag;
    omu::uint32 made;
  };
  // Pairs of requested and resulting tag. Tags 13 and 16 and the unknown 99 give an empty value,
  // while the others listed keep their tag.
  const Case cases[] = {{1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},   {6, 6},       {7, 7},
                        {8, 8},   {9, 9},   {10, 10}, {11, 11}, {12, 12}, {13, 0},      {14, 14},
                        {15, 15}, {16, 0},  {17, 17}, {0x1007, 0x1007}, {0, 0}, {99, 0}};
  for (const Case& c : cases) {
    variant_t v;
    // Gives set_default an old string to replace, so that leftover bytes could show up in the new
    // value.
    v.assign("previous");
    v.set_default(c.tag);
    EXPECT_EQ(v.tag(), c.made) << "tag " << c.tag;
    if (c.tag >= 2 && c.tag <= 12) {
      // Only the low byte is compared because a bool or an 8-bit integer defines no more than
      // that; on a little-endian machine it is the first byte of the value.
      EXPECT_EQ(v.as<omu::uint64>() & 0xFF, 0u);
    }
  }
  variant_t text;
  text.set_default(14);
  EXPECT_TRUE(text.as<omu::types::string_t>().empty());
  variant_t record;
  record.set_default(17);
  EXPECT_TRUE(record.as<vt::record_holder_t>().empty());
  variant_t bytes;
  bytes.set_default(0x1007);
  EXPECT_TRUE(bytes.as<vt::byte_vector_t>().empty());
}

}  // namespace
