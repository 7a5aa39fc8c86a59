/*
 * Checks a channel that writes a series of files named by prefix, local time and, within one
 * second, a counter. The tests set limits on size, count, total size or period, write lines, and
 * then compare folder listings and file contents. Rotation is decided before a line is written, so
 * a limit of 1 byte, which the header alone exceeds, makes every line start a new file. Time comes
 * from clock_, which moves only when a test moves it, so file names are predictable. Footers
 * appear when a file is closed, by rotation, by a change of settings or by release of the channel.
 */
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "omu/result_codes.h"
#include "omu/rtl/auto_object.h"
#include "omu/rtl/generic_object_factory.h"
#include "omu/rtl/objptr.h"
#include "omu/tracer/irotate_file_channel.h"
#include "omu/tracer/rotate_file_channel_factory.h"
#include "omu/tracer/scrambled_file_reader.h"
#include "omu/tracer/trace_files_fixture.h"

namespace {

using omu::objptr_t;
using omu::tracer::ByteRange;
using omu::tracer::IChannel;
using omu::tracer::IChannelFlusher;
using omu::tracer::IRotateFileChannelConfigurator;
using omu::tracer::IRotateFileChannelFactory;
using omu::tracer::RotateFileChannelSettings;
using tracer_test::UtcInstant;

using NameList = std::vector<std::string>;

class RotateFileChannelTest : public tracer_test::TraceFilesTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(factoryClass_.CreateInstance(&locator_, OMU_UUID_OF(IRotateFileChannelFactory), factory_.RefVoid()),
              omu::sOk);
  }

  // Gives valid settings with the prefix "svc" and the test's folder unless another is named. The
  // tests change single fields from there, so each shows only the limit it is about.
  RotateFileChannelSettings Settings(const std::string& folder = "") const {
    RotateFileChannelSettings settings;
    settings.prefix = u"svc";
    const std::u16string dir = Wide(folder.empty() ? dir_ : folder);
    settings.directory.assign(dir.data(), dir.size());
    return settings;
  }

  // Returns the result for tests that expect a refusal; the overload below expects success and
  // hands back the channel.
  omu::result_t Create(const RotateFileChannelSettings& settings, objptr_t<IChannel>& channel,
                       const std::vector<omu::uint8>& key = {}, const char* header = nullptr) {
    // An empty vector gives an empty range, which means no key.
    const ByteRange range{key.data(), key.data() + key.size()};
    return factory_->CreateChannel(&settings, header, &range, channel.Ref());
  }

  objptr_t<IChannel> Create(const RotateFileChannelSettings& settings, const std::vector<omu::uint8>& key = {}) {
    objptr_t<IChannel> channel;
    EXPECT_EQ(Create(settings, channel, key), omu::sOk);
    return channel;
  }

  static objptr_t<IRotateFileChannelConfigurator> Config(const objptr_t<IChannel>& channel) {
    objptr_t<IRotateFileChannelConfigurator> config;
    EXPECT_EQ(channel->QueryInterface(OMU_UUID_OF(IRotateFileChannelConfigurator), config.RefVoid()), omu::sOk);
    return config;
  }

  // The header of a file opened at the fixture's clock, without header text.
  static std::string Header() { return HeaderLine("07.03.2024 09:05") + "\r\n"; }
  // Valid only for files closed before the clock moves, since it holds the time of closing.
  static std::string Footer() { return "End of trace file, time: 07.03.2024 09:05:03\r\n"; }

  omu::AutoObject<omu::GenericObjectFactory<omu::tracer::RotateFileChannelFactory>> factoryClass_;
  objptr_t<IRotateFileChannelFactory> factory_;
};

