#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "omu/result_codes.h"
#include "omu/rtl/objptr.h"
#include "omu/tracer/file_channel_factory.h"
#include "omu/tracer/ifile_channel.h"
#include "omu/tracer/file_channel_factory_fixture.h"
#include "omu/tracer/scrambled_file_reader.h"
#include "support/file_size_limit.h"

namespace {

using omu::objptr_t;
using omu::tracer::ByteRange;
using omu::tracer::IChannel;
using omu::tracer::IChannelFlusher;
using omu::tracer::IFileChannelConfigurator;

using FileChannelTest = tracer_test::FileChannelFactoryTest<omu::tracer::FileChannelFactory>;

// The footer shows seconds, while the header line stops at the minute. Both can be fixed text
// because the tests here never advance the clock.
const std::string kFooter = "End of trace file, time: 07.03.2024 09:05:03\r\n";

TEST_F(FileChannelTest, HeaderLinesAndFooter) {
  {
    objptr_t<IChannel> channel = Create("a.log", "service 1.2");
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->Write(Line("P\t", "first")), omu::sOk);
    EXPECT_EQ(channel->Write(Line("P\t", "")), omu::sOk);
    EXPECT_EQ(channel->Write(Line("", "no prefix")), omu::sOk);
  }
  // The block above has released the channel, so the footer is in. Header text is followed by an
  // empty line, and an entry with empty text still gets its prefix and CR LF.
  EXPECT_EQ(ReadFile(Path("a.log")), HeaderLine("07.03.2024 09:05") + "service 1.2\r\n\r\n" +
                                         "P\tfirst\r\nP\t\r\nno prefix\r\n" + kFooter);
}

TEST_F(FileChannelTest, WithoutHeaderTextTheSecondLineIsEmptyAndAnExistingFileIsAppended) {
  WriteFile("a.log", "old\r\n");
  // Each call is a whole session: the header on opening and the footer on release, both added
  // behind what the file already holds.
  Create("a.log").Reset();
  Create("a.log").Reset();
  const std::string session = HeaderLine("07.03.2024 09:05") + "\r\n" + kFooter;
  EXPECT_EQ(ReadFile(Path("a.log")), "old\r\n" + session + session);
}

TEST_F(FileChannelTest, SetFileNameMovesToTheNextFile) {
  objptr_t<IChannel> channel = Create("a.log", "h");
  objptr_t<IFileChannelConfigurator> config;
  ASSERT_EQ(channel->QueryInterface(OMU_UUID_OF(IFileChannelConfigurator), config.RefVoid()), omu::sOk);
  const std::u16string same = Wide(Path("a.log"));
  // Naming the current file again starts no new session: a.log ends up with one header and one
  // footer.
  EXPECT_EQ(config->SetFileName(same.c_str()), omu::sFalse);
  EXPECT_EQ(config->SetFileName(nullptr), omu::errInvalidArgument);
  const std::u16string next = Wide(Path("b.log"));
  EXPECT_EQ(config->SetFileName(next.c_str()), omu::sOk);
  omu::types::u16string_t name;
  config->GetFileName(&name);
  EXPECT_EQ(std::u16string(name.data(), name.size()), next);
  channel->Write(Line("", "in b"));
  const std::u16string missing = Wide(Path("no/such/dir.log"));
  // By the time this move fails b.log is closed, so the channel is left without a file. The next
  // write gives sFalse and its line ends up in neither file.
  EXPECT_EQ(config->SetFileName(missing.c_str()), omu::errInvalidArgument);
  EXPECT_EQ(channel->Write(Line("", "lost")), omu::sFalse);
  const std::string header = HeaderLine("07.03.2024 09:05") + "h\r\n\r\n";
  // The channel is still alive here, so both footers come from the moves and not from its release.
  EXPECT_EQ(ReadFile(Path("a.log")), header + kFooter);
  EXPECT_EQ(ReadFile(Path("b.log")), header + "in b\r\n" + kFooter);
}

TEST_F(FileChannelTest, KeyRunsOverHeaderLinesAndFooterAndRestartsPerFile) {
  const std::vector<omu::uint8> inverting = {0xff};
  // A key byte of 0xff flips every bit, so the expected byte is the complement wherever the key
  // stands. The temporary channel dies at the end of this statement, which completes the file.
  Create("inv.log", "h", inverting)->Write(Line("p", "t"));
  const std::string plain = HeaderLine("07.03.2024 09:05") + "h\r\n\r\npt\r\n" + kFooter;
  const std::string scrambled = ReadFile(Path("inv.log"));
  ASSERT_EQ(scrambled.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(static_cast<omu::uint8>(scrambled[i]), static_cast<omu::uint8>(~plain[i] & 0xff)) << i;
  }
  // "line one" with its CR LF takes 10 bytes, no multiple of 3, so the two lines in k1.log cannot
  // both start on the key's first byte. A key restarted at each write would therefore not decode.
  const std::vector<omu::uint8> key = {0x11, 0x22, 0x33};
  {
    objptr_t<IChannel> channel = Create("k1.log", nullptr, key);
    channel->Write(Line("", "line one"));
    channel->Write(Line("", "line two"));
    objptr_t<IFileChannelConfigurator> config;
    channel->QueryInterface(OMU_UUID_OF(IFileChannelConfigurator), config.RefVoid());
    const std::u16string next = Wide(Path("k2.log"));
    ASSERT_EQ(config->SetFileName(next.c_str()), omu::sOk);
    channel->Write(Line("", "line three"));
  }
  const std::string header = HeaderLine("07.03.2024 09:05") + "\r\n";
  EXPECT_EQ(tracer_test::Unscramble(ReadFile(Path("k1.log")), key),
            header + "line one\r\nline two\r\n" + kFooter);
  EXPECT_EQ(tracer_test::Unscramble(ReadFile(Path("k2.log")), key), header + "line three\r\n" + kFooter);
}

