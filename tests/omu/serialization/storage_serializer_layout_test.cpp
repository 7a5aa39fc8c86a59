// The mapping of records onto a storage tree and back.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "field_kinds_fixture.h"
#include "storage_fixture.h"

namespace serfix {
namespace {

using omu::types::variant_t;

// googletest makes a new object of this class for each test, so a test starts with an empty tree
// and a freshly filled registry.
class StorageLayout : public ::testing::Test {
 protected:
  StorageFixture fixture;
};

TEST_F(StorageLayout, RecordIsItsUniqueIdAndOneValuePerField) {
  ASSERT_EQ(fixture.Write(VersionNumber{1, 2, 3, 4}), omu::sOk);
  // The id comes first and the fields follow in the order of their table. The names are compared
  // as a list, so a change of order fails too.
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
  // The tree has no id, and a read without the flag insists on one. The flag must therefore be
  // given on both sides or on neither.
  EXPECT_EQ(fixture.Read(&read), omu::errFileNotFound);
}

TEST_F(StorageLayout, EmbeddedRecordIsAChildNodeWithItsOwnUniqueId) {
  HoldsVersion holder;
  holder.version = VersionNumber{1, 2, 3, 4};
  ASSERT_EQ(fixture.Write(holder), omu::sOk);
  const auto child = fixture.root().Child("version");
  ASSERT_TRUE(child);
  // The nested record carries its own id even though the outer table already fixes its type.
  EXPECT_EQ(StorageFixture::NumberAt(*child, "unique_id"), VersionNumber::serObjId);
  EXPECT_EQ(StorageFixture::NumberAt(*child, "major"), 1u);
}

TEST_F(StorageLayout, VectorOfValuesIsNamedByIndex) {
  Lists lists;
  for (uint32 v : {10u, 11u, 12u}) lists.numbers.push_back(v);
  ASSERT_EQ(fixture.Write(lists), omu::sOk);
  const auto numbers = fixture.root().Child("numbers");
  ASSERT_TRUE(numbers);
  // Elements are named by their decimal index, padded with zeros to four digits, so the third is
  // "0002".
  EXPECT_EQ(numbers->ValueNames(), (Names{"0000", "0001", "0002"}));
  EXPECT_EQ(StorageFixture::NumberAt(*numbers, "0002"), 12u);

  Lists read;
  ASSERT_EQ(fixture.Read(&read), omu::sOk);
  EXPECT_EQ(read.numbers, lists.numbers);
}

TEST_F(StorageLayout, TenThousandAndFirstElementHasFiveDigits) {
  Lists lists;
  // 10001 elements have indices 0 to 10000. The last one shows that four digits are a minimum
  // width and not a limit.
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
  // Both records go into the same root, which works because their field names don't collide. Only
  // the catalog, written last, is read back from it.
  ASSERT_EQ(fixture.Write(catalog), omu::sOk);

  const auto items = fixture.root().Child("items");
  ASSERT_TRUE(items);
  EXPECT_EQ(items->ChildNames(), (Names{"0000", "0001"}));
  EXPECT_EQ(StorageFixture::NumberAt(*items->Child("0001"), "code"), 5u);

  const auto entries = fixture.root().Child("entries");
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->ChildNames(), (Names{"a", "b"}));
  // The key is missing among the values because the node's name already holds it. Reading has to
  // restore name from there.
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
  // A buffer of 256 characters would hold the first key with its terminator but not the second,
  // and the last two are far from fitting.
  const size_t lengths[] = {255, 256, 300, 5000};
  catalog.entries.resize(std::size(lengths));
  for (size_t i = 0; i < std::size(lengths); ++i) {
    // Each key repeats a letter of its own ('a' for the first, 'b' for the second), so two nodes
    // can't share a name and a mix-up would show in the comparison.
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
  // An identifier is stored as its raw bytes in one value, not as text. A vector of identifiers
  // gets a child node with one such value per element.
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
  // Replaces the 16-byte id just written by three bytes. The member has a fixed size, so a shorter
  // value is an error and is not padded.
  fixture.root().SetValue("id", &value, 0);
  Lists read;
  EXPECT_EQ(fixture.Read(&read), omu::errUnspecified);
}

TEST_F(StorageLayout, CompanionValues) {
  Optionals optionals;
  optionals.limit = EnabledU32{5, 1};
  // The byte is 0, so the value 9 is not written and only the companion maybe_initialized goes
  // into the tree.
  optionals.maybe = EnabledU32{9, 0};
  ASSERT_EQ(fixture.Write(optionals), omu::sOk);
  EXPECT_EQ(fixture.root().ValueNames(), (Names{"unique_id", "limit", "limit_enabled", "maybe_initialized"}));

  Optionals read;
  // Starts with the opposite byte, so the 0 checked below can only come from the tree.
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
  // The variant's tag is stored beside the value under the field's name with "_type" added, so
  // that a reader knows which type to restore.
  EXPECT_EQ(StorageFixture::NumberAt(fixture.root(), "any_type"), omu::types::vtUInt32);
  EXPECT_EQ(StorageFixture::NumberAt(fixture.root(), "any"), 77u);

  StorageFixture other;
  VersionNumber version{1, 2, 3, 4};
  // The holder has no allocator, so version still belongs to the test.
  any.any.assign(omu::types::record_holder_t(&version, &VersionNumber::serObjDescriptor, nullptr),
                 omu::AllocStd::Instance());
  ASSERT_EQ(other.Write(any), omu::sOk);
  // A record held by the variant gets a child node called "value" and not the name of the field.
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
  // The allocator passed here has to be the one NewRecord used, since the holder releases the dog
  // through it.
  kennel.resident.attach(dog, &Dog::serObjDescriptor, omu::AllocStd::Instance());
  ASSERT_EQ(fixture.Write(kennel), omu::sOk);
  const auto resident = fixture.root().Child("resident");
  ASSERT_TRUE(resident);
  // The base part gets no node or id of its own: legs stands beside name in the dog's node.
  EXPECT_EQ(resident->ValueNames(), (Names{"unique_id", "legs", "name"}));

  Kennel read;
  ASSERT_EQ(fixture.Read(&read), omu::sOk);
  // The kennel starts with an empty holder, so the type can only come from the unique_id in the
  // node, looked up through the locator's provider. The table alone would give Animal.
  ASSERT_EQ(read.resident.descriptor(), &Dog::serObjDescriptor);
  EXPECT_EQ(static_cast<const Dog*>(read.resident.get())->name, string_t("rex"));
}

TEST_F(StorageLayout, HolderWithoutRecordHasNoNodeAndAMissingNodeLeavesTheHolder) {
  ASSERT_EQ(fixture.Write(Kennel{}), omu::sOk);
  EXPECT_TRUE(fixture.root().ChildNames().empty());

  Kennel read;
  Animal animal;
  animal.legs = 3;
  // The animal is a local variable, so the holder gets no allocator and must not release it.
  read.resident.attach(&animal, &Animal::serObjDescriptor, nullptr);
  ASSERT_EQ(fixture.Read(&read), omu::sOk);
  // The missing node leaves the holder alone: it is neither emptied nor given another record, and
  // the record's contents stay as they were.
  EXPECT_EQ(read.resident.get(), &animal);
  EXPECT_EQ(animal.legs, 3u);
}

TEST_F(StorageLayout, NodeNamingAnUnrelatedRecordTypeIsRefused) {
  Kennel kennel;
  Stone stone;
  // Writing does not compare the held type with the bound Animal of the field, so the stone gets
  // into the tree. The check comes on reading, and the holder then stays empty.
  kennel.resident.attach(&stone, &Stone::serObjDescriptor, nullptr);
  ASSERT_EQ(fixture.Write(kennel), omu::sOk);
  Kennel read;
  EXPECT_EQ(fixture.Read(&read), omu::errUnspecified);
  EXPECT_TRUE(read.resident.empty());
}

TEST_F(StorageLayout, EmptyVectorNodeLeavesTheElements) {
  ASSERT_EQ(fixture.Write(Lists{}), omu::sOk);
  Lists read;
  // Elements are put in beforehand to show that an empty node does not clear a vector. Whoever
  // reuses a record for reading has to empty its vectors first.
  read.numbers.push_back(1);
  read.items.resize(2);
  ASSERT_EQ(fixture.Read(&read), omu::sOk);
  EXPECT_EQ(read.numbers.size(), 1u);
  EXPECT_EQ(read.items.size(), 2u);
}

TEST_F(StorageLayout, EmptyHolderReceivesTheRecordNamedByUniqueId) {
  ASSERT_EQ(fixture.Write(VersionNumber{1, 2, 3, 4}), omu::sOk);
  omu::anydescrptr_t<void> holder;
  // Unlike fixture.Read, this passes a holder without record or descriptor. The serializer finds
  // the type through the stored unique_id and makes the record itself.
  ASSERT_EQ(fixture.serializer1()->Deserialize(holder, &fixture.root()), omu::sOk);
  ASSERT_EQ(holder.descriptor(), &VersionNumber::serObjDescriptor);
  EXPECT_EQ(static_cast<const VersionNumber*>(holder.get())->revision, 3);
}

TEST_F(StorageLayout, NullArgumentsAreInvalid) {
  VersionNumber version;
  // One argument is null at a time, first the storage and then the record, so each check is
  // reached alone.
  EXPECT_EQ(fixture.serializer1()->Serialize(nullptr, &version, &VersionNumber::serObjDescriptor),
            omu::errInvalidArgument);
  EXPECT_EQ(fixture.serializer1()->Serialize(&fixture.root(), nullptr, &VersionNumber::serObjDescriptor),
            omu::errInvalidArgument);
  void* record = nullptr;
  EXPECT_EQ(fixture.serializer1()->Deserialize(nullptr, &record, nullptr), omu::errInvalidArgument);
}

// ---- field kinds that no table of the system uses ----------------------------

class StorageFieldKinds : public StorageLayout {
 protected:
  // Only the test's own fixture is covered. A StorageFixture made inside a test has a registry of
  // its own and needs the same call.
  void SetUp() override { RegisterFieldKinds(fixture.locator().registry()); }
};

TEST_F(StorageFieldKinds, ObjectPairIsAChildNodeOnlyWhenItHoldsARecord) {
  PairField empty;
  empty.after = 7;
  ASSERT_EQ(fixture.Write(empty), omu::sOk);
  EXPECT_TRUE(fixture.root().ChildNames().empty());
  EXPECT_EQ(StorageFixture::NumberAt(fixture.root(), "after"), 7u);

  StorageFixture second;
  RegisterFieldKinds(second.locator().registry());
  PairField full;
  // Take hands the dog over to the pair. The id goes along because the pair keeps an untyped
  // object and not a descriptor.
  full.pair.Take(NewDog(4, "rex"), Dog::serObjId);
  ASSERT_EQ(second.Write(full), omu::sOk);
  const auto node = second.root().Child("pair");
  ASSERT_TRUE(node);
  EXPECT_EQ(StorageFixture::NumberAt(*node, "unique_id"), Dog::serObjId);
  EXPECT_EQ(node->ValueNames(), (Names{"unique_id", "legs", "name"}));

  PairField back;
  ASSERT_EQ(second.Read(&back), omu::sOk);
  ASSERT_NE(back.pair.As<Dog>(), nullptr);
  EXPECT_STREQ(back.pair.As<Dog>()->name.c_str(), "rex");
  // The record read was made with the locator's allocator, and the pair remembers it for the
  // release.
  EXPECT_EQ(back.pair.allocator, omu::AllocStd::Instance());
  // A tree without the pair's node leaves the pair as it was.
  PairField kept;
  Dog* own = NewDog(1, "own");
  kept.pair.Take(own, Dog::serObjId);
  // Reads from the first fixture, whose tree was written from the empty pair, and not from the
  // second. The dog already in the pair must survive with its contents.
  ASSERT_EQ(fixture.Read(&kept), omu::sOk);
  EXPECT_EQ(kept.pair.object, own);
  EXPECT_EQ(own->legs, 1u);
}

// Element i of each vector: no record (""), or a dog named by the text.
struct ElementCase {
  const char* name;
  std::vector<std::string> dogs;
  Names pairNodes;  // child nodes of the vector without the placeholder bit
  Names slotNodes;  // and with it
};

TEST_F(StorageFieldKinds, PairAndHolderElementsAndThePlaceholderNode) {
  const ElementCase cases[] = {
      {"record, none", {"rex", ""}, {"0000"}, {"0000", "0001"}},
      {"none, record", {"", "rex"}, {"0001"}, {"0000", "0001"}},
      {"none", {""}, {}, {"0000"}},
  };
  // A fixture per case keeps nodes of an earlier case out of the child lists compared here.
  for (const ElementCase& c : cases) {
    SCOPED_TRACE(c.name);
    StorageFixture f;
    RegisterFieldKinds(f.locator().registry());
    PairList list;
    const std::size_t n = c.dogs.size();
    list.pairs.resize(n);
    list.pairSlots.resize(n);
    list.holders.resize(n);
    list.holderSlots.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (c.dogs[i].empty()) continue;
      // The four vectors get equal contents, but each element owns its record, so four separate
      // dogs are made and none is shared.
      list.pairs[i].Take(NewDog(4, c.dogs[i].c_str()), Dog::serObjId);
      list.pairSlots[i].Take(NewDog(4, c.dogs[i].c_str()), Dog::serObjId);
      list.holders[i].attach(NewDog(4, c.dogs[i].c_str()), &Dog::serObjDescriptor, omu::AllocStd::Instance());
      list.holderSlots[i].attach(NewDog(4, c.dogs[i].c_str()), &Dog::serObjDescriptor, omu::AllocStd::Instance());
    }
    ASSERT_EQ(f.Write(list), omu::sOk);
    // A written element keeps its index as name even if earlier ones are missing: {"", "rex"}
    // gives just "0001".
    EXPECT_EQ(f.root().Child("pairs")->ChildNames(), c.pairNodes);
    EXPECT_EQ(f.root().Child("holders")->ChildNames(), c.pairNodes);
    EXPECT_EQ(f.root().Child("pairSlots")->ChildNames(), c.slotNodes);
    EXPECT_EQ(f.root().Child("holderSlots")->ChildNames(), c.slotNodes);
    if (!c.slotNodes.empty()) {
      // Picks the position without a dog: 0 if the first text is empty, else 1. The placeholder's
      // node has no values at all, not even a unique_id, which tells it from a record.
      const auto placeholder = f.root().Child("pairSlots")->Child(c.dogs[0].empty() ? "0000" : "0001");
      ASSERT_TRUE(placeholder);
      EXPECT_TRUE(placeholder->ValueNames().empty());
    }

    // With the placeholder the positions come back, also when reading strictly.
    for (uint32 flags : {0u, uint32{omu::storStrict}}) {
      SCOPED_TRACE(flags);
      PairList back;
      ASSERT_EQ(f.Read(&back, flags), omu::sOk);
      EXPECT_EQ(back.after, 0u);
      ASSERT_EQ(back.pairSlots.size(), n);
      ASSERT_EQ(back.holderSlots.size(), n);
      for (std::size_t i = 0; i < n; ++i) {
        const Dog* pairDog = back.pairSlots[i].As<Dog>();
        const Dog* heldDog = static_cast<const Dog*>(back.holderSlots[i].get());
        // Compares presence at each position, so a dog that moved to another index fails even if
        // the number of dogs is right.
        EXPECT_EQ(pairDog != nullptr, !c.dogs[i].empty()) << i;
        EXPECT_EQ(heldDog != nullptr, !c.dogs[i].empty()) << i;
        if (pairDog) {
          EXPECT_EQ(pairDog->name.c_str(), c.dogs[i]);
        }
        if (heldDog) {
          EXPECT_EQ(heldDog->name.c_str(), c.dogs[i]);
        }
      }
      // Without it only the records come back, in order.
      ASSERT_EQ(back.pairs.size(), c.pairNodes.size());
      // Positions are lost here: for {"", "rex"} the vector comes back with one element, and the
      // dog that was at index 1 is now at index 0.
      for (const OwnedPair& pair : back.pairs) EXPECT_NE(pair.As<Dog>(), nullptr);
    }
  }
}

TEST_F(StorageFieldKinds, PointerAndIndirectionFieldsStoreThePointedToValue) {
  uint32 number = 42;
  string_t text("ab");
  VersionNumber version{1, 2, 3, 4};
  VersionNumber typed{5, 6, 7, 8};
  vector_t<uint32> numbers;
  numbers.push_back(1);
  numbers.push_back(2);
  string_t name("n");
  // The record holds only pointers to the locals above, which must stay alive while it is written.
  const Pointers record{&number, &text, &version, &typed, &numbers, &name};
  ASSERT_EQ(fixture.Write(record), omu::sOk);
  // A node keeps values and child nodes in separate lists. name is therefore the last value,
  // although numbers stands before it in the record.
  EXPECT_EQ(fixture.root().ValueNames(), (Names{"unique_id", "number", "text", "name"}));
  EXPECT_EQ(fixture.root().ChildNames(), (Names{"version", "typed", "numbers"}));
  EXPECT_EQ(StorageFixture::NumberAt(*fixture.root().Child("typed"), "major"), 5u);
  EXPECT_EQ(fixture.root().Child("numbers")->ValueNames(), (Names{"0000", "0001"}));

  uint32 number2 = 0;
  string_t text2;
  VersionNumber version2;
  VersionNumber typed2;
  vector_t<uint32> numbers2;
  string_t name2;
  // Reading writes through the pointers and creates no targets, so each has to point at an object
  // beforehand.
  Pointers back{&number2, &text2, &version2, &typed2, &numbers2, &name2};
  ASSERT_EQ(fixture.Read(&back), omu::sOk);
  EXPECT_EQ(number2, 42u);
  EXPECT_STREQ(text2.c_str(), "ab");
  EXPECT_EQ(version2.revision, 3);
  EXPECT_EQ(typed2.build, 8);
  EXPECT_EQ(numbers2.size(), 2u);
  EXPECT_STREQ(name2.c_str(), "n");

  // A null pointer fails its field both ways.
  void (*const clear[])(Pointers&) = {
      [](Pointers& p) { p.number = nullptr; },  [](Pointers& p) { p.text = nullptr; },
      [](Pointers& p) { p.version = nullptr; }, [](Pointers& p) { p.typed = nullptr; },
      [](Pointers& p) { p.numbers = nullptr; }, [](Pointers& p) { p.name = nullptr; },
  };
  // The functions in clear have to follow the row order of kPointersFields, since the index is
  // used for both and the trace names the field from the table.
  for (std::size_t i = 0; i < std::size(clear); ++i) {
    SCOPED_TRACE(kPointersFields[i].name);
    // Copies the pointers, not what they point at. The five that stay valid still lead to the
    // locals above.
    Pointers partial = back;
    clear[i](partial);
    StorageFixture f;
    RegisterFieldKinds(f.locator().registry());
    // The failing write goes to a tree of its own, so the complete tree in fixture is still intact
    // for the read on the next line.
    EXPECT_EQ(f.Write(partial), omu::errInvalidArgument);
    EXPECT_EQ(fixture.Read(&partial), omu::errInvalidArgument);
  }
}

TEST_F(StorageFieldKinds, CustomHandlerWritesAndReadsItsField) {
  ASSERT_EQ(fixture.Write(Handled{1, 21}), omu::sOk);
  EXPECT_EQ(fixture.root().ValueNames(), (Names{"unique_id", "before", "temperature_text"}));
  // The handler decides on the name and form of what is stored: the number 21 becomes a text, and
  // reading turns it back into a number.
  EXPECT_STREQ(fixture.root().FindValue("temperature_text")->as<string_t>().c_str(), "21 degrees");
  Handled back;
  ASSERT_EQ(fixture.Read(&back), omu::sOk);
  EXPECT_EQ(back.before, 1u);
  EXPECT_EQ(back.temperature, 21u);

  // The handler's own result is the field's: a missing value is tolerated, or
  // fails a strict read.
  StorageFixture f;
  RegisterFieldKinds(f.locator().registry());
  omu::types::variant_t before;
  before.assign(uint32{8});
  // This tree is built by hand and has no unique_id, which is why the reads below pass
  // storNoUniqueId.
  ASSERT_EQ(f.root().SetValue("before", &before, 0), omu::sOk);
  Handled kept{3, 4};
  // Without strictness the missing temperature_text leaves the 4 in place, while before is still
  // replaced by 8. The same tree fails once storStrict is added.
  ASSERT_EQ(f.Read(&kept, omu::storNoUniqueId), omu::sOk);
  EXPECT_EQ(kept.before, 8u);
  EXPECT_EQ(kept.temperature, 4u);
  EXPECT_EQ(f.Read(&kept, omu::storNoUniqueId | omu::storStrict), omu::errFileNotFound);
}

TEST_F(StorageFieldKinds, VectorsOfRecordPointersAndOfKindBinaryRecordStayOutOfTheTree) {
  Item item{1, string_t("a")};
  PointerList pointers;
  pointers.items.push_back(&item);
  pointers.after = 5;
  ASSERT_EQ(fixture.Write(pointers), omu::sOk);
  // The vector still gets its node, but the element it points at leaves nothing inside. The field
  // behind it is written as usual.
  EXPECT_EQ(fixture.root().ChildNames(), (Names{"items"}));
  EXPECT_TRUE(fixture.root().Child("items")->ChildNames().empty());
  EXPECT_EQ(StorageFixture::NumberAt(fixture.root(), "after"), 5u);
  PointerList pointersBack;
  // The null element would fail if reading followed the pointers. It stays in the vector
  // untouched.
  pointersBack.items.push_back(nullptr);
  ASSERT_EQ(fixture.Read(&pointersBack), omu::sOk);
  EXPECT_EQ(pointersBack.items.size(), 1u);
  EXPECT_EQ(pointersBack.after, 5u);

  StorageFixture f;
  RegisterFieldKinds(f.locator().registry());
  BinaryKindList list;
  list.items.push_back(item);
  list.after = 6;
  ASSERT_EQ(f.Write(list), omu::sOk);
  const auto node = f.root().Child("items");
  ASSERT_TRUE(node);
  EXPECT_TRUE(node->ChildNames().empty());
  EXPECT_TRUE(node->ValueNames().empty());
  EXPECT_EQ(StorageFixture::NumberAt(f.root(), "after"), 6u);
  BinaryKindList listBack;
  // Two default elements go in and two come out: reading neither clears this vector nor fits it to
  // the one element that was written.
  listBack.items.resize(2);
  ASSERT_EQ(f.Read(&listBack), omu::sOk);
  EXPECT_EQ(listBack.items.size(), 2u);
  EXPECT_EQ(listBack.after, 6u);
}

TEST_F(StorageFieldKinds, HolderElementsWithAKeyFieldAreNamedByIt) {
  NamedHolders holders;
  holders.entries.resize(2);
  // The key belongs to the held record, so naming a node means looking through the holder into the
  // table of Named.
  for (std::size_t i = 0; i < 2; ++i) {
    Named* named = NewRecord<Named>();
    named->name = i == 0 ? "a" : "b";
    named->value = static_cast<uint32>(i + 10);
    holders.entries[i].attach(named, &Named::serObjDescriptor, omu::AllocStd::Instance());
  }
  ASSERT_EQ(fixture.Write(holders), omu::sOk);
  const auto node = fixture.root().Child("entries");
  ASSERT_TRUE(node);
  EXPECT_EQ(node->ChildNames(), (Names{"a", "b"}));
  // As with plain records, the key appears only as the node's name.
  EXPECT_EQ(node->Child("a")->ValueNames(), (Names{"unique_id", "value"}));
  // The strict pass shows that a key restored from the node's name does not count as a missing
  // value.
  for (uint32 flags : {0u, uint32{omu::storStrict}}) {
    SCOPED_TRACE(flags);
    NamedHolders back;
    ASSERT_EQ(fixture.Read(&back, flags), omu::sOk);
    ASSERT_EQ(back.entries.size(), 2u);
    const Named* second = static_cast<const Named*>(back.entries[1].get());
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->name.c_str(), "b");
    // The second element was given 1 + 10 = 11, which ties the value to the key "b".
    EXPECT_EQ(second->value, 11u);
  }
}

}  // namespace
}  // namespace serfix
