// The console, debug-output and demultiplexer channels.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "omu/result_codes.h"
#include "omu/rtl/auto_object.h"
#include "omu/rtl/generic_object_factory.h"
#include "omu/rtl/module_lock.h"
#include "omu/rtl/object_creator.h"
#include "omu/rtl/objptr.h"
#include "omu/tracer/console_channel.h"
#include "omu/tracer/debug_output_channel.h"
#include "omu/tracer/demultiplexor_channel.h"
#include "omu/tracer/idemultiplexor_channel_configurator.h"
#include "support/capturing_channel.h"
#include "support/capturing_tracer.h"
#include "support/counting_allocator.h"
#include "support/test_locator.h"
#include "win32/debug_output.h"

namespace {

using omu::objptr_t;
using omu::tracer::IChannel;
using omu::tracer::IDemultiplexorChannelConfigurator;

// Exercises the three channels through Write, using entries built by Line, which only points into
// the caller's C strings, so these must stay alive during the write. The console and debug-output
// channels come from factories held by their fixtures, and their output is captured from a
// standard stream or a hook. The demultiplexer is one object driven through two interfaces:
// config_ changes its list and channel_ writes to it. The capturing channels behind it record
// entries and count references, which shows both delivery order and ownership.
omu::tracer::TraceEntry Line(const char* prefix, const char* text) {
  omu::tracer::TraceEntry entry{};
  entry.prefix = {prefix, prefix + std::strlen(prefix)};
  entry.message = entry.text = {text, text + std::strlen(text)};
  return entry;
}

// ---- console

class ConsoleChannelTest : public ::testing::Test {
 protected:
  // Uses EXPECT because a fatal assertion needs a function returning void. A failed creation
  // therefore still returns, possibly with a null pointer the caller has to check.
  objptr_t<IChannel> Create(omu::result_t expected = omu::sOk, omu::uint32 iid = OMU_UUID_OF(IChannel)) {
    objptr_t<IChannel> channel;
    EXPECT_EQ(factory_.CreateInstance(nullptr, iid, channel.RefVoid()), expected);
    return channel;
  }
  omu::AutoObject<omu::GenericObjectFactory<omu::tracer::ConsoleChannel>> factory_;
};

TEST_F(ConsoleChannelTest, OneSharedInstanceUntilTheLastRelease) {
  // Later counts are compared with this baseline, so objects already alive in the module do not
  // matter.
  const omu::uint32 before = omu::detail::GetModuleObjectCount();
  objptr_t<IChannel> first = Create();
  objptr_t<IChannel> second = Create(omu::sOk, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.Get(), second.Get());
  // Two creations add only one object, and interface id 0 yields the same pointer as the IChannel
  // id.
  EXPECT_EQ(omu::detail::GetModuleObjectCount(), before + 1);
  // An unknown interface is refused whether or not the instance exists.
  void* other = reinterpret_cast<void*>(0x1);
  // The pointer starts as 0x1, so finding null afterwards proves that the refused call wrote it.
  EXPECT_EQ(factory_.CreateInstance(nullptr, 0x12345678, &other), omu::errNoInterface);
  EXPECT_EQ(other, nullptr);
  first.Reset();
  second.Reset();
  EXPECT_EQ(omu::detail::GetModuleObjectCount(), before);
  // With no instance alive, a refused request must not leave a new one behind.
  EXPECT_EQ(factory_.CreateInstance(nullptr, 0x12345678, &other), omu::errNoInterface);
  EXPECT_EQ(omu::detail::GetModuleObjectCount(), before);
  objptr_t<IChannel> third = Create();
  EXPECT_TRUE(third);
  EXPECT_EQ(omu::detail::GetModuleObjectCount(), before + 1);
}

TEST_F(ConsoleChannelTest, WritesPrefixTextAndTheStreamsLineEnd) {
  objptr_t<IChannel> channel = Create();
  testing::internal::CaptureStdout();
  EXPECT_EQ(channel->Write(Line("P\t", "hello")), omu::sOk);
  // An entry with empty prefix and text still produces a line end, hence the second newline below.
  EXPECT_EQ(channel->Write(Line("", "")), omu::sOk);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "P\thello\n\n");
}

