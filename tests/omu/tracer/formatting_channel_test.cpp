/*
 * Checks how a formatting channel turns a pattern into the prefix of an entry and passes the entry
 * on. Entries go into channel_, the pattern and the next channel are set through config_, a second
 * interface of the same object, and the result is read from next_, which records what reaches it.
 * The time zone is fixed, so the expected local times hold on any machine. The last test covers
 * locking: the next channel must be able to write back into this one.
 */
#include <chrono>
#include <cstring>
#include <thread>
#include <string>

#include <gtest/gtest.h>

#include "omu/result_codes.h"
#include "omu/rtl/object_creator.h"
#include "omu/rtl/objptr.h"
#include "omu/tracer/formatting_channel.h"
#include "omu/tracer/utc_instant.h"
#include "support/capturing_channel.h"
#include "support/counting_allocator.h"
#include "support/test_locator.h"
#include "support/test_time_zone.h"
#include "win32/computer_name.h"
#include "win32/thread.h"

namespace {

using omu::tracer::IChannel;
using omu::tracer::IFormattingChannelConfigurator;
using omu::tracer::TraceEntry;
using test_support::CapturingChannel;
using tracer_test::UtcInstant;

class FormattingChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    omu::tracer::FormattingChannel* made = nullptr;
    ASSERT_EQ((omu::CreateAndInit<omu::tracer::FormattingChannel>(&locator_, &made)), omu::sOk);
    channel_.Attach(made);
    ASSERT_EQ(channel_->QueryInterface(OMU_UUID_OF(IFormattingChannelConfigurator), config_.RefVoid()),
              omu::sOk);
    // Without a next channel Write gives sFalse and nothing could be observed, so next_ is
    // connected before each test.
    config_->SetChannel(&next_);
  }

  // An entry as the tracer makes it: 09:05:03.007 local time (CET, winter).
  TraceEntry Entry(const char* text = "text") {
    // Zeroing leaves extraValue at 0 and component as an empty range, which the %D and %C cases
    // rely on. The entry only points to the text, so the string must outlive it.
    TraceEntry entry{};
    entry.message = entry.text = {text, text + std::strlen(text)};
    entry.threadId = 0x1a2c;
    // The instant is UTC: 08:05:03.007 plus the one hour of CET gives 09:05:03.007.
    entry.time = UtcInstant(2024, 1, 10, 8, 5, 3, 7);
    entry.level = 300;
    entry.processId = 4660;
    return entry;
  }

  // The pattern stays set for later writes. The count before and after proves that the returned
  // prefix belongs to this entry and not to an earlier one.
  std::string Prefix(const char* pattern, const TraceEntry& entry) {
    config_->SetFormat(pattern);
    const std::size_t before = next_.Count();
    EXPECT_EQ(channel_->Write(entry), omu::sOk);
    EXPECT_EQ(next_.Count(), before + 1);
    return next_.Entries().back().prefix;
  }

  test_support::TestTimeZone zone_{"CET-1CEST,M3.5.0,M10.5.0/3"};
  test_support::CountingAllocator allocator_;
  test_support::TestLocator locator_{&allocator_, nullptr};
  CapturingChannel next_;
  // Members are destroyed in reverse order, so channel_ and config_ must stay below next_,
  // locator_ and allocator_: they are released while those still exist.
  omu::objptr_t<IChannel> channel_;
  omu::objptr_t<IFormattingChannelConfigurator> config_;
};

TEST_F(FormattingChannelTest, DefaultPatternIsTimeThreadAndLevel) {
  EXPECT_EQ(channel_->Write(Entry()), omu::sOk);
  const CapturingChannel::Entry got = next_.Single();
  // The thread id appears in hexadecimal and level 300 as ERR; text and message pass through
  // unchanged.
  EXPECT_EQ(got.prefix, "09:05:03.007\t0x1a2c\tERR\t");
  EXPECT_EQ(got.text, "text");
  EXPECT_EQ(got.message, "text");
  EXPECT_EQ(got.level, 300);
  EXPECT_EQ(got.threadId, 0x1a2cu);
  EXPECT_EQ(got.processId, 4660u);
}

