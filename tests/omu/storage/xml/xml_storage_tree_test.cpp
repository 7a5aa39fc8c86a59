// Nodes of an XML storage tree: names and the "item_" rule, duplicates, lookups
// by index and name, element text, read-only trees, and nodes removed while
// objects of them are alive.
#include <string>

#include "xml_fixture.h"

namespace {

using namespace xmlfix;
namespace vt = omu::types;

// Starts each test with an empty, writable tree whose root element is "root" and whose save target
// is io. The tests change nodes through storage objects and then check both sides: what the
// objects answer, and the exact text that Saved returns after a flush. Several objects can stand
// for one element, and they share the tree and keep it alive.
class XmlTreeTest : public XmlFixture {
 protected:
  void SetUp() override {
    XmlFixture::SetUp();
    root = NewTree(io);
  }
  void TearDown() override {
    // The last release still saves, so it has to come while io exists and before the base class
    // takes down what the tree uses.
    root.Reset();
    XmlFixture::TearDown();
  }

  std::string Saved() {
    EXPECT_EQ(omu::sOk, root->Flush());
    return io.content();
  }

  test_support::MemoryIO io;
  objptr_t<IStorage> root;
};

// Elements nest no deeper than a document may be read: appending below the
// deepest is refused, and a tree of the greatest depth saves and reads back.
TEST_F(XmlTreeTest, AppendNodeStopsAtTheParsersDepth) {
  constexpr uint32 kDeepest = 512;
  objptr_t<IStorage> node = root;
  for (uint32 depth = 2; depth <= kDeepest; ++depth) {
    objptr_t<IStorage> child;
    ASSERT_EQ(omu::sOk, node->AppendNode("n", child.Ref())) << depth;
    node = child;
  }
  objptr_t<IStorage> tooDeep;
  EXPECT_EQ(omu::errUnexpected, node->AppendNode("n", tooDeep.Ref()));
  EXPECT_FALSE(tooDeep);
  ASSERT_EQ(omu::sOk, Set(node.Get(), "v", uint32(42)));
  node.Reset();
  Saved();

  objptr_t<IStorage> back = Reopen(io);
  ASSERT_TRUE(back);
  node = back;
  for (uint32 depth = 2; depth <= kDeepest; ++depth) {
    objptr_t<IStorage> child;
    ASSERT_EQ(omu::sOk, node->GetNode(0u, child.Ref())) << depth;
    node = child;
  }
  EXPECT_EQ(42u, Get(node.Get(), "v", omu::types::vtUInt32).as<uint32>());
  EXPECT_EQ(omu::errUnexpected, node->AppendNode("n", tooDeep.Ref()));
}

TEST_F(XmlTreeTest, NamesThatDoNotBeginWithALetterGetThePrefix) {
  objptr_t<IStorage> item = Append(root.Get(), "0001");
  EXPECT_EQ("item_0001", NodeName(root.Get(), 0));
  EXPECT_EQ("item_0001", Name(item.Get()));
  // Callers look a node up by the name they gave, but its reported name includes the prefix.
  objptr_t<IStorage> again = Child(root.Get(), "0001");
  EXPECT_EQ("item_0001", Name(again.Get()));
  // "_x" would be a legal XML name, yet the rule asks for a letter first, so it becomes "item__x".
  // An accented letter outside ASCII doesn't count as a letter here either.
  Append(root.Get(), "_x");
  Append(root.Get(), "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ("item__x", NodeName(root.Get(), 1));
  EXPECT_EQ("item_\xc3\xa9t\xc3\xa9", NodeName(root.Get(), 2));
}

// Names come from outside data (record keys); one that is no XML name even
// after the prefix would break the document.
TEST_F(XmlTreeTest, NamesThatAreNoXmlNamesAreRefused) {
  // Empty, blanks, markup characters, the namespace colon, a control character, and bytes that are
  // not complete UTF-8.
  for (const char* name : {"", "a b", "a<b", "a\"b", "x:y", "a=b", "a/b", "tab\t", "\xff", "a\xc3"}) {
    objptr_t<IStorage> child;
    EXPECT_EQ(omu::errInvalidArgument, root->AppendNode(name, child.Ref())) << name;
    EXPECT_FALSE(child);
    // The empty name is left out for values, where it is valid and means the element's text.
    if (*name) {
      EXPECT_EQ(omu::errInvalidArgument, Set(root.Get(), name, uint32(1))) << name;
    }
  }
  // Starts at 9, so that the 0 below must have been written by the call.
  uint32 count = 9;
  EXPECT_EQ(omu::sOk, root->GetNodesCount(&count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ("<root />\r\n", Saved());
}

TEST_F(XmlTreeTest, DuplicateNamesAddElementsAndTheFirstIsFoundAndRemoved) {
  objptr_t<IStorage> first = Append(root.Get(), "x");
  ASSERT_EQ(omu::sOk, Set(first.Get(), "n", uint32(1)));
  objptr_t<IStorage> second = Append(root.Get(), "x");
  ASSERT_EQ(omu::sOk, Set(second.Get(), "n", uint32(2)));
  EXPECT_EQ(1u, Get(Child(root.Get(), "x").Get(), "n", vt::vtUInt32).as<uint32>());
  ASSERT_EQ(omu::sOk, root->RemoveNode("x"));
  // With the first "x" gone, the same lookup reaches the second, whose n is 2.
  EXPECT_EQ(2u, Get(Child(root.Get(), "x").Get(), "n", vt::vtUInt32).as<uint32>());
  EXPECT_EQ(omu::sOk, root->RemoveNode("x"));
  EXPECT_EQ(omu::errPathNotFound, root->RemoveNode("x"));
}

TEST_F(XmlTreeTest, MissingNodesAndIndexesPastTheEnd) {
  Append(root.Get(), "a");
  Append(root.Get(), "b");
  objptr_t<IStorage> node;
  EXPECT_EQ(omu::errPathNotFound, root->GetNode(uint32(2), node.Ref()));
  EXPECT_EQ(omu::errPathNotFound, root->GetNode("c", node.Ref()));
  // An empty name is no way to reach a child, although it names the element's text among the
  // values.
  EXPECT_EQ(omu::errPathNotFound, root->GetNode("", node.Ref()));
  char name[8];
  uint32 size = sizeof name;
  EXPECT_EQ(omu::errPathNotFound, root->GetNodeName(2, name, &size));
  EXPECT_EQ("b", NodeName(root.Get(), 1));
  EXPECT_EQ("a", NodeName(root.Get(), 0));  // back before the last index walk
}

TEST_F(XmlTreeTest, NamesFollowTheSizeQueryProtocol) {
  uint32 size = 0;
  EXPECT_EQ(omu::sOk, root->GetName(nullptr, &size));
  // Without a buffer the size includes the terminator: 4 letters and 1.
  EXPECT_EQ(5u, size);
  char buffer[3];
  size = sizeof buffer;
  EXPECT_EQ(omu::sOk, root->GetName(buffer, &size));
  // With a buffer the size comes back as the length without the terminator. Three bytes hold "ro"
  // and the terminator, and the shortened name still counts as success.
  EXPECT_EQ(2u, size);
  EXPECT_STREQ("ro", buffer);
}

TEST_F(XmlTreeTest, TheDocumentIsIndentedWithFourBlanksAndCrLf) {
  objptr_t<IStorage> a = Append(root.Get(), "a");
  ASSERT_EQ(omu::sOk, Set(a.Get(), "port", uint32(8080)));
  Append(a.Get(), "b");
  // Each level adds four blanks, so b, at depth two, has eight.
  EXPECT_EQ("<root>\r\n    <a port=\"8080\">\r\n        <b />\r\n    </a>\r\n</root>\r\n", Saved());
}

TEST_F(XmlTreeTest, ElementTextIsTheEmptyNamedValue) {
  ASSERT_EQ(omu::sOk, Set(root.Get(), "", "a<b"));
  EXPECT_EQ("<root>a&lt;b</root>\r\n", Saved());
  EXPECT_EQ("a<b", Text(root.Get(), ""));
  // The text can be read like a value but isn't counted as one, so code that lists values by index
  // won't meet it.
  omu::uint32 count = 1;
  EXPECT_EQ(omu::sOk, root->GetValuesCount(&count));
  EXPECT_EQ(0u, count);
  variant_t empty;
  // An empty variant clears the text.
  EXPECT_EQ(omu::sOk, root->SetValue("", &empty, 0));
  EXPECT_EQ("", Text(root.Get(), ""));
}

TEST_F(XmlTreeTest, FlaggedElementTextBecomesCDataUnlessItHoldsTheEndSequence) {
  objptr_t<omu::IXmlStorageSettings> settings;
  ASSERT_EQ(omu::sOk, root->QueryInterface(OMU_UUID_OF(omu::IXmlStorageSettings), settings.RefVoid()));
  // Must come before the Append calls, since a child takes its flags when it is made.
  ASSERT_EQ(omu::sOk, settings->SetFlags(omu::xmlStorageCDataText));
  objptr_t<IStorage> a = Append(root.Get(), "a");  // copies the flags
  objptr_t<IStorage> b = Append(root.Get(), "b");
  objptr_t<IStorage> c = Append(root.Get(), "c");
  ASSERT_EQ(omu::sOk, Set(a.Get(), "", "a<b"));
  // "]]>" would end a CDATA section too early, so this text is escaped instead. The text "plain"
  // needs no escaping and stays ordinary text even with the flag set.
  ASSERT_EQ(omu::sOk, Set(b.Get(), "", "x]]>y"));
  ASSERT_EQ(omu::sOk, Set(c.Get(), "", "plain"));
  EXPECT_EQ("<root>\r\n    <a><![CDATA[a<b]]></a>\r\n    <b>x]]&gt;y</b>\r\n"
            "    <c>plain</c>\r\n</root>\r\n",
            Saved());
  objptr_t<IStorage> reread = FromText(io.content());
  EXPECT_EQ("a<b", Text(Child(reread.Get(), "a").Get(), ""));
  EXPECT_EQ("x]]>y", Text(Child(reread.Get(), "b").Get(), ""));
}

// Element text next to child elements, blanks TinyXML's reader would condense,
// and texts that look like character references all read back as written.
TEST_F(XmlTreeTest, TextsReadBackExactlyAfterSaving) {
  const char* texts[] = {"  two  blanks  ", " ", "tab\tand\r\nbreaks", "&#x41; &amp; &lt;", "'\"", "\xc3\xa9"};
  for (const char* text : texts) {
    objptr_t<IStorage> leaf = Append(root.Get(), "leaf");
    ASSERT_EQ(omu::sOk, Set(leaf.Get(), "", text));
    ASSERT_EQ(omu::sOk, Set(leaf.Get(), "attr", text));
    // The child goes in first and the text after it, so the text has to be kept apart from the
    // indentation around the child.
    objptr_t<IStorage> mixed = Append(root.Get(), "mixed");
    Append(mixed.Get(), "inner");
    ASSERT_EQ(omu::sOk, Set(mixed.Get(), "", text));
  }
  objptr_t<IStorage> reread = FromText(Saved());
  for (uint32 i = 0; i < sizeof texts / sizeof *texts; ++i) {
    objptr_t<IStorage> leaf, mixed;
    // Each pass above added a leaf and then a mixed node, so text i is found at 2i and 2i + 1:
    // text 2 at nodes 4 and 5.
    ASSERT_EQ(omu::sOk, reread->GetNode(2 * i, leaf.Ref()));
    ASSERT_EQ(omu::sOk, reread->GetNode(2 * i + 1, mixed.Ref()));
    EXPECT_EQ(texts[i], Text(leaf.Get(), "")) << i;
    EXPECT_EQ(texts[i], Text(leaf.Get(), "attr")) << i;
    EXPECT_EQ(texts[i], Text(mixed.Get(), "")) << i;
  }
}

TEST_F(XmlTreeTest, AReadOnlyTreeRefusesStructureButTakesValuesItNeverSaves) {
  objptr_t<IStorage> tree = FromText("<root><a/></root>");
  objptr_t<IStorage> a = Child(tree.Get(), "a");
  objptr_t<IStorage> child;
  // The read-only rule covers the whole tree: the root and a child refuse alike.
  EXPECT_EQ(omu::errUnspecified, tree->AppendNode("b", child.Ref()));
  EXPECT_EQ(omu::errUnspecified, a->AppendNode("b", child.Ref()));
  EXPECT_EQ(omu::errUnspecified, tree->RemoveNode("a"));
  EXPECT_EQ(omu::sOk, Set(a.Get(), "v", uint32(3)));
  EXPECT_EQ(3u, Get(a.Get(), "v", vt::vtUInt32).as<uint32>());
  EXPECT_EQ(omu::sOk, tree->Flush());
  EXPECT_EQ(omu::sOk, a->Flush());
}

TEST_F(XmlTreeTest, ObjectsOfOneElementSeeTheSameDataAndOutliveTheirParent) {
  objptr_t<IStorage> a = Append(root.Get(), "a");
  objptr_t<IStorage> again = Child(root.Get(), "a");
  ASSERT_EQ(omu::sOk, Set(a.Get(), "v", uint32(9)));
  EXPECT_EQ(9u, Get(again.Get(), "v", vt::vtUInt32).as<uint32>());
  // The objects a and again still hold the tree, so it stays usable and nothing is lost with the
  // root object.
  root.Reset();
  objptr_t<IStorage> deeper = Append(again.Get(), "b");
  // Flushing the innermost node saves the whole document from the root down, not just its own
  // branch.
  EXPECT_EQ(omu::sOk, deeper->Flush());
  EXPECT_EQ("<root>\r\n    <a v=\"9\">\r\n        <b />\r\n    </a>\r\n</root>\r\n", io.content());
}

// Objects of a removed element and of its descendants stay valid objects that
// report the node missing (the test runs under ASan in the sanitizer build).
TEST_F(XmlTreeTest, ObjectsHeldAcrossARemovalAnswerNotFound) {
  objptr_t<IStorage> a = Append(root.Get(), "a");
  objptr_t<IStorage> b = Append(a.Get(), "b");
  objptr_t<IStorage> c = Append(b.Get(), "c");
  objptr_t<IStorage> sibling = Append(root.Get(), "s");
  // Gives c a value that really existed, so the "not found" for "v" below comes from the removal
  // and not from a missing value.
  ASSERT_EQ(omu::sOk, Set(c.Get(), "v", uint32(1)));
  ASSERT_EQ(omu::sOk, root->RemoveNode("a"));

  // Removing a takes b and c with it, so objects at every depth are asked, through each kind of
  // call.
  for (IStorage* gone : {a.Get(), b.Get(), c.Get()}) {
    objptr_t<IStorage> node;
    uint32 count = 0;
    char name[8];
    uint32 size = sizeof name;
    variant_t v;
    v.assign(uint32(1));
    EXPECT_EQ(omu::errPathNotFound, gone->AppendNode("x", node.Ref()));
    EXPECT_EQ(omu::errPathNotFound, gone->RemoveNode("x"));
    EXPECT_EQ(omu::errPathNotFound, gone->GetNode(uint32(0), node.Ref()));
    EXPECT_EQ(omu::errPathNotFound, gone->GetNode("c", node.Ref()));
    EXPECT_EQ(omu::errPathNotFound, gone->GetName(name, &size));
    EXPECT_EQ(omu::errPathNotFound, gone->GetNodesCount(&count));
    EXPECT_EQ(omu::errPathNotFound, gone->GetNodeName(0, name, &size));
    EXPECT_EQ(omu::errPathNotFound, gone->GetValuesCount(&count));
    EXPECT_EQ(omu::errPathNotFound, gone->GetValueName(0, name, &size));
    EXPECT_EQ(omu::errPathNotFound, gone->SetValue("v", &v, 0));
    EXPECT_EQ(omu::errPathNotFound, gone->GetValue(uint32(0), &v, 0));
    EXPECT_EQ(omu::errPathNotFound, gone->GetValue("v", &v, 0));
    EXPECT_EQ(omu::errPathNotFound, gone->Flush());
  }
  // A neighbour of the removed element keeps working, and the saved text holds no trace of the
  // removed branch.
  EXPECT_EQ(omu::sOk, Set(sibling.Get(), "v", uint32(2)));
  EXPECT_EQ("<root>\r\n    <s v=\"2\" />\r\n</root>\r\n", Saved());
}

TEST_F(XmlTreeTest, QueryInterfaceAnswersTheThreeFaces) {
  // Interface ids as plain numbers, so a changed id fails here even if the code still compiles.
  for (uint32 iid : {0u, 0xfcbede64u, 0x840a08eau, 0x7ce0c413u}) {
    objptr_t<omu::IObject> face;
    EXPECT_EQ(omu::sOk, root->QueryInterface(iid, face.RefVoid())) << std::hex << iid;
  }
  void* out = &out;
  EXPECT_EQ(omu::errNoInterface, root->QueryInterface(0x730b16db, &out));
}

}  // namespace
