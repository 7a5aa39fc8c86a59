// Every class of the tracing subsystem is made through the module lookup and
// answers the interfaces it is asked for there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "omu/module/class_lookup.h"
#include "omu/result_codes.h"
#include "omu/rtl/objptr.h"
#include "omu/tracer.h"
#include "omu/tracer/idemultiplexor_channel_configurator.h"
#include "omu/tracer/iformatting_channel_configurator.h"
#include "omu/tracer/ifile_channel.h"
#include "omu/tracer/imemory_channel_configurator.h"
#include "omu/tracer/irotate_file_channel.h"
#include "omu/tracer/itracer_configurator.h"
#include "support/capturing_tracer.h"
#include "support/counting_allocator.h"
#include "support/test_locator.h"

namespace {

using omu::objptr_t;
namespace tr = omu::tracer;

// One class of the tracing tables. The object is created with iid, and the finished object is then
// asked for secondIid through QueryInterface, so a row checks both ways of reaching an interface.
struct ClassCase {
  omu::uint32 classId;
  omu::uint32 iid;
  omu::uint32 secondIid;  // 0: none
};

// The locator is built from the addresses of the allocator and the tracer, so it is declared after
// them and destroyed before them.
class TracerClassTable : public ::testing::TestWithParam<ClassCase> {
 protected:
  test_support::CountingAllocator allocator_;
  test_support::CapturingTracer tracer_;
  test_support::TestLocator locator_{&allocator_, &tracer_};
};

TEST_P(TracerClassTable, MakesTheObjectWithItsInterfaces) {
  const ClassCase c = GetParam();
  objptr_t<omu::IObjectFactory> factory;
  ASSERT_EQ(omu::GetObjectFactory(c.classId, factory.Ref()), omu::sOk) << std::hex << c.classId;
  objptr_t<omu::IObject> object;
  ASSERT_EQ(factory->CreateInstance(&locator_, c.iid, object.RefVoid()), omu::sOk) << std::hex << c.classId;
  ASSERT_TRUE(object);
  // A secondIid of 0 marks a class with one interface to check, so the second query is skipped.
  if (c.secondIid) {
    objptr_t<omu::IObject> second;
    EXPECT_EQ(object->QueryInterface(c.secondIid, second.RefVoid()), omu::sOk) << std::hex << c.classId;
  }
  objptr_t<omu::IObject> none;
  // An id the classes don't implement: without this check, an object that accepted whatever id it
  // was given would pass the queries above.
  EXPECT_EQ(object->QueryInterface(0x0badf00d, none.RefVoid()), omu::errNoInterface);
}

// IFileChannelFactory is listed under two class ids; 0xb493890b is the one the chain test below
// writes through.
INSTANTIATE_TEST_SUITE_P(
    Tracing, TracerClassTable,
    ::testing::Values(ClassCase{0x16fafd30, OMU_UUID_OF(omu::ITracer), OMU_UUID_OF(tr::ITracerConfigurator)},
                      ClassCase{0x3d3c6b28, OMU_UUID_OF(tr::IChannel), OMU_UUID_OF(tr::IFormattingChannelConfigurator)},
                      ClassCase{0x50bcfefb, OMU_UUID_OF(tr::IFileChannelFactory), 0},
                      ClassCase{0xc916b7e2, OMU_UUID_OF(tr::IRotateFileChannelFactory), 0},
                      ClassCase{0xb493890b, OMU_UUID_OF(tr::IFileChannelFactory), 0},
                      ClassCase{0xd175b2a3, OMU_UUID_OF(tr::IChannel), OMU_UUID_OF(tr::IMemoryChannelConfigurator)},
                      ClassCase{0x9ec3658a, OMU_UUID_OF(tr::IChannel),
                                OMU_UUID_OF(tr::IDemultiplexorChannelConfigurator)},
                      ClassCase{0x45d26b24, OMU_UUID_OF(tr::IChannel), 0},
                      ClassCase{0x9e242d65, OMU_UUID_OF(tr::IChannel), 0}),
    [](const ::testing::TestParamInfo<ClassCase>& info) {
      // Test names must be unique and made of letters, digits or underscores. Class id 0x16fafd30
      // gives x16fafd30: nine characters and the terminator, which fit into 16.
      char name[16];
      std::snprintf(name, sizeof(name), "x%08x", info.param.classId);
      return std::string(name);
    });

TEST(TracerClassTableChain, AsynchronousFileChannelFromItsFactoryWritesThroughTheChain) {
  test_support::CountingAllocator allocator;
  test_support::CapturingTracer base;
  test_support::TestLocator locator{&allocator, &base};
  // A writable array, because mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/zul-class-table.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/t.log";
  {
    // This and the other pointers of the block are released at its end. The file is read after
    // that, when the channel has finished its output with the closing line.
    objptr_t<omu::IObjectFactory> factory;
    ASSERT_EQ(omu::GetObjectFactory(0xb493890b, factory.Ref()), omu::sOk);
    objptr_t<tr::IFileChannelFactory> files;
    ASSERT_EQ(factory->CreateInstance(&locator, OMU_UUID_OF(tr::IFileChannelFactory), files.RefVoid()), omu::sOk);
    // Widens the path one character at a time, which is correct for ASCII paths such as this one.
    const std::u16string name(path.begin(), path.end());
    objptr_t<tr::IChannel> file;
    ASSERT_EQ(files->CreateChannel(name.c_str(), file.Ref()), omu::sOk);
    objptr_t<omu::IObjectFactory> demuxFactory;
    ASSERT_EQ(omu::GetObjectFactory(0x9ec3658a, demuxFactory.Ref()), omu::sOk);
    objptr_t<tr::IDemultiplexorChannelConfigurator> demux;
    ASSERT_EQ(demuxFactory->CreateInstance(&locator, OMU_UUID_OF(tr::IDemultiplexorChannelConfigurator),
                                           demux.RefVoid()),
              omu::sOk);
    // From here on an entry written to the demultiplexer reaches the file channel.
    demux->AddChannel(file.Get());
    objptr_t<tr::IChannel> channel;
    // The same object is configured through one interface and written to through another, so the
    // entry passes through the channel just set up.
    demux->QueryInterface(OMU_UUID_OF(tr::IChannel), channel.RefVoid());
    const char text[] = "through the table";
    tr::TraceEntry entry{};
    // The ranges end one past the last character. sizeof counts the terminator, so 18 - 1 gives
    // the 17 characters of the text.
    entry.message = entry.text = {text, text + sizeof(text) - 1};
    EXPECT_EQ(channel->Write(entry), omu::sOk);
  }
  std::FILE* in = std::fopen(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  std::string content;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), in)) > 0;) content.append(buffer, n);
  std::fclose(in);
  // The file goes first, since a folder has to be empty to be removed.
  std::remove(path.c_str());
  std::remove(folder);
  // The text must stand on a line of its own with the closing line directly after it, which shows
  // that the entry was written before the file was finished.
  EXPECT_NE(content.find("\r\nthrough the table\r\nEnd of trace file, time: "), std::string::npos);
}

}  // namespace
