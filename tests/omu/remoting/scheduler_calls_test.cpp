// The scheduler across a connection: its proxy and stub over the loopback
// against the real scheduler service, receivers travelling as handles both
// ways, records through their field tables, and what the stub refuses.
#include <gtest/gtest.h>

#include "../scheduler/scheduler_fixture.h"
#include "omu/remoting/remoting_results.h"
#include "omu/remoting/scheduler_ps.h"
#include "remoting_fixture.h"
#include "schedule_receiver_ps.h"
#include "schedule_records_registration.h"

namespace {

using omu::remoting::errRemoteCallFailed;
using omu::remoting::errRemoteReplyFailed;
using omu::scheduler::DailySchedule;
using omu::scheduler::IScheduler;
using omu::scheduler::IScheduleReceiver;
using omu::scheduler::ScheduleDescriptor;
using omu::scheduler::ScheduleHolder;
using omu::scheduler::SecondsSchedule;
using remoting_fixture::Bytes;
using remoting_fixture::RemotingTest;
using sched_test::Guid;

// Each test gets a real scheduler, exported as handle_, and proxy_ as its client. Both sides share
// one handle table, so table().live() is 1 for the scheduler alone and rises by one while a remote
// receiver is attached. Calls on scheduler_ skip the connection and serve to check what a call
// through proxy_ really did.
class SchedulerCalls : public RemotingTest {
 protected:
  void SetUp() override {
    RemotingTest::SetUp();
    // Receivers need a proxy/stub factory of their own.
    omu::objptr_t<omu::IPSFactory> receivers;
    ASSERT_EQ(remoting_fixture::ReceiverPSFactory::Create(&locator_, receivers.Ref()), omu::sOk);
    // This must come before the export below, because it replaces loopback_ and with it the handle
    // table and the connection. The macro is needed because a failed ASSERT inside the helper
    // returns from the helper alone.
    ASSERT_NO_FATAL_FAILURE(ServeThroughGlobalRegistry(OMU_UUID_OF(IScheduleReceiver), receivers.Get()));

    // Registered with locator_, which serves both sides here: the stub reads schedules from
    // requests and the proxy reads them from replies.
    ASSERT_EQ(remoting_fixture::RegisterScheduleRecords(&locator_), omu::sOk);

    scheduler_ = env_.Create();
    ASSERT_NE(scheduler_, nullptr);
    handle_ = Export(OMU_UUID_OF(IScheduler), static_cast<IScheduler*>(scheduler_));
    proxy_ = ProxyOf<IScheduler>(handle_);
    ASSERT_TRUE(proxy_);
  }

  void TearDown() override {
    // The order matters. The proxy gives its handle back through the loopback, so it goes while
    // the loopback still stands. Releasing the scheduler then drops the receivers still attached,
    // such as Guid(4) in APumpReachesARemoteReceiver, and after that the table must be empty.
    proxy_.Reset();
    // Null when SetUp stopped before the scheduler was made.
    if (scheduler_) sched_test::SchedulerEnv::Release(scheduler_);
    EXPECT_EQ(table().live(), 0u);
    // The base TearDown resets these two again, which does nothing the second time. They go here
    // first so that no stub can still hold receiver_ or the scheduler's memory when the counts are
    // checked.
    loopback_.reset();
    global_.Reset();
    EXPECT_EQ(receiver_.refs(), 0);
    EXPECT_EQ(env_.allocator.live(), 0);
    RemotingTest::TearDown();
  }

  // Serves one raw request with the scheduler's stub.
  omu::result_t Dispatch(omu::uint32 method, const Bytes& request, omu::types::vector_t<omu::uint8>* reply) {
    // Goes straight to the handle table, so a test can send bytes that no proxy would write. An
    // empty request is passed as a null pointer with size 0.
    return table().Dispatch(handle_, method, request.empty() ? nullptr : request.data(),
                            static_cast<omu::uint32>(request.size()), reply, connection().face());
  }

  // The request bytes of the last call.
  Bytes LastRequest() const {
    // Empty when nothing has been sent yet.
    const auto sent = loopback_->connection.sent();
    return sent.empty() ? Bytes{} : sent.back().request;
  }

