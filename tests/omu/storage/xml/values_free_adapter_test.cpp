// The values-free adapter over XML storage nodes: values as child elements, the
// "empty" marker, item children under position names, the "unique_id" shift,
// and the same answers with and without the child caches.
#include <string>

#include "omu/storage/xml/values_free_storage_adapter.h"
#include "omu/storage/xml/values_free_storage_adapter_factory.h"
#include "support/memory_storage.h"
#include "xml_fixture.h"

namespace {

using namespace xmlfix;
namespace vt = omu::types;

// Stacks two layers: xmlRoot is the XML tree that saves to io, and root is the adapter over it.
// Tests change data through root and judge it either by reading through an adapter or by the exact
// text saved.
class ValuesFreeTest : public XmlFixture {
 protected:
  // The base goes first because NewTree needs the factory created there; the adapter factory must
  // exist before Over is called.
  void SetUp() override {
    XmlFixture::SetUp();
    ASSERT_EQ(omu::sOk, (omu::Object<omu::ValuesFreeStorageAdapterFactoryImpl, omu::LocatorObjectFactory>::
                             CreateInstance(&locator, adapters.Ref())));
    xmlRoot = NewTree(io);
    root = Over(xmlRoot.Get());
  }
  // Everything has to be released before the base runs, since it compares the count of live
  // objects and allocated blocks with the state at the start.
  void TearDown() override {
    root.Reset();
    xmlRoot.Reset();
    adapters.Reset();
    XmlFixture::TearDown();
  }

  // Several tests pass the pointer of a temporary that dies at the end of the statement, so they
  // rely on the adapter keeping its inner storage alive. A failure is recorded here and the caller
  // gets an empty pointer.
  objptr_t<IStorage> Over(IStorage* inner) {
    objptr_t<IStorage> adapter;
    EXPECT_EQ(omu::sOk, adapters->CreateAdapter(inner, adapter.Ref()));
    return adapter;
  }

  // The flush has to precede reading io, because it is what writes pending changes out.
  std::string Saved() {
    EXPECT_EQ(omu::sOk, root->Flush());
    return io.content();
  }

  // The settings are reached by querying the adapter for a second interface. A failed ASSERT
  // leaves this helper only; the calling test carries on.
  static void SetFlags(IStorage* adapter, uint32 flags) {
    objptr_t<omu::IXmlValuesFreeStorageAdapterSettings> settings;
    ASSERT_EQ(omu::sOk, adapter->QueryInterface(OMU_UUID_OF(omu::IXmlValuesFreeStorageAdapterSettings),
                                                settings.RefVoid()));
    ASSERT_EQ(omu::sOk, settings->SetFlags(flags));
  }

  // A node whose values are n numbers named "%04u" (a vector), values i * 10.
  objptr_t<IStorage> NumberVector(uint32 n, bool withId) {
    // The name is fixed, so tests that build several vectors in a loop remove "numbers" before the
    // next round.
    objptr_t<IStorage> node = Append(root.Get(), "numbers");
    if (withId) {
      EXPECT_EQ(omu::sOk, Set(node.Get(), "unique_id", uint32(7)));
    }
    for (uint32 i = 0; i < n; ++i) {
      char name[16];
      // Numbers from 0000 without gaps are what makes the values a vector: i = 12 gives the name
      // "0012" and the value 120.
      std::snprintf(name, sizeof name, "%04u", i);
      EXPECT_EQ(omu::sOk, Set(node.Get(), name, uint32(i * 10)));
    }
    return node;
  }

