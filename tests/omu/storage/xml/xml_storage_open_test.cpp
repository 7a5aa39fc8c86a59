// Opening XML storage trees from text, files and streams, saving them back, and
// the failures of both: malformed documents, empty and failing streams, streams
// too large to read into memory, and saves that must not damage the old file.
#include <sys/stat.h>

#include <string>

#include "omu/fileio/file_open.h"
#include "omu/rtl/auto_object.h"
#include "omu/rtl/generic_object_factory.h"
#include "omu/storage/xml/values_free_storage_adapter_factory.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "xml_fixture.h"

namespace {

using namespace xmlfix;
using test_support::MemoryIO;
using test_support::TempDir;
namespace vt = omu::types;

class XmlOpenTest : public XmlFixture {
 protected:
  vt::u16string_t Path(const std::string& name) {
    const std::string path = dir.File(name);
    return vt::u16string_t(std::u16string(path.begin(), path.end()).c_str());
  }

  TempDir dir;
};

TEST_F(XmlOpenTest, AMissingFileOpenedWritableIsCreatedAtTheLastRelease) {
  const vt::u16string_t path = Path("doc.xml");
  objptr_t<IStorage> root;
  ASSERT_EQ(omu::sOk, factory->OpenFile(&path, false, root.Ref()));
  EXPECT_FALSE(TempDir::Exists(dir.File("doc.xml")));
  root.Reset();
  EXPECT_EQ("<root />\r\n", TempDir::ReadFile(dir.File("doc.xml")));
  EXPECT_EQ(std::vector<std::string>{"doc.xml"}, dir.Entries());
}

TEST_F(XmlOpenTest, AMissingOrEmptyFileOpenedReadOnlyIsRefused) {
  objptr_t<IStorage> root;
  const vt::u16string_t missing = Path("missing.xml");
  EXPECT_EQ(omu::errUnspecified, factory->OpenFile(&missing, true, root.Ref()));
  EXPECT_FALSE(root);
  TempDir::WriteFile(dir.File("empty.xml"), "");
  const vt::u16string_t empty = Path("empty.xml");
  EXPECT_EQ(omu::errUnspecified, factory->OpenFile(&empty, true, root.Ref()));
  EXPECT_FALSE(TempDir::Exists(dir.File("missing.xml")));
}

TEST_F(XmlOpenTest, AFileIsReadChangedAndReplacedWhole) {
  TempDir::WriteFile(dir.File("doc.xml"), "<?xml version=\"1.0\"?>\n<!-- settings -->\n<cfg a=\"1\"><x/></cfg>\n");
  const vt::u16string_t path = Path("doc.xml");
  {
    objptr_t<IStorage> root;
    ASSERT_EQ(omu::sOk, factory->OpenFile(&path, false, root.Ref()));
    EXPECT_EQ("cfg", Name(root.Get()));
    EXPECT_EQ(1u, Get(root.Get(), "a", vt::vtUInt32).as<uint32>());
    ASSERT_EQ(omu::sOk, Set(root.Get(), "a", uint32(2)));
    ASSERT_EQ(omu::sOk, root->Flush());
  }
  EXPECT_EQ("<?xml version=\"1.0\" ?>\r\n<!-- settings -->\r\n<cfg a=\"2\">\r\n    <x />\r\n</cfg>\r\n",
            TempDir::ReadFile(dir.File("doc.xml")));
  EXPECT_EQ(std::vector<std::string>{"doc.xml"}, dir.Entries());
}

TEST_F(XmlOpenTest, AReadOnlyFileIsNeverWritten) {
  TempDir::WriteFile(dir.File("doc.xml"), "<cfg a=\"1\"/>");
  const vt::u16string_t path = Path("doc.xml");
  objptr_t<IStorage> root;
  ASSERT_EQ(omu::sOk, factory->OpenFile(&path, true, root.Ref()));
  ASSERT_EQ(omu::sOk, Set(root.Get(), "a", uint32(2)));
  EXPECT_EQ(omu::sOk, root->Flush());
  root.Reset();
  EXPECT_EQ("<cfg a=\"1\"/>", TempDir::ReadFile(dir.File("doc.xml")));
}

// The save goes to a new file that replaces the old only once it is whole: a
// save that cannot complete leaves what was there.
TEST_F(XmlOpenTest, AFailedSaveLeavesTheOldFile) {
  TempDir::WriteFile(dir.File("doc.xml"), "<cfg/>");
  const vt::u16string_t path = Path("doc.xml");
  objptr_t<IStorage> root;
  ASSERT_EQ(omu::sOk, factory->OpenFile(&path, false, root.Ref()));
  ASSERT_EQ(omu::sOk, Set(root.Get(), "a", uint32(2)));
  // The name now stands for a folder: the replacing rename fails.
  ASSERT_EQ(0, ::rename(dir.File("doc.xml").c_str(), dir.File("old.xml").c_str()));
  ASSERT_EQ(0, ::mkdir(dir.File("doc.xml").c_str(), 0700));
  TempDir::WriteFile(dir.File("doc.xml/keep"), "kept");
  EXPECT_TRUE(omu::Failed(root->Flush()));
  root.Reset();  // the last release tries once more and drops the failure
  EXPECT_EQ("kept", TempDir::ReadFile(dir.File("doc.xml/keep")));
  EXPECT_EQ((std::vector<std::string>{"doc.xml", "old.xml"}), dir.Entries());
}

TEST_F(XmlOpenTest, ASaveThatStopsHalfWayLeavesTheOldFile) {
  const std::string old = "<cfg a=\"1\" />\r\n";
  TempDir::WriteFile(dir.File("doc.xml"), old);
  const vt::u16string_t path = Path("doc.xml");
  objptr_t<IStorage> root;
  ASSERT_EQ(omu::sOk, factory->OpenFile(&path, false, root.Ref()));
  ASSERT_EQ(omu::sOk, Set(root.Get(), "big", std::string(10000, 'x').c_str()));
  {
    test_support::FileSizeLimit limit(1000);
    EXPECT_TRUE(omu::Failed(root->Flush()));
    root.Reset();
  }
  EXPECT_EQ(old, TempDir::ReadFile(dir.File("doc.xml")));
  EXPECT_EQ(std::vector<std::string>{"doc.xml"}, dir.Entries());
}

TEST_F(XmlOpenTest, MalformedDocumentsFailWithTheirPositionInTheTrace) {
  const struct {
    const char* text;
    uint32 row;
  } cases[] = {
      {"<root><a></root>", 1},
      {"<root>\n  <a b=\"1>\n</root>", 2},
      {"<root", 1},
      {"", 0},
      {"just text", 0},
      {"<!-- only a comment -->", 0},
  };
  for (const auto& c : cases) {
    tracer.Clear();
    objptr_t<IStorage> root;
    EXPECT_EQ(omu::errMediaError, factory->CreateFromText(c.text, root.Ref())) << c.text;
    EXPECT_FALSE(root);
    ASSERT_EQ(1u, tracer.Messages().size()) << c.text;
    EXPECT_EQ(300, tracer.Messages()[0].level);
    if (c.row) {
      EXPECT_TRUE(tracer.HasMessageContaining("at row " + std::to_string(c.row) + ", column ")) << c.text;
    }
  }
}

// TinyXML takes character references to NUL or to surrogates, control bytes
// and malformed UTF-8; such a document would not save into one that opens.
TEST_F(XmlOpenTest, DocumentsWithCharactersXmlCannotCarryAreRefused) {
  for (const char* text : {"<r a=\"&#x0;\"/>", "<r>&#xD800;</r>", "<r>\x01</r>", "<r a=\"\xff\"/>",
                           "<r\xc3/>", "<r><!-- \x02 --></r>", "<r>&#x110000;</r>"}) {
    objptr_t<IStorage> root;
    EXPECT_EQ(omu::errMediaError, factory->CreateFromText(text, root.Ref())) << text;
  }
  EXPECT_TRUE(tracer.HasMessageContaining("characters XML cannot carry at row 1"));
  MemoryIO zero(std::string("<r/>\0<lost/>", 13));
  objptr_t<IStorage> fromStream;
  EXPECT_EQ(omu::errMediaError, factory->OpenIO(&zero, false, fromStream.Ref()));
  objptr_t<IStorage> root;
  EXPECT_EQ(omu::sOk, factory->CreateFromText("<r a=\"&#x9;&#xA;&#xD;&#xE9;&#x1F600;\"/>", root.Ref()));
}

// A UTF-8 sequence cut by the end of the text would take the parser past it:
// such text is refused before it is parsed (ASan shows any read past it).
TEST_F(XmlOpenTest, TextEndingInsideAUtf8SequenceIsRefusedBeforeParsing) {
  for (const std::string& text : {std::string("<r a=\"x\" b//>\xdb"), std::string("<r\xf0\x9f"),
                                  std::string("<r/>\xe2\x82")}) {
    objptr_t<IStorage> root;
    EXPECT_EQ(omu::errMediaError, factory->CreateFromText(text.c_str(), root.Ref())) << text;
    MemoryIO io(text);
    objptr_t<IStorage> fromStream;
    EXPECT_EQ(omu::errMediaError, factory->OpenIO(&io, true, fromStream.Ref())) << text;
  }
  EXPECT_TRUE(tracer.HasMessageContaining("XML storage: the document is not UTF-8 text"));
}

// A writer that encodes UTF-16 unit by unit leaves a character above U+FFFF as
// two 3-byte sequences, one per surrogate: such documents open with the
// character in names, values and text, and save it in its 4-byte form.
TEST_F(XmlOpenTest, ACharacterWrittenAsTwoSurrogateSequencesIsReadAsOne) {
  const std::string split = "\xed\xa0\xbd\xed\xb8\x80";
  const std::string whole = "\xf0\x9f\x98\x80";
  MemoryIO io("<r" + split + " a" + split + "=\"x" + split + "\">" + split + split + "</r" + split + ">");
  objptr_t<IStorage> root = Reopen(io);
  ASSERT_TRUE(root);
  const std::string attribute = "a" + whole;
  EXPECT_EQ("r" + whole, Name(root.Get()));
  EXPECT_EQ(attribute, ValueName(root.Get(), 0));
  EXPECT_EQ("x" + whole, Text(root.Get(), attribute.c_str()));
  EXPECT_EQ(whole + whole, Text(root.Get(), ""));
  const variant_t wide = Get(root.Get(), attribute.c_str(), vt::vtU16String);
  EXPECT_EQ(std::u16string(u"x\U0001F600"), wide.as<vt::u16string_t>().c_str());
  ASSERT_EQ(omu::sOk, Set(root.Get(), "b", uint32(1)));
  ASSERT_EQ(omu::sOk, root->Flush());
  EXPECT_EQ("<r" + whole + " " + attribute + "=\"x" + whole + "\" b=\"1\">" + whole + whole + "</r" + whole + ">\r\n",
            io.content());
}

// Only a high surrogate's sequence followed by a low one's makes a character.
TEST_F(XmlOpenTest, LoneOrReversedSurrogateSequencesAreRefused) {
  const std::string high = "\xed\xa0\xbd";
  const std::string low = "\xed\xb8\x80";
  for (const std::string& units : {high, low, low + high, high + high, high + "x" + low}) {
    for (const std::string& text : {"<r>" + units + "</r>", "<r a=\"" + units + "\"/>", "<r" + units + "/>"}) {
      objptr_t<IStorage> root;
      EXPECT_EQ(omu::errMediaError, factory->CreateFromText(text.c_str(), root.Ref())) << text;
      MemoryIO io(text);
      EXPECT_EQ(omu::errMediaError, factory2->Open(&io, false, root.Ref())) << text;
    }
  }
}

TEST_F(XmlOpenTest, TheParseErrorRecordHasTinyXmlsDescriptionRowAndColumn) {
  MemoryIO io("<root>\r\n  <a>\r\n</root>");
  services::XmlParseError error;
  objptr_t<IStorage> root;
  EXPECT_EQ(omu::errMediaError, factory2->Open(&io, true, root.Ref(), &error));
  EXPECT_FALSE(error.message.empty());
  EXPECT_EQ(3u, error.row);  // the end tag that does not match
  EXPECT_EQ(1u, error.column);
}

TEST_F(XmlOpenTest, DocumentsNestedTooDeepAreRefusedBeforeParsing) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  objptr_t<IStorage> root;
  EXPECT_EQ(omu::errMediaError, factory->CreateFromText(deep.c_str(), root.Ref()));
  std::string fine;
  for (int i = 0; i < 100; ++i) fine += "<a x='>'><!-- <b> --><![CDATA[<c>]]><d/>";
  for (int i = 0; i < 100; ++i) fine += "</a>";
  EXPECT_EQ(omu::sOk, factory->CreateFromText(fine.c_str(), root.Ref()));
}

