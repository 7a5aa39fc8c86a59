// Documents this code did not write: one written by hand, one written by
// Python's xml.etree; and this code's documents read by xml.etree, so that the
// format holds for other tools and not only for itself.
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/temp_dir.h"
#include "xml_fixture.h"

namespace {

using namespace xmlfix;
using test_support::TempDir;
namespace vt = omu::types;

// Each test works in its own temporary folder, so the fixed file names used below don't clash
// between tests. Python runs inside that folder and uses bare names, while the storage factory
// reaches the same files through Path. The data crosses in both directions: a tree reads what
// Python wrote, and Python reads what a tree saved.
class XmlForeignTest : public XmlFixture {
 protected:
  // Widens each byte to one UTF-16 unit without decoding UTF-8, so the folder and the names given
  // here must be ASCII.
  vt::u16string_t Path(const std::string& name) {
    const std::string path = dir.File(name);
    return vt::u16string_t(std::u16string(path.begin(), path.end()).c_str());
  }

  // Runs a Python script in the test's folder; false when Python is missing.
  bool RunPython(const std::string& script) {
    // Importing the module, and not just starting python3, also catches a Python installed without
    // its XML library; any non-zero status counts as missing.
    if (std::system("python3 -c 'import xml.etree.ElementTree' >/dev/null 2>&1") != 0) return false;
    TempDir::WriteFile(dir.File("script.py"), script);
    // The cd happens in the child shell, so the test's own working directory stays as it is, and
    // && keeps the script from running elsewhere if the cd fails.
    const std::string command = "cd '" + dir.path() + "' && python3 script.py";
    // A failing script fails the test but still returns true; false would turn the failure into a
    // skip.
    EXPECT_EQ(0, std::system(command.c_str()));
    return true;
  }

  TempDir dir;
};

// Declaration, comments, single quotes, tabs and LF line ends, entity and
// character references, CDATA, a byte-order mark: all as people write them.
const char kHandWritten[] =
    "\xef\xbb\xbf<?xml version='1.0' encoding='UTF-8'?>\n"
    "<!-- server settings, edited by hand -->\n"
    "<settings version='3'>\n"
    "\t<listener port = '8080' host=\"0.0.0.0\" enabled='1'/>\n"
    "\t<!-- the peers we trust -->\n"
    "\t<peers>\n"
    "\t\t<item_0000 name='caf&#233;' weight='0x10'/>\n"
    "\t\t<item_0001 name=\"a &amp; b &lt;c&gt;\" weight=' 7'/>\n"
    "\t</peers>\n"
    "\t<motd><![CDATA[<b>welcome</b>]]></motd>\n"
    "\t<ratio>0.125</ratio>\n"
    "</settings>\n";

TEST_F(XmlForeignTest, ReadsADocumentWrittenByHand) {
  objptr_t<IStorage> root = FromText(kHandWritten);
  ASSERT_TRUE(root);
  EXPECT_EQ("settings", Name(root.Get()));
  EXPECT_EQ(3u, Get(root.Get(), "version", vt::vtUInt32).as<uint32>());
  // Only direct children count: listener, peers, motd and ratio. The two items belong to peers.
  uint32 count = 0;
  ASSERT_EQ(omu::sOk, root->GetNodesCount(&count));
  EXPECT_EQ(4u, count);  // comments are not nodes

  objptr_t<IStorage> listener = Child(root.Get(), "listener");
  EXPECT_EQ(8080u, Get(listener.Get(), "port", vt::vtUInt16).as<omu::uint16>());
  EXPECT_EQ("0.0.0.0", Text(listener.Get(), "host"));
  EXPECT_TRUE(Get(listener.Get(), "enabled", vt::vtBool).as<bool>());

  objptr_t<IStorage> peers = Child(root.Get(), "peers");
  // The lookup puts "item_" before a name that begins with a digit, so "0000" finds item_0000.
  objptr_t<IStorage> first = Child(peers.Get(), "0000");
  EXPECT_EQ("caf\xc3\xa9", Text(first.Get(), "name"));
  // Attributes hold text and the requested type drives the conversion: "0x10" is read as
  // hexadecimal 16, and the blank in " 7" below is skipped.
  EXPECT_EQ(16u, Get(first.Get(), "weight", vt::vtUInt32).as<uint32>());
  objptr_t<IStorage> second = Child(peers.Get(), "0001");
  EXPECT_EQ("a & b <c>", Text(second.Get(), "name"));
  EXPECT_EQ(7u, Get(second.Get(), "weight", vt::vtUInt32).as<uint32>());

  EXPECT_EQ("<b>welcome</b>", Text(Child(root.Get(), "motd").Get(), ""));
  // 0.125 is a power of two, so the double is exact and can be compared without a tolerance.
  EXPECT_EQ(0.125, Get(Child(root.Get(), "ratio").Get(), "", vt::vtDouble).as<double>());
}

TEST_F(XmlForeignTest, ReadsADocumentWrittenByPython) {
  // The raw string leaves the escapes to Python, so "multi" holds a real line break and tab. The
  // element names carry "item_" already, since Python knows nothing of that rule.
  const char script[] = R"(
import xml.etree.ElementTree as ET
root = ET.Element('inventory', {'owner': 'Zo\u00eb \U0001F600', 'count': '2'})
a = ET.SubElement(root, 'item_0000', {'label': 'a&b <c> "q" \'s\'', 'multi': 'one\ntwo\tthree'})
a.text = 'first'
ET.SubElement(root, 'item_0001', {'bytes': '0AFF10'})
ET.ElementTree(root).write('python.xml', encoding='utf-8', xml_declaration=True)
)";
  if (!RunPython(script)) GTEST_SKIP() << "python3 with xml.etree is not installed";
  const vt::u16string_t path = Path("python.xml");
  objptr_t<IStorage> root;
  ASSERT_EQ(omu::sOk, factory->OpenFile(&path, true, root.Ref()));
  EXPECT_EQ("Zo\xc3\xab \xf0\x9f\x98\x80", Text(root.Get(), "owner"));
  EXPECT_EQ(2u, Get(root.Get(), "count", vt::vtUInt8).as<omu::uint8>());
  objptr_t<IStorage> a = Child(root.Get(), "0000");
  EXPECT_EQ("a&b <c> \"q\" 's'", Text(a.Get(), "label"));
  EXPECT_EQ("one\ntwo\tthree", Text(a.Get(), "multi"));
  EXPECT_EQ("first", Text(a.Get(), ""));
  // Two hex digits make one byte: "0AFF10" becomes 0A, FF, 10.
  const variant_t bytes = Get(Child(root.Get(), "0001").Get(), "bytes", vt::vtByteVector);
  ASSERT_EQ(3u, bytes.as<vt::byte_vector_t>().size());
  EXPECT_EQ(0x10, bytes.as<vt::byte_vector_t>().data()[2]);
}

