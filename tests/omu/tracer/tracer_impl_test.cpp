/*
 * Takes messages through a tracer from both sides: GetMessageBuffer hands out a block when a
 * channel is set and the level passes, and CommitMessage turns the text into an entry for the
 * channel and frees the block. The tests set channel and level through the configurator face of
 * the same object, then look at the result codes, at what the capturing channel received and at
 * the allocator's block count, which must be back at zero after the commits. Two later tests
 * replace the channel while other threads trace. The level names are tested without a tracer.
 */
#include <atomic>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "omu/result_codes.h"
#include "omu/trace/trace.h"
#include "omu/tracer/level_names.h"
#include "omu/tracer/tracer_fixture.h"
#include "support/capturing_channel.h"
#include "support/eventually.h"
#include "support/test_clock.h"
#include "win32/thread.h"

namespace {

using omu::tracer::IChannel;
using test_support::CapturingChannel;
using tracer_test::TracerTest;

// Reads the level from the four bytes in front of the pointer that the tracer handed out. The
// buffer must not be null and not yet committed, since the commit frees the block.
int StoredLevel(const char* buffer) {
  int level;
  std::memcpy(&level, buffer - 4, 4);
  return level;
}

TEST_F(TracerTest, WithoutChannelEveryNewMessageIsRefused) {
  char* buffer = nullptr;
  // Level 0 passes any maximum, so it is the missing channel alone that refuses here, and it does
  // so before anything is allocated.
  EXPECT_EQ(tracer_->GetMessageBuffer(0, &buffer, 512), omu::errNotMatched);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(MessageAllocs(), 0);
}

TEST_F(TracerTest, LevelFilterComparesUnsigned) {
  CapturingChannel& channel = channel_;
  ASSERT_EQ(config_->SetChannel(&channel), omu::sOk);
  ASSERT_EQ(config_->SetMaxLevel(500), omu::sOk);
  // The maximum is inclusive, so 500 passes and 501 does not. As an unsigned number -1 is
  // 4294967295, far above 500; a signed comparison would let it through.
  struct Case {
    int level;
    omu::result_t expected;
  } cases[] = {{0, omu::sOk}, {500, omu::sOk}, {501, omu::errNotMatched}, {-1, omu::errNotMatched}};
  for (const Case& c : cases) {
    char* buffer = nullptr;
    EXPECT_EQ(tracer_->GetMessageBuffer(c.level, &buffer, 16), c.expected) << c.level;
    // A granted buffer is freed by its commit, even one of no text; without it the block count at
    // the end would not be zero.
    if (buffer) {
      EXPECT_EQ(tracer_->CommitMessage(buffer, 0), omu::sOk);
    }
  }
  int level = 0;
  EXPECT_EQ(config_->GetMaxLevel(&level), omu::sOk);
  EXPECT_EQ(level, 500);
  EXPECT_EQ(MessageBlocks(), 0);
}

TEST_F(TracerTest, BufferIsABlockOfSizePlusFourWithTheLevelInFront) {
  CapturingChannel& channel = channel_;
  config_->SetChannel(&channel);
  config_->SetMaxLevel(300);
  char* buffer = nullptr;
  ASSERT_EQ(tracer_->GetMessageBuffer(300, &buffer, 512), omu::sOk);
  EXPECT_EQ(MessageBytes(), 516u);
  EXPECT_EQ(StoredLevel(buffer), 300);
  // Growth asks with level 1000, above the maximum: never refused for its level.
  ASSERT_EQ(tracer_->GetMessageBuffer(1000, &buffer, 1024), omu::sOk);
  // The buffer pointer passed in was not null, so the call grew that block. 1024 + 4 bytes are
  // live, which shows that the old 516 are gone, and the level is still the 300 of the first call.
  EXPECT_EQ(MessageBytes(), 1028u);
  EXPECT_EQ(StoredLevel(buffer), 300);
  std::memcpy(buffer, "grown", 5);
  EXPECT_EQ(tracer_->CommitMessage(buffer, 5), omu::sOk);
  EXPECT_EQ(channel.Single().level, 300);
  EXPECT_EQ(MessageBlocks(), 0);
}

TEST_F(TracerTest, CommitHandsTheChannelAFullEntryAndReturnsItsResult) {
  // Holds the time still, so that the entry's time can be compared with a constant.
  test_support::TestClock clock;
  CapturingChannel& channel = channel_;
  // A failing channel shows two things: its result comes back from the commit unchanged, and the
  // buffer is freed all the same.
  channel.SetResult(omu::errOutOfSpace);
  config_->SetChannel(&channel);
  char* buffer = nullptr;
  ASSERT_EQ(tracer_->GetMessageBuffer(800, &buffer, 512), omu::sOk);
  std::strcpy(buffer, "hello");
  EXPECT_EQ(tracer_->CommitMessage(buffer, 5), omu::errOutOfSpace);
  const CapturingChannel::Entry entry = channel.Single();
  EXPECT_EQ(entry.message, "hello");
  EXPECT_EQ(entry.text, "hello");
  EXPECT_EQ(entry.prefix, "");
  EXPECT_EQ(entry.component, "");
  EXPECT_EQ(entry.level, 800);
  EXPECT_EQ(entry.extraValue, 0u);
  EXPECT_EQ(entry.time, test_support::TestClock::kDefaultSystemTime);
  EXPECT_EQ(entry.threadId, GetCurrentThreadId());
  EXPECT_EQ(entry.processId, GetCurrentProcessId());
  EXPECT_EQ(MessageBlocks(), 0);
}

TEST_F(TracerTest, CommitOfMinusOneTakesTheTextUpToTheFirstZero) {
  CapturingChannel& channel = channel_;
  config_->SetChannel(&channel);
  char* buffer = nullptr;
  ASSERT_EQ(tracer_->GetMessageBuffer(100, &buffer, 512), omu::sOk);
  // The eight bytes are abc, a zero, def and the literal's own closing zero. With a length of -1
  // the tracer looks for the end itself and stops after 3 characters, not 7.
  std::memcpy(buffer, "abc\0def", 8);
  tracer_->CommitMessage(buffer, static_cast<std::size_t>(-1));
  EXPECT_EQ(channel.Single().text, "abc");
}

TEST_F(TracerTest, CommitAfterTheChannelWasRemovedFreesTheBufferAndAnswersFalse) {
  CapturingChannel& channel = channel_;
  config_->SetChannel(&channel);
  char* buffer = nullptr;
  ASSERT_EQ(tracer_->GetMessageBuffer(100, &buffer, 512), omu::sOk);
  // The channel goes away between the two halves of a message: the buffer was granted while it was
  // set, and the commit finds none.
  config_->SetChannel(nullptr);
  EXPECT_EQ(channel.References(), 0);
  EXPECT_EQ(tracer_->CommitMessage(buffer, 0), omu::sFalse);
  EXPECT_EQ(channel.Count(), 0u);
  EXPECT_EQ(MessageBlocks(), 0);
}

TEST_F(TracerTest, NullArgumentsAndSizesThatDoNotFit) {
  CapturingChannel& channel = channel_;
  config_->SetChannel(&channel);
  EXPECT_EQ(tracer_->GetMessageBuffer(100, nullptr, 16), omu::errInvalidArgument);
  EXPECT_EQ(config_->GetChannel(nullptr), omu::errInvalidArgument);
  EXPECT_EQ(config_->GetMaxLevel(nullptr), omu::errInvalidArgument);
  // Both sizes overflow once the 4 bytes for the level are added: 4294967292 + 4 is 4294967296,
  // one more than 32 bits hold, and the largest size_t would wrap round to 3.
  const std::size_t tooBig[] = {std::numeric_limits<omu::uint32>::max() - 3,
                                std::numeric_limits<std::size_t>::max()};
  for (std::size_t size : tooBig) {
    char* buffer = nullptr;
    EXPECT_EQ(tracer_->GetMessageBuffer(100, &buffer, size), omu::errOutOfMemory);
    EXPECT_EQ(buffer, nullptr);
  }
  char* buffer = nullptr;
  ASSERT_EQ(tracer_->GetMessageBuffer(100, &buffer, 16), omu::sOk);
  // A growth that fails must leave the caller's pointer and block as they were, because the caller
  // still has that buffer to commit.
  char* const before = buffer;
  EXPECT_EQ(tracer_->GetMessageBuffer(1000, &buffer, tooBig[1]), omu::errOutOfMemory);
  EXPECT_EQ(buffer, before);
  // This size fits, so now it is the allocator that fails the growth.
  allocator_.FailNextAllocations(1);
  EXPECT_EQ(tracer_->GetMessageBuffer(1000, &buffer, 4096), omu::errOutOfMemory);
  EXPECT_EQ(buffer, before);
  tracer_->CommitMessage(buffer, 0);
  EXPECT_EQ(MessageBlocks(), 0);
}

TEST_F(TracerTest, AllocationFailureLeavesTheBufferUnset) {
  CapturingChannel& channel = channel_;
  config_->SetChannel(&channel);
  allocator_.FailNextAllocations(1);
  char* buffer = nullptr;
  EXPECT_EQ(tracer_->GetMessageBuffer(100, &buffer, 16), omu::errOutOfMemory);
  EXPECT_EQ(buffer, nullptr);
}

TEST_F(TracerTest, ConfiguratorHoldsOneReferenceToTheChannel) {
  CapturingChannel& first = first_;
  CapturingChannel& second = second_;
  config_->SetChannel(&first);
  EXPECT_EQ(first.References(), 1);
  omu::objptr_t<IChannel> got;
  ASSERT_EQ(config_->GetChannel(got.Ref()), omu::sOk);
  EXPECT_EQ(got.Get(), &first);
  // GetChannel gave out a reference of its own. It is dropped first, so that the counts below show
  // only what the configurator holds.
  got.Reset();
  config_->SetChannel(&second);
  EXPECT_EQ(first.References(), 0);
  EXPECT_EQ(second.References(), 1);
  config_->SetChannel(nullptr);
  // Having no channel is no error: the call succeeds and yields null.
  ASSERT_EQ(config_->GetChannel(got.Ref()), omu::sOk);
  EXPECT_EQ(got.Get(), nullptr);
  EXPECT_EQ(second.References(), 0);
}

TEST_F(TracerTest, QueryInterfaceAnswersBothFaces) {
  void* out = nullptr;
  EXPECT_EQ(tracer_->QueryInterface(0, &out), omu::sOk);
  EXPECT_EQ(out, static_cast<void*>(tracer_.Get()));
  static_cast<omu::ITracer*>(out)->Release();
  // The pointer still holds the tracer from the call above, so the null afterwards shows that a
  // refusal clears it.
  EXPECT_EQ(tracer_->QueryInterface(OMU_UUID_OF(IChannel), &out), omu::errNoInterface);
  EXPECT_EQ(out, nullptr);
}

TEST_F(TracerTest, ConstructionFailsWithoutAnAllocator) {
  // The missing allocator must show when the tracer is created, not at its first message.
  test_support::TestLocator bare(nullptr, &baseTracer_);
  omu::AutoObject<omu::GenericObjectFactory<omu::tracer::TracerImpl>> factory;
  void* out = nullptr;
  EXPECT_TRUE(omu::Failed(factory.CreateInstance(&bare, OMU_UUID_OF(omu::ITracer), &out)));
  EXPECT_EQ(out, nullptr);
}

TEST_F(TracerTest, TraceStatementsReachTheChannel) {
  CapturingChannel& channel = channel_;
  config_->SetChannel(&channel);
  OMU_TRACE(tracer_, 300) << "failed; result = " << std::hex << 0x80000046u;
  // A long text must arrive whole and as one entry, not cut or split.
  std::string long_text(700, 'x');
  OMU_TRACE(tracer_, 300) << long_text;
  const auto entries = channel.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text, "failed; result = 80000046");
  EXPECT_EQ(entries[1].text, long_text);
  EXPECT_EQ(entries[1].level, 300);
  EXPECT_EQ(MessageBlocks(), 0);
}