TEST_F(ConsoleChannelTest, FailedStreamIsReportedAndCleared) {
  objptr_t<IChannel> channel = Create();
  testing::internal::CaptureStdout();
  // Setting badbit by hand makes the next write fail. If the channel left it set, every later
  // write to std::cout would fail too.
  std::cout.setstate(std::ios::badbit);
  EXPECT_EQ(channel->Write(Line("", "lost")), omu::errUnspecified);
  EXPECT_TRUE(std::cout.good());
  EXPECT_EQ(channel->Write(Line("", "next")), omu::sOk);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "next\n");
}

// Each pass drops its reference at the end of the loop body, so the last release on one thread can
// meet a creation on another, 16000 times over. Each creation must still yield a usable pointer.
TEST_F(ConsoleChannelTest, CreationAndLastReleaseOnManyThreadsNeverCross) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < 2000; ++i) {
        objptr_t<IChannel> channel;
        ASSERT_EQ(factory_.CreateInstance(nullptr, 0, channel.RefVoid()), omu::sOk);
        ASSERT_TRUE(channel);
      }
    });
  }
  // The threads use factory_ through this, so they must end before the fixture does.
  for (auto& thread : threads) thread.join();
}

// ---- debug output

class DebugOutputChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { SetDebugOutputHook(&Collect, this); }
  // The hook holds a pointer to this fixture and must be gone before the fixture is destroyed.
  void TearDown() override { SetDebugOutputHook(nullptr, nullptr); }
  static void Collect(const char* text, void* context) {
    auto* self = static_cast<DebugOutputChannelTest*>(context);
    // The hook runs on whichever thread writes, so the list is locked.
    std::lock_guard<std::mutex> guard(self->mutex_);
    self->texts_.push_back(text);
  }
  std::mutex mutex_;
  std::vector<std::string> texts_;
  omu::AutoObject<omu::GenericObjectFactory<omu::tracer::DebugOutputChannel>> factory_;
};

TEST_F(DebugOutputChannelTest, EachEntryIsOneTextEndingInALineFeed) {
  objptr_t<IChannel> channel;
  ASSERT_EQ(factory_.CreateInstance(nullptr, OMU_UUID_OF(IChannel), channel.RefVoid()), omu::sOk);
  EXPECT_EQ(channel->Write(Line("P\t", "hello")), omu::sOk);
  EXPECT_EQ(channel->Write(Line("", "")), omu::sOk);
  // Two writes give exactly two strings, so prefix, text and line feed arrive in a single call.
  EXPECT_EQ(texts_, (std::vector<std::string>{"P\thello\n", "\n"}));
  void* other = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(factory_.CreateInstance(nullptr, 0x12345678, &other), omu::errNoInterface);
  EXPECT_EQ(other, nullptr);
}

TEST_F(DebugOutputChannelTest, WithoutAHookTheTextGoesToStandardError) {
  SetDebugOutputHook(nullptr, nullptr);
  objptr_t<IChannel> channel;
  ASSERT_EQ(factory_.CreateInstance(nullptr, 0, channel.RefVoid()), omu::sOk);
  testing::internal::CaptureStderr();
  channel->Write(Line("D\t", "to stderr"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "D\tto stderr\n");
}

// ---- demultiplexer

class DemultiplexorChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    omu::tracer::DemultiplexorChannel* made = nullptr;
    ASSERT_EQ(omu::CreateAndInit<omu::tracer::DemultiplexorChannel>(&locator_, &made), omu::sOk);
    // Attach takes over the reference from creation without adding another.
    channel_.Attach(made);
    ASSERT_EQ(channel_->QueryInterface(OMU_UUID_OF(IDemultiplexorChannelConfigurator), config_.RefVoid()),
              omu::sOk);
  }

  // Members are destroyed in reverse order, so the allocator and tracer outlive the locator that
  // points to them.
  test_support::CountingAllocator allocator_;
  test_support::CapturingTracer baseTracer_;
  test_support::TestLocator locator_{&allocator_, &baseTracer_};
  // The listed channels outlive the demultiplexer.
  test_support::CapturingChannel first_, second_;
  objptr_t<IChannel> channel_;
  objptr_t<IDemultiplexorChannelConfigurator> config_;
};

TEST_F(DemultiplexorChannelTest, EmptyListAnswersZero) { EXPECT_EQ(channel_->Write(Line("", "none")), omu::sOk); }

