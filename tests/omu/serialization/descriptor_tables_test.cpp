// The descriptor format: field tables built by the builders, effective flags,
// nested descriptors, working copies and the type-id-to-tag table.
#include <gtest/gtest.h>

#include <cstddef>

#include "omu/serialization/descriptor/serobj.h"
#include "omu/serialization/descriptor_fixture.h"

namespace {

using namespace fixture;

// The tests hold the static field tables of the fixture records against literal flag words,
// offsetof positions and helper addresses, so a change in a builder or table shows up as a changed
// number. Some checks read an entry's own words; others go through accessors such as GetFlags and
// GetKind, where an attached type info can take the place of the entry's flags. The later tests
// build single entries to pin down that switch and the working copy, and the last one checks the
// map from type ids to tags. No test changes the shared tables.
TEST(DescriptorTables, DescriptorWordsComeFromTheRecordType) {
  const omu::SerObjDescriptor& d = Containers::serObjDescriptor;
  EXPECT_EQ(d.serializationId, 0x0f1e0003u);
  EXPECT_STREQ(d.typeName, "Containers");
  EXPECT_EQ(d.size, sizeof(Containers));
  EXPECT_EQ(d.fields, kContainersFields);
  EXPECT_EQ(d.helper, &omu::serObjHelperOf<Containers>);
  EXPECT_EQ(Containers::serObjDescriptorVar, &d);
}

TEST(DescriptorTables, EmptyRecordHasOnlyTheEndEntry) {
  // Index 0 can be read even for a record without fields, because the table still holds its end
  // entry.
  const omu::SerObjFieldDescriptor& end = Empty::serObjDescriptor.fields[0];
  EXPECT_TRUE(end.IsEndOfTable());
  EXPECT_EQ(end.flags, 0xFFFFFFFFu);
  EXPECT_EQ(end.typeId, 0u);
  EXPECT_EQ(end.name, nullptr);
  EXPECT_EQ(end.typeInfo, nullptr);
}

TEST(DescriptorTables, EveryScalarEntryTakesItsMemberPosition) {
  struct Case {
    omu::uint32 typeId;
    std::size_t offset;
    std::size_t size;
  };
  // Row i is compared with kScalarsFields[i], so the rows must stay in table order; the type ids
  // have gaps and cannot serve as indexes.
  const Case cases[] = {
      {2, offsetof(Scalars, u8), sizeof(omu::uint8)},       {3, offsetof(Scalars, u16), sizeof(omu::uint16)},
      {4, offsetof(Scalars, u32), sizeof(omu::uint32)},     {5, offsetof(Scalars, u64), sizeof(omu::uint64)},
      {6, offsetof(Scalars, flag), sizeof(bool)},           {7, offsetof(Scalars, i8), sizeof(omu::int8)},
      {8, offsetof(Scalars, word), sizeof(omu::uint16)},    {11, offsetof(Scalars, dword), sizeof(omu::uint32)},
      {13, offsetof(Scalars, longValue), sizeof(omu::int32)}, {15, offsetof(Scalars, byte), sizeof(omu::uint8)},
      {17, offsetof(Scalars, i16), sizeof(omu::int16)},     {18, offsetof(Scalars, i32), sizeof(omu::int32)},
      {19, offsetof(Scalars, i64), sizeof(omu::int64)},     {30, offsetof(Scalars, qword), sizeof(omu::uint64)},
      {32, offsetof(Scalars, real), sizeof(double)},        {33, offsetof(Scalars, text), sizeof(omu::types::string_t)},
      {38, offsetof(Scalars, boolByte), sizeof(bool)},      {39, offsetof(Scalars, when), sizeof(omu::uint64)},
      {64, offsetof(Scalars, wide), sizeof(omu::types::u16string_t)},
  };
  // This has to stop the test: with fewer fields than rows, the loop would read beyond the end
  // entry.
  ASSERT_EQ(FieldCount(Scalars::serObjDescriptor), static_cast<int>(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const omu::SerObjFieldDescriptor& f = kScalarsFields[i];
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.typeId, cases[i].typeId);
    EXPECT_EQ(f.offset, cases[i].offset);
    EXPECT_EQ(f.size, cases[i].size);
    EXPECT_EQ(f.GetFlags(), 0u);
    EXPECT_EQ(f.handler, nullptr);
    EXPECT_EQ(f.option, 0u);
    EXPECT_EQ(f.typeInfo, nullptr);
    EXPECT_EQ(f.reserved, 0u);
    // A tag of 0 means that the type id has none, so a scalar field must map to something else.
    EXPECT_NE(omu::SerObjTypeIdToTag(f.typeId), 0u);
  }
}

TEST(DescriptorTables, ContainerEntriesCarryTheirHelpers) {
  const omu::SerObjFieldDescriptor* f = kContainersFields;
  EXPECT_EQ(f[0].typeId, 15u);
  // The container bits combine: 0x2000 is a vector and brings a vector helper, 0x4000 alone on the
  // guid field has none, and 0x6000 is both, again with a helper.
  EXPECT_EQ(f[0].flags, 0x2000u);
  EXPECT_EQ(f[0].GetVectorHelper(), &omu::serVectorHelperOf<omu::types::vector_t<omu::uint8>>);
  EXPECT_EQ(f[1].flags, 0x4000u);
  EXPECT_EQ(f[1].size, sizeof(omu::guid_t));
  EXPECT_EQ(f[1].GetVectorHelper(), nullptr);
  EXPECT_EQ(f[2].flags, 0x6000u);
  EXPECT_EQ(f[2].GetVectorHelper(), &omu::serVectorHelperOf<omu::types::vector_t<omu::guid_t>>);
  EXPECT_EQ(f[3].typeId, Inner::serObjId);
  // 0x12000 is the embedded kind 0x10000 plus the vector bit 0x2000. Bit 29 is clear, so the
  // pointer in the entry is taken as a vector helper and not as a type info.
  EXPECT_EQ(f[3].flags, 0x12000u);
  EXPECT_FALSE(f[3].TypeInfoApplies());
  EXPECT_EQ(f[3].GetVectorHelper(), &omu::serVectorHelperOf<omu::types::vector_t<Inner>>);
}

TEST(DescriptorTables, EmbeddedRecordReachesItsDescriptorThroughTheTypeInfo) {
  const omu::SerObjFieldDescriptor& f = kContainersFields[4];
  EXPECT_EQ(f.typeId, Inner::serObjId);
  // 0x20010000 is bit 29 plus the embedded kind 0x10000. The entry's own size is 0; the record's
  // size stands in the type info.
  EXPECT_EQ(f.flags, 0x20010000u);
  EXPECT_EQ(f.size, 0u);
  EXPECT_EQ(f.offset, offsetof(Containers, inner));
  ASSERT_TRUE(f.TypeInfoApplies());
  const omu::SerObjTypeInfo* info = f.GetTypeInfo();
  EXPECT_EQ(info->version, 2u);
  EXPECT_EQ(info->flags, 0x20010000u);
  EXPECT_EQ(info->offset, 0u);
  EXPECT_EQ(info->size, sizeof(Inner));
  EXPECT_EQ(f.GetKind(), omu::serKindEmbedded);
  EXPECT_EQ(f.GetNestedDescriptor(), &Inner::serObjDescriptor);
}

TEST(DescriptorTables, BasePartAndHolderEntries) {
  const omu::SerObjFieldDescriptor& base = kDerivedFields[0];
  EXPECT_EQ(base.typeId, Base::serObjId);
  EXPECT_EQ(base.name, nullptr);
  // Bit 29 is set here too, so the base's size and descriptor come from the type info; the entry
  // has no name.
  EXPECT_EQ(base.flags, 0x20040080u);
  EXPECT_EQ(base.offset, 0u);
  EXPECT_EQ(base.GetKind(), omu::serKindBasePart);
  EXPECT_EQ(base.GetTypeInfo()->size, sizeof(Base));
  EXPECT_EQ(base.GetNestedDescriptor(), &Base::serObjDescriptor);
  EXPECT_EQ(kDerivedFields[1].offset, reinterpret_cast<std::uintptr_t>(&static_cast<Derived*>(nullptr)->name));

  const omu::SerObjFieldDescriptor& holder = kHoldingFields[0];
  EXPECT_EQ(holder.typeId, Base::serObjId);
  EXPECT_EQ(holder.flags, 0x30000u);
  EXPECT_EQ(holder.size, sizeof(omu::anydescrptr_t<Base>));
  // A holder carries the descriptor of its record at run time, so the table entry has no fixed one
  // to offer.
  EXPECT_EQ(holder.GetNestedDescriptor(), nullptr);
}

TEST(DescriptorTables, TypeInfoAppliesByBit29OrByTheLowBits37) {
  // The info's flags, 0x10, equal none of the flags in the cases, so the result of GetFlags shows
  // which source was used.
  const omu::SerObjTypeInfo info{2, 0, 0x10, 0, 4, nullptr, nullptr, nullptr};
  struct Case {
    omu::uint32 flags;
    const void* typeInfo;
    bool applies;
  };
  // 0x10025 is 0x10000 plus 37, so bits above the low ones do not disturb the match. Without a
  // type info, even bit 29 has no effect and the entry's own flags come back.
  const Case cases[] = {
      {0x20000000, &info, true}, {37, &info, true}, {0x10025, &info, true},
      {0x10000, &info, false},   {0x20000000, nullptr, false}, {0, &info, false},
  };
  for (const Case& c : cases) {
    omu::SerObjFieldDescriptor f = omu::serfield::Value(18, "f", 0, 4, c.flags, c.typeInfo);
    EXPECT_EQ(f.TypeInfoApplies(), c.applies) << std::hex << c.flags;
    EXPECT_EQ(f.GetFlags(), c.applies ? 0x10u : c.flags);
  }
}

TEST(DescriptorTables, WorkingCopyClearsFlagsWithoutTouchingTheTable) {
  omu::SerObjTypeInfo info{2, 0, 0x20010010, 8, 12, nullptr, nullptr, nullptr};
  const omu::SerObjFieldDescriptor entry = omu::serfield::Value(5, "f", 4, 0, 0x20000000, &info);
  omu::SerObjFieldWorkingCopy copy(entry);
  // GetFlags reads the type info here, so the copy needs a type info of its own to change:
  // 0x20010010 loses 0x10 and becomes 0x20010000, while the shared info keeps its flags and its
  // offset 8.
  copy.ClearFlags(0x10);
  EXPECT_EQ(copy.entry().GetFlags(), 0x20010000u);
  EXPECT_EQ(copy.entry().GetTypeInfo()->offset, 0u);
  EXPECT_EQ(info.flags, 0x20010010u);
  EXPECT_EQ(info.offset, 8u);

  const omu::SerObjFieldDescriptor plain = omu::serfield::Value(5, "g", 0, 8, 0x1000010);
  omu::SerObjFieldWorkingCopy plainCopy(plain);
  // With no type info the flags are the entry's own, and clearing 0x1000000 from 0x1000010 leaves
  // 0x10 in the copy alone.
  plainCopy.ClearFlags(0x1000000);
  EXPECT_EQ(plainCopy.entry().GetFlags(), 0x10u);
  EXPECT_EQ(plain.flags, 0x1000010u);
}

TEST(DescriptorTables, TypeIdToTagTable) {
  struct Group {
    std::initializer_list<omu::uint32> ids;
    omu::uint32 tag;
  };
  // Several ids may share a tag, as 3 and 8 share tag 8, so a tag does not lead back to one type
  // id.
  const Group groups[] = {
      {{2}, 7}, {{3}, 8}, {{4}, 9}, {{5}, 10}, {{6}, 2}, {{7}, 3}, {{8}, 8},
      {{11, 14, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 60, 61, 62, 63}, 9},
      {{13, 53, 54}, 5}, {{15}, 3}, {{17}, 4}, {{18}, 5}, {{19}, 6}, {{30}, 10}, {{32}, 11},
      {{33, 65}, 14}, {{38}, 2}, {{39}, 12}, {{64}, 15},
      {{0, 1, 9, 10, 12, 16, 31, 34, 35, 36, 37, 40, 41, 45, 52, 55, 59}, 0},
      {{66, 70, 0xFFFF, 0xFFFFFFFF}, 0},
  };
  int covered = 0;
  for (const Group& g : groups) {
    for (omu::uint32 id : g.ids) {
      EXPECT_EQ(omu::SerObjTypeIdToTag(id), g.tag) << "type id " << id;
      if (id < 66) ++covered;
    }
  }
  // The groups list 54 ids below 66, so dropping more than four of them fails here.
  EXPECT_GE(covered, 50);
  EXPECT_TRUE(omu::IsSerObjValueTypeId(65));
  // 65 is the last value type id; larger ids, up to 0xFFFFFFFF above, must still give tag 0.
  EXPECT_FALSE(omu::IsSerObjValueTypeId(66));
}

}  // namespace
