// The command lines of the four tools as a user meets them: --help lists every
// option on standard output and exits 0; an unknown option, a number that is
// not one or out of range, and a missing argument are named on standard error
// with exit status 2; zulstress says so when its server cannot be reached.
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/socket.h"
#include "zulserver/support/child_process.h"

namespace {

struct ToolRun {
  int status;
  std::string output;
};

// Runs tool; output is its standard output, with its standard error joined in
// when withErrors.
ToolRun RunTool(const std::string& tool, const std::vector<std::string>& args, bool withErrors) {
  const std::string program = zultest::ProgramPath(tool);
  std::vector<std::string> shellArgs = {"-c", "exec \"$0\" \"$@\" 2>&1", program};
  shellArgs.insert(shellArgs.end(), args.begin(), args.end());
  zultest::ChildProcess child(withErrors ? "/bin/sh" : program, withErrors ? shellArgs : args);
  ToolRun run;
  run.output = child.ReadAll();
  run.status = child.Wait();
  return run;
}

struct Case {
  std::vector<std::string> args;
  int status;
  std::vector<std::string> output;  // each must appear
};

struct Tool {
  const char* name;
  std::vector<Case> cases;
};

void PrintTo(const Tool& tool, std::ostream* out) { *out << tool.name; }

std::string FreeTcpPort() { return std::to_string(zulclient::FreePort(SOCK_STREAM)); }

std::vector<Tool> Tools() {
  const std::string self = std::to_string(::getpid());
  return {
      {"zulhost",
       {{{"--help"}, 0, {"usage: zulhost", "--tcp PORT", "--udp PORT", "--deferred", "--trace LEVEL", "--budget-mib N"}},
        {{"--tcp", "0", "--bogus"}, 2, {"zulhost: unknown option --bogus", "--help"}},
        {{"--tcp", "99999"}, 2, {"--tcp: '99999' is not a whole number from 0 to 65535"}},
        {{"--tcp", "0", "--trace", "abc"}, 2, {"--trace: 'abc' is not a whole number"}},
        {{"--udp", "5"}, 2, {"--tcp PORT is required"}}}},
      {"zulclient",
       {{{"--help"}, 0, {"usage: zulclient", "HOST", "--udp", "--timeout MS", "--id N", "--encrypted", "request SERVICE PAYLOAD"}},
        {{"--bogus", "127.0.0.1", "1", "ping"}, 2, {"zulclient: unknown option --bogus"}},
        {{"localhost", "99999", "ping"}, 2, {"PORT: '99999' is not a whole number from 1 to 65535"}},
        {{"--timeout", "-5", "127.0.0.1", "1", "ping"}, 2, {"--timeout: '-5' is not a whole number"}},
        {{"127.0.0.1", "1", "request", "svc"}, 2, {"request needs SERVICE and PAYLOAD"}}}},
      {"zulbench",
       {{{"--help"}, 0, {"usage: zulbench", "--host H", "--port P", "--udp", "--resp", "--connections N",
                         "--pipeline D", "--payload S", "--service ID", "--seconds T", "--warmup W",
                         "--threads K", "--pid SERVER_PID", "--idle N", "--pings M"}},
        {{"--port", "1", "--bogus"}, 2, {"zulbench: unknown option --bogus"}},
        {{"--port", "1", "--seconds", "abc"}, 2, {"--seconds: 'abc' is not a number"}},
        {{"--port", "99999"}, 2, {"--port: '99999' is not a whole number from 1 to 65535"}},
        {{"--seconds", "1"}, 2, {"--port P is required"}}}},
      {"zulstress",
       {{{"--help"}, 0, {"usage: zulstress", "--port P", "--pid SERVER_PID", "--host H", "--scenario S",
                         "--scale F", "nonreaders", "stalled", "bursts", "garbage"}},
        {{"--port", "1", "--pid", self, "--bogus"}, 2, {"zulstress: unknown option --bogus"}},
        {{"--port", "1", "--pid", self, "--scale", "abc"}, 2, {"--scale: 'abc' is not a number"}},
        {{"--port", "1", "--pid", self, "--scenario", "nope"}, 2, {"--scenario: 'nope' is none of"}},
        {{"--port", FreeTcpPort(), "--pid", self, "--scale", "0.001"}, 1, {"cannot be reached"}}}},
  };
}

class ToolCommandLines : public ::testing::TestWithParam<Tool> {};

TEST_P(ToolCommandLines, HelpBadOptionsAndBadNumbers) {
  const Tool& tool = GetParam();
  for (const Case& c : tool.cases) {
    std::string line = tool.name;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    const ToolRun run = RunTool(tool.name, c.args, c.status != 0);
    EXPECT_EQ(run.status, c.status) << run.output;
    for (const std::string& text : c.output) EXPECT_NE(run.output.find(text), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolCommandLines, ::testing::ValuesIn(Tools()),
                         [](const ::testing::TestParamInfo<Tool>& info) { return std::string(info.param.name); });

}  // namespace