  test_support::MemoryIO io;
  objptr_t<omu::IValuesFreeStorageAdapterFactory> adapters;
  objptr_t<IStorage> xmlRoot;
  objptr_t<IStorage> root;
};

// Ordinary values turn into child elements with the value as text, while "unique_id" stays an
// attribute. Both are still read by name in the same way.
TEST_F(ValuesFreeTest, ValuesBecomeChildElementsAndUniqueIdStaysAnAttribute) {
  objptr_t<IStorage> record = Append(root.Get(), "listener");
  ASSERT_EQ(omu::sOk, Set(record.Get(), "unique_id", uint32(7)));
  ASSERT_EQ(omu::sOk, Set(record.Get(), "port", uint32(8080)));
  EXPECT_EQ("<root>\r\n    <listener unique_id=\"7\">\r\n        <port>8080</port>\r\n    </listener>\r\n</root>\r\n",
            Saved());
  EXPECT_EQ("listener", Name(record.Get()));
  EXPECT_EQ(8080u, Get(record.Get(), "port", vt::vtUInt32).as<uint32>());
  EXPECT_EQ(7u, Get(record.Get(), "unique_id", vt::vtUInt32).as<uint32>());
}

// An element without content could be a node or a value with empty text; the marker settles it as
// a node. The marker itself is hidden from readers, so no values are counted.
TEST_F(ValuesFreeTest, AnEmptyRecordKeepsItsMarkerAndReadsBackAsANode) {
  Append(root.Get(), "nested");
  EXPECT_EQ("<root>\r\n    <nested empty=\"1\" />\r\n</root>\r\n", Saved());
  objptr_t<IStorage> reread = Over(FromText(io.content()).Get());
  // Starting at 9 proves that the expected 0 was stored by the call.
  uint32 nodes = 0, values = 9;
  ASSERT_EQ(omu::sOk, reread->GetNodesCount(&nodes));
  ASSERT_EQ(omu::sOk, reread->GetValuesCount(&values));
  EXPECT_EQ(1u, nodes);
  EXPECT_EQ(0u, values);
}

// The reverse of the marker case: under this flag a bare element counts as a value, not as a node.
TEST_F(ValuesFreeTest, WithTheFlagAnEmptyElementReadsAsAValue) {
  objptr_t<IStorage> reread = Over(FromText("<root><nested/></root>").Get());
  SetFlags(reread.Get(), omu::valuesFreeNoMarkerNoCache);
  uint32 nodes = 9, values = 0;
  ASSERT_EQ(omu::sOk, reread->GetNodesCount(&nodes));
  ASSERT_EQ(omu::sOk, reread->GetValuesCount(&values));
  EXPECT_EQ(0u, nodes);
  EXPECT_EQ(1u, values);
  EXPECT_EQ("nested", ValueName(reread.Get(), 0));
}

// The position is not saved; each element is called "item" and the name is made up from its place
// when read. A lookup therefore takes "2" as well as "0002", and a position past the end is simply
// not found.
TEST_F(ValuesFreeTest, VectorItemsAreItemElementsNamedByPosition) {
  objptr_t<IStorage> numbers = NumberVector(3, false);
  EXPECT_EQ("<root>\r\n    <numbers>\r\n        <item>0</item>\r\n        <item>10</item>\r\n"
            "        <item>20</item>\r\n    </numbers>\r\n</root>\r\n",
            Saved());
  EXPECT_EQ("0001", ValueName(numbers.Get(), 1));
  EXPECT_EQ(20u, Get(numbers.Get(), "0002", vt::vtUInt32).as<uint32>());
  EXPECT_EQ(20u, Get(numbers.Get(), "2", vt::vtUInt32).as<uint32>());
  // Passing a result pointer makes Get hand back the error instead of failing the test.
  result_t result = omu::sOk;
  Get(numbers.Get(), "0003", vt::vtUInt32, &result);
  EXPECT_EQ(omu::errFileNotFound, result);
  Get(numbers.Get(), "missing", vt::vtUInt32, &result);
  EXPECT_EQ(omu::errFileNotFound, result);
}

// Index i names and reads the same value, with or without "unique_id", with
// or without the caches (40 children use them).
TEST_F(ValuesFreeTest, IndexesNameAndReadTheSameValue) {
  for (uint32 n : {3u, 40u}) {
    for (bool withId : {false, true}) {
      objptr_t<IStorage> numbers = NumberVector(n, withId);
      uint32 count = 0;
      // Asks twice so that a repeated count must match the first one, whichever path produced it.
      for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(omu::sOk, numbers->GetValuesCount(&count));
        // "unique_id" counts as a value too: 3 numbers with it give 4.
        EXPECT_EQ(n + (withId ? 1 : 0), count) << n << withId << pass;
      }
      for (uint32 i = 0; i < count; ++i) {
        const std::string name = ValueName(numbers.Get(), i);
        variant_t byIndex, byName;
        byIndex.set_default(vt::vtUInt32);
        byName.set_default(vt::vtUInt32);
        ASSERT_EQ(omu::sOk, numbers->GetValue(i, &byIndex, 0)) << i;
        ASSERT_EQ(omu::sOk, numbers->GetValue(name.c_str(), &byName, 0)) << name;
        EXPECT_EQ(byName.as<uint32>(), byIndex.as<uint32>()) << n << " " << withId << " " << name;
      }
      // Valid indexes end at count - 1, so count itself is the first one that must be refused.
      variant_t past;
      past.set_default(vt::vtUInt32);
      EXPECT_EQ(omu::errFileNotFound, numbers->GetValue(count, &past, 0));
      ASSERT_EQ(omu::sOk, root->RemoveNode("numbers"));
    }
  }
}