TEST_F(XmlOpenTest, AFileStreamIsReadAndRewritten) {
  TempDir::WriteFile(dir.File("doc.xml"), "<cfg a=\"1\"/>");
  objptr_t<omu::IIO> file;
  ASSERT_EQ(omu::sOk, omu::OpenFileIO(dir.File("doc.xml").c_str(), omu::FileAccess::ReadWrite,
                                      omu::FileDisposition::OpenExisting, file.Ref()));
  objptr_t<IStorage> root;
  ASSERT_EQ(omu::sOk, factory->OpenIO(file.Get(), false, root.Ref()));
  ASSERT_EQ(omu::sOk, Set(root.Get(), "a", uint32(12345)));
  ASSERT_EQ(omu::sOk, root->Flush());
  EXPECT_EQ("<cfg a=\"12345\" />\r\n", TempDir::ReadFile(dir.File("doc.xml")));
}

TEST_F(XmlOpenTest, EmptyStreams) {
  MemoryIO io;
  objptr_t<IStorage> root;
  EXPECT_EQ(omu::errUnspecified, factory->OpenIO(&io, true, root.Ref()));
  EXPECT_EQ(omu::errUnexpected, factory2->Open(&io, false, root.Ref()));
  ASSERT_EQ(omu::sOk, factory->OpenIO(&io, false, root.Ref()));
  root.Reset();
  EXPECT_EQ("<root />\r\n", io.content());
  EXPECT_EQ(0u, io.refs());
}

