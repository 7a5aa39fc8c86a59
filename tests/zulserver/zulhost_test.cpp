// The example host and client as a user runs them: zulhost on loopback driven
// by zulclient (and by raw sockets), inline and deferred, stopped by a signal.
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zulserver/support/child_process.h"
#include "zulserver/support/client_helpers.h"

namespace {

// Kept as text because the numbers go straight into zulclient's argument list. Both stay empty
// unless the first line zulhost prints has the expected form, so tests assert on tcp before using
// either.
struct Ports {
  std::string tcp;
  std::string udp;
};

// Starts zulhost on free ports and reads its "listening" line.
class Zulhost {
 public:
  explicit Zulhost(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--tcp", "0", "--udp", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    m_process = std::make_unique<zultest::ChildProcess>(zultest::ProgramPath("zulhost"), args);
    line = m_process->ReadLine();
    // For "listening tcp=4000 udp=5000", tcp is 10 and udp is 18: the TCP port is the 18 - 10 - 4
    // = 4 characters from 14, the UDP port everything from 23. The prefix check below also proves
    // that "tcp=" was found.
    const auto tcp = line.find("tcp="), udp = line.find(" udp=");
    if (line.rfind("listening tcp=", 0) == 0 && udp != std::string::npos) {
      ports.tcp = line.substr(tcp + 4, udp - tcp - 4);
      ports.udp = line.substr(udp + 5);
    }
  }
  ~Zulhost() { Stop(); }

  // Sends signal; the exit status (-1: no clean exit in time).
  int Stop(int signal = SIGTERM) {
    // Only the first call signals and waits; later ones, the destructor's included, return its
    // status whatever signal they name.
    if (m_stopped) return m_status;
    m_stopped = true;
    m_process->Signal(signal);
    m_status = m_process->Wait();
    return m_status;
  }

  // The first line as printed, kept so that a failed start can show it.
  std::string line;
  Ports ports;

 private:
  std::unique_ptr<zultest::ChildProcess> m_process;
  bool m_stopped = false;
  int m_status = -1;
};

struct ClientRun {
  int status;
  std::string output;
};

// Runs zulclient; it waits for its answer as long as the tests do unless args
// choose a timeout.
ClientRun RunClient(std::vector<std::string> args) {
  // The default goes in front, ahead of the positional arguments; a test that expects no answer
  // passes a short timeout of its own.
  if (std::find(args.begin(), args.end(), "--timeout") == args.end())
    args.insert(args.begin(), {"--timeout", std::to_string(test_support::kPatienceMs)});
  zultest::ChildProcess client(zultest::ProgramPath("zulclient"), args);
  ClientRun run;
  // Reading comes before waiting, so a client with much output cannot block on a full pipe while
  // the test waits for its exit.
  run.output = client.ReadAll();
  run.status = client.Wait();
  return run;
}

// The parameter is true for a host started with --deferred; both modes must give identical
// answers.
class Clients : public ::testing::TestWithParam<bool> {};

TEST_P(Clients, AnsweredByTheHost) {
  const bool deferred = GetParam();
  Zulhost host(deferred ? std::vector<std::string>{"--deferred"} : std::vector<std::string>{});
  ASSERT_FALSE(host.ports.tcp.empty()) << "zulhost printed: " << host.line;
  const std::string tcp = host.ports.tcp, udp = host.ports.udp;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string output;
  };
  // An error answer still counts as success (status 0); only the dropped request, which runs into
  // its 300 ms timeout, gives status 1 and prints nothing.
  const Case cases[] = {
      {{"127.0.0.1", tcp, "ping"}, 0, "pong\n"},
      {{"localhost", tcp, "ping"}, 0, "pong\n"},
      {{"127.0.0.1", tcp, "request", "echo", "hello"}, 0,
       "response version=plain id=1 payload(5)=\"hello\"\n"},
      {{"--id", "77", "127.0.0.1", tcp, "request", "echo", "sealed", "--encrypted"}, 0,
       "response version=encrypted id=77 payload(6)=\"sealed\"\n"},
      {{"--udp", "127.0.0.1", udp, "request", "echo", "over udp"}, 0,
       "response version=plain id=1 payload(8)=\"over udp\"\n"},
      {{"--udp", "127.0.0.1", udp, "ping"}, 0, "pong\n"},
      {{"127.0.0.1", tcp, "request", "error", "x"}, 0, "response version=plain id=1 error=1\n"},
      {{"--timeout", "300", "127.0.0.1", tcp, "request", "drop", "x"}, 1, ""},
  };
  for (const Case& c : cases) {
    // Index 3 exists only with four or more arguments; the plain ping has three, so its label is
    // args[2], "ping".
    SCOPED_TRACE(c.args[c.args.size() > 3 ? 3 : 2]);
    const ClientRun run = RunClient(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.output, c.output);
  }
  EXPECT_EQ(host.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(EndToEndZulhost, Clients, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Deferred" : "Inline"; });

TEST(EndToEndZulhostProcess, ServesManyConnectionsAndExitsCleanlyOnSigint) {
  Zulhost host;
  // Stops here on a failed start, since std::stoi below would throw on an empty string.
  ASSERT_FALSE(host.ports.tcp.empty());
  std::vector<zulclient::Socket> sockets;
  // All 20 connections are open before the first request, so the host has to hold them side by
  // side.
  for (int i = 0; i < 20; ++i)
    sockets.push_back(zultest::ConnectLoopback(static_cast<unsigned short>(std::stoi(host.ports.tcp))));
  for (int i = 0; i < 20; ++i) {
    zulclient::Response r;
    // Each connection sends its own id and payload, so an answer delivered to the wrong connection
    // would show up as a wrong payload.
    ASSERT_EQ(zultest::Exchange(sockets[i],
                                zulclient::RequestPacket(false, static_cast<unsigned>(i), "echo", "n" + std::to_string(i)), r),
              zulclient::ReadStatus::kOk);
    EXPECT_EQ(r.payload, "n" + std::to_string(i));
  }
  // A malformed request closes its connection; the others stay served.
  zulclient::Response r;
  EXPECT_EQ(zultest::Exchange(sockets[0], "??", r), zulclient::ReadStatus::kClosed);
  EXPECT_EQ(zultest::Exchange(sockets[1], "PI", r), zulclient::ReadStatus::kOk);
  // The client sockets are still in scope here, so the host must exit with 0 while connections
  // remain open.
  EXPECT_EQ(host.Stop(SIGINT), 0);
}

TEST(EndToEndZulhostProcess, ClientFailsOnAClosedPort) {
  const ClientRun run =
      RunClient({"--timeout", "500", "127.0.0.1", std::to_string(zulclient::FreePort(SOCK_STREAM)), "ping"});
  EXPECT_EQ(run.status, 1);
}

TEST(EndToEndZulhostProcess, BadCommandLinesAreRefused) {
  // Status 2 marks a refused command line, as distinct from the 1 of a failed exchange. Here the
  // port and command are missing, in the next call the request's payload.
  EXPECT_EQ(RunClient({"127.0.0.1"}).status, 2);
  EXPECT_EQ(RunClient({"127.0.0.1", "1", "request", "svc"}).status, 2);
  zultest::ChildProcess host(zultest::ProgramPath("zulhost"), {"--udp", "5"});
  // No signal is sent: the host has to end by itself.
  EXPECT_EQ(host.Wait(), 2);
}

}  // namespace