TEST_F(FileChannelTest, FactoryRefusals) {
  objptr_t<IChannel> channel;
  const ByteRange none{nullptr, nullptr};
  const std::u16string ok = Wide(Path("a.log"));
  EXPECT_EQ(factory_->CreateChannel(nullptr, channel.Ref()), omu::errInvalidArgument);
  EXPECT_EQ(factory_->CreateChannel(ok.c_str(), nullptr, nullptr, channel.Ref()), omu::errInvalidArgument);
  EXPECT_EQ(factory_->CreateChannel(ok.c_str(), nullptr, &none, nullptr), omu::errInvalidArgument);
  const std::u16string missing = Wide(Path("missing/a.log"));
  EXPECT_EQ(factory_->CreateChannel(missing.c_str(), channel.Ref()), omu::errInvalidArgument);
  EXPECT_TRUE(baseTracer_.HasMessageContaining("cannot be opened"));
  // A device is no trace file, and a full disk refuses the header.
  EXPECT_EQ(factory_->CreateChannel(u"/dev/full", channel.Ref()), omu::errInvalidArgument);
  EXPECT_EQ(channel.Get(), nullptr);
  {
    test_support::FileSizeLimit full(0);
    EXPECT_EQ(factory_->CreateChannel(Wide(Path("full.log")).c_str(), channel.Ref()), omu::errInvalidArgument);
  }
  EXPECT_EQ(channel.Get(), nullptr);
}

TEST_F(FileChannelTest, FlushAndFaces) {
  objptr_t<IChannel> channel = Create("a.log");
  objptr_t<IChannelFlusher> flusher;
  ASSERT_EQ(channel->QueryInterface(OMU_UUID_OF(IChannelFlusher), flusher.RefVoid()), omu::sOk);
  EXPECT_EQ(flusher->Flush(), omu::sOk);
  // Starts as non-null, so the check below proves that a refused interface sets the pointer to
  // null.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(channel->QueryInterface(0x12345678, &out), omu::errNoInterface);
  EXPECT_EQ(out, nullptr);
}

TEST_F(FileChannelTest, LineSizesBeyond32BitsAreRefusedUnwritten) {
  objptr_t<IChannel> channel = Create("a.log");
  static const char text[] = "x";
  omu::tracer::TraceEntry entry = Line("", "");
  // Ranges that claim 2 GiB each; nothing is read from them.
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(text);
  // The sizes are 0x80000000 and 0x7fffffff; with CR LF they add up to 0x100000001, which a 32-bit
  // sum would wrap to 1. The end pointers are built from integers because pointer arithmetic that
  // far past the array is undefined.
  entry.prefix = {text, reinterpret_cast<const char*>(base + 0x80000000ull)};
  entry.text = {text, reinterpret_cast<const char*>(base + 0x7fffffffull)};
  EXPECT_EQ(channel->Write(entry), omu::errOutOfMemory);
  channel.Reset();
  EXPECT_EQ(ReadFile(Path("a.log")), HeaderLine("07.03.2024 09:05") + "\r\n" + kFooter);
}

TEST_F(FileChannelTest, FailedWriteIsReportedOnceLeavesNoPartAndTheNextTriesAgain) {
  objptr_t<IChannel> channel = Create("a.log", nullptr, {0x5a, 0xa5});
  const std::string header = HeaderLine("07.03.2024 09:05") + "\r\n";
  ASSERT_EQ(channel->Write(Line("", "before")), omu::sOk);
  {
    // "before" with CR LF takes 8 bytes, so 10 bytes are left for the next line, which needs 30.
    // The inner block ends the limit before "after" is written.
    test_support::FileSizeLimit limit(header.size() + 8 + 10);
    EXPECT_TRUE(omu::Failed(channel->Write(Line("", "a line that only partly fits"))));
    EXPECT_TRUE(omu::Failed(channel->Write(Line("", "another line that does not fit"))));
  }
  // Two writes failed but only the first was reported.
  EXPECT_EQ(baseTracer_.Messages().size(), 1u);
  EXPECT_TRUE(baseTracer_.HasMessageContaining("failed; result = 0x"));
  ASSERT_EQ(channel->Write(Line("", "after")), omu::sOk);
  channel.Reset();
  // "after" stands directly behind "before", so the 10 bytes that did fit were taken out again.
  EXPECT_EQ(tracer_test::Unscramble(ReadFile(Path("a.log")), {0x5a, 0xa5}),
            header + "before\r\nafter\r\n" + kFooter);
}

}  // namespace
