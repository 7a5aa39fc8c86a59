// A process-wide locator that cannot be built fails CreateZulServer with its
// exception and stores no server; the next CreateZulServer builds the locator
// and serves. Its own binary: no other test may have built the locator first.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "qvmxstd2/host_error.h"
#include "qvzulsrv/qvzulsrv.h"
#include "zulframework/locator/construction_fault.h"
#include "zulserver/support/client_helpers.h"
#include "zulserver/support/recording_host.h"
#include "zulserver/support/recording_host_tracer.h"
#include "zulserver/support/running_server.h"

namespace {

TEST(LocatorFailure, PassesOutOfCreateZulServerAndLeavesNoServer) {
  zultest::RecordingHostTracer tracer;
  zultest::RecordingHost host;
  QVZULSRV::SetTracer(&tracer);
  zulframework::testing::FailNextLocatorConstruction(
      zulframework::testing::LocatorConstructionStep::kBinarySerializer);
  try {
    QVZULSRV::CreateZulServer(zulclient::FreePort(SOCK_STREAM), 0, &host);
    ADD_FAILURE() << "created";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Couldn't create Binary serializer service.");
  }
  EXPECT_FALSE(tracer.Contains(800, "CreateZulServer: finished"));
  EXPECT_THROW(QVZULSRV::Run(), qvmxstd2::HostError);
  QVZULSRV::SetTracer(nullptr);

  zultest::RunningServer server(&tracer, &host);
  zulclient::Socket s = server.Connect();
  zulclient::Response r;
  EXPECT_EQ(zultest::Exchange(s, "PI", r), zulclient::ReadStatus::kOk);
}

}  // namespace