// The whole hundreds of a level choose its name: 150 counts as 100 and gives ALW, and 1099 is the
// last ANY. Levels outside the table, such as 1100 and -100, give UNK.
TEST(LevelNames, ByHundreds) {
  struct Case {
    int level;
    const char* name;
  } cases[] = {{0, "NON"},    {99, "NON"},   {150, "ALW"},  {200, "CRT"},  {300, "ERR"},
               {400, "DNG"},  {500, "WRN"},  {600, "IMP"},  {700, "INF"},  {800, "DBG"},
               {900, "PRN"},  {1000, "ANY"}, {1099, "ANY"}, {1100, "UNK"}, {-100, "UNK"}};
  for (const Case& c : cases) EXPECT_STREQ(omu::tracer::GetLevelName(c.level), c.name) << c.level;
}

TEST_F(TracerTest, ReplacedChannelFinishesTheCommitInProgress) {
  CapturingChannel& first = first_;
  CapturingChannel& second = second_;
  config_->SetChannel(&first);
  std::atomic<bool> inWrite{false}, replaced{false};
  // The hook holds the committing thread inside the channel until the replacement is done. If
  // SetChannel waited for running commits, each thread would wait for the other; the time limit of
  // the wait turns that into a failure instead of a hang.
  first.SetHook([&] {
    inWrite = true;
    EXPECT_TRUE(test_support::Eventually([&] { return replaced.load(); })) << "SetChannel waited for the commit";
  });
  std::thread committer([&] { OMU_TRACE(tracer_, 100) << "in flight"; });
  EXPECT_TRUE(test_support::Eventually([&] { return inWrite.load(); }));
  config_->SetChannel(&second);
  // The commit still holds its own reference.
  EXPECT_EQ(first.References(), 1);
  // Only now may the hook return. Set any earlier, the commit could end and drop its reference
  // before the count above is read.
  replaced = true;
  committer.join();
  EXPECT_EQ(first.Single().text, "in flight");
  EXPECT_EQ(first.References(), 0);
  OMU_TRACE(tracer_, 100) << "after";
  EXPECT_EQ(second.Single().text, "after");
}