TEST_F(XmlOpenTest, StreamFailuresAreReported) {
  objptr_t<IStorage> root;
  MemoryIO sizeless("<r/>");
  sizeless.FailNext(MemoryIO::kGetSize, omu::errAccessDenied);
  EXPECT_EQ(omu::errAccessDenied, factory->OpenIO(&sizeless, false, root.Ref()));

  MemoryIO unreadable("<r/>");
  unreadable.FailNext(MemoryIO::kRead, omu::errSharingViolation);
  services::XmlParseError error;
  EXPECT_EQ(omu::errSharingViolation, factory2->Open(&unreadable, false, root.Ref(), &error));
  const vt::u16string_t prefix(u"Can't read from IO object. Error code: ");
  EXPECT_EQ(0, std::u16string(error.message.c_str()).find(prefix.c_str())) << error.message.size();
  EXPECT_GT(error.message.size(), prefix.size());
  EXPECT_FALSE(root);
}

// A caller reads size + 1 bytes into memory: a stream of 4 GiB or more is
// refused before any buffer is made or any byte read.
TEST_F(XmlOpenTest, StreamsTooLargeForOneReadAreRefusedBeforeReading) {
  for (omu::uint64 size : {omu::uint64(0xFFFFFFFFu), omu::uint64(0x100000000ull), ~omu::uint64(0)}) {
    MemoryIO huge("<r/>");
    huge.SetReportedSize(size);
    objptr_t<IStorage> root;
    EXPECT_EQ(omu::errInvalidSize, factory->OpenIO(&huge, false, root.Ref()));
    EXPECT_EQ(0, huge.calls(MemoryIO::kRead));
  }
}