TEST_F(RotateFileChannelTest, RotationsWithinOneSecondCountOnAndANewSecondStartsAgain) {
  // The test does not make this folder: creating the channel makes both levels, and a trailing
  // slash is accepted.
  RotateFileChannelSettings settings = Settings(dir_ + "/nested/logs/");
  settings.maxFileSize = 1;
  {
    objptr_t<IChannel> channel = Create(settings);
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->Write(Line("", "one")), omu::sOk);
    EXPECT_EQ(channel->Write(Line("", "two")), omu::sOk);
    // A new second gives a free name without a counter, so "three" goes to the 090504 file.
    clock_.AdvanceMilliseconds(1000);
    EXPECT_EQ(channel->Write(Line("", "three")), omu::sOk);
  }
  const std::string logs = dir_ + "/nested/logs/";
  EXPECT_EQ(Names("nested/logs"), NameList({"svc2024-03-07T090503.log", "svc2024-03-07T090503_0001.log",
                                            "svc2024-03-07T090503_0002.log", "svc2024-03-07T090504.log"}));
  // The first file stays without lines, because its header already exceeds the limit when "one"
  // arrives.
  EXPECT_EQ(ReadFile(logs + "svc2024-03-07T090503.log"), Header() + Footer());
  EXPECT_EQ(ReadFile(logs + "svc2024-03-07T090503_0001.log"), Header() + "one\r\n" + Footer());
}

TEST_F(RotateFileChannelTest, SizeLimitRotatesAtTheFirstLineAfterTheFileGrewPastIt) {
  RotateFileChannelSettings settings = Settings();
  settings.maxFileSize = 1000;
  // 98 characters and CR LF.
  const std::string text(98, 'x');  // 100 bytes a line
  {
    objptr_t<IChannel> channel = Create(settings);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(channel->Write(Line("", text.c_str())), omu::sOk);
  }
  const NameList names = Names();
  ASSERT_GE(names.size(), 3u);
  // The last file is left out because it may still be below the limit.
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    // The footer is added on closing and plays no part in the decision to rotate. At exactly 1000
    // bytes a file still takes one more line, hence at most 1100.
    const std::size_t size = ReadFile(Path(names[i])).size() - Footer().size();
    EXPECT_GT(size, 1000u) << names[i];
    EXPECT_LE(size, 1100u) << names[i];
  }
}

TEST_F(RotateFileChannelTest, CleanUpDeletesTheOldestOfTheSeriesOnly) {
  // Three of these names belong to the series: prefix, timestamp, an optional four-digit counter,
  // and .log or .log.enc1. The others miss in one point each, such as the two-digit counter _01,
  // and must survive.
  for (const char* name : {"svc2024-03-01T000000.log", "svc2024-03-02T000000_0001.log", "svc2024-03-03T000000.log.enc1",
                           "svc-notes.txt", "svcfoo.log", "svc2024-03-01T000000.log.bak", "other2024-03-01T000000.log",
                           "svc2024-03-01T000000_01.log"}) {
    WriteFile(name, "old\r\n");
  }
  RotateFileChannelSettings settings = Settings();
  settings.maxFileSize = 1;
  settings.maxFileCount = 3;
  // Makes two files, one on creation and one for the line, so the series has five and the two
  // oldest must go.
  Create(settings)->Write(Line("", "line"));
  EXPECT_EQ(Names(), NameList({"other2024-03-01T000000.log", "svc-notes.txt", "svc2024-03-01T000000.log.bak",
                            "svc2024-03-01T000000_01.log", "svc2024-03-03T000000.log.enc1",
                            "svc2024-03-07T090503.log", "svc2024-03-07T090503_0001.log", "svcfoo.log"}));
}

TEST_F(RotateFileChannelTest, TheFileBeingWrittenIsNeverDeleted) {
  // Newer names than the clock's sort after the current file.
  WriteFile("svc2030-01-01T000000.log", "future\r\n");
  WriteFile("svc2031-01-01T000000.log", "future\r\n");
  RotateFileChannelSettings settings = Settings();
  settings.maxFileSize = 1;
  settings.maxFileCount = 1;
  objptr_t<IChannel> channel = Create(settings);
  ASSERT_EQ(channel->Write(Line("", "kept")), omu::sOk);
  ASSERT_EQ(channel->Write(Line("", "kept too")), omu::sOk);
  // By name the 2030 and 2031 files are newer than the current one, yet they are deleted and the
  // current one stays. The counter reads 2 although the earlier files are gone, so deleted numbers
  // are not used again here.
  EXPECT_EQ(Names(), NameList({"svc2024-03-07T090503_0002.log"}));
  channel.Reset();
  EXPECT_EQ(ReadFile(Path("svc2024-03-07T090503_0002.log")), Header() + "kept too\r\n" + Footer());
}

