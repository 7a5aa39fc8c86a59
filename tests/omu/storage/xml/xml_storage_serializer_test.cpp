// Records of every field kind written by the storage serializer onto an XML
// storage and onto the values-free adapter over one, saved to text, opened again
// and read back.
#include <gtest/gtest.h>

#include <string>

#include "../expect_same_scalars.h"
#include "omu/rtl/object.h"
#include "omu/serialization/serializer_fixture.h"
#include "omu/serialization/storage_serializer/storage_serializer.h"
#include "omu/storage/xml/values_free_storage_adapter_factory.h"
#include "omu/storage/xml/xml_storage_factory.h"
#include "support/memory_io.h"

namespace serfix {
namespace {

using omu::IStorage;
using omu::objptr_t;

// Chooses what the serializer writes into: the XML tree itself, or the values-free adapter laid
// over that tree.
enum class Layout { Attributes, ValuesFree };

// Runs each test body once per layout. Write sends a record through the serializer into a new tree
// and saves that to io; Read opens a copy of the saved bytes as a fresh tree and fills a second
// record from it. Nothing but the document passes between the two, so a field that was not really
// saved can't seem to come back.
class XmlRoundTrip : public ::testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    serializer.Attach(new services::StorageSerializer(&locator, nullptr, true));
    ASSERT_EQ(omu::sOk, (omu::Object<services::XmlStorageFactory2, omu::LocatorObjectFactory>::CreateInstance(
                            &locator, factory.Ref())));
    ASSERT_EQ(omu::sOk,
              (omu::Object<omu::ValuesFreeStorageAdapterFactoryImpl, omu::LocatorObjectFactory>::CreateInstance(
                  &locator, adapters.Ref())));
  }

  // The tree to write into or read from, in the layout of the test.
  objptr_t<IStorage> Tree(objptr_t<IStorage> xmlRoot) {
    // The callers keep xmlRoot in a local of their own, so the XML tree lives through the whole
    // call in both layouts.
    if (GetParam() == Layout::Attributes) return xmlRoot;
    objptr_t<IStorage> adapter;
    EXPECT_EQ(omu::sOk, adapters->CreateAdapter(xmlRoot.Get(), adapter.Ref()));
    return adapter;
  }

  template <class T>
  omu::result_t Write(const T& record) {
    objptr_t<IStorage> xmlRoot;
    const omu::types::string_t rootName("record");
    // Every save replaces the stream's content, which lets one test write several records one
    // after another through the same io.
    EXPECT_EQ(omu::sOk, factory->CreateNew(&io, &rootName, xmlRoot.Ref()));
    objptr_t<IStorage> tree = Tree(xmlRoot);
    // The holder pairs an untyped pointer with the record's descriptor. It serves reading as well
    // and so takes a non-const pointer, hence the cast.
    const omu::anydescrptr_t<void> holder(const_cast<T*>(&record), &T::serObjDescriptor, nullptr);
    const omu::result_t result = serializer->Serialize(holder, tree.Get(), 0, nullptr);
    // Flushes even if serializing failed, and returns the serializer's result unjudged, so that a
    // test can expect a failure and then look at what was saved.
    EXPECT_EQ(omu::sOk, tree->Flush());
    return result;
  }

  // Reads the saved document into *record through a new, read-only tree.
  template <class T>
  omu::result_t Read(T* record, omu::uint32 flags = omu::storStrict) {
    // A copy, so reading can't disturb io; it is declared before the tree that uses it and so
    // outlives it.
    test_support::MemoryIO saved(io.content());
    objptr_t<IStorage> xmlRoot;
    EXPECT_EQ(omu::sOk, factory->Open(&saved, true, xmlRoot.Ref()));
    objptr_t<IStorage> tree = Tree(xmlRoot);
    omu::anydescrptr_t<void> holder(record, &T::serObjDescriptor, nullptr);
    return serializer->Deserialize(holder, tree.Get(), flags, nullptr);
  }

