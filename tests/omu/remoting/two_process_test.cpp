// Remote calls between two processes over a socket pair: the child serves a
// locator, a task handle and a scheduler, the parent calls them through
// proxies, so every request and reply crosses as bytes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "../scheduler/scheduler_fixture.h"
#include "omu/alloc/alloc_std.h"
#include "omu/registries/omu_service_ps_factory_registry.h"
#include "omu/remoting/remoting_results.h"
#include "omu/rtl/objbase.h"
#include "omu/rtl/objptr.h"
#include "omu/service_locator.h"
#include "omu/threading/iasync_operation_controller.h"
#include "support/loopback_transport.h"
#include "support/patience.h"
#include "support/remoting_locator.h"
#include "schedule_records_registration.h"
#include "support/socket_link.h"

namespace {

// The parent is never told this number: it builds its first proxy from the constant, so Serve
// refuses to start when its first export gets another handle. CreateProxy takes the two halves
// apart, the low 1 first and then the high 1.
constexpr omu::uint64 kLocatorHandle = 0x100000001ull;
// Serve's exit codes differ from 0 and from the -1 and -2 of Reap, so the value in a failed check
// tells a leak, a broken socket, a failed setup, a child ended by a signal and a child that hung
// from one another.
constexpr int kChildLeaked = 2;
constexpr int kChildSocketBroke = 3;
constexpr int kChildSetupFailed = 4;

// Times out below one second, succeeds from one second on; Cancel is refused.
class TimedController : public omu::IAsyncOperationController {
 public:
  omu::uint32 AddRef() override { return static_cast<omu::uint32>(++refs); }
  omu::uint32 Release() override { return static_cast<omu::uint32>(--refs); }
  // An iid of 0 is answered like the controller's own id. A refusal clears *out, and a success
  // adds a reference that the caller has to give back.
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override {
    if (iid != 0 && iid != OMU_UUID_OF(omu::IAsyncOperationController)) {
      *out = nullptr;
      return omu::errNoInterface;
    }
    AddRef();
    *out = this;
    return omu::sOk;
  }
  omu::result_t Wait() override { return omu::sOk; }
  // The answer depends on the argument, which shows that the number itself crossed: 10 gives the
  // timeout and 5000 gives success.
  omu::result_t WaitFor(omu::uint32 ms) override { return ms < 1000 ? omu::errOperationTimeout : omu::sOk; }
  omu::result_t Cancel() override { return omu::errInvalidState; }
  // Counts only and destroys nothing, since the object lives on Serve's stack. Serve expects 0
  // here once its locator has been cleared.
  long refs = 0;
};

// Returns an empty pointer when the list cannot be made, so callers test the result before they
// use it.
omu::objptr_t<omu::IPSFactoryRegistry2> MakeModuleList(omu::IServiceLocator* locator) {
  omu::Object<omu::OmuServicePSFactoryRegistry, omu::LocatorObjectFactory>* list = nullptr;
  omu::objptr_t<omu::IPSFactoryRegistry2> held;
  if (omu::Succeeded(omu::CreateAndInit<omu::OmuServicePSFactoryRegistry>(locator, &list))) held.Attach(list);
  return held;
}

// The child: exports its locator (offering the controller and a scheduler) as
// the first handle and serves until the parent quits. The exit code says how it went.
int Serve(int fd) {
  // The controller and the scheduler environment are declared before the locator that offers them,
  // so they outlive it and can be checked for leaks after it is gone.
  TimedController controller;
  sched_test::SchedulerEnv env;
  omu::scheduler::SchedulerImpl* scheduler = env.Create();
  if (!scheduler) return kChildSetupFailed;
  int outcome = 0;
  {
    test_support::RemotingLocator locator;
    locator.Offer(OMU_UUID_OF(omu::IAsyncOperationController), &controller);
    locator.Offer(OMU_UUID_OF(omu::scheduler::IScheduler), static_cast<omu::scheduler::IScheduler*>(scheduler));
    auto list = MakeModuleList(&locator);
    if (!list || omu::Failed(remoting_fixture::RegisterScheduleRecords(&locator))) return kChildSetupFailed;
    {
      test_support::Loopback side(list.Get());
      omu::uint64 handle = 0;
      // The export must come before serving, while the table is still empty, because the parent
      // relies on getting the agreed handle.
      if (omu::Failed(side.manager.CreateStubHandle(OMU_UUID_OF(omu::IServiceLocator), &locator, &handle)) ||
          handle != kLocatorHandle) {
        return kChildSetupFailed;
      }
      // Runs until the parent quits or the socket fails. The later checks run only while outcome
      // is 0, so the first failure is the one reported and a broken socket is not mistaken for a
      // leak.
      if (test_support::ServeSocket(fd, side.table, side.connection.face()) < 0) outcome = kChildSocketBroke;
      // Everything the parent got has been given back, the locator's handle too.
      if (outcome == 0 && side.table.live() != 0) outcome = kChildLeaked;
    }
    // The list was created through this locator and the locator holds the offered objects, so both
    // are let go before the live count is read.
    list.Reset();
    locator.Clear();
    if (outcome == 0 && locator.allocator().live() != 0) outcome = kChildLeaked;
  }
  if (outcome == 0 && controller.refs != 0) outcome = kChildLeaked;
  // The scheduler came from env, so its reference is returned before env's allocator is expected
  // to be empty.
  sched_test::SchedulerEnv::Release(scheduler);
  if (outcome == 0 && env.allocator.live() != 0) outcome = kChildLeaked;
  return outcome;
}

// Waits for the child (bounded), then kills it.
int Reap(pid_t child) {
  // Polls every 10 ms against a steady clock, which changes of the wall clock do not move. With
  // WNOHANG, waitpid returns 0 while the child still runs, so the test cannot hang on it.
  const auto deadline = std::chrono::steady_clock::now() + test_support::kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // SIGKILL cannot be caught, so the blocking waitpid before this ends and leaves no zombie
  // behind.
  return -2;
}

TEST(TwoProcesses, CallsCrossBetweenProcessesAsBytes) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  test_support::SetSocketTimeouts(fds[0]);
  test_support::SetSocketTimeouts(fds[1]);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child keeps only its own end of the pair. The alarm ends it if Serve never returns, and
  // _exit keeps it from running the exit handlers and flushing the stdio buffers it inherited from
  // the test runner.
  if (child == 0) {
    ::close(fds[0]);
    ::alarm(test_support::kChildLifetimeSeconds);
    ::_exit(Serve(fds[1]));
  }
  ::close(fds[1]);
  {
    test_support::RemotingLocator locator;
    auto list = MakeModuleList(&locator);
    ASSERT_TRUE(list);
    // Both processes need the records: the child reads the schedule sent by SetSchedule, the
    // parent reads the descriptors returned by GetSchedules.
    ASSERT_EQ(remoting_fixture::RegisterScheduleRecords(&locator), omu::sOk);
    test_support::HandleTable table(list.Get());
    test_support::LoopbackObjectManager manager(list.Get(), &table);
    test_support::SocketLink link(fds[0]);
    test_support::LoopbackConnection connection(&manager, &link);
    // The connection is built from the manager, so the manager can learn of it only afterwards.
    // This has to happen before the first proxy is made.
    manager.SetConnection(&connection);
    {
      omu::objptr_t<omu::IServiceLocator> remote;
      ASSERT_EQ(manager.CreateProxy(static_cast<omu::uint32>(kLocatorHandle), static_cast<omu::uint32>(kLocatorHandle >> 32),
                                    connection.face(), OMU_UUID_OF(omu::IServiceLocator), remote.RefVoid()),
                omu::sOk);
      omu::objptr_t<omu::IAsyncOperationController> task;
      ASSERT_EQ(remote->GetInterface(OMU_UUID_OF(omu::IAsyncOperationController), 0, task.RefVoid()), omu::sOk);
      EXPECT_EQ(task->Wait(), omu::sOk);
      EXPECT_EQ(task->WaitFor(10), omu::errOperationTimeout);
      EXPECT_EQ(task->WaitFor(5000), omu::sOk);
      EXPECT_EQ(task->Cancel(), omu::errInvalidState);
      // The scheduler's records cross with their kind.
      omu::objptr_t<omu::scheduler::IScheduler> scheduler;
      ASSERT_EQ(remote->GetInterface(OMU_UUID_OF(omu::scheduler::IScheduler), 0, scheduler.RefVoid()), omu::sOk);
      omu::scheduler::WeeklySchedule weekly;
      weekly.weekDays = 0x15;
      weekly.timeOfDay = 7200;
      EXPECT_EQ(scheduler->SetSchedule(sched_test::Guid(1), 4,
                                       omu::scheduler::MakeSchedule(omu::AllocStd::Instance(), weekly)),
                omu::sOk);
      omu::types::vector_t<omu::scheduler::ScheduleDescriptor> schedules;
      ASSERT_EQ(scheduler->GetSchedules(sched_test::Guid(1), schedules), omu::sOk);
      ASSERT_EQ(schedules.size(), 1u);
      EXPECT_EQ(schedules[0].scheduleId, 4u);
      EXPECT_FALSE(schedules[0].nextFireTime.IsSet());
      // The day mask is a field of the weekly kind, so 0x15 can be read back only if the record
      // kept its kind on the way there and back.
      EXPECT_EQ(omu::scheduler::ScheduleAs<omu::scheduler::WeeklySchedule>(schedules[0].schedule).weekDays, 0x15);
      EXPECT_EQ(scheduler->RemoveSchedule(sched_test::Guid(1), 4), omu::sOk);
      omu::scheduler::ScheduleHolder gone;
      EXPECT_EQ(scheduler->GetSchedule(sched_test::Guid(1), 4, gone), omu::errNotFound);
      EXPECT_EQ(scheduler->PumpScheduleEvents(), omu::sOk);
      scheduler.Reset();
      omu::objptr_t<omu::IObject> missing;
      // Here the far side's own result code reaches the caller unchanged, unlike with the refused
      // QueryInterface below.
      EXPECT_EQ(remote->GetInterface(0x1234, 0, missing.RefVoid()), omu::errNoInterface);
      // The locator's facet of the task, through the remote QueryInterface.
      omu::objptr_t<omu::IServiceLocator> facet;
      // TimedController answers errNoInterface for this id, but a refusal inside the remote
      // QueryInterface arrives as a failed remote call.
      EXPECT_EQ(task->QueryInterface(OMU_UUID_OF(omu::IServiceLocator), facet.RefVoid()),
                omu::remoting::errRemoteCallFailed);
      omu::objptr_t<omu::IServiceLocator> again;
      ASSERT_EQ(remote->QueryInterface(OMU_UUID_OF(omu::IServiceLocator), again.RefVoid()), omu::sOk);
      // Asking a proxy for the interface it already has yields the same proxy, so it adds nothing
      // to the release count below.
      EXPECT_EQ(again.Get(), remote.Get());
      // A handle the far side does not know fails there with a platform code.
      omu::objptr_t<omu::IAsyncOperationController> stale;
      // Handle 77 was never exported. Creating the proxy still succeeds, and the error shows only
      // when a call uses the handle.
      ASSERT_EQ(manager.CreateProxy(77, 0, connection.face(), OMU_UUID_OF(omu::IAsyncOperationController),
                                    stale.RefVoid()),
                omu::sOk);
      EXPECT_EQ(stale->Wait(), omu::errInvalidHandle);
      stale.Reset();  // its release is refused over there, harmlessly
      task.Reset();
      // The three are scheduler, stale and task. The locator's proxy is still held by remote and
      // again.
      EXPECT_EQ(manager.proxiesReleased.load(), 3);
      EXPECT_EQ(connection.releasedHandles().size(), 3u);
      // Leaving the scope releases the locator's proxy, which gives its handle back.
    }
    // Quit comes after the last proxy is gone, because the child must still be serving to take the
    // handle back. Otherwise its table would not be empty and it would exit with kChildLeaked.
    link.Quit();
    list.Reset();
    locator.Clear();
    EXPECT_EQ(locator.allocator().live(), 0);
  }
  ::close(fds[0]);
  // An exit code of 0 also carries the child's own checks: no live handles, no live allocations
  // and no references left on the controller.
  EXPECT_EQ(Reap(child), 0);
}