TEST_F(RotateFileChannelTest, ASingleFileStaysEvenAboveTheTotalSize) {
  RotateFileChannelSettings settings = Settings();
  settings.maxFileSize = 10;
  settings.maxTotalSize = 20;
  // The line alone has 31 characters, so the file holding it exceeds the total of 20. The first
  // file is deleted, while the one in use remains.
  Create(settings)->Write(Line("", "a line longer than twenty bytes"));
  EXPECT_EQ(Names(), NameList({"svc2024-03-07T090503_0001.log"}));
}

TEST_F(RotateFileChannelTest, PeriodsByLocalCalendar) {
  // With local time equal to UTC, the instants below can be read directly as calendar times.
  test_support::TestTimeZone utc("UTC0");
  // Each case creates a channel at one time and writes at a later one. Period 1 rotates with the
  // month, 3 with the day and 4 with the hour, even if only seconds have passed; 0 and the unknown
  // value 9 do not rotate even after a year.
  struct Case {
    omu::uint32 period;
    omu::uint64 created;
    omu::uint64 later;
    bool rotates;
  } cases[] = {
      {1, UtcInstant(2024, 3, 7, 9, 0, 0), UtcInstant(2024, 3, 31, 23, 59, 59), false},
      {1, UtcInstant(2024, 3, 7, 9, 0, 0), UtcInstant(2024, 4, 1, 0, 0, 0), true},
      {2, UtcInstant(2024, 3, 10, 12, 0, 0), UtcInstant(2024, 3, 10, 23, 59, 59), false},  // Sunday
      {2, UtcInstant(2024, 3, 10, 12, 0, 0), UtcInstant(2024, 3, 11, 0, 0, 0), true},      // Monday
      {2, UtcInstant(2024, 3, 11, 0, 0, 0), UtcInstant(2024, 3, 18, 12, 0, 0), false},     // Monday, 7.5 days
      {2, UtcInstant(2024, 3, 11, 0, 0, 0), UtcInstant(2024, 3, 19, 0, 0, 0), true},       // 8 days
      {3, UtcInstant(2024, 3, 7, 9, 0, 0), UtcInstant(2024, 3, 7, 23, 59, 59), false},
      {3, UtcInstant(2024, 3, 7, 9, 0, 0), UtcInstant(2024, 3, 8, 0, 0, 0), true},
      {4, UtcInstant(2024, 3, 7, 9, 0, 0), UtcInstant(2024, 3, 7, 9, 59, 59), false},
      {4, UtcInstant(2024, 3, 7, 9, 0, 0), UtcInstant(2024, 3, 7, 10, 0, 0), true},
      {0, UtcInstant(2024, 3, 7, 9, 0, 0), UtcInstant(2025, 3, 7, 9, 0, 0), false},
      {9, UtcInstant(2024, 3, 7, 9, 0, 0), UtcInstant(2025, 3, 7, 9, 0, 0), false},
  };
  int index = 0;
  for (const Case& c : cases) {
    // A folder per case keeps the file count free of files from other cases.
    const std::string folder = Path("case" + std::to_string(index++));
    RotateFileChannelSettings settings = Settings(folder);
    settings.period = c.period;
    // The clock is set before the channel is created, because the period is measured from the
    // file's creation.
    clock_.SetSystemTime(c.created);
    objptr_t<IChannel> channel = Create(settings);
    ASSERT_EQ(channel->Write(Line("", "at creation")), omu::sOk);
    clock_.SetSystemTime(c.later);
    ASSERT_EQ(channel->Write(Line("", "later")), omu::sOk);
    // Counts the folder's entries: one if the later line went into the first file, two if it
    // rotated.
    const auto files = std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
    EXPECT_EQ(files, c.rotates ? 2 : 1) << "case " << index - 1;
  }
}

