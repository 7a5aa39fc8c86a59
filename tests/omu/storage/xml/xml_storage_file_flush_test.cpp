// Saving an XML storage opened on a file stream: a save that fails, or a
// process killed during one, leaves a document that opens: the previous one
// or the new one, whole.
#include <cstdio>
#include <string>
#include <vector>

#include "omu/fileio/file_open.h"
#include "support/file_size_limit.h"
#include "support/killed_writer.h"
#include "support/temp_dir.h"
#include "xml_fixture.h"

namespace {

using namespace xmlfix;
using test_support::TempDir;

class XmlFileFlushTest : public XmlFixture {
 protected:
  objptr_t<omu::IIO> OpenStream(omu::FileAccess access = omu::FileAccess::ReadWrite) {
    objptr_t<omu::IIO> io;
    EXPECT_EQ(omu::sOk,
              omu::OpenFileIO(m_path.c_str(), access, omu::FileDisposition::OpenAlways, io.Ref()));
    return io;
  }

  // A writable tree read from io's file, from its start.
  objptr_t<IStorage> OpenTree(omu::IIO* io) {
    EXPECT_EQ(omu::sOk, io->Seek(omu::io_seek_method::Begin, 0, nullptr));
    objptr_t<IStorage> root;
    EXPECT_EQ(omu::sOk, factory->OpenIO(io, false, root.Ref()));
    return root;
  }

  // Gives count children of root (made when missing) the attribute a = text.
  static void Fill(IStorage* root, uint32 count, const std::string& text) {
    for (uint32 i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "n%05u", i);
      objptr_t<IStorage> child;
      if (omu::Failed(root->GetNode(name, child.Ref()))) child = Append(root, name);
      ASSERT_EQ(omu::sOk, Set(child.Get(), "a", text.c_str()));
    }
  }

  // The file opens as a tree; its number of children.
  uint32 NodesInFile() {
    objptr_t<omu::IIO> io = OpenStream(omu::FileAccess::Read);
    objptr_t<IStorage> root;
    const result_t opened = factory->OpenIO(io.Get(), true, root.Ref());
    EXPECT_EQ(omu::sOk, opened);
    uint32 count = 0;
    if (opened == omu::sOk) {
      EXPECT_EQ(omu::sOk, root->GetNodesCount(&count));
    }
    return count;
  }

  TempDir m_dir;
  const std::string m_path = m_dir.File("doc.xml");
};

// Out of room (a file size limit stands in for a full disk).
TEST_F(XmlFileFlushTest, ASaveThatRunsOutOfRoomLeavesThePreviousDocument) {
  objptr_t<omu::IIO> io = OpenStream();
  objptr_t<IStorage> root = OpenTree(io.Get());
  Fill(root.Get(), 2000, "a value of some length");
  ASSERT_EQ(omu::sOk, root->Flush());
  const std::string previous = TempDir::ReadFile(m_path);
  Fill(root.Get(), 4000, "a value of some length");
  {
    test_support::FileSizeLimit limit(previous.size() + 1024);
    EXPECT_TRUE(omu::Failed(root->Flush()));
  }
  EXPECT_EQ(previous, TempDir::ReadFile(m_path));
  EXPECT_EQ(2000u, NodesInFile());

  // The tree and its stream still work: the next save lands whole.
  ASSERT_EQ(omu::sOk, root->Flush());
  EXPECT_EQ(4000u, NodesInFile());
  root.Reset();
  EXPECT_EQ(std::vector<std::string>{"doc.xml"}, m_dir.Entries());
}

TEST_F(XmlFileFlushTest, ASaveKilledAtAnyMomentLeavesAWholeDocument) {
  objptr_t<omu::IIO> io = OpenStream();
  objptr_t<IStorage> shorter = OpenTree(io.Get());
  Fill(shorter.Get(), 3000, "short");
  objptr_t<IStorage> longer = OpenTree(io.Get());
  Fill(longer.Get(), 3000, "a longer value that makes the document grow");
  test_support::ExpectKilledWritersLeaveAWholeFile(
      m_path, 20, [&] { return shorter->Flush() == omu::sOk; }, [&] { return longer->Flush() == omu::sOk; },
      [&] { EXPECT_EQ(3000u, NodesInFile()); });
  // What a killed writer may have left beside the file goes with the next
  // writer's save.
  shorter.Reset();
  longer.Reset();
  io = OpenStream();
  ASSERT_EQ(omu::sOk, OpenTree(io.Get())->Flush());
  EXPECT_EQ(std::vector<std::string>{"doc.xml"}, m_dir.Entries());
}

}  // namespace
