// The exports' life cycle: argument checks, the one-server rule, Run and
// Dispatch without a server, Stop before Run, failed binds, and a second server
// in the same process.
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "qvmxstd2/host_error.h"
#include "qvzulsrv/qvzulsrv.h"
#include "zulframework/locator/service_locator.h"
#include "zulserver/support/client_helpers.h"
#include "zulserver/support/recording_host.h"
#include "zulserver/support/recording_host_tracer.h"
#include "zulserver/support/running_server.h"

namespace {

// Starts no server itself; each test creates what it needs. TearDown may stop and destroy without
// checking, since both calls do nothing when there is no server, and it removes the tracer last so
// that their traces still have somewhere to go.
class EndToEndLifecycle : public ::testing::Test {
 protected:
  void SetUp() override { QVZULSRV::SetTracer(&tracer); }
  void TearDown() override {
    QVZULSRV::Stop();
    QVZULSRV::DestroyZulServer();
    QVZULSRV::SetTracer(nullptr);
  }

  // Expects f to raise the base library's error with module "QVSTD" and code.
  template <class F>
  void ExpectHostError(F f, int code, const std::string& expression = "") {
    // Only HostError is caught. Another exception leaves the function and fails the test through
    // the framework.
    try {
      f();
      ADD_FAILURE() << "no error raised";
    } catch (const qvmxstd2::HostError& e) {
      EXPECT_EQ(e.module(), "QVSTD");
      EXPECT_EQ(e.code(), code);
      EXPECT_EQ(e.expression(), expression);
    }
  }

