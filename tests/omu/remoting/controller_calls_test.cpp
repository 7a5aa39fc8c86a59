// Ordinary remote methods: the async operation controller's proxy and stub over
// the loopback, the bytes they exchange and the result rules of a call.
#include <gtest/gtest.h>

#include "omu/remoting/async_operation_controller_ps.h"
#include "omu/remoting/remoting_results.h"
#include "remoting_fixture.h"

namespace {

using omu::remoting::errRemoteCallFailed;
using omu::remoting::errRemoteReplyFailed;
using remoting_fixture::Bytes;
using remoting_fixture::RemotingTest;

using ControllerCalls = RemotingTest;

// The target's answer changes before each call, so a result that was stale or mixed up between
// methods would show.
TEST_F(ControllerCalls, EachMethodReachesTheTargetAndReturnsItsResult) {
  auto proxy = ControllerProxy();
  controller_.answer = omu::errOperationTimeout;
  EXPECT_EQ(proxy->WaitFor(5000), omu::errOperationTimeout);
  controller_.answer = omu::sOk;
  EXPECT_EQ(proxy->Wait(), omu::sOk);
  controller_.answer = omu::errInvalidState;
  EXPECT_EQ(proxy->Cancel(), omu::errInvalidState);
  // WaitFor is recorded in the list of timeouts and not here, so the two waiting calls count as
  // one.
  EXPECT_EQ(controller_.waits, 1);
  EXPECT_EQ(controller_.cancels, 1);
  EXPECT_EQ(controller_.timeouts, std::vector<omu::uint32>{5000});
}

TEST_F(ControllerCalls, RequestsCarryOnlyTheInputsAndRepliesTheResult) {
  omu::uint64 handle = 0;
  auto proxy = ControllerProxy(&handle);
  Bytes reply;
  // The hook is used as a probe: it copies the bytes and leaves them as they are. Each call
  // overwrites the copy, so the last reply, that of Wait, is the one compared.
  connection().rewriteReply = [&reply](omu::uint32, omu::types::vector_t<omu::uint8>& bytes) {
    reply.assign(bytes.begin(), bytes.end());
  };
  controller_.answer = omu::errOperationTimeout;
  ASSERT_EQ(proxy->WaitFor(5000), omu::errOperationTimeout);
  ASSERT_EQ(proxy->Wait(), omu::errOperationTimeout);
  const auto sent = connection().sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].handle, handle);
  EXPECT_EQ(sent[0].methodId, 1u);
  // Header (version 1, tag 0), serialization id 0, then the timeout 5000 as a varint.
  EXPECT_EQ(sent[0].request, (Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0xA7, 0x08}));
  EXPECT_EQ(sent[1].methodId, 0u);
  // Wait has no inputs, yet the header and the serialization id are still sent.
  EXPECT_EQ(sent[1].request, (Bytes{0x01, 0x00, 0x00, 0x00, 0x00}));
  // The same five leading bytes, then the result as an unsigned varint. The groups 8, 0, 0, 4 and
  // 33 give 8 * 2^28 + 4 * 128 + 33 = 0x80000221.
  EXPECT_EQ(reply, (Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x88, 0x80, 0x80, 0x84, 0x21}));
}

// The target answers with success here, so the timeout seen by the caller can come only from the
// replaced bytes.
TEST_F(ControllerCalls, AReplyEncodingAResultIsThatResult) {
  auto proxy = ControllerProxy();
  ReplyWith(1, Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x88, 0x80, 0x80, 0x84, 0x21});
  EXPECT_EQ(proxy->WaitFor(5000), omu::errOperationTimeout);
}

// The caller may see a general code, but the trace keeps the one that the transport reported.
TEST_F(ControllerCalls, TransportFailuresOfThePlatformPassOthersBecomeCallFailed) {
  auto proxy = ControllerProxy();
  struct Case {
    omu::result_t transport;
    omu::result_t expected;
  };
  for (const Case& c : {Case{omu::errAlreadyExists, omu::errAlreadyExists},
                        Case{omu::errInvalidArgument, errRemoteCallFailed},
                        Case{omu::errOutOfMemory, errRemoteCallFailed}}) {
    connection().failSend = c.transport;
    tracer().Clear();
    EXPECT_EQ(proxy->Cancel(), c.expected);
    EXPECT_TRUE(tracer().HasMessageContaining("OMU remoting, SyncMethodProxy: SendReceive failed, errCode = " +
                                              std::to_string(c.transport) + ". methodId = 2, interface = " +
                                              std::to_string(0xef80ce2cu) + ", handle = "));
  }
  // The send failed each time, so the target was not reached.
  EXPECT_EQ(controller_.cancels, 0);
}

