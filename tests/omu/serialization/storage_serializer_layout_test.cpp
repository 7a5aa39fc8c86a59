// The mapping of records onto a storage tree and back.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "storage_fixture.h"

namespace serfix {
namespace {

using omu::types::variant_t;

class StorageLayout : public ::testing::Test {
 protected:
  StorageFixture fixture;
};

TEST_F(StorageLayout, RecordIsItsUniqueIdAndOneValuePerField) {
  ASSERT_EQ(fixture.Write(VersionNumber{1, 2, 3, 4}), omu::sOk);
  EXPECT_EQ(fixture.root().ValueNames(), (Names{"unique_id", "major", "minor", "revision", "build"}));
  EXPECT_EQ(StorageFixture::NumberAt(fixture.root(), "unique_id"), VersionNumber::serObjId);
  EXPECT_EQ(StorageFixture::NumberAt(fixture.root(), "revision"), 3u);
  EXPECT_TRUE(fixture.root().ChildNames().empty());

  VersionNumber read;
  ASSERT_EQ(fixture.Read(&read), omu::sOk);
  EXPECT_EQ(read.build, 4);
}

TEST_F(StorageLayout, WithoutUniqueIdFlagNoIdIsWritten) {
  ASSERT_EQ(fixture.Write(VersionNumber{1, 2, 3, 4}, omu::storNoUniqueId), omu::sOk);
  EXPECT_EQ(fixture.root().FindValue("unique_id"), nullptr);
  VersionNumber read;
  EXPECT_EQ(fixture.Read(&read, omu::storNoUniqueId), omu::sOk);
  EXPECT_EQ(read.minor, 2);
  EXPECT_EQ(fixture.Read(&read), omu::errFileNotFound);
}

TEST_F(StorageLayout, EmbeddedRecordIsAChildNodeWithItsOwnUniqueId) {
  HoldsVersion holder;
  holder.version = VersionNumber{1, 2, 3, 4};
  ASSERT_EQ(fixture.Write(holder), omu::sOk);
  const auto child = fixture.root().Child("version");
  ASSERT_TRUE(child);
  EXPECT_EQ(StorageFixture::NumberAt(*child, "unique_id"), VersionNumber::serObjId);
  EXPECT_EQ(StorageFixture::NumberAt(*child, "major"), 1u);
}

TEST_F(StorageLayout, VectorOfValuesIsNamedByIndex) {
  Lists lists;
  for (uint32 v : {10u, 11u, 12u}) lists.numbers.push_back(v);
  ASSERT_EQ(fixture.Write(lists), omu::sOk);
  const auto numbers = fixture.root().Child("numbers");
  ASSERT_TRUE(numbers);
  EXPECT_EQ(numbers->ValueNames(), (Names{"0000", "0001", "0002"}));
  EXPECT_EQ(StorageFixture::NumberAt(*numbers, "0002"), 12u);

  Lists read;
  ASSERT_EQ(fixture.Read(&read), omu::sOk);
  EXPECT_EQ(read.numbers, lists.numbers);
}

TEST_F(StorageLayout, TenThousandAndFirstElementHasFiveDigits) {
  Lists lists;
  lists.numbers.resize(10001);
  ASSERT_EQ(fixture.Write(lists), omu::sOk);
  EXPECT_EQ(fixture.root().Child("numbers")->ValueNames().back(), "10000");
}

TEST_F(StorageLayout, VectorOfRecordsIsNamedByIndexOrByKey) {
  Lists lists;
  lists.items.resize(2);
  lists.items[1].code = 5;
  Catalog catalog;
  catalog.entries.resize(2);
  catalog.entries[0].name.assign("a");
  catalog.entries[0].value = 1;
  catalog.entries[1].name.assign("b");
  catalog.entries[1].value = 2;
  ASSERT_EQ(fixture.Write(lists), omu::sOk);
  ASSERT_EQ(fixture.Write(catalog), omu::sOk);

  const auto items = fixture.root().Child("items");
  ASSERT_TRUE(items);
  EXPECT_EQ(items->ChildNames(), (Names{"0000", "0001"}));
  EXPECT_EQ(StorageFixture::NumberAt(*items->Child("0001"), "code"), 5u);

  const auto entries = fixture.root().Child("entries");
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->ChildNames(), (Names{"a", "b"}));
  EXPECT_EQ(entries->Child("b")->ValueNames(), (Names{"unique_id", "value"}));