TEST_F(DemultiplexorChannelTest, HandsEachEntryToEveryChannelInOrderIgnoringFailures) {
  std::vector<std::string> order;
  first_.SetHook([&] { order.push_back("first"); });
  second_.SetHook([&] { order.push_back("second"); });
  // The first channel fails every write, yet the result stays sOk and the second channel still
  // gets the entry.
  first_.SetResult(omu::errInvalidSize);
  ASSERT_EQ(config_->AddChannel(&first_), omu::sOk);
  ASSERT_EQ(config_->AddChannel(&second_), omu::sOk);
  ASSERT_EQ(config_->AddChannel(&first_), omu::sOk);
  // A channel added twice is listed twice, with one reference for each place.
  EXPECT_EQ(first_.References(), 2);
  EXPECT_EQ(channel_->Write(Line("P", "entry")), omu::sOk);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "first"}));
  EXPECT_EQ(first_.Count(), 2u);
  EXPECT_EQ(second_.Single().prefix, "P");
  EXPECT_EQ(second_.Single().text, "entry");
}

TEST_F(DemultiplexorChannelTest, RemoveTakesOneOccurrenceAndReleasesIt) {
  config_->AddChannel(&first_);
  config_->AddChannel(&second_);
  config_->AddChannel(&first_);
  // From first, second, first the earliest match goes, leaving second, first. Taking the last one
  // would leave first, second.
  EXPECT_EQ(config_->RemoveChannel(&first_), omu::sOk);
  EXPECT_EQ(first_.References(), 1);
  std::vector<std::string> order;
  first_.SetHook([&] { order.push_back("first"); });
  second_.SetHook([&] { order.push_back("second"); });
  channel_->Write(Line("", "x"));
  EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(config_->RemoveChannel(&first_), omu::sOk);
  EXPECT_EQ(config_->RemoveChannel(&first_), omu::errNotFound);
  EXPECT_EQ(config_->RemoveChannel(nullptr), omu::errInvalidArgument);
  EXPECT_EQ(config_->AddChannel(nullptr), omu::errInvalidArgument);
  EXPECT_EQ(first_.References(), 0);
  // Both pointers refer to the demultiplexer. Once both are gone, it must release second_, which
  // is still listed.
  channel_.Reset();
  config_.Reset();
  EXPECT_EQ(second_.References(), 0);
}

TEST_F(DemultiplexorChannelTest, ChannelThatTracesBackIntoItWhileAChangeWaitsDoesNotHang) {
  test_support::CapturingChannel late;
  std::thread changer;
  bool nested = false;
  first_.SetHook([&] {
    // The nested write calls this hook again, and the flag ends it there.
    if (nested) return;
    nested = true;
    // A change that arrives now must not block the nested write.
    changer = std::thread([&] { config_->AddChannel(&late); });
    // Gives the changer time to start waiting for the outer write. If the nested write then queued
    // behind that change, neither could go on.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    channel_->Write(Line("", "nested"));
  });
  config_->AddChannel(&first_);
  channel_->Write(Line("", "outer"));
  // Joined after the outer write, since the change may have to wait for that write to finish.
  changer.join();
  EXPECT_EQ(first_.Count(), 2u);
  channel_->Write(Line("", "after"));
  // The change may land before or after the nested write, so only the newest entry of late is
  // certain.
  ASSERT_GE(late.Count(), 1u);
  EXPECT_EQ(late.Entries().back().text, "after");
  // late is a local and dies before the fixture's members, so the demultiplexer has to release it
  // here.
  channel_.Reset();
  config_.Reset();
}

TEST_F(DemultiplexorChannelTest, ChangesWhileManyThreadsWrite) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&] {
      while (!stop) channel_->Write(Line("", "w"));
    });
  }
  // Each round adds and removes both channels, so the list ends empty and both reference counts
  // must return to 0.
  for (int i = 0; i < 500; ++i) {
    config_->AddChannel(&first_);
    config_->AddChannel(&second_);
    config_->RemoveChannel(&first_);
    config_->RemoveChannel(&second_);
  }
  stop = true;
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(first_.References(), 0);
  EXPECT_EQ(second_.References(), 0);
}

}  // namespace
