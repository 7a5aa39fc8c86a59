/*
 * Checks that records survive a trip through the registry: a test fills a record, Write serializes
 * it into a named subkey of the default root, and Read opens that subkey and deserializes it into
 * a second record for comparison. Write and Read each open the root afresh, so the two share the
 * stored keys and the serializer but no node. Records written in one test use different names,
 * because appending an existing name would reuse its key and the values in it.
 */
#include <string>

#include "../expect_same_scalars.h"
#include "omu/serialization/storage_serializer/storage_serializer.h"
#include "registry_fixture.h"

namespace {

using namespace serfix;
using omu::result_t;

// Writes records through the storage serializer into registry nodes and reads
// them back, every field kind of the record family.
class RegistryRoundTrip : public regfix::RegistryTest {
 protected:
  // The base class is constructed first, so locator_ is ready when the serializer receives its
  // address.
  RegistryRoundTrip() { serializer_.Attach(new services::StorageSerializer(&locator_, nullptr, true)); }

  // Returns void because the ASSERT macros need it. A failed assertion leaves only this function,
  // and the calling test carries on to its Read.
  template <class T>
  void Write(const char* name, const T& record) {
    omu::objptr_t<omu::IStorage> node;
    ASSERT_EQ(omu::sOk, Root()->AppendNode(name, node.Ref()));
    // The holder takes a non-const pointer, hence the cast. The record belongs to the test, so the
    // holder gets null where the attach calls below pass an allocator.
    const omu::anydescrptr_t<void> holder(const_cast<T*>(&record), &T::serObjDescriptor, nullptr);
    ASSERT_EQ(omu::sOk, serializer_->Serialize(holder, node.Get(), 0, nullptr)) << name;
  }
  // A failure to open the node is returned and not asserted, so that tests can expect it.
  template <class T>
  result_t Read(const char* name, T* record, omu::uint32 flags = 0) {
    omu::objptr_t<omu::IStorage> node;
    const result_t opened = Root()->GetNode(name, node.Ref());
    if (omu::Failed(opened)) return opened;
    omu::anydescrptr_t<void> holder(record, &T::serObjDescriptor, nullptr);
    return serializer_->Deserialize(holder, node.Get(), flags, nullptr);
  }

