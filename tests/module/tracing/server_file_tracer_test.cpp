/*
 * Checks the server's log tracer by sending messages through it and comparing the whole output
 * with the expected text. The fixture supplies a fresh folder, the UTC zone and a fixed clock, so
 * each line begins with one known date. A message takes two steps: GetMessageBuffer hands out a
 * buffer, or enlarges the one passed in, and CommitMessage writes it as a line. The tests follow
 * that path through level limits, failing allocations and concurrent writers, and then change the
 * file at the path between messages to see that the tracer notices.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "omu/result_codes.h"
#include "omu/trace/trace.h"
#include "support/scoped_tz.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"
#include "zulframework/tracing/server_file_tracer.h"

// Under AddressSanitizer and ThreadSanitizer an impossible allocation must fail
// like the real allocator does (null), not abort the test.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}
// The sanitizer runtime finds these hooks by their exact C names. Nothing here calls them, so the
// attributes keep them in the binary and visible.
extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_options() {
  return "allocator_may_return_null=1";
}

namespace {

// 20 December 2026, 00:45:52.123 UTC as 100-ns intervals since 1601.
constexpr ULONGLONG kFixedTime = 134422011521230000ULL;
// Must change together with kFixedTime. That is 13442201152.123 seconds since 1601; minus the
// 11644473600 seconds up to 1970 it leaves 1797727552, which is day 20807 plus 2752 seconds, or
// 00:45:52.
constexpr const char* kFixedPrefixDate = "20-12-2026 00:45:52.123 ";

using test_support::TempDir;

std::string ReadFile(const std::string& path) { return TempDir::ReadFile(path); }

std::string Line(const char* tag, const std::string& text) {
  return std::string(kFixedPrefixDate) + "[" + tag + "] " + text + "\n";
}

class ServerFileTracer : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = m_folder.path();
    m_path = m_folder.File("server.log");
  }

  // One message written the way a trace statement writes it.
  static omu::result_t Trace(zul::server::Tracer& tracer, int level, const std::string& text) {
    char* buffer = nullptr;
    // A refused level or a failed allocation returns here without a buffer, so there is nothing to
    // commit. The copy below isn't checked against the 512 bytes, so texts passed in must fit.
    const omu::result_t got = tracer.GetMessageBuffer(level, &buffer, 512);
    if (got != omu::sOk) return got;
    std::memcpy(buffer, text.data(), text.size());
    return tracer.CommitMessage(buffer, text.size());
  }

  // Keeps the expected prefix valid whatever zone the machine is set to.
  test_support::ScopedTz m_tz{"UTC"};
  TempDir m_folder;
  test_support::TestClock m_clock{1000000000LL, kFixedTime};
  std::string m_dir;
  std::string m_path;
};

struct TagCase {
  int level;
  const char* tag;
};

class ServerFileTracerTags : public ServerFileTracer,
                             public ::testing::WithParamInterface<TagCase> {};

TEST_P(ServerFileTracerTags, WritesPrefixTagTextAndLineFeed) {
  zul::server::Tracer tracer(m_path);
  ASSERT_EQ(omu::sOk, Trace(tracer, GetParam().level, "hello world"));
  EXPECT_EQ(Line(GetParam().tag, "hello world"), ReadFile(m_path));
}

// The last three levels have no tag of their own. 850 shows that a level between two named ones
// isn't rounded to either, and 1000 is still written, while 1001 is refused in the tests below.
INSTANTIATE_TEST_SUITE_P(Levels, ServerFileTracerTags,
                         ::testing::Values(TagCase{100, "ALW"}, TagCase{200, "CRT"},
                                           TagCase{300, "ERR"}, TagCase{400, "DNG"},
                                           TagCase{500, "WRN"}, TagCase{600, "IMP"},
                                           TagCase{700, "INF"}, TagCase{800, "DBG"},
                                           TagCase{900, "PRN"}, TagCase{0, "UNK"},
                                           TagCase{850, "UNK"}, TagCase{1000, "UNK"}));

TEST_F(ServerFileTracer, TraceStatementWritesOneLine) {
  zul::server::Tracer tracer(m_path);
  OMU_TRACE(&tracer, 800) << "Tracer::Run(); size=" << 512u;
  OMU_TRACE(&tracer, 1001) << "refused";
  EXPECT_EQ(Line("DBG", "Tracer::Run(); size=512"), ReadFile(m_path));
}

TEST_F(ServerFileTracer, RefusesLevelsAboveTheLimitWithoutAllocating) {
  zul::server::Tracer tracer(m_path);
  char* buffer = nullptr;
  // A refused level is reported as sFalse, a success code, so it can be told from the
  // errUnspecified of a failed allocation.
  EXPECT_EQ(omu::sFalse, tracer.GetMessageBuffer(1001, &buffer, 512));
  EXPECT_EQ(nullptr, buffer);
}

TEST_F(ServerFileTracer, EnlargedMessageKeepsPrefixAndTextInOneLine) {
  zul::server::Tracer tracer(m_path);
  char* buffer = nullptr;
  ASSERT_EQ(omu::sOk, tracer.GetMessageBuffer(800, &buffer, 512));
  std::memcpy(buffer, "first;", 6);
  // Passing the buffer back enlarges it and keeps its text. The level 1000 given here doesn't
  // replace the first one: the line still carries DBG from 800.
  ASSERT_EQ(omu::sOk, tracer.GetMessageBuffer(1000, &buffer, 1024));
  std::memcpy(buffer + 6, "second;", 7);
  ASSERT_EQ(omu::sOk, tracer.GetMessageBuffer(1000, &buffer, 8192));
  const std::string tail(5000, 'x');
  // The text goes behind the 6 + 7 = 13 bytes already there. The total of 5013 exceeds the
  // previous 1024, so it depends on the last enlargement.
  std::memcpy(buffer + 13, tail.data(), tail.size());
  ASSERT_EQ(omu::sOk, tracer.CommitMessage(buffer, 13 + tail.size()));
  EXPECT_EQ(Line("DBG", "first;second;" + tail), ReadFile(m_path));
}

TEST_F(ServerFileTracer, LengthAllOnesTakesTheTextUpToItsTerminator) {
  zul::server::Tracer tracer(m_path);
  char* buffer = nullptr;
  ASSERT_EQ(omu::sOk, tracer.GetMessageBuffer(300, &buffer, 64));
  std::strcpy(buffer, "terminated text");
  // An all-ones length means that the caller doesn't know it; the terminator written by strcpy
  // then marks the end.
  ASSERT_EQ(omu::sOk, tracer.CommitMessage(buffer, static_cast<std::size_t>(-1)));
  EXPECT_EQ(Line("ERR", "terminated text"), ReadFile(m_path));
}

// The old block of a failed enlargement is freed (the sanitizer build's leak
// check would report it otherwise) and the message is dropped.
TEST_F(ServerFileTracer, FailedAllocationDropsTheMessageWithoutLeaking) {
  zul::server::Tracer tracer(m_path);
  // Near SIZE_MAX, adding room for a prefix can wrap round to a small size that would be granted.
  // Half of it doesn't wrap but is still too large to get, so both ways to fail are tried.
  for (std::size_t impossible : {SIZE_MAX, SIZE_MAX - 16, SIZE_MAX / 2}) {
    char* buffer = nullptr;
    ASSERT_EQ(omu::sOk, tracer.GetMessageBuffer(800, &buffer, 512));
    std::memcpy(buffer, "lost", 4);
    EXPECT_EQ(omu::errUnspecified, tracer.GetMessageBuffer(1000, &buffer, impossible));
    EXPECT_EQ(nullptr, buffer);

    // The failed enlargement set the pointer to null, so this is a request for a new buffer and
    // not another enlargement.
    EXPECT_EQ(omu::errUnspecified, tracer.GetMessageBuffer(800, &buffer, impossible));
    EXPECT_EQ(nullptr, buffer);
  }
  EXPECT_EQ("", ReadFile(m_path));
}

TEST_F(ServerFileTracer, CreatesTheFileReadableByAll) {
  // With no umask the file shows the mode the tracer asked for. Under a usual 022 a request for
  // 0666 would end as 0644 too and go unnoticed.
  const mode_t previous = umask(0);
  {
    zul::server::Tracer tracer(m_path);
    ASSERT_EQ(omu::sOk, Trace(tracer, 800, "created"));
  }
  umask(previous);
  struct stat status;
  ASSERT_EQ(0, stat(m_path.c_str(), &status));
  EXPECT_EQ(0644u, status.st_mode & 0777);
}

TEST_F(ServerFileTracer, AppendsToAnExistingFile) {
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // tracer opens it.
  std::ofstream(m_path) << "earlier\n";
  zul::server::Tracer tracer(m_path);
  ASSERT_EQ(omu::sOk, Trace(tracer, 700, "later"));
  EXPECT_EQ("earlier\n" + Line("INF", "later"), ReadFile(m_path));
}

TEST_F(ServerFileTracer, ReplacedFileIsOpenedAgain) {
  zul::server::Tracer tracer(m_path);
  ASSERT_EQ(omu::sOk, Trace(tracer, 800, "one"));
  // An open descriptor follows the renamed file, so without a check of the path the second line
  // would land in the .old file.
  ASSERT_EQ(0, rename(m_path.c_str(), (m_path + ".old").c_str()));
  ASSERT_EQ(omu::sOk, Trace(tracer, 800, "two"));
  EXPECT_EQ(Line("DBG", "one"), ReadFile(m_path + ".old"));
  EXPECT_EQ(Line("DBG", "two"), ReadFile(m_path));

  std::ofstream(m_path + ".old") << "replacement\n";
  // This time a file does exist at the path, only a different one, so testing for existence
  // wouldn't be enough to notice the change.
  ASSERT_EQ(0, rename((m_path + ".old").c_str(), m_path.c_str()));
  ASSERT_EQ(omu::sOk, Trace(tracer, 800, "three"));
  EXPECT_EQ("replacement\n" + Line("DBG", "three"), ReadFile(m_path));
}

TEST_F(ServerFileTracer, DeletedFileIsCreatedAgain) {
  zul::server::Tracer tracer(m_path);
  ASSERT_EQ(omu::sOk, Trace(tracer, 800, "one"));
  // Writing to the old descriptor would still succeed here, but into a file that no longer has a
  // name.
  ASSERT_EQ(0, unlink(m_path.c_str()));
  ASSERT_EQ(omu::sOk, Trace(tracer, 800, "two"));
  EXPECT_EQ(Line("DBG", "two"), ReadFile(m_path));
}

TEST_F(ServerFileTracer, UnopenableFileDropsTheMessage) {
  zul::server::Tracer tracer(m_dir + "/missing/server.log");
  // The tracer doesn't create missing folders; -1 tells that no file is open.
  EXPECT_EQ(-1, tracer.GetFileDescriptor());
  EXPECT_EQ(omu::errUnspecified, Trace(tracer, 800, "dropped"));
}

// A link or a pipe planted at the path, at the first open or in place of the
// file later, never receives the lines.
TEST_F(ServerFileTracer, NeverWritesThroughALinkOrIntoAPipe) {
  const std::string outside = m_folder.File("outside.txt");
  std::ofstream(outside) << "outside\n";
  ASSERT_EQ(0, symlink(outside.c_str(), m_path.c_str()));
  {
    zul::server::Tracer tracer(m_path);
    EXPECT_EQ(omu::errUnspecified, Trace(tracer, 800, "through the link"));
  }
  // Unlinking removes the link itself and leaves its target alone.
  ASSERT_EQ(0, unlink(m_path.c_str()));
  {
    zul::server::Tracer tracer(m_path);
    ASSERT_EQ(omu::sOk, Trace(tracer, 800, "own file"));
    ASSERT_EQ(0, unlink(m_path.c_str()));
    ASSERT_EQ(0, symlink(outside.c_str(), m_path.c_str()));
    EXPECT_EQ(omu::errUnspecified, Trace(tracer, 800, "after the swap"));
    ASSERT_EQ(0, unlink(m_path.c_str()));
    // Opening a pipe for writing normally blocks until a reader comes, and there is none here, so
    // the call must also return instead of hanging.
    ASSERT_EQ(0, mkfifo(m_path.c_str(), 0600));
    EXPECT_EQ(omu::errUnspecified, Trace(tracer, 800, "into the pipe"));
  }
  EXPECT_EQ("outside\n", ReadFile(outside));
}

TEST_F(ServerFileTracer, WithoutPathWritesToStandardOutput) {
  zul::server::Tracer tracer;
  EXPECT_EQ(1, tracer.GetFileDescriptor());
  ::testing::internal::CaptureStdout();
  const omu::result_t result = Trace(tracer, 500, "to stdout");
  // The capture ends before the result is checked, so a failure message of the next line isn't
  // swallowed by it.
  EXPECT_EQ(Line("WRN", "to stdout"), ::testing::internal::GetCapturedStdout());
  EXPECT_EQ(omu::sOk, result);
}

TEST_F(ServerFileTracer, LinesFromManyThreadsStayWhole) {
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  zul::server::Tracer tracer(m_path);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&tracer, t] {
      for (int i = 0; i < kLines; ++i) Trace(tracer, 900, "thread " + std::to_string(t));
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> expected;
  for (int t = 0; t < kThreads; ++t) expected.insert(Line("PRN", "thread " + std::to_string(t)));
  std::istringstream lines(ReadFile(m_path));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    // getline strips the line feed that Line puts at the end, so it is added again for the lookup.
    // Mixed or torn lines match none of the four texts; their order isn't checked.
    EXPECT_EQ(1u, expected.count(line + "\n")) << line;
  }
  // 4 threads with 200 lines each give 800, so a lost line shows even when the rest are whole.
  EXPECT_EQ(kThreads * kLines, count);
}

TEST_F(ServerFileTracer, AnswersOnlyTheTracerInterfaceAndCountsNothing) {
  zul::server::Tracer tracer;
  void* out = nullptr;
  EXPECT_EQ(omu::sOk, tracer.QueryInterface(OMU_UUID_OF(omu::ITracer), &out));
  EXPECT_EQ(static_cast<omu::ITracer*>(&tracer), out);
  void* untouched = &tracer;
  for (omu::uint32 iid : {0u, 0x80077a33u, 0x9cca5603u}) {
    // A refused id leaves the out pointer as it was, instead of clearing it.
    EXPECT_EQ(omu::errNotSupported, tracer.QueryInterface(iid, &untouched)) << iid;
    EXPECT_EQ(static_cast<void*>(&tracer), untouched);
  }
  EXPECT_EQ(1u, tracer.AddRef());
  EXPECT_EQ(1u, tracer.Release());
  // Repeated releases keep answering 1, so a tracer on the stack is never destroyed through its
  // reference count.
  EXPECT_EQ(1u, tracer.Release());
}

}  // namespace