// Python parses what this code wrote and prints every value it finds; the
// values must be the ones written, byte for byte.
TEST_F(XmlForeignTest, PythonReadsWhatThisCodeWrote) {
  // Texts that an XML reader changes unless they are escaped: raw tabs and line breaks in
  // attributes become blanks, a raw carriage return becomes a line feed, and "&#x41;" would turn
  // into "A".
  const char* values[] = {"plain", "  two  blanks  ", "tab\tline\nbreak\r", "&#x41;", "<&>\"'", "\xc3\xa9\xf0\x9f\x98\x80",
                          " "};
  const vt::u16string_t path = Path("ours.xml");
  {
    // The root's release at the end of this block writes ours.xml, so the script can only run
    // after it.
    objptr_t<IStorage> root;
    ASSERT_EQ(omu::sOk, factory->OpenFile(&path, false, root.Ref()));
    for (const char* value : values) {
      objptr_t<IStorage> leaf = Append(root.Get(), "0000");
      ASSERT_EQ(omu::sOk, Set(leaf.Get(), "attr", value));
      ASSERT_EQ(omu::sOk, Set(leaf.Get(), "", value));
    }
  }
  const char script[] = R"(
import xml.etree.ElementTree as ET
root = ET.parse('ours.xml').getroot()
with open('values.txt', 'w', encoding='utf-8', newline='') as out:
    for leaf in root:
        assert leaf.tag == 'item_0000', leaf.tag
        out.write(repr(leaf.get('attr')) + '\n')
        out.write(repr(leaf.text) + '\n')
)";
  if (!RunPython(script)) GTEST_SKIP() << "python3 with xml.etree is not installed";
  std::string expected;
  for (const char* value : values) {
    // The quoting Python's repr gives these texts.
    std::string quoted;
    for (const char* p = value; *p; ++p) {
      switch (*p) {
        case '\t': quoted += "\\t"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        // Python's repr escapes an apostrophe only if the text also has a double quote, as the one
        // value here does; otherwise it switches to double quotes. A new value with an apostrophe
        // alone, or with a backslash, needs more handling here.
        case '\'': quoted += "\\'"; break;
        default: quoted += *p;
      }
    }
    // Twice, because the script prints the attribute and then the element text.
    expected += "'" + quoted + "'\n" + "'" + quoted + "'\n";
  }
  EXPECT_EQ(expected, TempDir::ReadFile(dir.File("values.txt")));
}

}  // namespace
