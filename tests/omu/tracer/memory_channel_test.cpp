/*
 * Checks the memory channel, which keeps its trace in one block that can be found in a memory
 * dump. A block is a 64-byte header, holding the channel address, marker and magic, followed by
 * the text area with the lines and a trailer. The tests write through channel_, resize and locate
 * the area through config_, and read the text back with FindMemoryTraces, so header and text are
 * judged together. When an area is full or shrinks, the newest bytes amounting to half the area
 * are kept.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "omu/result_codes.h"
#include "omu/rtl/auto_object.h"
#include "omu/rtl/generic_object_factory.h"
#include "omu/rtl/objptr.h"
#include "omu/tracer/imemory_channel_configurator.h"
#include "omu/tracer/memory_channel.h"
#include "omu/tracer/memory_trace_reader.h"
#include "support/capturing_tracer.h"
#include "support/counting_allocator.h"
#include "support/test_locator.h"

namespace {

using omu::objptr_t;
using omu::tracer::IChannel;
using omu::tracer::IMemoryChannelConfigurator;
using tracer_test::FindMemoryTraces;
using tracer_test::FoundMemoryTrace;
using tracer_test::SplitLines;

// The entry only points into the two strings. Temporaries are fine when Write is called in the
// same statement, because they live until its end; an entry kept for later would dangle.
omu::tracer::TraceEntry Line(const std::string& prefix, const std::string& text) {
  omu::tracer::TraceEntry entry{};
  entry.prefix = {prefix.data(), prefix.data() + prefix.size()};
  entry.message = entry.text = {text.data(), text.data() + text.size()};
  return entry;
}

class MemoryChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(factory_.CreateInstance(&locator_, OMU_UUID_OF(IChannel), channel_.RefVoid()), omu::sOk);
    ASSERT_EQ(channel_->QueryInterface(OMU_UUID_OF(IMemoryChannelConfigurator), config_.RefVoid()), omu::sOk);
  }

  omu::uint32 Size() {
    omu::uint32 size = 0;
    EXPECT_EQ(config_->GetSize(&size), omu::sOk);
    return size;
  }
  // Gives the start of the text area; the header lies in the 64 bytes before it. Ask again after a
  // successful SetSize instead of keeping the pointer.
  unsigned char* Data() {
    void* data = nullptr;
    EXPECT_EQ(config_->GetBuffer(&data), omu::sOk);
    return static_cast<unsigned char*>(data);
  }
  // A copy of the block with unrelated bytes around it, as a dump holds it.
  std::vector<unsigned char> Dump() {
    const unsigned char* block = Data() - 64;
    // 37 leading bytes put the header at an odd offset, so the reader cannot rely on alignment.
    // The zeros added at the end stop the reader's search for the end of the text when the area
    // itself holds no zero.
    std::vector<unsigned char> memory(37, 0x5a);
    memory.insert(memory.end(), block, block + 64 + Size());
    memory.insert(memory.end(), 29, 0x00);
    return memory;
  }
  // The one block a reader finds; fails the test when there is not exactly one.
  FoundMemoryTrace Found() {
    const std::vector<FoundMemoryTrace> found = FindMemoryTraces(Dump());
    EXPECT_EQ(found.size(), 1u);
    // EXPECT_EQ does not stop the test, so an empty result must not be indexed.
    return found.empty() ? FoundMemoryTrace{} : found[0];
  }
  std::string Text() { return Found().text; }

  test_support::CountingAllocator allocator_;
  test_support::CapturingTracer baseTracer_;
  test_support::TestLocator locator_{&allocator_, &baseTracer_};
  omu::AutoObject<omu::GenericObjectFactory<omu::tracer::MemoryChannel>> factory_;
  // Declared after the factory, locator, tracer and allocator, so that the channel is released
  // before them.
  objptr_t<IChannel> channel_;
  objptr_t<IMemoryChannelConfigurator> config_;
};

TEST_F(MemoryChannelTest, FreshBlockIsFoundWithItsAddressAndTheTrailer) {
  EXPECT_EQ(Size(), 0x20000u);
  // 13 bytes: the 12 characters of the trailer and its zero, which ends the text for the reader.
  EXPECT_EQ(std::memcmp(Data(), "End of trace\0", 13), 0);
  const FoundMemoryTrace found = Found();
  EXPECT_EQ(found.offset, 37u);
  EXPECT_EQ(found.address, reinterpret_cast<std::uintptr_t>(channel_.Get()));
  EXPECT_TRUE(found.trailerFound);
  EXPECT_EQ(found.text, "");
  EXPECT_EQ(config_->GetBuffer(nullptr), omu::errInvalidArgument);
}

TEST_F(MemoryChannelTest, ReaderSeesTheLinesInOrder) {
  EXPECT_EQ(channel_->Write(Line("09:05:03.007\t", "first")), omu::sOk);
  EXPECT_EQ(channel_->Write(Line("", "")), omu::sOk);
  EXPECT_EQ(channel_->Write(Line("P\t", "third")), omu::sOk);
  const FoundMemoryTrace found = Found();
  EXPECT_TRUE(found.trailerFound);
  EXPECT_EQ(SplitLines(found.text), (std::vector<std::string>{"09:05:03.007\tfirst", "", "P\tthird"}));
}

TEST_F(MemoryChannelTest, EntryOfMoreThanHalfTheAreaIsRefused) {
  struct Case {
    std::size_t need;
    omu::result_t expected;
  };
  // The area has 0x20000 bytes, so half is 0x10000. The need counts prefix, text and CR LF, and
  // exactly half is still accepted.
  for (const Case c : {Case{0x10000, omu::sOk}, Case{0x10001, omu::errBufferTooSmall}}) {
    objptr_t<IChannel> channel;
    // A new channel for each case, so the line starts at the beginning of the area.
    ASSERT_EQ(factory_.CreateInstance(&locator_, 0, channel.RefVoid()), omu::sOk);
    // Takes off 2 bytes for CR LF and 1 for the prefix "p".
    const std::string text(c.need - 2 - 1, 'x');
    EXPECT_EQ(channel->Write(Line("p", text)), c.expected) << c.need;
    objptr_t<IMemoryChannelConfigurator> config;
    channel->QueryInterface(OMU_UUID_OF(IMemoryChannelConfigurator), config.RefVoid());
    void* data = nullptr;
    config->GetBuffer(&data);
    const char* area = static_cast<const char*>(data);
    if (c.expected == omu::sOk) {
      EXPECT_EQ(std::string(area + c.need - 2, 2), "\r\n");
      EXPECT_EQ(std::memcmp(area + c.need, "End of trace\0", 13), 0);
    } else {
      // The trailer is still at the start, so a refused entry has written nothing.
      EXPECT_EQ(std::memcmp(area, "End of trace\0", 13), 0);
    }
  }
}

TEST_F(MemoryChannelTest, FullAreaKeepsTheNewestHalfThenTheNewLine) {
  std::string written;
  int i = 0;
  // Lines of 1000 bytes until one no longer fits.
  while (written.size() + 1000 <= 0x20000) {
    char head[16];
    std::snprintf(head, sizeof(head), "%06d", i++);
    // Six digits, 992 letters and CR LF make 1000 bytes. The number and the changing letter make a
    // line that is lost or out of place show up in the comparison.
    const std::string text = head + std::string(1000 - 2 - 6, 'a' + i % 26);
    ASSERT_EQ(channel_->Write(Line("", text)), omu::sOk);
    written += text + "\r\n";
  }
  EXPECT_EQ(Text(), written);
  // 131000 bytes are in; 100 more do not fit.
  const std::string last = "the line that moved the text" + std::string(70, '!');
  ASSERT_EQ(channel_->Write(Line("", last)), omu::sOk);
  const std::string text = Text();
  ASSERT_EQ(text.size(), 0x10000u + last.size() + 2);
  // The cut goes by bytes and not by lines: 131000 - 65536 = 65464, so the kept text starts 464
  // bytes into a line.
  EXPECT_EQ(text.substr(0, 0x10000), written.substr(written.size() - 0x10000));
  EXPECT_EQ(text.substr(0x10000), last + "\r\n");
  // The rest of the area is zero after the trailer.
  const unsigned char* data = Data();
  // The area was nearly full before the move, so the old bytes behind the new trailer must have
  // been cleared.
  for (std::size_t at = text.size() + 13; at < 0x20000; ++at) ASSERT_EQ(data[at], 0) << at;
}

TEST_F(MemoryChannelTest, SetSizeKeepsTheNewestHalfOfASmallerArea) {
  std::string written;
  for (int i = 0; i < 30; ++i) {
    const std::string text = "line " + std::to_string(i) + std::string(90, '-');
    channel_->Write(Line("", text));
    written += text + "\r\n";
  }
  // The text, 2960 bytes, must be larger than the new area, or nothing would have to be cut.
  ASSERT_GT(written.size(), 2000u);
  EXPECT_EQ(config_->SetSize(2000), omu::sOk);
  EXPECT_EQ(Size(), 2000u);
  const FoundMemoryTrace found = Found();
  EXPECT_EQ(found.address, reinterpret_cast<std::uintptr_t>(channel_.Get()));
  // Half of the new 2000 bytes is kept, even though more of the text would fit. The header must
  // carry the channel address after the resize too.
  EXPECT_EQ(found.text, written.substr(written.size() - 1000));
  // Growing keeps everything.
  EXPECT_EQ(config_->SetSize(0x8000), omu::sOk);
  EXPECT_EQ(Text(), written.substr(written.size() - 1000));
  channel_->Write(Line("", "after"));
  EXPECT_EQ(Text(), written.substr(written.size() - 1000) + "after\r\n");
}

TEST_F(MemoryChannelTest, SetSizeToTheCurrentSizeRewritesNothing) {
  unsigned char* header = Data() - 64;
  // One of the four bytes between marker and magic that the reader requires to be zero. The odd
  // value would vanish if SetSize wrote the header again; as it stays, the reader no longer
  // accepts the block.
  header[57] = 0x55;
  EXPECT_EQ(config_->SetSize(0x20000), omu::sOk);
  EXPECT_EQ(header[57], 0x55);
  EXPECT_TRUE(FindMemoryTraces(Dump()).empty());
}

TEST_F(MemoryChannelTest, FailedResizeLeavesSizeBlockAndTextAsTheyWere) {
  channel_->Write(Line("", "kept"));
  unsigned char* before = Data();
  allocator_.FailNextAllocations(1);
  EXPECT_EQ(config_->SetSize(0x1000), omu::errOutOfMemory);
  // Too large for any block of the allocator.
  EXPECT_EQ(config_->SetSize(0xFFFFFFF0u), omu::errOutOfMemory);
  EXPECT_EQ(Size(), 0x20000u);
  // The same pointer shows that the old block is given up only once a new one exists.
  EXPECT_EQ(Data(), before);
  EXPECT_EQ(Text(), "kept\r\n");
  channel_->Write(Line("", "still written"));
  EXPECT_EQ(Text(), "kept\r\nstill written\r\n");
}

TEST_F(MemoryChannelTest, TinyAreaCutsTheTrailerAndRefusesLongLines) {
  ASSERT_EQ(config_->SetSize(20), omu::sOk);
  // Half of 20 is 10: this line needs 12 bytes with CR LF, the next exactly 10.
  EXPECT_EQ(channel_->Write(Line("", "0123456789")), omu::errBufferTooSmall);
  EXPECT_EQ(channel_->Write(Line("", "abcdefgh")), omu::sOk);
  const unsigned char* data = Data();
  // The line leaves 10 bytes, so the trailer is cut after "End of tra" and has no zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 20), std::string("abcdefgh\r\nEnd of tra", 20));
  ASSERT_EQ(config_->SetSize(0), omu::sOk);
  // Half of nothing is 0, and even an empty line needs 2 bytes for CR LF.
  EXPECT_EQ(channel_->Write(Line("", "")), omu::errBufferTooSmall);
}

TEST_F(MemoryChannelTest, EveryBlockOfTheProcessHasThePlainMarker) {
  objptr_t<IChannel> second;
  ASSERT_EQ(factory_.CreateInstance(&locator_, 0, second.RefVoid()), omu::sOk);
  objptr_t<IMemoryChannelConfigurator> config;
  second->QueryInterface(OMU_UUID_OF(IMemoryChannelConfigurator), config.RefVoid());
  void* data = nullptr;
  config->GetBuffer(&data);
  const unsigned char* block = static_cast<unsigned char*>(data) - 64;
  const std::vector<FoundMemoryTrace> found =
      FindMemoryTraces(std::vector<unsigned char>(block, block + 64 + 0x20000));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].address, reinterpret_cast<std::uintptr_t>(second.Get()));
  // The first block is read again after the second was made, so each header must name its own
  // channel.
  EXPECT_EQ(Found().address, reinterpret_cast<std::uintptr_t>(channel_.Get()));
}

TEST_F(MemoryChannelTest, ChannelsMadeAtOnceOnManyThreadsAllHaveWholeHeaders) {
  // Sized in advance: each thread fills only its own element, and the vector never moves while
  // they run.
  constexpr int kThreads = 8;
  std::vector<objptr_t<IChannel>> channels(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, i] {
      factory_.CreateInstance(&locator_, 0, channels[i].RefVoid());
      channels[i]->Write(Line("", "from " + std::to_string(i)));
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    objptr_t<IMemoryChannelConfigurator> config;
    channels[i]->QueryInterface(OMU_UUID_OF(IMemoryChannelConfigurator), config.RefVoid());
    void* data = nullptr;
    config->GetBuffer(&data);
    const unsigned char* block = static_cast<unsigned char*>(data) - 64;
    const auto found = FindMemoryTraces(std::vector<unsigned char>(block, block + 64 + 0x20000));
    ASSERT_EQ(found.size(), 1u) << i;
    EXPECT_EQ(found[0].text, "from " + std::to_string(i) + "\r\n");
  }
}

}  // namespace
