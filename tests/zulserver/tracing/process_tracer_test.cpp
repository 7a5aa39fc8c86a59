/*
 * Checks how the process-wide tracer is installed, replaced, cleared and released, and how trace
 * statements reach a host's own tracer through an adapter. A fake host lends malloc-family buffers
 * and records the requests and commits it receives, so a test can compare what the library asked
 * for with what arrived. The fixture tests share one process tracer and must each begin and end
 * without one. The adapter tests at the end build the adapter directly and never install it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "omu/result_codes.h"
#include "omu/rtl/module_lock.h"
#include "omu/rtl/objptr.h"
#include "omu/trace/process_tracer.h"
#include "omu/trace/trace.h"
#include "qvmxstd2/host_error.h"
#include "support/test_clock.h"
#include "tracing/omu_tracer.h"
#include "tracing/process_tracer.h"

namespace {

// A host tracer as a host writes one: heap buffers, a level limit, and a record
// of what the library asked and committed.
class HostTracer : public QVZULSRV::Tracer {
 public:
  struct Message {
    int level;
    std::string text;
  };
  struct Request {
    int level;
    std::size_t size;
    bool enlargement;
  };

  explicit HostTracer(int maxLevel = 1000) : m_maxLevel(maxLevel) {}

  // The host changes its level without telling the library.
  void SetMaxLevel(int maxLevel) { m_maxLevel = maxLevel; }

  // The request is logged before any refusal, so refused ones count in m_requests too. The level
  // limit applies only when *buffer is null; an enlargement skips it and keeps the level of the
  // first request. If realloc fails, the old buffer stays valid and still belongs to the caller.
  int GetMessageBuffer(int level, char** buffer, std::size_t size) override {
    m_requests.push_back({level, size, *buffer != nullptr});
    if (m_refuseWith != 0) return m_refuseWith;
    if (!*buffer) {
      if (level > m_maxLevel) return 1;
      m_level = level;
    }
    char* grown = static_cast<char*>(std::realloc(*buffer, size));
    if (!grown) return 1;
    *buffer = grown;
    return 0;
  }

  // Takes the buffer back and frees it, so the caller must not touch it afterwards. The recorded
  // level comes from m_level, which means only one message may be open at a time.
  int CommitMessage(char* buffer, std::size_t length) override {
    // A length of -1 means the text is null-terminated and has to be measured.
    if (length == static_cast<std::size_t>(-1)) length = std::strlen(buffer);
    m_messages.push_back({m_level, std::string(buffer, length)});
    std::free(buffer);
    return m_commitAnswer;
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Message& m : m_messages) texts.push_back(m.text);
    return texts;
  }

  std::vector<Message> m_messages;
  std::vector<Request> m_requests;
  // Any nonzero value is returned as the answer to every request, leaving the buffer untouched.
  int m_refuseWith = 0;
  int m_commitAnswer = 0;

 private:
  int m_maxLevel;
  int m_level = 0;
};

using Texts = std::vector<std::string>;

class ProcessTracer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(nullptr, GetTracer()); }
  // Runs after the test body's local host is gone, so the release must not trace to it; several
  // tests leave their tracer installed and rely on this.
  void TearDown() override { QVZULSRV::detail::ReleaseProcessTracer(); }
};

TEST_F(ProcessTracer, SetAndClearTraceStartedAndStoppedAtLevel800) {
  HostTracer host;
  QVZULSRV::SetTracer(&host);
  ASSERT_NE(nullptr, GetTracer());
  QVZULSRV::SetTracer(nullptr);
  EXPECT_EQ(nullptr, GetTracer());
  ASSERT_EQ(2u, host.m_messages.size());
  EXPECT_EQ(800, host.m_messages[0].level);
  EXPECT_EQ("ZulServer tracing started", host.m_messages[0].text);
  EXPECT_EQ(800, host.m_messages[1].level);
  EXPECT_EQ("ZulServer tracing stopped", host.m_messages[1].text);
}

TEST_F(ProcessTracer, ClearingWithoutTracerDoesNothing) {
  QVZULSRV::SetTracer(nullptr);
  EXPECT_EQ(nullptr, GetTracer());
}

TEST_F(ProcessTracer, StatementsReachTheHostThroughGetTracer) {
  HostTracer host;
  QVZULSRV::SetTracer(&host);
  OMU_TRACE(GetTracer(), 300) << "failed; code=" << 42;
  EXPECT_EQ((Texts{"ZulServer tracing started", "failed; code=42"}), host.Texts());
}

TEST_F(ProcessTracer, ReplacementReleasesTheOldAdapterAndStopsCallingItsHost) {
  const omu::uint32 before = omu::detail::GetModuleObjectCount();
  HostTracer first, second;
  QVZULSRV::SetTracer(&first);
  // Kept for comparison only; the replacement drops this adapter, so the pointer must not be
  // dereferenced later.
  omu::ITracer* firstAdapter = GetTracer();
  QVZULSRV::SetTracer(&second);
  EXPECT_NE(firstAdapter, GetTracer());
  // One more object than at the start: the new adapter lives and the old one is gone.
  EXPECT_EQ(before + 1, omu::detail::GetModuleObjectCount());
  OMU_TRACE(GetTracer(), 800) << "after replacement";
  EXPECT_EQ((Texts{"ZulServer tracing started"}), first.Texts());
  EXPECT_EQ((Texts{"ZulServer tracing started", "after replacement"}), second.Texts());
  QVZULSRV::SetTracer(nullptr);
  EXPECT_EQ(before, omu::detail::GetModuleObjectCount());
}

TEST_F(ProcessTracer, SettingTheSameHostTwiceMakesANewAdapter) {
  HostTracer host;
  QVZULSRV::SetTracer(&host);
  omu::ITracer* firstAdapter = GetTracer();
  QVZULSRV::SetTracer(&host);
  EXPECT_NE(firstAdapter, GetTracer());
  EXPECT_EQ((Texts{"ZulServer tracing started", "ZulServer tracing started"}), host.Texts());
}

TEST_F(ProcessTracer, QueryInterfaceGivesTheSameObjectForTracerAndPrimaryIds) {
  HostTracer host;
  QVZULSRV::SetTracer(&host);
  omu::ITracer* tracer = GetTracer();
  for (omu::uint32 iid : {OMU_UUID_OF(omu::ITracer), 0u}) {
    omu::objptr_t<omu::ITracer> queried;
    ASSERT_EQ(omu::sOk, tracer->QueryInterface(iid, queried.RefVoid()));
    EXPECT_EQ(tracer, queried.Get());
  }
  // Preset to a non-null value so that a write by the failing query would show.
  void* untouched = &host;
  EXPECT_EQ(omu::errNoInterface, tracer->QueryInterface(0x80077a33, &untouched));
  EXPECT_EQ(static_cast<void*>(&host), untouched);
}

TEST_F(ProcessTracer, ReleaseAtUnloadClearsWithoutTracing) {
  HostTracer host;
  QVZULSRV::SetTracer(&host);
  QVZULSRV::detail::ReleaseProcessTracer();
  EXPECT_EQ(nullptr, GetTracer());
  EXPECT_EQ((Texts{"ZulServer tracing started"}), host.Texts());
}

TEST_F(ProcessTracer, LevelsTheHostRefusesAreNotOfferedAgainUntilItAcceptsOne) {
  test_support::TestClock clock;
  HostTracer host(500);
  QVZULSRV::SetTracer(&host);
  // Taken after SetTracer, whose own message at 800 was already refused by the limit of 500. That
  // lowers the process level to 799, so 900 and 800 are held back while 500 still reaches the
  // host.
  const std::size_t asked = host.m_requests.size();
  OMU_PROCESS_TRACE(900) << "detail";
  OMU_PROCESS_TRACE(900) << "detail";
  OMU_PROCESS_TRACE(800) << "life";
  EXPECT_LE(host.m_requests.size(), asked + 1) << "the refusal of 800 by SetTracer's own trace teaches it";
  OMU_PROCESS_TRACE(500) << "warning";
  EXPECT_EQ((Texts{"warning"}), host.Texts());
  EXPECT_EQ(omu::GetProcessTraceLevel(), 799);
  QVZULSRV::SetTracer(nullptr);
}

// A host that raises its level at run time sees the next statement once the
// recheck time has passed, however few statements ran in between.
TEST_F(ProcessTracer, ALevelTheHostRaisesIsSeenOnceTheRecheckTimeHasPassed) {
  test_support::TestClock clock;
  HostTracer host(500);
  QVZULSRV::SetTracer(&host);
  OMU_PROCESS_TRACE(900) << "refused";
  host.SetMaxLevel(1000);
  // The host would accept 900 by now, but the earlier refusal still holds until the clock moves.
  OMU_PROCESS_TRACE(900) << "not asked yet";
  EXPECT_TRUE(host.Texts().empty());

  clock.AdvanceMilliseconds(omu::kLevelRecheckMilliseconds);
  OMU_PROCESS_TRACE(900) << "seen";
  EXPECT_EQ((Texts{"seen"}), host.Texts());
  // One accepted message above the old threshold lifts it entirely, so 1000 passes next without
  // another wait.
  EXPECT_EQ(omu::kAllTraceLevels, omu::GetProcessTraceLevel());
  OMU_PROCESS_TRACE(1000) << "every level";
  EXPECT_EQ((Texts{"seen", "every level"}), host.Texts());
  QVZULSRV::SetTracer(nullptr);
}

TEST(OmuTracer, PassesArgumentsAndAnswersThroughUnchanged) {
  HostTracer host(500);
  omu::objptr_t<omu::ITracer> adapter;
  adapter.Attach(new QVZULSRV::OmuTracer(&host));

  char* buffer = nullptr;
  EXPECT_EQ(1, adapter->GetMessageBuffer(700, &buffer, 512));
  EXPECT_EQ(nullptr, buffer);
  host.m_refuseWith = 0x1234;
  EXPECT_EQ(0x1234, adapter->GetMessageBuffer(300, &buffer, 77));
  host.m_refuseWith = 0;
  // Sixteen bytes hold the ten letters of "terminated" and its terminating null.
  ASSERT_EQ(0, adapter->GetMessageBuffer(300, &buffer, 16));
  std::strcpy(buffer, "terminated");
  host.m_commitAnswer = 5;
  EXPECT_EQ(5, adapter->CommitMessage(buffer, static_cast<std::size_t>(-1)));
  EXPECT_EQ((Texts{"terminated"}), host.Texts());
  ASSERT_EQ(3u, host.m_requests.size());
  // The middle request, refused with 0x1234, still carried its size of 77 unchanged.
  EXPECT_EQ(77u, host.m_requests[1].size);
}

TEST(OmuTracer, LongStatementEnlargesTheHostBuffer) {
  HostTracer host;
  omu::objptr_t<omu::ITracer> adapter;
  adapter.Attach(new QVZULSRV::OmuTracer(&host));
  const std::string text(600, 'y');
  OMU_TRACE(adapter, 800) << text;
  EXPECT_EQ((Texts{text}), host.Texts());
  ASSERT_EQ(2u, host.m_requests.size());
  EXPECT_TRUE(host.m_requests[1].enlargement);
  // The enlargement asks at level 1000 although the statement is at 800, so a host must take the
  // message's level from the first request.
  EXPECT_EQ(1000, host.m_requests[1].level);
}

TEST(OmuTracer, NullHostFailsTheArgumentCheck) {
  const omu::uint32 before = omu::detail::GetModuleObjectCount();
  try {
    QVZULSRV::OmuTracer adapter(nullptr);
    FAIL() << "no error for a null host tracer";
  } catch (const qvmxstd2::HostError& e) {
    EXPECT_EQ("QVSTD", e.module());
    EXPECT_EQ("pTracer", e.expression());
  }
  // The failed constructor must leave the module's object count as it was.
  EXPECT_EQ(before, omu::detail::GetModuleObjectCount());
}

}  // namespace