TEST_F(RotateFileChannelTest, KeyedFilesRoundTripOverARotationAndAnEmptyKeyGoesPlain) {
  const std::vector<omu::uint8> key = {0x01, 0x80, 0x7f};
  RotateFileChannelSettings settings = Settings();
  settings.maxFileSize = 1;
  objptr_t<IChannel> channel = Create(settings, key);
  channel->Write(Line("P ", "first"));
  channel->Write(Line("P ", "second"));
  const ByteRange none{nullptr, nullptr};
  // Changing the key closes the current file and opens the next at once, so no file mixes
  // scrambled and plain text. The new one has no .enc1 ending but continues the counter.
  ASSERT_EQ(Config(channel)->SetXorKey(&none), omu::sOk);
  channel.Reset();
  EXPECT_EQ(Names(), NameList({"svc2024-03-07T090503.log.enc1", "svc2024-03-07T090503_0001.log.enc1",
                            "svc2024-03-07T090503_0002.log.enc1", "svc2024-03-07T090503_0003.log"}));
  // Each file decodes on its own from its first byte, so the key starts again at every rotation.
  EXPECT_EQ(tracer_test::Unscramble(ReadFile(Path("svc2024-03-07T090503_0001.log.enc1")), key),
            Header() + "P first\r\n" + Footer());
  EXPECT_EQ(tracer_test::Unscramble(ReadFile(Path("svc2024-03-07T090503_0002.log.enc1")), key),
            Header() + "P second\r\n" + Footer());
  EXPECT_EQ(ReadFile(Path("svc2024-03-07T090503_0003.log")), Header() + Footer());
}

TEST_F(RotateFileChannelTest, ReopenLatestAppendsAfterANewHeaderWithTheKeyFromItsStart) {
  const std::vector<omu::uint8> key = {0x21, 0x42};
  RotateFileChannelSettings settings = Settings();
  settings.reopenLatest = true;
  // The channel is a temporary, so its footer is written before the next statement opens the file
  // again.
  Create(settings, key)->Write(Line("", "one"));
  const std::string session1 = Header() + "one\r\n" + Footer();
  Create(settings, key)->Write(Line("", "two"));
  ASSERT_EQ(Names(), NameList({"svc2024-03-07T090503.log.enc1"}));
  const std::string content = ReadFile(Path("svc2024-03-07T090503.log.enc1"));
  ASSERT_GT(content.size(), session1.size());
  // The key keeps the length, so the first session ends at session1.size(). Both parts decode
  // separately, each with the key from its first byte.
  EXPECT_EQ(tracer_test::Unscramble(content.substr(0, session1.size()), key), session1);
  EXPECT_EQ(tracer_test::Unscramble(content.substr(session1.size()), key), Header() + "two\r\n" + Footer());
  // The newest file is scrambled: a channel without the key starts a plain one.
  Create(settings).Reset();
  EXPECT_EQ(Names(), NameList({"svc2024-03-07T090503.log", "svc2024-03-07T090503.log.enc1"}));
}

TEST_F(RotateFileChannelTest, InvalidSettingsAndUnusableFolders) {
  WriteFile("plain-file", "x");
  struct Case {
    const char* what;
    RotateFileChannelSettings settings;
    // Tells whether the refusal must also be reported to the base tracer: bad folders are,
    // inconsistent settings are not.
    bool traced;
  };
  std::vector<Case> cases;
  cases.push_back({"empty prefix", Settings(), false});
  cases.back().settings.prefix.clear();
  cases.push_back({"total without file size", Settings(), false});
  // A total size needs a file size limit to go with it; in the next case that limit is 101 and so
  // above the total of 100.
  cases.back().settings.maxTotalSize = 100;
  cases.push_back({"file size above total", Settings(), false});
  cases.back().settings.maxTotalSize = 100;
  cases.back().settings.maxFileSize = 101;
  cases.push_back({"empty folder", Settings(), true});
  cases.back().settings.directory.clear();
  cases.push_back({"folder is a file", Settings(Path("plain-file")), true});
  cases.push_back({"folder below a file", Settings(Path("plain-file/sub")), true});
  for (const Case& c : cases) {
    // Clears earlier reports so that the count below belongs to this case alone.
    baseTracer_.Clear();
    objptr_t<IChannel> channel;
    EXPECT_EQ(Create(c.settings, channel), omu::errInvalidArgument) << c.what;
    EXPECT_EQ(channel.Get(), nullptr);
    EXPECT_EQ(baseTracer_.Messages().size(), c.traced ? 1u : 0u) << c.what;
  }
  // None of the refused calls left a file or folder behind.
  EXPECT_TRUE(Names() == NameList({"plain-file"}));
  objptr_t<IChannel> channel;
  EXPECT_EQ(factory_->CreateChannel(nullptr, channel.Ref()), omu::errInvalidArgument);
  const RotateFileChannelSettings ok = Settings();
  // A null range is refused even though an empty one is allowed.
  EXPECT_EQ(factory_->CreateChannel(&ok, nullptr, nullptr, channel.Ref()), omu::errInvalidArgument);
}