  omu::objptr_t<services::StorageSerializer> serializer_;
};

TEST_F(RegistryRoundTrip, ScalarsKeepEveryWidthAndSign) {
  // The values sit where a narrower or wrongly signed type would change them: 4000000000 read as
  // signed 32-bit would be -294967296, and the odd 133000000000000001 lies beyond what a double
  // holds exactly. -1.25 is exact in binary, so it can be compared for equality.
  Scalars s;
  s.word = 65535;
  s.i32 = -70000;
  s.u32 = 4000000000u;
  s.i64 = -5000000000000LL;
  s.real = -1.25;
  s.flag = true;
  s.when = 133000000000000001ULL;
  s.byte = -3;
  Write("scalars", s);
  Scalars r;
  ASSERT_EQ(omu::sOk, Read("scalars", &r));
  storage_test::ExpectSameScalars(s, r);
}

TEST_F(RegistryRoundTrip, TextsKeepNarrowAndWideCharacters) {
  Texts t;
  // The narrow text ends in a two-byte UTF-8 character. The wide one ends in a character that
  // takes a surrogate pair, two char16_t units, in UTF-16.
  t.text.assign("narrow caf\xC3\xA9");
  t.wide.assign(u"wide \u4e2d \U0001D11E");
  Write("texts", t);
  Texts r;
  ASSERT_EQ(omu::sOk, Read("texts", &r));
  EXPECT_EQ(t.text, r.text);
  EXPECT_EQ(t.wide, r.wide);
}

TEST_F(RegistryRoundTrip, VectorsBytesAndIdentifiers) {
  Lists l;
  // The numbers are out of order so that sorting on the way would show.
  for (uint32 n : {3u, 1u, 2u}) l.numbers.push_back(n);
  // More than 10000 records: "10000" and "10001" must follow "9999".
  l.items.resize(10002);
  l.items[10001].code = 10001;
  l.items[11].code = 11;
  l.items[11].label.assign("eleven");
  for (uint8 b : {0, 255, 7}) l.bytes.push_back(b);
  l.id.bytes[3] = 9;
  l.ids.resize(2);
  l.ids[1].bytes[15] = 1;
  Write("lists", l);
  Lists r;
  // The stale 99 must be gone afterwards: reading replaces the vector's contents and does not
  // append to them.
  r.numbers.push_back(99);
  ASSERT_EQ(omu::sOk, Read("lists", &r));
  EXPECT_EQ(l.numbers, r.numbers);
  ASSERT_EQ(10002u, r.items.size());
  EXPECT_EQ(10001u, r.items[10001].code);
  EXPECT_EQ(11u, r.items[11].code);
  EXPECT_EQ(l.items[11].label, r.items[11].label);
  EXPECT_EQ(l.bytes, r.bytes);
  EXPECT_EQ(l.id, r.id);
  EXPECT_EQ(l.ids, r.ids);
}

TEST_F(RegistryRoundTrip, CompanionValuesAndEmbeddedRecords) {
  Optionals o;
  o.limit = EnabledU32{5, 1};
  o.maybe = EnabledU32{9, 0};
  Write("optionals", o);
  Optionals r;
  // maybe starts enabled, so the final 0 can only come from the stored record. Its value is not
  // compared, only the flag.
  r.maybe = EnabledU32{3, 1};
  ASSERT_EQ(omu::sOk, Read("optionals", &r));
  EXPECT_EQ(5u, r.limit.value);
  EXPECT_EQ(1, r.limit.enabled);
  EXPECT_EQ(0, r.maybe.enabled);

  HoldsVersion h;
  h.version = VersionNumber{1, 2, 3, 4};
  Write("holds", h);
  HoldsVersion hr;
  ASSERT_EQ(omu::sOk, Read("holds", &hr));
  EXPECT_EQ(4, hr.version.build);
}

TEST_F(RegistryRoundTrip, HoldersBasePartsAndNestedChains) {
  Kennel k;
  Dog* dog = NewRecord<Dog>();
  dog->legs = 4;
  dog->name.assign("rex");
  k.resident.attach(dog, &Dog::serObjDescriptor, omu::AllocStd::Instance());
  k.after = 8;
  Write("kennel", k);
  Kennel kr;
  ASSERT_EQ(omu::sOk, Read("kennel", &kr));
  // Comparing descriptor addresses shows that the holder was filled as a Dog, which the casts
  // below depend on.
  ASSERT_EQ(&Dog::serObjDescriptor, kr.resident.descriptor());
  EXPECT_EQ(4u, static_cast<Dog*>(kr.resident.get_object())->legs);
  EXPECT_EQ(string_t("rex"), static_cast<Dog*>(kr.resident.get_object())->name);
  // after is checked to show that reading the nested record does not disturb the fields of the
  // outer one.
  EXPECT_EQ(8u, kr.after);

  Chain c;
  c.value = 1;
  Chain* second = NewRecord<Chain>();
  second->value = 2;
  Chain* third = NewRecord<Chain>();
  third->value = 3;
  // Links three records, 1 to 2 to 3. The third holds nothing in next, and it must come back empty
  // so that the chain ends there.
  second->next.attach(third, &Chain::serObjDescriptor, omu::AllocStd::Instance());
  c.next.attach(second, &Chain::serObjDescriptor, omu::AllocStd::Instance());
  Write("chain", c);
  Chain cr;
  ASSERT_EQ(omu::sOk, Read("chain", &cr));
  const auto* n2 = static_cast<const Chain*>(cr.next.get_object());
  ASSERT_NE(nullptr, n2);
  const auto* n3 = static_cast<const Chain*>(n2->next.get_object());
  ASSERT_NE(nullptr, n3);
  EXPECT_EQ(3u, n3->value);
  EXPECT_TRUE(n3->next.empty());
}

TEST_F(RegistryRoundTrip, AnyValuesKeepTheirTags) {
  // Each kind of value gets its own subkey, so nothing left by one pass can be read in the next.
  const char* names[] = {"u32", "text", "wide", "real", "bytes", "i64", "record"};
  for (int i = 0; i < 7; ++i) {
    AnyValue a;
    VersionNumber version{1, 2, 3, 4};
    switch (i) {
      case 0: a.any.assign(uint32{77}); break;
      case 1: a.any.assign("seventy"); break;
      case 2: a.any.assign(u"sev\u00e9nty"); break;
      case 3: a.any.assign(7.5); break;
      // The braces are needed because a jump to a later case may not cross the construction of
      // bytes.
      case 4: {
        omu::types::byte_vector_t bytes;
        bytes.push_back(7);
        a.any.assign(bytes);
        break;
      }
      case 5: a.any.assign(omu::int64{-7}); break;
      default:
        a.any.assign(omu::types::record_holder_t(&version, &VersionNumber::serObjDescriptor, nullptr),
                     omu::AllocStd::Instance());
    }
    Write(names[i], a);
    AnyValue r;
    ASSERT_EQ(omu::sOk, Read(names[i], &r)) << names[i];
    // The tag is asserted first, since the as calls below each assume the type that was assigned.
    ASSERT_EQ(a.any.tag(), r.any.tag()) << names[i];
    switch (i) {
      case 0: EXPECT_EQ(77u, r.any.as<uint32>()); break;
      case 1: EXPECT_EQ(string_t("seventy"), r.any.as<string_t>()); break;
      case 2: EXPECT_EQ(u16string_t(u"sev\u00e9nty"), r.any.as<u16string_t>()); break;
      case 3: EXPECT_EQ(7.5, r.any.as<double>()); break;
      case 4: EXPECT_EQ(a.any.as<omu::types::byte_vector_t>(), r.any.as<omu::types::byte_vector_t>()); break;
      case 5: EXPECT_EQ(-7, r.any.as<omu::int64>()); break;
      default:
        EXPECT_EQ(4, static_cast<const VersionNumber*>(r.any.as<omu::types::record_holder_t>().get())->build);
    }
  }
}

TEST_F(RegistryRoundTrip, KeyedVectorsAndWholeOrders) {
  Catalog cat;
  cat.entries.resize(2);
  // "b" is stored before "a" to show that entries return in vector order and are not sorted by
  // name.
  cat.entries[0].name.assign("b");
  cat.entries[0].value = 2;
  cat.entries[1].name.assign("a");
  cat.entries[1].value = 1;
  Write("catalog", cat);
  Catalog cr;
  ASSERT_EQ(omu::sOk, Read("catalog", &cr));
  ASSERT_EQ(2u, cr.entries.size());
  EXPECT_EQ(string_t("b"), cr.entries[0].name);
  EXPECT_EQ(2u, cr.entries[0].value);
  EXPECT_EQ(string_t("a"), cr.entries[1].name);

  // Puts numbers, narrow and wide text, an embedded record, a vector of records and raw bytes into
  // one record, so that their stored forms must coexist under a single key.
  Order o;
  o.orderId = 5;
  o.customer.assign("c");
  o.note.assign(u"n");
  o.client = VersionNumber{9, 8, 7, 6};
  o.lines.resize(1);
  o.lines[0].label.assign("l");
  o.tags.push_back(1);
  o.payload.push_back(2);
  Write("order", o);
  Order r;
  ASSERT_EQ(omu::sOk, Read("order", &r));
  EXPECT_EQ(5u, r.orderId);
  EXPECT_EQ(6, r.client.build);
  EXPECT_EQ(string_t("l"), r.lines[0].label);
  EXPECT_EQ(o.tags, r.tags);
  EXPECT_EQ(o.payload, r.payload);
}

TEST_F(RegistryRoundTrip, MissingValuesAreToleratedUnlessStrict) {
  Write("scalars", Scalars{});
  HKEY key = nullptr;
  // Removes one value behind the serializer's back. The path must match Root's default path plus
  // the name given to Write.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\ZulTest\\scalars", 0, KEY_ALL_ACCESS, &key));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueA(key, "u32"));
  RegCloseKey(key);
  Scalars r;
  // 12 is a marker: without storStrict a missing value leaves the field as it was and does not
  // reset it to zero.
  r.u32 = 12;
  ASSERT_EQ(omu::sOk, Read("scalars", &r));
  EXPECT_EQ(12u, r.u32);
  EXPECT_EQ(omu::errFileNotFound, Read("scalars", &r, omu::storStrict));
  // This error comes from GetNode inside Read, before any deserializing, so the tolerance for
  // missing values does not cover a missing node.
  EXPECT_EQ(omu::errFileNotFound, Read("absent", &r));
}

}  // namespace