TEST_F(ValuesFreeTest, NodesPastTheEndAndMissingNamesAreNotFoundOnBothPaths) {
  for (uint32 n : {3u, 40u}) {
    objptr_t<IStorage> parent = Append(root.Get(), "parent");
    // Every child is appended as "0000", yet they read back by position: the last of 3 is "0002"
    // and the last of 40 is "0039".
    for (uint32 i = 0; i < n; ++i) Append(parent.Get(), "0000");
    uint32 count = 0;
    ASSERT_EQ(omu::sOk, parent->GetNodesCount(&count));
    EXPECT_EQ(n, count);
    objptr_t<IStorage> node;
    char name[16];
    uint32 size = sizeof name;
    EXPECT_EQ(omu::errPathNotFound, parent->GetNode(n, node.Ref())) << n;
    EXPECT_EQ(omu::errPathNotFound, parent->GetNodeName(n, name, &size)) << n;
    EXPECT_EQ(omu::errPathNotFound, parent->GetNode("absent", node.Ref())) << n;
    ASSERT_EQ(omu::sOk, parent->GetNode(n - 1, node.Ref()));
    char expected[16];
    std::snprintf(expected, sizeof expected, "%04u", n - 1);
    EXPECT_EQ(expected, Name(node.Get()));
    EXPECT_EQ(expected, NodeName(parent.Get(), n - 1));
    // The unpadded position, such as "39", must find the same node as its four-digit name.
    ASSERT_EQ(omu::sOk, parent->GetNode(std::to_string(n - 1).c_str(), node.Ref()));
    EXPECT_EQ(expected, Name(node.Get()));
    ASSERT_EQ(omu::sOk, root->RemoveNode("parent"));
  }
}

// The count is read first so that the caches, used at 40 children, are filled before anything
// changes. Each later answer would be stale if a change did not reach them.
TEST_F(ValuesFreeTest, TheCachesFollowThisAdaptersChanges) {
  objptr_t<IStorage> numbers = NumberVector(40, false);
  uint32 count = 0;
  ASSERT_EQ(omu::sOk, numbers->GetValuesCount(&count));
  ASSERT_EQ(40u, count);
  ASSERT_EQ(omu::sOk, Set(numbers.Get(), "extra", uint32(5)));
  ASSERT_EQ(omu::sOk, numbers->GetValuesCount(&count));
  EXPECT_EQ(41u, count);
  EXPECT_EQ(5u, Get(numbers.Get(), "extra", vt::vtUInt32).as<uint32>());
  // Adds a node among the values: it must show up in the node count, as the first and only node,
  // without the 41 values being mistaken for nodes.
  Append(numbers.Get(), "child");
  ASSERT_EQ(omu::sOk, numbers->GetNodesCount(&count));
  EXPECT_EQ(1u, count);
  EXPECT_EQ("child", NodeName(numbers.Get(), 0));
}