TEST_F(XmlOpenTest, AStreamIsReadFromItsStartAndRewrittenWholeOnEveryFlush) {
  MemoryIO io("<r a=\"1\"/>");
  ASSERT_EQ(omu::sOk, io.Seek(omu::io_seek_method::End, 0, nullptr));
  objptr_t<IStorage> root;
  ASSERT_EQ(omu::sOk, factory->OpenIO(&io, false, root.Ref()));
  ASSERT_EQ(omu::sOk, Set(root.Get(), "a", uint32(22)));
  ASSERT_EQ(omu::sOk, root->Flush());
  ASSERT_EQ(omu::sOk, root->Flush());
  EXPECT_EQ("<r a=\"22\" />\r\n", io.content());
}

TEST_F(XmlOpenTest, AShortStreamWriteFailsTheFlushAndKeepsTheTreeDirty) {
  MemoryIO io;
  objptr_t<IStorage> root = NewTree(io);
  io.SetWriteLimit(3);
  EXPECT_EQ(omu::errUnexpected, root->Flush());
  io.SetWriteLimit(1000);
  io.FailNext(MemoryIO::kSetSize, omu::errAccessDenied);
  EXPECT_EQ(omu::errAccessDenied, root->Flush());
  root.Reset();
  EXPECT_EQ("<root />\r\n", io.content());
}