  // Strict reading by default: everything written must be found again.
  template <class T>
  T RoundTrip(const T& record, omu::uint32 readFlags = omu::storStrict) {
    EXPECT_EQ(omu::sOk, Write(record)) << io.content();
    T read;
    EXPECT_EQ(omu::sOk, Read(&read, readFlags)) << io.content();
    return read;
  }

  // Declared first and so destroyed last, after the serializer and the factories that were created
  // with its address.
  Locator locator;
  objptr_t<services::StorageSerializer> serializer;
  objptr_t<omu::IXmlStorageFactory2> factory;
  objptr_t<omu::IValuesFreeStorageAdapterFactory> adapters;
  test_support::MemoryIO io;
};

TEST_P(XmlRoundTrip, Scalars) {
  Scalars s;
  // The values sit where a wrong conversion would show: 65535 is the largest 16-bit value,
  // 4000000000 doesn't fit a signed 32-bit one, the 19-digit numbers lose digits if they pass
  // through a double, and -128 is the lowest signed byte.
  s.word = 65535;
  s.i32 = -123456789;
  s.u32 = 4000000000u;
  s.i64 = -1234567890123456789ll;
  s.real = -0.125;
  s.flag = true;
  s.when = 130604988144877569ull;
  s.byte = -128;
  const Scalars r = RoundTrip(s);
  storage_test::ExpectSameScalars(s, r);
}

TEST_P(XmlRoundTrip, Texts) {
  Texts t;
  // Outer blanks, markup, a tab and CRLF would each be altered if written raw; the wide text ends
  // in something that looks like a character reference.
  t.text.assign("  <a & \"b\">\tc\r\nd  ");
  t.wide.assign(u"caf\u00e9 \U0001F600 &#x41;");
  const Texts r = RoundTrip(t);
  EXPECT_EQ(t.text, r.text);
  EXPECT_EQ(t.wide, r.wide);

  Texts empty;
  // Read strictly as well, so an empty text must be written in a form that can be found again and
  // not be left out.
  const Texts e = RoundTrip(empty);
  EXPECT_TRUE(e.text.empty());
  EXPECT_TRUE(e.wide.empty());
}

TEST_P(XmlRoundTrip, VectorsBytesAndIdentifiers) {
  Lists l;
  for (uint32 v : {0u, 7u, 4294967295u}) l.numbers.push_back(v);
  l.items.resize(2);
  l.items[0].code = 1;
  l.items[0].label.assign("one");
  l.items[1].code = 2;
  for (uint8 b : {0x00, 0x0A, 0xFF}) l.bytes.push_back(b);
  // Multiples of 17 give 00, 11, 22 up to FF: sixteen different bytes, so swapped or lost ones are
  // noticed.
  for (int i = 0; i < 16; ++i) l.id.bytes[i] = static_cast<uint8>(i * 17);
  l.ids.resize(2);
  l.ids[1].bytes[15] = 0xEE;
  const Lists r = RoundTrip(l);
  EXPECT_EQ(l.numbers, r.numbers);
  ASSERT_EQ(2u, r.items.size());
  EXPECT_EQ(2u, r.items[1].code);
  EXPECT_EQ(string_t("one"), r.items[0].label);
  EXPECT_EQ(l.bytes, r.bytes);
  EXPECT_EQ(l.id, r.id);
  EXPECT_EQ(l.ids, r.ids);
}

TEST_P(XmlRoundTrip, OptionalValues) {
  Optionals o;
  o.limit = {50, 1};
  // A value that is present but switched off. Only the switch is compared after reading, not the
  // 9.
  o.maybe = {9, 0};
  const Optionals r = RoundTrip(o);
  EXPECT_EQ(50u, r.limit.value);
  EXPECT_EQ(1, r.limit.enabled);
  EXPECT_EQ(0, r.maybe.enabled);
}