  Catalog read;
  ASSERT_EQ(fixture.Read(&read), omu::sOk);
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_EQ(read.entries[0].name, string_t("a"));
  EXPECT_EQ(read.entries[1].name, string_t("b"));
  EXPECT_EQ(read.entries[1].value, 2u);
}

// Keys name their nodes whole, however long (the name buffer grows through the
// storage's size query).
TEST_F(StorageLayout, KeysOfAnyLengthRoundTrip) {
  Catalog catalog;
  const size_t lengths[] = {255, 256, 300, 5000};
  catalog.entries.resize(std::size(lengths));
  for (size_t i = 0; i < std::size(lengths); ++i) {
    catalog.entries[i].name.assign(std::string(lengths[i], static_cast<char>('a' + i)).c_str());
    catalog.entries[i].value = static_cast<uint32>(i + 1);
  }
  ASSERT_EQ(fixture.Write(catalog), omu::sOk);
  Catalog read;
  ASSERT_EQ(fixture.Read(&read), omu::sOk);
  ASSERT_EQ(read.entries.size(), std::size(lengths));
  for (size_t i = 0; i < std::size(lengths); ++i) {
    EXPECT_EQ(read.entries[i].name.size(), lengths[i]);
    EXPECT_EQ(read.entries[i].name, catalog.entries[i].name);
    EXPECT_EQ(read.entries[i].value, i + 1);
  }
}

TEST_F(StorageLayout, BytesIdentifiersAndTheirVector) {
  Lists lists;
  lists.bytes.push_back(7);
  lists.id.bytes[3] = 9;
  lists.ids.resize(2);
  lists.ids[1].bytes[0] = 1;
  ASSERT_EQ(fixture.Write(lists), omu::sOk);
  const variant_t* id = fixture.root().FindValue("id");
  ASSERT_NE(id, nullptr);
  ASSERT_EQ(id->tag(), omu::types::vtByteVector);
  EXPECT_EQ(id->as<omu::types::byte_vector_t>().size(), sizeof(omu::guid_t));
  EXPECT_EQ(fixture.root().Child("ids")->ValueNames(), (Names{"0000", "0001"}));

  Lists read;
  ASSERT_EQ(fixture.Read(&read), omu::sOk);
  EXPECT_EQ(read.bytes, lists.bytes);
  EXPECT_EQ(read.id, lists.id);
  EXPECT_EQ(read.ids, lists.ids);
}

TEST_F(StorageLayout, FixedArrayOfAnotherLengthIsRefused) {
  ASSERT_EQ(fixture.Write(Lists{}), omu::sOk);
  omu::types::byte_vector_t shortId(3);
  variant_t value;
  value.assign(shortId);
  fixture.root().SetValue("id", &value, 0);
  Lists read;
  EXPECT_EQ(fixture.Read(&read), omu::errUnspecified);
}

TEST_F(StorageLayout, CompanionValues) {
  Optionals optionals;
  optionals.limit = EnabledU32{5, 1};
  optionals.maybe = EnabledU32{9, 0};
  ASSERT_EQ(fixture.Write(optionals), omu::sOk);
  EXPECT_EQ(fixture.root().ValueNames(), (Names{"unique_id", "limit", "limit_enabled", "maybe_initialized"}));

  Optionals read;
  read.maybe = EnabledU32{3, 1};
  ASSERT_EQ(fixture.Read(&read), omu::sOk);
  EXPECT_EQ(read.limit.value, 5u);
  EXPECT_EQ(read.limit.enabled, 1);
  EXPECT_EQ(read.maybe.enabled, 0);
}

TEST_F(StorageLayout, AnyValueStoresItsTypeAndARecordAsValueNode) {
  AnyValue any;
  any.any.assign(static_cast<uint32>(77));
  ASSERT_EQ(fixture.Write(any), omu::sOk);
  EXPECT_EQ(StorageFixture::NumberAt(fixture.root(), "any_type"), omu::types::vtUInt32);
  EXPECT_EQ(StorageFixture::NumberAt(fixture.root(), "any"), 77u);

  StorageFixture other;
  VersionNumber version{1, 2, 3, 4};
  any.any.assign(omu::types::record_holder_t(&version, &VersionNumber::serObjDescriptor, nullptr),
                 omu::AllocStd::Instance());
  ASSERT_EQ(other.Write(any), omu::sOk);
  EXPECT_EQ(other.root().ChildNames(), (Names{"value"}));
  AnyValue read;
  ASSERT_EQ(other.Read(&read), omu::sOk);
  ASSERT_EQ(read.any.tag(), omu::types::vtRecord);
  EXPECT_EQ(static_cast<const VersionNumber*>(read.any.as<omu::types::record_holder_t>().get())->build, 4);
}

TEST_F(StorageLayout, HolderAndBasePart) {
  Kennel kennel;
  Dog* dog = NewRecord<Dog>();
  dog->legs = 4;
  dog->name.assign("rex");
  kennel.resident.attach(dog, &Dog::serObjDescriptor, omu::AllocStd::Instance());
  ASSERT_EQ(fixture.Write(kennel), omu::sOk);
  const auto resident = fixture.root().Child("resident");
  ASSERT_TRUE(resident);
  EXPECT_EQ(resident->ValueNames(), (Names{"unique_id", "legs", "name"}));

  Kennel read;
  ASSERT_EQ(fixture.Read(&read), omu::sOk);
  ASSERT_EQ(read.resident.descriptor(), &Dog::serObjDescriptor);
  EXPECT_EQ(static_cast<const Dog*>(read.resident.get())->name, string_t("rex"));
}

TEST_F(StorageLayout, HolderWithoutRecordHasNoNodeAndAMissingNodeLeavesTheHolder) {
  ASSERT_EQ(fixture.Write(Kennel{}), omu::sOk);
  EXPECT_TRUE(fixture.root().ChildNames().empty());

  Kennel read;
  Animal animal;
  animal.legs = 3;
  read.resident.attach(&animal, &Animal::serObjDescriptor, nullptr);
  ASSERT_EQ(fixture.Read(&read), omu::sOk);
  EXPECT_EQ(read.resident.get(), &animal);
  EXPECT_EQ(animal.legs, 3u);
}

TEST_F(StorageLayout, NodeNamingAnUnrelatedRecordTypeIsRefused) {
  Kennel kennel;
  Stone stone;
  kennel.resident.attach(&stone, &Stone::serObjDescriptor, nullptr);
  ASSERT_EQ(fixture.Write(kennel), omu::sOk);
  Kennel read;
  EXPECT_EQ(fixture.Read(&read), omu::errUnspecified);
  EXPECT_TRUE(read.resident.empty());
}

TEST_F(StorageLayout, EmptyVectorNodeLeavesTheElements) {
  ASSERT_EQ(fixture.Write(Lists{}), omu::sOk);
  Lists read;
  read.numbers.push_back(1);
  read.items.resize(2);
  ASSERT_EQ(fixture.Read(&read), omu::sOk);
  EXPECT_EQ(read.numbers.size(), 1u);
  EXPECT_EQ(read.items.size(), 2u);
}

TEST_F(StorageLayout, EmptyHolderReceivesTheRecordNamedByUniqueId) {
  ASSERT_EQ(fixture.Write(VersionNumber{1, 2, 3, 4}), omu::sOk);
  omu::anydescrptr_t<void> holder;
  ASSERT_EQ(fixture.serializer1()->Deserialize(holder, &fixture.root()), omu::sOk);
  ASSERT_EQ(holder.descriptor(), &VersionNumber::serObjDescriptor);
  EXPECT_EQ(static_cast<const VersionNumber*>(holder.get())->revision, 3);
}

TEST_F(StorageLayout, NullArgumentsAreInvalid) {
  VersionNumber version;
  EXPECT_EQ(fixture.serializer1()->Serialize(nullptr, &version, &VersionNumber::serObjDescriptor),
            omu::errInvalidArgument);
  EXPECT_EQ(fixture.serializer1()->Serialize(&fixture.root(), nullptr, &VersionNumber::serObjDescriptor),
            omu::errInvalidArgument);
  void* record = nullptr;
  EXPECT_EQ(fixture.serializer1()->Deserialize(nullptr, &record, nullptr), omu::errInvalidArgument);
}

}  // namespace
}  // namespace serfix