TEST_F(ControllerCalls, UnusableRepliesFailAfterDelivery) {
  auto proxy = ControllerProxy();
  struct Case {
    Bytes reply;
    const char* trace;
  };
  // In order: no bytes, a header cut after its first byte, a result whose last byte still
  // announces another one, and a serialization id of 5 where 0 is expected. The empty reply is
  // refused by its size before any decoding, hence its different trace.
  const Case cases[] = {
      {Bytes{}, "OMU remoting, SyncMethodProxy: Illegal reply size = 0. methodId = 0"},
      {Bytes{0x01}, "OMU remoting, SyncMethodProxy: Failed to deserialize output arguments, errCode = "},
      {Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x88, 0x80}, "Failed to deserialize output arguments"},
      {Bytes{0x01, 0x00, 0x00, 0x00, 0x05, 0x00}, "Failed to deserialize output arguments"},
  };
  for (const Case& c : cases) {
    ReplyWith(0, c.reply);
    tracer().Clear();
    // The reply code differs from errRemoteCallFailed because the request had already been
    // delivered, so the target may have done its work.
    EXPECT_EQ(proxy->Wait(), errRemoteReplyFailed) << testing::PrintToString(c.reply);
    EXPECT_TRUE(tracer().HasMessageContaining(c.trace)) << testing::PrintToString(tracer().Texts());
  }
}

// The request goes directly to the table, since the proxy offers no way to send these ids or
// bytes.
TEST_F(ControllerCalls, StubRefusesUnknownMethodsAndBadRequests) {
  const omu::uint64 handle = Export(OMU_UUID_OF(omu::IAsyncOperationController),
                                    static_cast<omu::IAsyncOperationController*>(&controller_));
  omu::types::vector_t<omu::uint8> reply;
  auto dispatch = [&](omu::uint32 method, Bytes request) {
    return table().Dispatch(handle, method, request.data(), static_cast<omu::uint32>(request.size()), &reply,
                            connection().face());
  };
  // Ids 0 to 2 are the controller's methods, so 3 is the first one past the end.
  EXPECT_EQ(dispatch(3, {}), omu::errMethodNotFound);
  EXPECT_EQ(dispatch(7, {}), omu::errMethodNotFound);
  EXPECT_TRUE(tracer().HasMessageContaining(
      "OMU remoting, InvokeSpecialMethod: Unknown method id. methodId = 7, interface = 4018196012"));
  tracer().Clear();
  // Truncated inputs: the varint of the timeout cut short, and no bytes at all.
  EXPECT_EQ(dispatch(1, {0x01, 0x00, 0x00, 0x00, 0x00, 0xA7}), errRemoteCallFailed);
  EXPECT_EQ(dispatch(1, {}), errRemoteCallFailed);
  EXPECT_TRUE(tracer().HasMessageContaining(
      "OMU remoting, InvokeAbstractedMethod: Failed to deserialize input arguments, errCode = "));
  // The inputs are decoded completely before the target is called, so a bad request has no effect
  // on it.
  EXPECT_TRUE(controller_.timeouts.empty());
}

// The exception ends in the stub and becomes a result code. The target had been entered by then,
// so errRemoteCallFailed does not prove that nothing ran.
TEST_F(ControllerCalls, AThrowingTargetFailsTheCall) {
  auto proxy = ControllerProxy();
  controller_.throws = true;
  EXPECT_EQ(proxy->Wait(), errRemoteCallFailed);
  EXPECT_TRUE(tracer().HasMessageContaining(
      "OMU remoting, InvokeAbstractedMethod: Invoked method has thrown an exception. methodId = 0, interface = "));
}

// The stub asks the connection for its marshal context and object manager on each call, so taking
// one away affects a proxy that already exists.
TEST_F(ControllerCalls, ServingNeedsTheTransportInterfaces) {
  auto proxy = ControllerProxy();
  connection().offerMarshalContext = false;
  EXPECT_EQ(proxy->Wait(), errRemoteCallFailed);
  connection().offerMarshalContext = true;
  connection().offerObjectManager = false;
  EXPECT_EQ(proxy->Wait(), errRemoteCallFailed);
  connection().offerObjectManager = true;
  EXPECT_EQ(proxy->Wait(), omu::sOk);
  // Two of the three calls failed before the target was invoked.
  EXPECT_EQ(controller_.waits, 1);
}

TEST_F(ControllerCalls, OutOfMemoryOnEitherSideLeaksNothing) {
  auto proxy = ControllerProxy();
  // Taken once the proxy exists, so that its own memory is part of the baseline.
  const int live = locator_.allocator().live();
  // The proxy's request buffer.
  locator_.allocator().FailNextAllocations(1);
  EXPECT_EQ(proxy->WaitFor(1), errRemoteCallFailed);
  EXPECT_TRUE(tracer().HasMessageContaining(
      "OMU remoting, SyncMethodProxy: Serialization of input arguments failed, errCode = -2147483583"));
  EXPECT_EQ(locator_.allocator().live(), live);
  // The stub's reply buffer: the stub fails after the call, and that code (of
  // the platform facility) reaches the caller unchanged.
  connection().beforeDispatch = [this](omu::uint32) { locator_.allocator().FailNextAllocations(1); };
  EXPECT_EQ(proxy->WaitFor(2), errRemoteReplyFailed);
  EXPECT_TRUE(tracer().HasMessageContaining(
      "OMU remoting, InvokeAbstractedMethod: Failed to serialize output arguments, errCode = -2147483583"));
  EXPECT_EQ(locator_.allocator().live(), live);
  connection().beforeDispatch = nullptr;
  EXPECT_EQ(proxy->WaitFor(3), omu::sOk);
  // The 1 is missing because that request was never sent. The 2 is present although its caller saw
  // a failure, so repeating such a call would run the target twice.
  EXPECT_EQ(controller_.timeouts, (std::vector<omu::uint32>{2, 3}));
}