TEST_F(TracerTest, LevelAndChannelChangeWhileEightThreadsTrace) {
  CapturingChannel& first = first_;
  CapturingChannel& second = second_;
  config_->SetChannel(&first);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // The levels run from 0 to 900, so four of ten pass a maximum of 300 and all ten pass 1000.
      for (int i = 0; i < 2000; ++i) OMU_TRACE(tracer_, 100 * (i % 10)) << "thread " << t << " line " << i;
    });
  }
  std::thread changer([&] {
    for (int i = 0; !stop; ++i) {
      config_->SetMaxLevel(i % 2 ? 1000 : 300);
      // Over six rounds this sets no channel at 0, the second at 3 and the first at 1, 2, 4 and 5.
      // Lines are lost whenever none is set, so the test can expect no exact count.
      config_->SetChannel(i % 3 ? &first : (i % 2 ? &second : nullptr));
    }
  });
  for (auto& thread : threads) thread.join();
  stop = true;
  changer.join();
  // Takes away whichever channel was set last; after that a reference left on either one would be
  // a leak.
  config_->SetChannel(nullptr);
  EXPECT_GT(first.Count() + second.Count(), 0u);
  EXPECT_EQ(first.References(), 0);
  EXPECT_EQ(second.References(), 0);
  EXPECT_EQ(MessageBlocks(), 0);
}

}  // namespace