TEST_F(RotateFileChannelTest, SetSettingsKeepsTheSeriesOrMovesToTheNewOne) {
  objptr_t<IChannel> channel = Create(Settings());
  objptr_t<IRotateFileChannelConfigurator> config = Config(channel);
  RotateFileChannelSettings limits = Settings();
  limits.maxFileSize = 1;
  ASSERT_EQ(config->SetSettings(&limits), omu::sOk);
  // New limits for the same prefix and folder keep the current file; they take effect with the
  // next line.
  EXPECT_EQ(Names().size(), 1u);
  channel->Write(Line("", "rotated by the new limit"));
  EXPECT_EQ(Names().size(), 2u);
  RotateFileChannelSettings moved = Settings(Path("moved"));
  // A new folder opens a file there immediately, without waiting for a line.
  ASSERT_EQ(config->SetSettings(&moved), omu::sOk);
  // The same second: the counter runs on.
  EXPECT_EQ(Names("moved"), NameList({"svc2024-03-07T090503_0002.log"}));
  RotateFileChannelSettings invalid = Settings();
  invalid.prefix.clear();
  EXPECT_EQ(config->SetSettings(&invalid), omu::errInvalidArgument);
  RotateFileChannelSettings got;
  ASSERT_EQ(config->GetSettings(&got), omu::sOk);
  // The refused settings have not replaced the ones in use.
  EXPECT_TRUE(got.directory == moved.directory);
  ASSERT_EQ(config->SetHeader("hdr"), omu::sOk);
  omu::types::string_t header;
  config->GetHeader(&header);
  EXPECT_EQ(header, "hdr");
  objptr_t<IChannelFlusher> flusher;
  ASSERT_EQ(channel->QueryInterface(OMU_UUID_OF(IChannelFlusher), flusher.RefVoid()), omu::sOk);
  EXPECT_EQ(flusher->Flush(), omu::sOk);
}

TEST_F(RotateFileChannelTest, NoFreeNameAfterAThousandAttempts) {
  WriteFile("svc2024-03-07T090503.log", "");
  // Together with the plain name this takes 1000 names, up to _0999, which is every name the
  // channel tries for one second.
  for (int n = 1; n < 1000; ++n) {
    char name[64];
    std::snprintf(name, sizeof(name), "svc2024-03-07T090503_%04d.log", n);
    WriteFile(name, "");
  }
  objptr_t<IChannel> channel;
  EXPECT_EQ(Create(Settings(), channel), omu::errAlreadyExists);
  EXPECT_TRUE(baseTracer_.HasMessageContaining("ReOpenFileImpl()"));
  // The next second has a free name again, so creation works without deleting anything.
  clock_.AdvanceMilliseconds(1000);
  EXPECT_EQ(Create(Settings(), channel), omu::sOk);
}

TEST_F(RotateFileChannelTest, AFailedOpeningIsRetriedByTheNextLine) {
  const std::string folder = Path("logs");
  RotateFileChannelSettings settings = Settings(folder);
  settings.maxFileSize = 1;
  objptr_t<IChannel> channel = Create(settings);
  // The open file loses its folder, but nothing fails until the next line forces a rotation.
  std::filesystem::remove_all(folder);
  // Rotation does not make the folder again, unlike creation of the channel. The line that
  // triggered it is dropped.
  EXPECT_EQ(channel->Write(Line("", "lost")), omu::errPathNotFound);
  EXPECT_EQ(baseTracer_.Messages().size(), 1u);
  std::filesystem::create_directory(folder);
  EXPECT_EQ(channel->Write(Line("", "written")), omu::sOk);
  channel.Reset();
  // The failed attempt has used up _0001, so the retry writes to _0002. "lost" is not made up for.
  EXPECT_EQ(ReadFile(folder + "/svc2024-03-07T090503_0002.log"), Header() + "written\r\n" + Footer());
}

}  // namespace