// Arguments are checked before anything is created, and on refusal the outputs keep their null.
TEST_F(ControllerCalls, FactoryRefusesOtherInterfacesAndNulls) {
  auto factory = FactoryOf(OMU_UUID_OF(omu::IAsyncOperationController));
  void* out = nullptr;
  EXPECT_EQ(factory->CreateProxy(0x1daa4e9a, connection().face(), 1, 0, &out), omu::errNoInterface);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(factory->CreateProxy(OMU_UUID_OF(omu::IAsyncOperationController), nullptr, 1, 0, &out),
            omu::errInvalidArgument);
  EXPECT_EQ(factory->CreateProxy(OMU_UUID_OF(omu::IAsyncOperationController), connection().face(), 1, 0, nullptr),
            omu::errInvalidArgument);
  omu::IObjectStub2* stub = nullptr;
  EXPECT_EQ(factory->CreateStub(0x1daa4e9a, static_cast<omu::IAsyncOperationController*>(&controller_), &stub),
            omu::errNoInterface);
  EXPECT_EQ(factory->CreateStub(OMU_UUID_OF(omu::IAsyncOperationController), nullptr, &stub),
            omu::errInvalidArgument);
  EXPECT_EQ(stub, nullptr);
}

// Construction is broken off at successive points, and after each one nothing may stay referenced.
TEST_F(ControllerCalls, CreationFailuresReleaseEverything) {
  auto factory = FactoryOf(OMU_UUID_OF(omu::IAsyncOperationController));
  omu::IObjectStub2* stub = nullptr;
  // The stub's memory, then its serializer.
  locator_.allocator().FailNextAllocations(1);
  EXPECT_EQ(factory->CreateStub(OMU_UUID_OF(omu::IAsyncOperationController),
                                static_cast<omu::IAsyncOperationController*>(&controller_), &stub),
            omu::errOutOfMemory);
  // From here the locator answers this code for the serializer, which both the stub and the proxy
  // need. Refusing with sOk further down lifts it again.
  locator_.Refuse(OMU_UUID_OF(omu::IBinarySerializer), omu::errNotImplemented);
  EXPECT_EQ(factory->CreateStub(OMU_UUID_OF(omu::IAsyncOperationController),
                                static_cast<omu::IAsyncOperationController*>(&controller_), &stub),
            omu::errNotImplemented);
  void* proxy = nullptr;
  EXPECT_EQ(factory->CreateProxy(OMU_UUID_OF(omu::IAsyncOperationController), connection().face(), 1, 0, &proxy),
            omu::errNotImplemented);
  EXPECT_EQ(proxy, nullptr);
  locator_.Refuse(OMU_UUID_OF(omu::IBinarySerializer), omu::sOk);
  connection().offerObjectManager = false;
  EXPECT_EQ(factory->CreateProxy(OMU_UUID_OF(omu::IAsyncOperationController), connection().face(), 1, 0, &proxy),
            omu::errNoInterface);
  connection().offerObjectManager = true;
  // A proxy that was never completed must not be reported to the manager as released.
  EXPECT_EQ(manager().proxiesReleased.load(), 0);
  EXPECT_EQ(connection().refs(), 0);
}

// When the last reference goes, the proxy asks its manager whether it may be destroyed. An answer
// of 1 keeps the object, and 0 lets it go.
TEST_F(ControllerCalls, AProxyTakenBackByItsManagerStaysAlive) {
  auto proxy = ControllerProxy();
  const omu::uint32 objects = omu::detail::GetModuleObjectCount();
  manager().releaseProxyAnswer = 1;
  // The raw pointer is needed because the object is used again after its count has reached zero.
  omu::IAsyncOperationController* kept = proxy.Detach();
  EXPECT_EQ(kept->Release(), 0u);
  EXPECT_EQ(manager().proxiesReleased.load(), 1);
  // The count of module objects is unchanged, so the proxy was not destroyed.
  EXPECT_EQ(omu::detail::GetModuleObjectCount(), objects);
  // The manager hands it out again and lets it go for good.
  kept->AddRef();
  EXPECT_EQ(kept->Wait(), omu::sOk);
  manager().releaseProxyAnswer = 0;
  kept->Release();
  // The manager is asked again each time the count drops to zero.
  EXPECT_EQ(manager().proxiesReleased.load(), 2);
  EXPECT_LT(omu::detail::GetModuleObjectCount(), objects);
  EXPECT_EQ(table().live(), 0u);
}

}  // namespace