  zultest::RecordingHostTracer tracer;
  zultest::RecordingHost host;
};

TEST_F(EndToEndLifecycle, RunAndDispatchWithoutAServerRaise1185StopDoesNothing) {
  ExpectHostError([] { QVZULSRV::Run(); }, 1185);
  // The address has the four bytes a TCP reply needs, so the error can only come from the missing
  // server.
  ExpectHostError(
      [] { QVZULSRV::Dispatch(nullptr, true, std::string(4, '\0'), true, 0, 1, 0, nullptr, 0); },
      1185);
  QVZULSRV::Stop();
  QVZULSRV::DestroyZulServer();
  EXPECT_TRUE(tracer.Contains(800, "DestroyZulServer: started"));
  EXPECT_TRUE(tracer.Contains(800, "DestroyZulServer: finished"));
}

TEST_F(EndToEndLifecycle, ArgumentChecksNameTheExpression) {
  struct Case {
    int tcp;
    int udp;
    bool callback;
    const char* expression;
  };
  // The rows mark the edges: a TCP port must lie in 1 to 65535, while UDP port 0 is allowed, as
  // the last row shows by getting past both port checks to the callback. Port 1 is never bound,
  // because a check fails first.
  const Case cases[] = {
      {0, 0, true, "nTcpPort"},      {65536, 0, true, "nTcpPort"}, {-1, 0, true, "nTcpPort"},
      {1, -1, true, "nUdpPort"},     {1, 65536, true, "nUdpPort"}, {1, 0, false, "pCallback"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    ExpectHostError([&] { QVZULSRV::CreateZulServer(c.tcp, c.udp, c.callback ? &host : nullptr); },
                    qvmxstd2::kCheckFailedCode, c.expression);
  }
  EXPECT_FALSE(tracer.Contains(800, "CreateZulServer: finished"));
  // No server was stored: Run still has none.
  ExpectHostError([] { QVZULSRV::Run(); }, 1185);
}

TEST_F(EndToEndLifecycle, UdpPort65535PassesTheCheck) {
  try {
    // Succeeds or fails in the bind, depending on the machine. The HostError handler has to stay
    // ahead of the general one, or a refused argument could pass for a port in use.
    QVZULSRV::CreateZulServer(zulclient::FreePort(SOCK_STREAM), 65535, &host);
  } catch (const qvmxstd2::HostError& e) {
    ADD_FAILURE() << e.what();
  } catch (const std::exception&) {
    // Someone else holds UDP port 65535: the check passed, the bind did not.
  }
}

TEST_F(EndToEndLifecycle, SecondServerIsRefusedWith1193AndTheFirstServes) {
  zultest::RunningServer server(&tracer, &host);
  // The port is the one the first server already holds, so getting 1193 and not a bind error shows
  // that the one-server rule is applied before any bind.
  ExpectHostError([&] { QVZULSRV::CreateZulServer(server.tcpPort, 0, &host); }, 1193);
  zulclient::Socket s = server.Connect();
  zulclient::Response r;
  EXPECT_EQ(zultest::Exchange(s, "PI", r), zulclient::ReadStatus::kOk);
}

TEST_F(EndToEndLifecycle, PortInUseFailsCreationAndLeavesNoServer) {
  zultest::RunningServer first(&tracer, &host, false);
  first.Stop();
  // The one-server rule counts a stopped server too, so without this the creation below would fail
  // with 1193 and never reach the bind.
  QVZULSRV::DestroyZulServer();
  // Hold the port with a listening socket of our own (no address reuse).
  zulclient::Socket holder(::socket(AF_INET, SOCK_STREAM, 0));
  // Port 0 lets the system choose a free port, which LocalPort then reads back.
  sockaddr_in a = zulclient::MakeAddress("0.0.0.0", 0);
  ASSERT_EQ(::bind(holder.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(holder.fd(), 1), 0);
  const int port = zultest::LocalPort(holder);
  try {
    QVZULSRV::CreateZulServer(port, 0, &host);
    ADD_FAILURE() << "bound a port that is in use";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("bind"), std::string::npos) << e.what();
  }
  ExpectHostError([] { QVZULSRV::Run(); }, 1185);
}

TEST_F(EndToEndLifecycle, StopBeforeRunDeletesTheReceiversAndRunReturnsAtOnce) {
  const unsigned short port = zulclient::FreePort(SOCK_STREAM);
  QVZULSRV::CreateZulServer(port, zulclient::FreePort(SOCK_DGRAM), &host);
  QVZULSRV::Stop();
  // Run has not been called, so there is no loop to wait for and Stop goes straight to deleting
  // the receivers.
  EXPECT_FALSE(tracer.Contains(800, "ZulServer::Stop: acquiring semaphore"));
  EXPECT_TRUE(tracer.Contains(800, "ZulServer::Stop: m_pUdpReceiver was resetted"));
  std::thread run([] { QVZULSRV::Run(); });
  // The join is itself the check that Run returns: a loop that kept going would hang the test
  // here.
  run.join();
  EXPECT_TRUE(tracer.Contains(800, "ZulServer::Run: releasing semaphore"));
  QVZULSRV::DestroyZulServer();
  EXPECT_TRUE(tracer.Contains(800, "ZulServer was destroyed"));
}

TEST_F(EndToEndLifecycle, ASecondServerAfterDestroyServesAndSharesTheLocator) {
  zulframework::ServiceLocatorImpl* locator = nullptr;
  // The server of a round is destroyed at the end of the loop body, so the second round starts
  // with none. The locator pointer noted in round 0 must be the same in both rounds.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    zultest::RunningServer server(&tracer, &host);
    if (round == 0) locator = zulframework::GetServiceLocator();
    EXPECT_EQ(zulframework::GetServiceLocator(), locator);
    zulclient::Socket s = server.Connect();
    zulclient::Response r;
    EXPECT_EQ(zultest::Exchange(s, "PI", r), zulclient::ReadStatus::kOk);
    zulclient::Socket u = zultest::BoundUdp();
    EXPECT_EQ(zultest::ExchangeUdp(u, server.UdpAddress(), "PI", r), zulclient::ReadStatus::kOk);
  }
}

TEST_F(EndToEndLifecycle, StopWaitsForRunAndTracesItsSteps) {
  {
    zultest::RunningServer server(&tracer, &host);
    zulclient::Socket s = server.Connect();
    zulclient::Response r;
    // The answered ping proves that the loop is running, so the Stop at the end of this block has
    // to go through the semaphore. Leaving the block also destroys the server, which completes the
    // trace before it is read.
    ASSERT_EQ(zultest::Exchange(s, "PI", r), zulclient::ReadStatus::kOk);
  }
  const char* const steps[] = {
      "ZulServer::Stop: started",         "ZulServer::Stop: acquiring semaphore",
      "ZulServer::Stop: semaphore acquired",
      "ZulServer::Stop: resetting m_pTcpReceiver", "ZulServer::Stop: m_pTcpReceiver was resetted",
      "ZulServer::Stop: resetting m_pUdpReceiver", "ZulServer::Stop: m_pUdpReceiver was resetted",
      "ZulServer::Stop: finished",        "DestroyZulServer: started",
      "ZulServer was destroyed",          "DestroyZulServer: finished",
  };
  const auto messages = tracer.Messages();
  // Never set back, so each step must appear at or after the place of the one before it; other
  // messages may lie between. Once a step is missing the index stays at the end, and the steps
  // after it are reported too.
  std::size_t at = 0;
  for (const char* step : steps) {
    while (at < messages.size() && messages[at].second != step) ++at;
    EXPECT_LT(at, messages.size()) << "missing or out of order: " << step;
  }
}

// A host whose OnDispatched throws something that is no std::exception.
class NonStandardThrowingHost : public zultest::RecordingHost {
 public:
  void OnDispatched(void*) override { throw 42; }
};

TEST_F(EndToEndLifecycle, NonStandardExceptionEndsRunWithItsTrace) {
  NonStandardThrowingHost throwing;
  zultest::RunningServer server(&tracer, &throwing);
  // The dispatch must find Run already started, so that the exception is thrown inside the loop.
  ASSERT_TRUE(tracer.WaitFor(800, "ZulServer::Run: started"));
  // Queued to the loop's thread, where OnDispatched throws out of the loop.
  QVZULSRV::Dispatch(nullptr, false, std::string(4, '\0'), true, 0, 1, 0, nullptr, 0);
  ASSERT_TRUE(tracer.WaitFor(200, "ZulServer::Run: Unknown exception, exit now"));
  server.JoinLoop();
  EXPECT_TRUE(tracer.Contains(800, "ZulServer::Run: releasing semaphore"));
  // The absence of these two messages tells this ending from a normal exit and from the restart
  // that follows a std::exception.
  EXPECT_FALSE(tracer.Contains(800, "ZulServer::Run: Worker thread exited"));
  EXPECT_FALSE(tracer.Contains(300, "ZulServer::Run: ex="));
  // Run released its semaphore: Stop does not wait for a loop that has ended.
  server.Stop();
  EXPECT_TRUE(tracer.Contains(800, "ZulServer::Stop: semaphore acquired"));
  EXPECT_TRUE(tracer.Contains(800, "ZulServer::Stop: finished"));
}

}  // namespace