TEST_F(ValuesFreeTest, RemovingNodes) {
  objptr_t<IStorage> parent = Append(root.Get(), "parent");
  Append(parent.Get(), "named");
  objptr_t<IStorage> first = Append(parent.Get(), "0000");
  // The two items differ in this value, which later shows which of them is left.
  Set(first.Get(), "v", uint32(1));
  objptr_t<IStorage> second = Append(parent.Get(), "0001");
  Set(second.Get(), "v", uint32(2));
  // Only the first item can be removed through the inner storage's removal by name.
  EXPECT_EQ(omu::errNotSupported, parent->RemoveNode("0001"));
  EXPECT_EQ(omu::sOk, parent->RemoveNode("0000"));
  // Removing the first item moves the second up, so "0000" now holds 2.
  EXPECT_EQ(2u, Get(Child(parent.Get(), "0000").Get(), "v", vt::vtUInt32).as<uint32>());
  EXPECT_EQ(omu::sOk, parent->RemoveNode("named"));
  EXPECT_EQ(omu::errPathNotFound, parent->RemoveNode("named"));
  uint32 count = 0;
  ASSERT_EQ(omu::sOk, parent->GetNodesCount(&count));
  EXPECT_EQ(1u, count);
}

// Writing an empty variant deletes the value, and doing so for a name that was never set is also a
// success.
TEST_F(ValuesFreeTest, AnEmptyVariantRemovesTheValue) {
  ASSERT_EQ(omu::sOk, Set(root.Get(), "v", uint32(1)));
  variant_t empty;
  ASSERT_EQ(omu::sOk, root->SetValue("v", &empty, 0));
  ASSERT_EQ(omu::sOk, root->SetValue("never", &empty, 0));
  uint32 count = 9;
  ASSERT_EQ(omu::sOk, root->GetValuesCount(&count));
  EXPECT_EQ(0u, count);
}

// The node interface is offered if the inner storage is an XML node; over a memory storage it is
// refused, while the settings interface remains available.
TEST_F(ValuesFreeTest, ThePositionFaceIsOfferedOnlyOverAnXmlNode) {
  objptr_t<omu::IXmlStorageNode> node;
  EXPECT_EQ(omu::sOk, root->QueryInterface(OMU_UUID_OF(omu::IXmlStorageNode), node.RefVoid()));
  objptr_t<test_support::MemoryStorage> memoryRoot = test_support::MemoryStorage::CreateRoot();
  objptr_t<IStorage> overMemory = Over(memoryRoot.Get());
  void* out = nullptr;
  EXPECT_EQ(omu::errNoInterface, overMemory->QueryInterface(OMU_UUID_OF(omu::IXmlStorageNode), &out));
  EXPECT_EQ(omu::sOk, overMemory->QueryInterface(OMU_UUID_OF(omu::IXmlValuesFreeStorageAdapterSettings),
                                                 reinterpret_cast<void**>(&out)));
  // The raw pointer owns a reference that no smart pointer will drop, so without this call the
  // object count in TearDown would not match.
  static_cast<omu::IXmlValuesFreeStorageAdapterSettings*>(out)->Release();
}

// "port" is a child element and "unique_id" an attribute, but both are located by the same call.
// Rows count from 1, so the element after the line break is in row 2.
TEST_F(ValuesFreeTest, LocationsOfNodesAndValues) {
  objptr_t<IStorage> reread = Over(FromText("<r unique_id=\"1\">\n  <port>80</port>\n</r>").Get());
  objptr_t<omu::IXmlStorageNode> node;
  ASSERT_EQ(omu::sOk, reread->QueryInterface(OMU_UUID_OF(omu::IXmlStorageNode), node.RefVoid()));
  uint32 row = 0, column = 0;
  ASSERT_EQ(omu::sOk, node->GetAttributeLocation("port", &row, &column));
  EXPECT_EQ(2u, row);
  ASSERT_EQ(omu::sOk, node->GetAttributeLocation("unique_id", &row, &column));
  EXPECT_EQ(1u, row);
  EXPECT_EQ(omu::errNotFound, node->GetAttributeLocation("none", &row, &column));
  ASSERT_EQ(omu::sOk, node->GetLocation(&row, &column));
  EXPECT_EQ(1u, row);
}

// Without an inner storage there is nothing to adapt: the call fails and the output pointer stays
// empty.
TEST_F(ValuesFreeTest, TheFactoryNeedsAnInnerStorage) {
  objptr_t<IStorage> adapter;
  EXPECT_EQ(omu::errInvalidArgument, adapters->CreateAdapter(nullptr, adapter.Ref()));
  EXPECT_FALSE(adapter);
}

}  // namespace
