/*
 * Checks a trace channel that takes lines into a ring, from which a writer thread moves them to a
 * file. The tests write lines, then flush, rename or release, and compare the file with the
 * expected header, lines and footer. A file gets its footer when the channel moves to another name
 * or loses its last reference, so tests that expect one drop every interface pointer before
 * reading. Further tests cover refused arguments, files scrambled with a key, a disk that runs
 * full, and many threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "omu/result_codes.h"
#include "omu/rtl/object_creator.h"
#include "omu/rtl/objptr.h"
#include "omu/tracer/file_channel_ex.h"
#include "omu/tracer/file_channel_ex_factory.h"
#include "omu/tracer/ifile_channel.h"
#include "omu/tracer/itracer_configurator.h"
#include "omu/tracer/tracer_impl.h"
#include "omu/tracer/file_channel_factory_fixture.h"
#include "omu/tracer/scrambled_file_reader.h"
#include "support/file_size_limit.h"

namespace {

using omu::objptr_t;
using omu::tracer::ByteRange;
using omu::tracer::IChannel;
using omu::tracer::IChannelFlusher;
using omu::tracer::IFileChannelConfigurator;

// The time is fixed to the second, so whole files can be compared byte for byte.
const std::string kFooter = "End of trace file, time: 07.03.2024 09:05:03\r\n";

class FileChannelExTest : public tracer_test::FileChannelFactoryTest<omu::tracer::FileChannelExFactory> {
 protected:
  // The returned pointer holds a reference of its own, so the channel stays open until this one is
  // reset too.
  template <class I>
  static objptr_t<I> Face(const objptr_t<IChannel>& channel) {
    objptr_t<I> face;
    EXPECT_EQ(channel->QueryInterface(OMU_UUID_OF(I), face.RefVoid()), omu::sOk);
    return face;
  }
  // A blank line ends the header, with or without the text line: Header("h") is the time line, "h"
  // and an empty line.
  std::string Header(const std::string& text = "") const {
    return HeaderLine("07.03.2024 09:05") + (text.empty() ? "" : text + "\r\n") + "\r\n";
  }
};

TEST_F(FileChannelExTest, HeaderLinesAndFooterAfterTheLastRelease) {
  objptr_t<IChannel> channel = Create("a.log", "service 1.2");
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->Write(Line("P\t", "first")), omu::sOk);
  // An empty text still gives a line, made of the prefix and the line end.
  EXPECT_EQ(channel->Write(Line("P\t", "")), omu::sOk);
  EXPECT_EQ(channel->Write(Line("", "no prefix")), omu::sOk);
  // This is the sole reference, so the file is complete once Reset returns.
  channel.Reset();
  EXPECT_EQ(ReadFile(Path("a.log")), Header("service 1.2") + "P\tfirst\r\nP\t\r\nno prefix\r\n" + kFooter);
}

TEST_F(FileChannelExTest, FlushReturnsWithEverythingWrittenBeforeInTheFile) {
  objptr_t<IChannel> channel = Create("a.log");
  std::string lines;
  for (int i = 0; i < 500; ++i) {
    const std::string text = "line " + std::to_string(i);
    channel->Write(Line("", text.c_str()));
    lines += text + "\r\n";
  }
  EXPECT_EQ(Face<IChannelFlusher>(channel)->Flush(), omu::sOk);
  // The channel is still open, so there is no footer yet.
  EXPECT_EQ(ReadFile(Path("a.log")), Header() + lines);
  // A flush with nothing new to write must return as well, not wait for a line.
  EXPECT_EQ(Face<IChannelFlusher>(channel)->Flush(), omu::sOk);
}

TEST_F(FileChannelExTest, LineLongerThanTheRingArrivesWhole) {
  objptr_t<IChannel> channel = Create("a.log");
  // More than three rings of text, so the line has to pass through in at least four portions while
  // its writer waits for space.
  std::string text(3 * omu::tracer::FileChannelEx::kRingSize + 12345, ' ');
  // Steps of 7 through the alphabet give a, h, o, v, c and so on, with all 26 letters before a
  // repeat, so misplaced bytes show up.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 7) % 26);
  channel->Write(Line("", "before"));
  channel->Write(Line("P\t", text.c_str()));
  channel->Write(Line("", "after"));
  channel.Reset();
  EXPECT_EQ(ReadFile(Path("a.log")), Header() + "before\r\nP\t" + text + "\r\nafter\r\n" + kFooter);
}

TEST_F(FileChannelExTest, LastReleaseWritesWhatIsStillInTheRingThenTheFooter) {
  std::string lines;
  {
    // The scope ends the channel without a Flush, so the release alone must bring out whatever the
    // writer thread has not reached yet.
    objptr_t<IChannel> channel = Create("a.log");
    for (int i = 0; i < 3000; ++i) {
      const std::string text = "queued line " + std::to_string(i) + std::string(40, '.');
      channel->Write(Line("", text.c_str()));
      lines += text + "\r\n";
    }
  }
  EXPECT_EQ(ReadFile(Path("a.log")), Header() + lines + kFooter);
}

TEST_F(FileChannelExTest, SetFileNameKeepsTheCurrentNameAndMovesEarlierLinesIntoTheOldFile) {
  objptr_t<IChannel> channel = Create("a.log", "h");
  auto config = Face<IFileChannelConfigurator>(channel);
  const std::u16string same = Wide(Path("a.log"));
  channel->Write(Line("", "one"));
  // The name in use is accepted without reopening: the old file later shows one header, with "one"
  // and "two" in a row.
  EXPECT_EQ(config->SetFileName(same.c_str()), omu::sOk);
  channel->Write(Line("", "two"));
  const std::u16string next = Wide(Path("b.log"));
  EXPECT_EQ(config->SetFileName(next.c_str()), omu::sOk);
  // Read while the channel is still alive: by the time SetFileName returns, the old file must hold
  // its earlier lines and its footer.
  EXPECT_EQ(ReadFile(Path("a.log")), Header("h") + "one\r\ntwo\r\n" + kFooter);
  channel->Write(Line("", "three"));
  omu::types::u16string_t name;
  EXPECT_EQ(config->GetFileName(&name), omu::sOk);
  EXPECT_EQ(std::u16string(name.c_str()), next);
  // Both pointers refer to the same channel, and the new file gets its footer when the second one
  // goes.
  channel.Reset();
  config.Reset();
  EXPECT_EQ(ReadFile(Path("b.log")), Header("h") + "three\r\n" + kFooter);
}

TEST_F(FileChannelExTest, BadNamesAreRefused) {
  objptr_t<IChannel> channel = Create("a.log");
  auto config = Face<IFileChannelConfigurator>(channel);
  // Null and empty names are turned down before anything is closed, so the next line still reaches
  // a.log.
  EXPECT_EQ(config->SetFileName(nullptr), omu::errInvalidArgument);
  EXPECT_EQ(config->SetFileName(u""), omu::errInvalidArgument);
  channel->Write(Line("", "still in a"));
  const std::u16string missing = Wide(Path("no/such/folder.log"));
  // A well-formed name that cannot be opened costs the current file: a.log is closed with its
  // footer and nothing takes its place.
  EXPECT_EQ(config->SetFileName(missing.c_str()), omu::errInvalidArgument);
  // With no file open, lines are consumed and reported as written nowhere.
  channel->Write(Line("", "nowhere"));
  // Makes the writer thread consume the line first; after that, Write has to answer sFalse.
  Face<IChannelFlusher>(channel)->Flush();
  EXPECT_EQ(channel->Write(Line("", "nowhere either")), omu::sFalse);
  // The same failing name is tried again rather than taken as the open file.
  EXPECT_EQ(config->SetFileName(missing.c_str()), omu::errInvalidArgument);
  const std::u16string c = Wide(Path("c.log"));
  EXPECT_EQ(config->SetFileName(c.c_str()), omu::sOk);
  channel->Write(Line("", "in c"));
  channel.Reset();
  config.Reset();
  EXPECT_EQ(ReadFile(Path("a.log")), Header() + "still in a\r\n" + kFooter);
  // The lines written while no file was open are dropped, not carried over into the next file.
  EXPECT_EQ(ReadFile(Path("c.log")), Header() + "in c\r\n" + kFooter);
}

TEST_F(FileChannelExTest, FactoryRefusals) {
  // Counted with the factory already alive, so a later difference is due to the channels.
  const int factoryBlocks = allocator_.live();
  // An empty range is a valid way to say no key, while a null pointer to the range is refused.
  const ByteRange noKey{nullptr, nullptr};
  const std::u16string missing = Wide(Path("no/such/folder.log"));
  const std::u16string good = Wide(Path("a.log"));
  struct Case {
    const char* what;
    const char16_t* name;
    const ByteRange* key;
  };
  for (const Case& c : {Case{"null name", nullptr, &noKey}, Case{"empty name", u"", &noKey},
                        Case{"null key", good.c_str(), nullptr}, Case{"cannot open", missing.c_str(), &noKey}}) {
    // A non-null start value shows that a failed call sets the result to null.
    IChannel* channel = reinterpret_cast<IChannel*>(0x1);
    EXPECT_EQ(factory_->CreateChannel(c.name, nullptr, c.key, &channel), omu::errInvalidArgument) << c.what;
    EXPECT_EQ(channel, nullptr) << c.what;
  }
  EXPECT_EQ(factory_->CreateChannel(good.c_str(), nullptr, &noKey, nullptr), omu::errInvalidArgument);
  // Slots 3 and 4 are slot 5 with no header and no key.
  objptr_t<IChannel> channel;
  ASSERT_EQ(factory_->CreateChannel(good.c_str(), channel.Ref()), omu::sOk);
  channel.Reset();
  const std::u16string b = Wide(Path("b.log"));
  // The header text is passed through this overload, the one above goes without.
  ASSERT_EQ(factory_->CreateChannel(b.c_str(), "hdr", channel.Ref()), omu::sOk);
  channel.Reset();
  EXPECT_EQ(ReadFile(Path("a.log")), Header() + kFooter);
  EXPECT_EQ(ReadFile(Path("b.log")), Header("hdr") + kFooter);
  // Nothing of the refused channels is left.
  EXPECT_EQ(allocator_.live(), factoryBlocks);
}

TEST_F(FileChannelExTest, FacesAnswerAndOthersAreRefused) {
  objptr_t<IChannel> channel = Create("a.log");
  void* face = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(channel->QueryInterface(0x12345678, &face), omu::errNoInterface);
  EXPECT_EQ(face, nullptr);
  objptr_t<IChannel> primary;
  // Identifier 0 asks for the primary interface, which must be the very pointer the factory
  // returned.
  EXPECT_EQ(channel->QueryInterface(0, primary.RefVoid()), omu::sOk);
  EXPECT_EQ(primary.Get(), channel.Get());
}

TEST_F(FileChannelExTest, KeyRunsOverTheWholeFileAcrossRingWraps) {
  const std::vector<omu::uint8> key{0x11, 0x22, 0x33};
  std::string lines;
  {
    objptr_t<IChannel> channel = Create("a.log", "h", key);
    for (int i = 0; i < 4000; ++i) {
      const std::string text = std::to_string(i) + std::string(i % 97, 'k');
      channel->Write(Line("", text.c_str()));
      lines += text + "\r\n";
    }
  }
  // Header and footer are scrambled with the same running key as the lines.
  EXPECT_EQ(tracer_test::Unscramble(ReadFile(Path("a.log")), key), Header("h") + lines + kFooter);
}

TEST_F(FileChannelExTest, FailingDiskIsReportedOnceAndItsLinesAreWrittenWhenItRecovers) {
  const std::vector<omu::uint8> key{0x5a, 0xa5};
  objptr_t<IChannel> channel = Create("a.log", nullptr, key);
  auto flusher = Face<IChannelFlusher>(channel);
  ASSERT_EQ(channel->Write(Line("", "before")), omu::sOk);
  ASSERT_EQ(flusher->Flush(), omu::sOk);
  {
    // Leaves room for the header, the 8 bytes of "before" with its line end, and 10 more, so the
    // next line breaks off after "a line tha".
    test_support::FileSizeLimit limit(Header().size() + 8 + 10);
    channel->Write(Line("", "a line that only partly fits"));
    // Makes the writer thread meet the failure, which the following Write then reports. That line
    // is kept all the same.
    flusher->Flush();
    EXPECT_TRUE(omu::Failed(channel->Write(Line("", "another line that does not fit"))));
    flusher->Flush();
    EXPECT_TRUE(omu::Failed(channel->Write(Line("", "a third"))));
  }
  // Several attempts failed, but the tracer heard of it once.
  EXPECT_EQ(baseTracer_.Messages().size(), 1u);
  EXPECT_TRUE(baseTracer_.HasMessageContaining("failed; result = 0x"));
  // The limit ended with the scope. This result goes unchecked; not until the flush below has
  // written the backlog must Write answer sOk again.
  channel->Write(Line("", "after"));
  flusher->Flush();
  EXPECT_EQ(channel->Write(Line("", "last")), omu::sOk);
  channel.Reset();
  flusher.Reset();
  // Writing has to resume in the middle of the broken line, at the matching key byte; repeating or
  // skipping the 10 bytes would spoil all that follows.
  EXPECT_EQ(tracer_test::Unscramble(ReadFile(Path("a.log")), key),
            Header() + "before\r\na line that only partly fits\r\nanother line that does not fit\r\n" +
                "a third\r\nafter\r\nlast\r\n" + kFooter);
}

TEST_F(FileChannelExTest, DiskThatStaysFullNeverHoldsWritersForever) {
  objptr_t<IChannel> channel = Create("a.log");
  // No byte after the header fits, and the limit stays in force until the test ends.
  test_support::FileSizeLimit limit(Header().size());
  const std::string text(1000, 'z');
  omu::result_t last = omu::sOk;
  // Far more than the ring holds.
  for (int i = 0; i < 400; ++i) last = channel->Write(Line("", text.c_str()));
  // 400 lines of 1002 bytes make 400800 bytes. Once the ring is full, Write has to fail instead of
  // waiting for space that never comes.
  EXPECT_TRUE(omu::Failed(last));
  // The release must return too, giving up the queued lines and the footer.
  channel.Reset();
  EXPECT_EQ(ReadFile(Path("a.log")), Header());
}

// The locator's tracer writes into the channel itself: the writer thread's
// failure report lands in its own ring instead of waiting on itself.
TEST_F(FileChannelExTest, WriterThreadReportingIntoItsOwnChannelDoesNotHang) {
  // The tracer is made first, on a locator that has no tracer, since the channel it will write to
  // does not exist yet.
  test_support::TestLocator plain{&allocator_, nullptr};
  omu::tracer::TracerImpl* made = nullptr;
  ASSERT_EQ(omu::CreateAndInit<omu::tracer::TracerImpl>(&plain, &made), omu::sOk);
  objptr_t<omu::ITracer> tracer;
  tracer.Attach(made);
  auto tracerConfig = [&] {
    objptr_t<omu::tracer::ITracerConfigurator> config;
    tracer->QueryInterface(OMU_UUID_OF(omu::tracer::ITracerConfigurator), config.RefVoid());
    return config;
  }();
  // The factory gets this second locator, through which the channel's failure reports go to the
  // tracer made above.
  test_support::TestLocator looped{&allocator_, tracer.Get()};
  objptr_t<omu::tracer::FileChannelExFactory> factory;
  ASSERT_EQ((omu::Object<omu::tracer::FileChannelExFactory, omu::SimpleObjectFactory>::CreateInstance(
                &looped, factory.Ref())),
            omu::sOk);
  const std::u16string name = Wide(Path("a.log"));
  objptr_t<IChannel> channel;
  ASSERT_EQ(factory->CreateChannel(name.c_str(), channel.Ref()), omu::sOk);
  // Closes the loop: what the channel reports now comes back to it as a line.
  tracerConfig->SetChannel(channel.Get());
  auto flusher = Face<IChannelFlusher>(channel);
  {
    // Room for "does" and no more, so the writer thread fails within the line and has to report
    // it.
    test_support::FileSizeLimit limit(Header().size() + 4);
    channel->Write(Line("", "does not fit"));
    flusher->Flush();
  }
  // With the limit gone, the flushes bring out the rest of the line and the report queued in the
  // same ring.
  flusher->Flush();
  flusher->Flush();
  // Opens the loop again before the channel's references are dropped and the file is read.
  tracerConfig->SetChannel(nullptr);
  channel.Reset();
  flusher.Reset();
  const std::string content = ReadFile(Path("a.log"));
  // The texts are searched for, since the report's result value is not fixed here.
  EXPECT_NE(content.find("does not fit\r\n"), std::string::npos);
  EXPECT_NE(content.find("Trace file write failed; result = 0x"), std::string::npos);
}

// Writers on many threads, a flusher and a renamer at once: every line
// arrives whole, exactly once, in one of the files.
TEST_F(FileChannelExTest, ConcurrentWritersFlushAndRename) {
  constexpr int kThreads = 8;
  constexpr int kLines = 3000;
  objptr_t<IChannel> channel = Create("f0.log");
  auto config = Face<IFileChannelConfigurator>(channel);
  auto flusher = Face<IChannelFlusher>(channel);
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because the loop changes it while the threads start.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        // Thread and line number make each text unique, and the filler of 0 to 49 characters
        // varies the length.
        const std::string text = "t" + std::to_string(t) + " n" + std::to_string(i) + " " + std::string(i % 50, '#');
        channel->Write(Line("P\t", text.c_str()));
      }
      --running;
    });
  }
  std::thread control([&] {
    // Flushes as long as a writer runs and renames in the first five rounds, so the lines spread
    // over at most f0.log to f5.log.
    for (int n = 1; running > 0; ++n) {
      flusher->Flush();
      if (n <= 5) {
        const std::u16string name = Wide(Path("f" + std::to_string(n) + ".log"));
        config->SetFileName(name.c_str());
      }
    }
  });
  for (auto& thread : threads) thread.join();
  control.join();
  channel.Reset();
  config.Reset();
  flusher.Reset();
  // A multiset keeps duplicates, so a line written twice shows in the total and in its count.
  std::multiset<std::string> seen;
  for (const std::string& file : Names()) {
    const std::string content = ReadFile(Path(file));
    // Searching backwards from position 0 matches at the very start or not at all.
    ASSERT_EQ(content.rfind(HeaderLine("07.03.2024 09:05"), 0), 0u) << file;
    ASSERT_GE(content.size(), kFooter.size());
    ASSERT_EQ(content.substr(content.size() - kFooter.size()), kFooter) << file;
    // Skips the header with its blank line. In a file without lines this is already the footer's
    // start, and the loop below does not run.
    std::size_t at = content.find("\r\n\r\n") + 4;
    const std::size_t end = content.size() - kFooter.size();
    while (at < end) {
      const std::size_t eol = content.find("\r\n", at);
      ASSERT_NE(eol, std::string::npos);
      seen.insert(content.substr(at, eol - at));
      at = eol + 2;
    }
  }
  // 8 threads with 3000 lines each make 24000, so a lost, split or repeated line changes the
  // total.
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
  for (int t = 0; t < kThreads; ++t) {
    // A sample of every 97th line, 31 per thread from 0 to 2910, checks the exact text.
    for (int i = 0; i < kLines; i += 97) {
      const std::string text = "P\tt" + std::to_string(t) + " n" + std::to_string(i) + " " + std::string(i % 50, '#');
      EXPECT_EQ(seen.count(text), 1u) << text;
    }
  }
}

}  // namespace