TEST_F(FormattingChannelTest, PatternCodesAndEscapes) {
  TraceEntry entry = Entry();
  // The largest 64-bit value, 2^64 - 1, shows that %D prints the number unsigned and in full.
  entry.extraValue = 18446744073709551615ull;
  // The patterns are C++ literals, so "\\t" reaches the channel as a backslash and a t, and the
  // channel itself makes the tab. Unknown codes and escapes, and a lone % or backslash at the end,
  // stay as written.
  struct Case {
    const char* pattern;
    std::string prefix;
  } cases[] = {
      {"", ""},
      {"%%", "%"},
      {"%q", "%q"},
      {"end%", "end%"},
      {"end\\", "end\\"},
      {"\\t|\\z", "\t|\\z"},
      {"\\\"\\'\\?\\\\\\a\\b\\f\\n\\r\\v", "\"'?\\\a\b\f\n\r\v"},
      {"%Y-%m-%d %H:%M:%S.%i", "2024-01-10 09:05:03.007"},
      {"%X", "09:05:03.007"},
      {"[%P]", "[4660]"},
      {"%p/%I", "ERR/0x1a2c"},
      {"%D", "18446744073709551615"},
      {"%C", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Prefix(c.pattern, entry), c.prefix) << c.pattern;
}

TEST_F(FormattingChannelTest, TracerEntriesGiveZeroForExtraValue) {
  EXPECT_EQ(Prefix("%D", Entry()), "0");
}

TEST_F(FormattingChannelTest, ComponentStopsAtItsZeroOrAtTheRangeEnd) {
  TraceEntry entry = Entry();
  const char withZero[] = "net\0junk";
  // The literal's own closing zero is left out, so the range has 8 bytes with a zero at index 3,
  // where the output must stop.
  entry.component = {withZero, withZero + sizeof(withZero) - 1};
  EXPECT_EQ(Prefix("<%C>", entry), "<net>");
  // A range that is not zero-terminated: only the range is read.
  const char longer[] = "abcdef";
  entry.component = {longer, longer + 3};
  EXPECT_EQ(Prefix("<%C>", entry), "<abc>");
}

TEST_F(FormattingChannelTest, ComputerNameIsTheFullyQualifiedName) {
  char16_t name[256];
  DWORD size = 256;
  ASSERT_TRUE(GetComputerNameExW(ComputerNamePhysicalDnsFullyQualified, name, &size));
  // After success, size holds the length without the closing zero.
  const std::string expected(name, name + size);  // host names are ASCII
  EXPECT_EQ(Prefix("%N", Entry()), expected);
  EXPECT_FALSE(expected.empty());
}

TEST_F(FormattingChannelTest, PrefixStopsShortOfTheAreaEnd) {
  const std::string plain(2000, 'x');
  const std::string prefix = Prefix(plain.c_str(), Entry());
  EXPECT_EQ(prefix, std::string(omu::tracer::FormattingChannel::kPrefixAreaSize - 2, 'x'));
  // A code whose piece does not fit ends the expansion there.
  const std::string full = std::string(1020, 'x') + "%Yabc";
  EXPECT_EQ(Prefix(full.c_str(), Entry()), std::string(1020, 'x'));
  // 1019 characters and the four of the year make 1023, which still fits; one x more would make
  // 1024, and then the whole year is left out, as above.
  const std::string fits = std::string(1019, 'x') + "%Y";
  EXPECT_EQ(Prefix(fits.c_str(), Entry()), std::string(1019, 'x') + "2024");
}

TEST_F(FormattingChannelTest, NextChannelResultAndAbsence) {
  next_.SetResult(omu::errOutOfSpace);
  EXPECT_EQ(channel_->Write(Entry()), omu::errOutOfSpace);
  config_->SetChannel(nullptr);
  // The channel held a reference to next_ and gives it up as soon as it is disconnected.
  EXPECT_EQ(next_.References(), 0);
  EXPECT_EQ(channel_->Write(Entry()), omu::sFalse);
  // Only the first write arrived: it counts although next_ answered with an error, while the
  // second had nowhere to go.
  EXPECT_EQ(next_.Count(), 1u);
}

TEST_F(FormattingChannelTest, ConfiguratorFace) {
  omu::types::string_t format;
  ASSERT_EQ(config_->GetFormat(&format), omu::sOk);
  EXPECT_EQ(format, "%X\t%I\t%p\t");
  // A null pattern is taken as an empty one, whereas a null out pointer is refused.
  config_->SetFormat(nullptr);
  config_->GetFormat(&format);
  EXPECT_TRUE(format.empty());
  EXPECT_EQ(config_->GetChannel(nullptr), omu::errInvalidArgument);
  omu::objptr_t<IChannel> next;
  ASSERT_EQ(config_->GetChannel(next.Ref()), omu::sOk);
  EXPECT_EQ(next.Get(), &next_);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(channel_->QueryInterface(0x12345678, &out), omu::errNoInterface);
  EXPECT_EQ(out, nullptr);
}

TEST_F(FormattingChannelTest, ANextChannelMayTraceThroughThisOneWhileWriting) {
  // The next channel writes through this channel again from inside Write,
  // while another thread is waiting to change the pattern.
  bool nested = false;
  std::thread setter;
  next_.SetHook([&] {
    // The inner Write runs this hook again; the flag stops the recursion.
    if (nested) return;
    nested = true;
    setter = std::thread([&] { config_->SetFormat("%p"); });
    // Gives the setter time to reach its wait. If the outer Write kept a lock during the hook, the
    // inner one could queue behind the setter, which waits for the outer one, and the test would
    // hang.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(channel_->Write(Entry("inner")), omu::sOk);
  });
  EXPECT_EQ(channel_->Write(Entry("outer")), omu::sOk);
  // A thread that is still joinable ends the process when destroyed, so the join comes before the
  // end of the test.
  setter.join();
  EXPECT_EQ(next_.Count(), 2u);
}

}  // namespace