TEST(TwoProcesses, APeerThatGoesAwayFailsTheCallWithAPlatformCode) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  test_support::SetSocketTimeouts(fds[0]);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ::close(fds[1]);
  // Waiting for the child ensures that its copy of the far end is closed. The parent has closed
  // its own copy just before, so nobody holds that end when the call is made.
  EXPECT_EQ(Reap(child), 0);
  test_support::RemotingLocator locator;
  auto list = MakeModuleList(&locator);
  ASSERT_TRUE(list);
  test_support::HandleTable table(list.Get());
  test_support::LoopbackObjectManager manager(list.Get(), &table);
  test_support::SocketLink link(fds[0]);
  test_support::LoopbackConnection connection(&manager, &link);
  manager.SetConnection(&connection);
  {
    omu::objptr_t<omu::IAsyncOperationController> task;
    // Making a proxy needs no answer from the peer, so it succeeds although the child has already
    // exited.
    ASSERT_EQ(manager.CreateProxy(1, 1, connection.face(), OMU_UUID_OF(omu::IAsyncOperationController),
                                  task.RefVoid()),
              omu::sOk);
    EXPECT_EQ(task->Wait(), omu::errPlatformUnspecified);
  }
  // The proxy counts as released even though its handle could not be returned to anyone.
  EXPECT_EQ(manager.proxiesReleased.load(), 1);
  ::close(fds[0]);
  list.Reset();
  locator.Clear();
}

}  // namespace
