// The whole chain: trace statements -> framework tracer -> formatting channel
// -> file channel, with threads, and with the file channel reporting its own
// failures through the very tracer that feeds it.
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "omu/result_codes.h"
#include "omu/rtl/object.h"
#include "omu/rtl/object_creator.h"
#include "omu/rtl/objptr.h"
#include "omu/trace/trace.h"
#include "omu/tracer/file_channel_factory.h"
#include "omu/tracer/iformatting_channel_configurator.h"
#include "omu/tracer/itracer_configurator.h"
#include "omu/tracer/formatting_channel.h"
#include "omu/tracer/trace_files_fixture.h"
#include "omu/tracer/tracer_impl.h"

namespace {

using omu::objptr_t;
using omu::tracer::FormattingChannel;
using omu::tracer::IChannel;
using omu::tracer::TracerImpl;

// Links a tracer, a formatting channel and a file channel, sends messages in at the tracer and
// checks the lines that reach the file. The file channel's locator hands it that same tracer, so
// the chain forms a loop that has to be cut by clearing the channels. BodyLines cuts it and drops
// the file before reading, so it comes last in each test.
class TraceChainTest : public tracer_test::TraceFilesTest {
 protected:
  void SetUp() override {
    TracerImpl* tracer = nullptr;
    ASSERT_EQ(omu::CreateAndInit<TracerImpl>(&tracerLocator_, &tracer), omu::sOk);
    tracer_.Attach(static_cast<omu::ITracer*>(tracer));
    tracer_->QueryInterface(OMU_UUID_OF(omu::tracer::ITracerConfigurator), config_.RefVoid());
    FormattingChannel* formatting = nullptr;
    ASSERT_EQ(omu::CreateAndInit<FormattingChannel>(&tracerLocator_, &formatting), omu::sOk);
    formattingChannel_.Attach(static_cast<IChannel*>(formatting));
    formattingChannel_->QueryInterface(OMU_UUID_OF(omu::tracer::IFormattingChannelConfigurator),
                                       formatting_.RefVoid());
    // The file channel traces its failures through the tracer it writes for.
    channelLocator_ = std::make_unique<test_support::TestLocator>(&allocator_, tracer_.Get());
    objptr_t<omu::tracer::IFileChannelFactory> factory;
    ASSERT_EQ((omu::Object<omu::tracer::FileChannelFactory, omu::SimpleObjectFactory>::CreateInstance(
                  channelLocator_.get(), factory.Ref())),
              omu::sOk);
    const std::u16string name = Wide(Path("chain.log"));
    ASSERT_EQ(factory->CreateChannel(name.c_str(), file_.Ref()), omu::sOk);
    // Linked from the file end upwards, so the tracer gets its channel only when the rest is
    // complete.
    formatting_->SetChannel(file_.Get());
    config_->SetChannel(formattingChannel_.Get());
  }
  void TearDown() override {
    // This runs even when SetUp stopped at a failed assertion, so either pointer may be null.
    // After BodyLines it merely clears the channels again.
    if (config_) config_->SetChannel(nullptr);
    if (formatting_) formatting_->SetChannel(nullptr);
  }

  // The lines of the file after its header and before its footer.
  std::vector<std::string> BodyLines() {
    config_->SetChannel(nullptr);
    formatting_->SetChannel(nullptr);
    file_.Reset();
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(Path("chain.log")));
    std::string line;
    while (std::getline(in, line, '\n')) lines.push_back(line);
    EXPECT_GE(lines.size(), 3u);
    // Two header lines and one footer are cut off, so 5 lines give 2. With fewer than 3 the two
    // iterators would cross.
    if (lines.size() < 3) return {};
    return std::vector<std::string>(lines.begin() + 2, lines.end() - 1);
  }

  // Has no tracer to offer, unlike channelLocator_, which can only be made once tracer_ exists.
  test_support::TestLocator tracerLocator_{&allocator_, nullptr};
  std::unique_ptr<test_support::TestLocator> channelLocator_;
  objptr_t<omu::ITracer> tracer_;
  objptr_t<omu::tracer::ITracerConfigurator> config_;
  objptr_t<IChannel> formattingChannel_;
  objptr_t<omu::tracer::IFormattingChannelConfigurator> formatting_;
  objptr_t<IChannel> file_;
};

TEST_F(TraceChainTest, StatementsBecomePrefixedLines) {
  OMU_TRACE(tracer_.Get(), 300) << "failed; result = " << std::hex << 0x80000046u;
  OMU_TRACE(tracer_.Get(), 800) << "started";
  const std::vector<std::string> lines = BodyLines();
  char thread[32];
  std::snprintf(thread, sizeof(thread), "0x%x", GetCurrentThreadId());
  ASSERT_EQ(lines.size(), 2u);
  // The clock's 08:05:03 UTC is 09:05:03 in the pinned zone in early March. The carriage return
  // remains because getline removes only the line feed.
  EXPECT_EQ(lines[0], std::string("09:05:03.000\t") + thread + "\tERR\tfailed; result = 80000046\r");
  EXPECT_EQ(lines[1], std::string("09:05:03.000\t") + thread + "\tDBG\tstarted\r");
}

TEST_F(TraceChainTest, EightThreadsTraceWhileLevelAndPatternChange) {
  constexpr int kThreads = 8;
  constexpr int kLines = 400;
  std::atomic<bool> stop{false};
  formatting_->SetFormat("%p|");
  std::thread changer([&] {
    for (int i = 0; !stop; ++i) {
      // Both limits let level 300 through, so no line may be lost: 8 threads with 400 lines each
      // give 3200.
      config_->SetMaxLevel(i % 2 ? 1000 : 500);
      // Both patterns end in the level and a bar, so "ERR|thread " is found whichever one
      // formatted the line.
      formatting_->SetFormat(i % 2 ? "%p|" : "%I|%p|");
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) OMU_TRACE(tracer_.Get(), 300) << "thread " << t << " line " << i;
    });
  }
  for (auto& thread : threads) thread.join();
  // Stopped only after the writers finish, so the changes go on throughout their run.
  stop = true;
  changer.join();
  const std::vector<std::string> lines = BodyLines();
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  for (const std::string& line : lines) {
    ASSERT_TRUE(line.size() > 2 && line.back() == '\r') << line;
    ASSERT_NE(line.find("ERR|thread "), std::string::npos) << line;
  }
}

TEST_F(TraceChainTest, AFailureReportThroughTheSameTracerDoesNotRecurse) {
  // By default this signal ends the process. Ignored, it lets the oversized write fail with an
  // error instead.
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limit = saved;
  // The soft limit equals the present file size, so not one more byte fits. The hard limit stays,
  // which allows raising it again.
  limit.rlim_cur = static_cast<rlim_t>(ReadFile(Path("chain.log")).size());
  setrlimit(RLIMIT_FSIZE, &limit);
  char* buffer = nullptr;
  // The buffer calls are used directly because the test needs the result of the commit.
  ASSERT_EQ(tracer_->GetMessageBuffer(300, &buffer, 512), omu::sOk);
  std::memcpy(buffer, "does not fit", 12);
  // The file channel's report enters the tracer while this commit is still running and heads for
  // the same full file. It must not start another round, and the caller must still see the
  // failure.
  EXPECT_TRUE(omu::Failed(tracer_->CommitMessage(buffer, 12)));
  setrlimit(RLIMIT_FSIZE, &saved);
  OMU_TRACE(tracer_.Get(), 300) << "fits again";
  const std::vector<std::string> lines = BodyLines();
  // Neither the rejected message nor the report about it may appear in the file.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("fits again"), std::string::npos);
}

}  // namespace