TEST_P(XmlRoundTrip, NestedPolymorphicAndChainedRecords) {
  HoldsVersion h;
  h.version = VersionNumber{1, 2, 3, 4};
  EXPECT_EQ(3, RoundTrip(h).version.revision);

  Kennel k;
  Dog* dog = NewRecord<Dog>();
  dog->legs = 4;
  dog->name.assign("rex");
  // The dog passes to the holder together with its descriptor and the allocator it belongs to.
  k.resident.attach(dog, &Dog::serObjDescriptor, omu::AllocStd::Instance());
  k.after = 9;
  const Kennel rk = RoundTrip(k);
  ASSERT_NE(nullptr, rk.resident.get());
  // The concrete type must be recovered from the document; the cast in the next check relies on
  // it.
  EXPECT_EQ(&Dog::serObjDescriptor, rk.resident.descriptor());
  EXPECT_EQ(string_t("rex"), static_cast<const Dog*>(rk.resident.get())->name);
  // The field after the polymorphic one shows that reading continued at the right place.
  EXPECT_EQ(9u, rk.after);

  Chain c;
  Chain* next = NewRecord<Chain>();
  next->value = 2;
  c.next.attach(next, &Chain::serObjDescriptor, omu::AllocStd::Instance());
  c.value = 1;
  const Chain rc = RoundTrip(c, 0);  // the last link has no "next" node
  ASSERT_NE(nullptr, rc.next.get());
  EXPECT_EQ(2u, static_cast<const Chain*>(rc.next.get())->value);
}

TEST_P(XmlRoundTrip, KeyedRecords) {
  Catalog c;
  c.entries.resize(2);
  c.entries[0].name.assign("alpha");
  c.entries[0].value = 1;
  // Starts with a digit, so as an XML name it needs the prefix, and the record must still be found
  // under its key.
  c.entries[1].name.assign("0beta");
  c.entries[1].value = 2;
  const Catalog r = RoundTrip(c);
  ASSERT_EQ(2u, r.entries.size());
  EXPECT_EQ(string_t("alpha"), r.entries[0].name);
  EXPECT_EQ(2u, r.entries[1].value);
}

// A key from outside data that is no XML name fails the write instead of
// breaking the document.
TEST_P(XmlRoundTrip, AKeyThatIsNoXmlNameIsRefused) {
  Catalog c;
  c.entries.resize(1);
  c.entries[0].name.assign("a <b>");
  EXPECT_EQ(omu::errInvalidArgument, Write(c));
  Catalog saved;  // what was saved is still a document
  // Not strict, because the refused write left out what a strict read would demand.
  EXPECT_EQ(omu::sOk, Read(&saved, 0));
  EXPECT_TRUE(saved.entries.empty());
}

TEST_P(XmlRoundTrip, TheBenchmarkRecord) {
  Order o;
  o.orderId = 77;
  o.customer.assign("ACME");
  o.note.assign(u"r\u00e9sum\u00e9");
  o.client = VersionNumber{5, 6, 7, 8};
  o.lines.resize(3);
  o.lines[2].code = 3;
  for (uint32 t : {1u, 2u}) o.tags.push_back(t);
  o.payload.resize(40);
  // Only the last of the 40 bytes is set, as is only the last of the three lines above, so a
  // shortened list fails the comparison.
  o.payload[39] = 0x5A;
  const Order r = RoundTrip(o);
  EXPECT_EQ(77u, r.orderId);
  EXPECT_EQ(o.note, r.note);
  EXPECT_EQ(8, r.client.build);
  ASSERT_EQ(3u, r.lines.size());
  EXPECT_EQ(3u, r.lines[2].code);
  EXPECT_EQ(o.tags, r.tags);
  EXPECT_EQ(o.payload, r.payload);
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, XmlRoundTrip, ::testing::Values(Layout::Attributes, Layout::ValuesFree),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                           // GoogleTest needs a different name for each parameter, so a third
                           // layout needs its own name here.
                           return info.param == Layout::Attributes ? "Attributes" : "ValuesFree";
                         });

}  // namespace
}  // namespace serfix