TEST_F(XmlOpenTest, WideTextIsParsedAndReplacedBySaving) {
  vt::u16string_t text(u"<r v=\"caf\u00e9\"/>");
  objptr_t<IStorage> root;
  ASSERT_EQ(omu::sOk, factory->CreateFromWideText(&text, false, root.Ref()));
  EXPECT_EQ("caf\xc3\xa9", Text(root.Get(), "v"));
  ASSERT_EQ(omu::sOk, Set(root.Get(), "w", u"\U0001F600"));
  ASSERT_EQ(omu::sOk, root->Flush());
  EXPECT_EQ(vt::u16string_t(u"<r v=\"caf\u00e9\" w=\"\U0001F600\" />\r\n"), text);

  vt::u16string_t empty;
  EXPECT_EQ(omu::errUnspecified, factory->CreateFromWideText(&empty, true, root.Ref()));
  ASSERT_EQ(omu::sOk, factory->CreateFromWideText(&empty, false, root.Ref()));
  root.Reset();
  EXPECT_EQ(vt::u16string_t(u"<root />\r\n"), empty);
}

TEST_F(XmlOpenTest, TextTreesHaveNoSaveTarget) {
  objptr_t<IStorage> root = FromText("<r/>");
  EXPECT_EQ(omu::sOk, root->Flush());  // read-only: nothing to write
  MemoryIO io;
  vt::string_t name("1st");
  ASSERT_EQ(omu::sOk, factory2->CreateNew(&io, &name, root.Ref()));
  EXPECT_EQ("item_1st", Name(root.Get()));
  vt::string_t bad("a b");
  EXPECT_EQ(omu::errInvalidArgument, factory2->CreateNew(&io, &bad, root.Ref()));
}

TEST_F(XmlOpenTest, LocationsOfParsedElementsAndAttributes) {
  objptr_t<IStorage> root = FromText("<r>\n  <a x=\"1\" y=\"2\"/>\n</r>");
  objptr_t<IStorage> a = Child(root.Get(), "a");
  objptr_t<omu::IXmlStorageNode> node;
  ASSERT_EQ(omu::sOk, a->QueryInterface(OMU_UUID_OF(omu::IXmlStorageNode), node.RefVoid()));
  uint32 row = 0, column = 0;
  EXPECT_EQ(omu::sOk, node->GetLocation(&row, &column));
  EXPECT_EQ(2u, row);
  EXPECT_EQ(3u, column);
  EXPECT_EQ(omu::sOk, node->GetAttributeLocation("y", &row, &column));
  EXPECT_EQ(2u, row);
  EXPECT_EQ(12u, column);
  EXPECT_EQ(omu::errNotFound, node->GetAttributeLocation("z", &row, &column));

  MemoryIO io;
  objptr_t<IStorage> fresh = NewTree(io);
  ASSERT_EQ(omu::sOk, fresh->QueryInterface(OMU_UUID_OF(omu::IXmlStorageNode), node.RefVoid()));
  EXPECT_EQ(omu::sOk, node->GetLocation(&row, &column));
  EXPECT_EQ(0u, row);
  EXPECT_EQ(0u, column);
  node.Reset();  // the last reference of the tree saves to io
}

TEST_F(XmlOpenTest, AFactoryOnALocatorWithoutAnAllocatorMakesNoStorage) {
  test_support::TestLocator bare(nullptr, &tracer);
  objptr_t<omu::IXmlStorageFactory> f;
  ASSERT_EQ(omu::sOk, (omu::Object<services::XmlStorageFactory, omu::SimpleObjectFactory>::CreateInstance(
                          &bare, f.Ref())));
  objptr_t<IStorage> root;
  EXPECT_TRUE(omu::Failed(f->CreateFromText("<r/>", root.Ref())));
  EXPECT_FALSE(root);
}

// The way the module's class table makes them.
template <class T, class I>
void ExpectCreatableByClass(omu::IServiceLocator* locator) {
  omu::AutoObject<omu::GenericObjectFactory<T>> classFactory;
  objptr_t<I> made;
  EXPECT_EQ(omu::sOk, classFactory.CreateInstance(locator, OMU_UUID_OF(I), made.RefVoid()));
  EXPECT_TRUE(made);
}

TEST_F(XmlOpenTest, TheFactoriesAreCreatableByClass) {
  EXPECT_EQ(0x624d978fu, services::XmlStorageFactory::kClassId);
  EXPECT_EQ(0x6332d8fdu, services::XmlStorageFactory2::kClassId);
  EXPECT_EQ(0x51efb850u, omu::ValuesFreeStorageAdapterFactoryImpl::kClassId);
  ExpectCreatableByClass<services::XmlStorageFactory, omu::IXmlStorageFactory>(&locator);
  ExpectCreatableByClass<services::XmlStorageFactory2, omu::IXmlStorageFactory2>(&locator);
  ExpectCreatableByClass<omu::ValuesFreeStorageAdapterFactoryImpl, omu::IValuesFreeStorageAdapterFactory>(&locator);
}

}  // namespace