  // Five different values, so that a field lost or swapped on the way shows up.
  DailySchedule Daily() const {
    DailySchedule daily;
    daily.periodInDays = 2;
    daily.timeOfDay = 3600;
    daily.postponeTime = 1500;
    daily.conditions.from = 60;
    daily.conditions.duration = 7200;
    return daily;
  }

  // Has an allocator of its own, apart from the one in locator_. TearDown checks both, and a
  // failure forced on one leaves the other working.
  sched_test::SchedulerEnv env_;
  sched_test::Receiver receiver_;
  // The reference from env_.Create(), given back by SchedulerEnv::Release in TearDown.
  omu::scheduler::SchedulerImpl* scheduler_ = nullptr;
  omu::uint64 handle_ = 0;
  omu::objptr_t<IScheduler> proxy_;
};

// Attaches a receiver through the proxy, lists it, fetches it, calls it and detaches it. The
// handle count follows along: 2 while it is attached, 1 once only the scheduler is left.
TEST_F(SchedulerCalls, ReceiversTravelAsHandlesBothWays) {
  ASSERT_EQ(proxy_->AttachReceiver(Guid(1), &receiver_), omu::sOk);
  // The scheduler holds a proxy of the caller's receiver, which holds its stub.
  EXPECT_EQ(table().live(), 2u);
  // The ids are appended to what the caller's vector held.
  omu::types::vector_t<omu::guid_t> ids;
  ids.push_back(Guid(7));
  ASSERT_EQ(proxy_->GetReceivers(ids), omu::sOk);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_TRUE(ids[0] == Guid(7));
  EXPECT_TRUE(ids[1] == Guid(1));

  // A raw pointer that owns a reference after a successful GetReceiver, hence the Release by hand
  // below.
  IScheduleReceiver* back = nullptr;
  ASSERT_EQ(proxy_->GetReceiver(Guid(1), &back), omu::sOk);
  ASSERT_NE(back, nullptr);
  // The caller gets a proxy and not its own object back, though both live in this process. The
  // call with 17 therefore crosses the connection before receiver_ counts it.
  EXPECT_NE(static_cast<void*>(back), static_cast<void*>(&receiver_));
  EXPECT_EQ(back->OnSchedule(17), omu::sOk);
  EXPECT_EQ(receiver_.Calls(17), 1);
  back->Release();
  EXPECT_EQ(table().live(), 2u);

  // back still holds the pointer released above, so the null check proves that a failed call
  // clears the caller's pointer.
  EXPECT_EQ(proxy_->GetReceiver(Guid(9), &back), omu::errNotFound);
  EXPECT_EQ(back, nullptr);
  EXPECT_EQ(proxy_->DetachReceiver(Guid(1)), omu::sOk);
  // Detaching drops the scheduler's proxy. That gives the handle back, the stub goes, and with it
  // the last reference to receiver_.
  EXPECT_EQ(table().live(), 1u);
  EXPECT_EQ(receiver_.refs(), 0);
  EXPECT_EQ(proxy_->GetReceiver(Guid(1), &back), omu::errNotFound);
}

TEST_F(SchedulerCalls, ANullReceiverTravelsAsHandleZero) {
  // Compared with a direct call rather than a fixed code: the stub has to pass null on as null,
  // whatever the scheduler answers to it. The direct call does not cross the connection, so
  // LastRequest still finds the proxy's request.
  EXPECT_EQ(proxy_->AttachReceiver(Guid(2), nullptr), scheduler_->AttachReceiver(Guid(2), nullptr));
  // Header, id 0, the receiver id (its length 16, then the bytes), then the handle 0.
  const Bytes request = LastRequest();
  // 5 + 1 + 16 + 1 = 23 bytes. Index 5 holds the length of the id and index 6 its first byte,
  // which is 2 for Guid(2). The zero handle takes a single byte.
  ASSERT_EQ(request.size(), 5u + 1u + 16u + 1u);
  EXPECT_EQ(request[5], 16);
  EXPECT_EQ(request[6], 2);
  EXPECT_EQ(request.back(), 0x00);
  EXPECT_EQ(table().live(), 1u);
  // A reply {0, handle 0} gives the caller a null receiver.
  ReplyWith(3, Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  // Starts out non-null, so the null below must have been written by the proxy.
  IScheduleReceiver* back = &receiver_;
  EXPECT_EQ(proxy_->GetReceiver(Guid(2), &back), omu::sOk);
  EXPECT_EQ(back, nullptr);
}

TEST_F(SchedulerCalls, SchedulesCrossWithTheirKind) {
  const DailySchedule daily = Daily();
  // Row 5 is a daily schedule and row 6 a seconds one. The calls below tell them apart by these
  // ids.
  ASSERT_EQ(proxy_->SetSchedule(Guid(1), 5, env_.Make(daily)), omu::sOk);
  SecondsSchedule seconds;
  seconds.periodInSeconds = 30;
  ASSERT_EQ(proxy_->SetSchedule(Guid(1), 6, env_.Make(seconds)), omu::sOk);

  ScheduleHolder got;
  ASSERT_EQ(proxy_->GetSchedule(Guid(1), 5, got), omu::sOk);
  const DailySchedule& copy = omu::scheduler::ScheduleAs<DailySchedule>(got);
  EXPECT_EQ(copy.periodInDays, 2u);
  EXPECT_EQ(copy.timeOfDay, 3600u);
  EXPECT_EQ(copy.postponeTime, 1500u);
  EXPECT_EQ(copy.conditions.duration, 7200u);
  // A holder of another kind gets the schedule's own kind.
  SecondsSchedule other;
  // A holder that already has a record of the wrong kind: reading the reply must replace the
  // record, not fill in the old one.
  other.periodInSeconds = 9;
  ScheduleHolder held = env_.Make(other);
  ASSERT_EQ(proxy_->GetSchedule(Guid(1), 5, held), omu::sOk);
  EXPECT_EQ(omu::scheduler::HeldScheduleId(held), DailySchedule::serObjId);
  EXPECT_EQ(omu::scheduler::ScheduleAs<DailySchedule>(held).periodInDays, 2u);
  ScheduleHolder none;
  EXPECT_EQ(proxy_->GetSchedule(Guid(1), 7, none), omu::errNotFound);
  EXPECT_TRUE(none.empty());

  EXPECT_EQ(proxy_->RemoveSchedule(Guid(1), 6), omu::sOk);
  // Removing a row that does not exist succeeds too, so the result alone does not prove that row 6
  // went away. The next check asks the scheduler itself.
  EXPECT_EQ(proxy_->RemoveSchedule(Guid(1), 99), omu::sOk);
  ScheduleHolder gone;
  EXPECT_EQ(scheduler_->GetSchedule(Guid(1), 6, gone), omu::errNotFound);
  // The scheduler's own refusals come back as they are.
  EXPECT_EQ(proxy_->SetSchedule(Guid(1), 8, ScheduleHolder()), omu::errInvalidArgument);
}

// Reads the same row twice, directly and through the proxy. The receiver id, the schedule id and
// the schedule arrive, while the fire time is set in the local copy and unset in the remote one.
TEST_F(SchedulerCalls, GetSchedulesLeavesTheFireTimeBehind) {
  ASSERT_EQ(scheduler_->SetSchedule(Guid(3), 1, env_.Make(Daily())), omu::sOk);
  // Started, the scheduler works out the row's fire time.
  scheduler_->StartScheduling();
  omu::types::vector_t<ScheduleDescriptor> local;
  ASSERT_EQ(scheduler_->GetSchedules(Guid(3), local), omu::sOk);
  ASSERT_EQ(local.size(), 1u);
  // Without this check the last one would prove little, since a time that was never set would be
  // missing from the remote copy as well.
  EXPECT_TRUE(local[0].nextFireTime.IsSet());

  omu::types::vector_t<ScheduleDescriptor> remote;
  ASSERT_EQ(proxy_->GetSchedules(Guid(3), remote), omu::sOk);
  ASSERT_EQ(remote.size(), 1u);
  EXPECT_TRUE(remote[0].scheduleReceiverId == Guid(3));
  EXPECT_EQ(remote[0].scheduleId, 1u);
  EXPECT_EQ(omu::scheduler::ScheduleAs<DailySchedule>(remote[0].schedule).timeOfDay, 3600u);
  EXPECT_FALSE(remote[0].nextFireTime.IsSet()) << local[0].nextFireTime.GetValue();
}

// The proxy may hand results to the caller only after the whole reply has been read. Each output
// starts with a recognizable value, and after three cut replies all of them must be unchanged.
TEST_F(SchedulerCalls, AnUnreadableReplyLeavesTheCallersValuesWhole) {
  ScheduleHolder held = env_.Make(Daily());
  omu::types::vector_t<omu::guid_t> ids;
  ids.push_back(Guid(8));
  omu::types::vector_t<ScheduleDescriptor> schedules(1);
  schedules[0].scheduleId = 77;
  // Every reply loses its last byte: the record is read up to its last field.
  connection().rewriteReply = [](omu::uint32, omu::types::vector_t<omu::uint8>& reply) {
    if (!reply.empty()) reply.resize(reply.size() - 1);
  };
  // Differs from the caller's record in both fields checked below, 9 against 2 and 100 against
  // 3600, so a partly overwritten record would be noticed.
  DailySchedule remote = Daily();
  remote.periodInDays = 9;
  remote.timeOfDay = 100;
  // Set up on the scheduler directly, because the replies to proxy calls are cut as well and such
  // calls would fail.
  ASSERT_EQ(scheduler_->SetSchedule(Guid(1), 5, env_.Make(remote)), omu::sOk);
  ASSERT_EQ(scheduler_->AttachReceiver(Guid(1), &receiver_), omu::sOk);
  EXPECT_EQ(proxy_->GetSchedule(Guid(1), 5, held), errRemoteReplyFailed);
  EXPECT_EQ(proxy_->GetReceivers(ids), errRemoteReplyFailed);
  EXPECT_EQ(proxy_->GetSchedules(Guid(1), schedules), errRemoteReplyFailed);
  EXPECT_EQ(omu::scheduler::ScheduleAs<DailySchedule>(held).periodInDays, 2u);
  EXPECT_EQ(omu::scheduler::ScheduleAs<DailySchedule>(held).timeOfDay, 3600u);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_TRUE(ids[0] == Guid(8));
  ASSERT_EQ(schedules.size(), 1u);
  EXPECT_EQ(schedules[0].scheduleId, 77u);
  connection().rewriteReply = nullptr;
  EXPECT_EQ(scheduler_->DetachReceiver(Guid(1)), omu::sOk);
}

TEST_F(SchedulerCalls, SchedulingControlsReturnTheSchedulersResults) {
  // Without a timer in its locator the scheduler refuses to start; the proxy
  // hands on what the scheduler answered.
  const omu::result_t start = scheduler_->StartScheduling();
  // The direct call comes first and yields the expected code. Asking again through the proxy must
  // give the same one.
  EXPECT_EQ(proxy_->StartScheduling(), start);
  EXPECT_EQ(proxy_->PumpScheduleEvents(), scheduler_->PumpScheduleEvents());
  // The method number travels beside the bytes, as the parameters of Dispatch show, so methods
  // without arguments have identical requests.
  EXPECT_EQ(proxy_->StopScheduling(), omu::sOk);
  // The three share one request: the header alone.
  EXPECT_EQ(LastRequest(), (Bytes{0x01, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(SchedulerCalls, APumpReachesARemoteReceiver) {
  ASSERT_EQ(proxy_->AttachReceiver(Guid(4), &receiver_), omu::sOk);
  omu::scheduler::OnStartSchedule onStart;
  // No delay, so the schedule comes due as soon as scheduling starts.
  onStart.delayInSeconds = 0;
  ASSERT_EQ(proxy_->SetSchedule(Guid(4), 11, env_.Make(onStart)), omu::sOk);
  proxy_->StartScheduling();
  // Pumps again and again, because the event need not be ready at the first try. The scheduler
  // knows receiver_ only through its proxy, so a counted call has crossed back over the
  // connection.
  EXPECT_TRUE(sched_test::Eventually([&] {
    proxy_->PumpScheduleEvents();
    return receiver_.Calls(11) > 0;
  }));
  EXPECT_EQ(proxy_->StopScheduling(), omu::sOk);
}

TEST_F(SchedulerCalls, UnknownMethodsAnswerMethodNotFoundAndLeaveTheReplyEmpty) {
  // The scheduler's own methods are 0 to 10, so 11 is the first number past them. 999 and 1001 lie
  // on either side of the built-in 1000, and 0xFFFF is the largest number that fits the uint16
  // methodId of a stub.
  for (omu::uint32 method : {11u, 12u, 999u, 1001u, 0xFFFFu}) {
    omu::types::vector_t<omu::uint8> reply;
    EXPECT_EQ(Dispatch(method, Bytes{0x01, 0x00, 0x00, 0x00, 0x00}, &reply), omu::errMethodNotFound) << method;
    EXPECT_TRUE(reply.empty()) << method;
  }
  // The trace writes interface ids in decimal, hence std::to_string over the hexadecimal constant.
  EXPECT_TRUE(tracer().HasMessageContaining(
      "OMU remoting, InvokeSpecialMethod: Unknown method id. methodId = 11, interface = " +
      std::to_string(0x1daa4e9au)));
  // 1000 is the remote QueryInterface: the scheduler's settings face has no
  // proxy/stub, so the stub's preset reply comes back.
  omu::objptr_t<omu::scheduler::ISchedulerSettings> settings;
  EXPECT_EQ(proxy_->QueryInterface(OMU_UUID_OF(omu::scheduler::ISchedulerSettings), settings.RefVoid()),
            errRemoteCallFailed);
  EXPECT_TRUE(tracer().HasMessageContaining(
      "OMU remoting, InvokeSpecialMethod: Cannot create stub handle for the requested interface " +
      std::to_string(0x128a5adau)));
  // An interface that does have a proxy/stub can be queried. Detaching an id that was never
  // attached succeeds, so it makes a harmless call to show that the result works.
  omu::objptr_t<IScheduler> again;
  EXPECT_EQ(proxy_->QueryInterface(OMU_UUID_OF(IScheduler), again.RefVoid()), omu::sOk);
  EXPECT_EQ(again->DetachReceiver(Guid(1)), omu::sOk);
}

TEST_F(SchedulerCalls, ShortAndGarbageRequestsAreRefused) {
  const Bytes header{0x01, 0x00, 0x00, 0x00, 0x00};
  Bytes shortId = header;
  // An id takes a length byte and 16 bytes, 17 in all, so 15 bytes after the header cannot hold
  // one.
  shortId.insert(shortId.end(), 15, 0x01);
  // One byte short of the header.
  Bytes noRecordId{0x01, 0x00, 0x00, 0x00};
  Bytes garbage{0xFF, 0xFE, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
  // An id, the schedule id 1, then a holder of an unknown record id.
  Bytes unknownKind = header;
  unknownKind.insert(unknownKind.end(), 16, 0x02);
  unknownKind.insert(unknownKind.end(), {0x02, 0x01, 0xAB, 0xCD, 0xEF, 0x01, 0x00});
  // A vector count far beyond the bytes.
  Bytes hugeVector = header;
  hugeVector.insert(hugeVector.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x0F});
  struct Case {
    omu::uint32 method;
    Bytes request;
  };
  std::vector<Case> cases;
  // Four broken requests for each of the 11 methods make 44 cases. The seven short ids and the two
  // single cases below bring the total to 53.
  for (omu::uint32 method = 0; method <= 10; ++method) {
    // Even a method without arguments needs its header, so an empty request is refused everywhere.
    cases.push_back({method, Bytes{}});
    cases.push_back({method, Bytes{0x01, 0x00}});
    cases.push_back({method, noRecordId});
    cases.push_back({method, garbage});
  }
  for (omu::uint32 method : {0u, 1u, 3u, 4u, 5u, 6u, 7u}) cases.push_back({method, shortId});
  cases.push_back({4, unknownKind});
  cases.push_back({2, hugeVector});
  for (const Case& c : cases) {
    omu::types::vector_t<omu::uint8> reply;
    const omu::result_t result = Dispatch(c.method, c.request, &reply);
    // The message names the method and its bytes, since the loop gives no other hint which case
    // failed.
    EXPECT_EQ(result, errRemoteCallFailed) << c.method << " " << testing::PrintToString(c.request);
  }
  EXPECT_TRUE(tracer().HasMessageContaining(
      "OMU remoting, InvokeAbstractedMethod: Failed to deserialize input arguments, errCode = "));
  omu::types::vector_t<omu::guid_t> ids;
  // A refusal has to come before the scheduler is called: no receiver may have been attached or
  // notified by any of the cases.
  EXPECT_EQ(scheduler_->GetReceivers(ids), omu::sOk);
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(receiver_.total(), 0);
}

// The result tells how far a call got. A failure while the stub reads the request gives
// errRemoteCallFailed and the method does not run. A failure on the way back gives
// errRemoteReplyFailed, after the method has run.
TEST_F(SchedulerCalls, FailuresOfTheReceiverHandlesLeakNothing) {
  // The stub cannot make a proxy of the handle: nothing is attached.
  manager().failCreateProxy = omu::errAccessDenied;
  // One manager serves both sides, so the switch hits whichever side makes a proxy next. Here that
  // is the stub, while further down it is the caller of GetReceiver.
  EXPECT_EQ(proxy_->AttachReceiver(Guid(5), &receiver_), errRemoteCallFailed);
  EXPECT_TRUE(tracer().HasMessageContaining(
      "OMU remoting, InvokeAbstractedMethod: Failed to demarshal input arguments, errCode = -2147483579"));
  manager().failCreateProxy = omu::sOk;
  IScheduleReceiver* back = nullptr;
  EXPECT_EQ(scheduler_->GetReceiver(Guid(5), &back), omu::errNotFound);
  // The handle made for the receiver was given back.
  ASSERT_EQ(connection().releasedHandles().size(), 1u);
  EXPECT_EQ(connection().releasedHandles()[0].second, 1u);
  EXPECT_EQ(table().live(), 1u);
  EXPECT_EQ(receiver_.refs(), 0);

  // The receiver handed out cannot be exported: the reply fails, the
  // reference the scheduler gave goes with the tuple.
  ASSERT_EQ(proxy_->AttachReceiver(Guid(5), &receiver_), omu::sOk);
  // Taken after the attach, so the scheduler's proxy of the receiver and its stub are already
  // counted. The failed export must leave the number as it was.
  const omu::uint32 objects = omu::detail::GetModuleObjectCount();
  manager().failCreateStubHandle = omu::errAccessDenied;
  EXPECT_EQ(proxy_->GetReceiver(Guid(5), &back), errRemoteReplyFailed);
  manager().failCreateStubHandle = omu::sOk;
  EXPECT_EQ(back, nullptr);
  EXPECT_EQ(omu::detail::GetModuleObjectCount(), objects);
  // The scheduler and the attached receiver: the failed fetch has not detached anything.
  EXPECT_EQ(table().live(), 2u);
  // The caller cannot make a proxy of the returned handle: it is given back.
  manager().failCreateProxy = omu::errAccessDenied;
  EXPECT_EQ(proxy_->GetReceiver(Guid(5), &back), errRemoteReplyFailed);
  manager().failCreateProxy = omu::sOk;
  EXPECT_EQ(back, nullptr);
  // The first entry came from the failed attach above, this second one from the handle that
  // GetReceiver returned. The receiver stays attached, so two handles are still live.
  EXPECT_EQ(connection().releasedHandles().size(), 2u);
  EXPECT_EQ(table().live(), 2u);
  EXPECT_EQ(proxy_->DetachReceiver(Guid(5)), omu::sOk);
  EXPECT_EQ(receiver_.refs(), 0);
}

TEST_F(SchedulerCalls, OutOfMemoryOnEitherSideLeaksNothing) {
  // The baseline includes what SetUp allocated through the locator, such as the module list.
  const int live = locator_.allocator().live();
  // The proxy's request buffer.
  locator_.allocator().FailNextAllocations(1);
  // One allocation fails and the next ones succeed. The schedule itself is made by env_, which
  // does not use this allocator, so the failure hits the call and not its argument.
  EXPECT_EQ(proxy_->SetSchedule(Guid(6), 1, env_.Make(Daily())), errRemoteCallFailed);
  EXPECT_EQ(locator_.allocator().live(), live);
  // The stub's first allocation: the schedule record it reads.
  connection().beforeDispatch = [this](omu::uint32) { locator_.allocator().FailNextAllocations(1); };
  // The hook runs when the proxy has already written its request, which moves the failure over to
  // the stub.
  EXPECT_EQ(proxy_->SetSchedule(Guid(6), 1, env_.Make(Daily())), errRemoteCallFailed);
  connection().beforeDispatch = nullptr;
  EXPECT_EQ(locator_.allocator().live(), live);
  ScheduleHolder none;
  // Neither failed call may have stored the row.
  EXPECT_EQ(scheduler_->GetSchedule(Guid(6), 1, none), omu::errNotFound);

  // The proxy's record of the reply.
  ASSERT_EQ(proxy_->SetSchedule(Guid(6), 1, env_.Make(Daily())), omu::sOk);
  // Used just for its timing, between the stub's answer and the proxy's reading of it. The reply
  // bytes stay as they are.
  connection().rewriteReply = [this](omu::uint32, omu::types::vector_t<omu::uint8>&) {
    locator_.allocator().FailNextAllocations(1);
  };
  ScheduleHolder got;
  EXPECT_EQ(proxy_->GetSchedule(Guid(6), 1, got), errRemoteReplyFailed);
  EXPECT_TRUE(tracer().HasMessageContaining(
      "OMU remoting, SyncMethodProxy: Failed to deserialize output arguments, errCode = "));
  connection().rewriteReply = nullptr;
  // Emptied before counting, so that a record left in the holder could not blur the comparison.
  got.reset();
  EXPECT_EQ(locator_.allocator().live(), live);
  ASSERT_EQ(proxy_->GetSchedule(Guid(6), 1, got), omu::sOk);
  EXPECT_EQ(omu::scheduler::ScheduleAs<DailySchedule>(got).periodInDays, 2u);
}

TEST_F(SchedulerCalls, TheFactoryPicksTheFormByTheConnection) {
  // Taken from the module's own list, not from the global registry that the loopback runs on.
  auto factory = FactoryOf(OMU_UUID_OF(IScheduler));
  void* out = nullptr;
  // An interface the factory does not serve gives errNoInterface, while a missing connection,
  // output pointer or object gives errInvalidArgument.
  EXPECT_EQ(factory->CreateProxy(OMU_UUID_OF(omu::IAsyncOperationController), connection().face(), 1, 0, &out),
            omu::errNoInterface);
  EXPECT_EQ(factory->CreateProxy(OMU_UUID_OF(IScheduler), nullptr, 1, 0, &out), omu::errInvalidArgument);
  EXPECT_EQ(factory->CreateProxy(OMU_UUID_OF(IScheduler), connection().face(), 1, 0, nullptr),
            omu::errInvalidArgument);
  omu::IObjectStub2* stub = nullptr;
  EXPECT_EQ(factory->CreateStub(OMU_UUID_OF(omu::IServiceLocator), static_cast<IScheduler*>(scheduler_), &stub),
            omu::errNoInterface);
  EXPECT_EQ(factory->CreateStub(OMU_UUID_OF(IScheduler), nullptr, &stub), omu::errInvalidArgument);
  EXPECT_EQ(stub, nullptr);

  // The synchronous form sends 0x20a31d2d to the remote side; the
  // asynchronous form answers it itself.
  omu::objptr_t<omu::IObject> async;
  EXPECT_NE(proxy_->QueryInterface(OMU_UUID_OF(omu::remoting::IAsyncCapableProxy), async.RefVoid()), omu::sOk);
  // The query is the first call sent in this test, so making proxy_ in SetUp sent nothing.
  ASSERT_EQ(connection().sent().size(), 1u);
  EXPECT_EQ(connection().sent()[0].methodId, 1000u);
  // Set before the new proxy is made, because the factory looks at the connection at that moment.
  // proxy_ keeps its synchronous form.
  connection().offerAsync = true;
  omu::objptr_t<IScheduler> asyncProxy = ProxyOf<IScheduler>(Export(OMU_UUID_OF(IScheduler),
                                                                    static_cast<IScheduler*>(scheduler_)));
  ASSERT_TRUE(asyncProxy);
  EXPECT_EQ(asyncProxy->QueryInterface(OMU_UUID_OF(omu::remoting::IAsyncCapableProxy), async.RefVoid()), omu::sOk);
  // Still one: neither making the second proxy nor its answer to the query crossed the connection.
  EXPECT_EQ(connection().sent().size(), 1u);
  omu::types::vector_t<omu::guid_t> ids;
  // The asynchronous form serves ordinary blocking calls as well.
  EXPECT_EQ(asyncProxy->GetReceivers(ids), omu::sOk);
  // Both references go here, so that the second proxy is gone when TearDown counts the handles.
  async.Reset();
  asyncProxy.Reset();
  connection().offerAsync = false;
}

}  // namespace
