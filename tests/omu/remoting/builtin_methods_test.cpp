// The built-in methods: remote QueryInterface (1000) on any proxy, and the
// service locator's GetInterface (1001), synchronous and asynchronous.
#include <gtest/gtest.h>

#include <string>

#include "omu/remoting/async_service_locator.h"
#include "omu/remoting/proxy_object.h"
#include "omu/remoting/remoting_results.h"
#include "omu/remoting/service_locator_ps.h"
#include "remoting_fixture.h"

namespace {

using omu::remoting::errRemoteCallFailed;
using omu::remoting::errRemoteReplyFailed;
using remoting_fixture::Bytes;
using remoting_fixture::HandleReply;
using remoting_fixture::IExtra;
using remoting_fixture::RemotingTest;
using remoting_fixture::ToBytes;

// Sent in little-endian order, so in a request this id reads 2c ce 80 ef. Traces print it in
// decimal, as 4018196012.
constexpr omu::uint32 kControllerIid = 0xef80ce2c;
constexpr omu::uint32 kLocatorIid = 0x84b5bc07;

// Both helpers build on the shared fixture. One reaches a stub through a proxy, the other hands
// raw request bytes to the table, which lets a test send sizes that a proxy would not produce.
class BuiltinMethods : public RemotingTest {
 protected:
  // A proxy of the remoting locator itself, which offers the fake controller.
  omu::objptr_t<omu::IServiceLocator> LocatorProxy() {
    // The locator holds a reference to the controller from here on, so the tests that use this
    // helper drop the remote proxy and then call locator_.Clear() before they end.
    locator_.Offer(kControllerIid, static_cast<omu::IAsyncOperationController*>(&controller_));
    return ProxyOf<omu::IServiceLocator>(Export(kLocatorIid, &locator_));
  }
  // Goes straight to the stub behind the handle. A handle that comes back in the reply belongs to
  // no proxy, so the test itself has to release it or clear the table.
  omu::result_t Dispatch(omu::uint64 handle, omu::uint32 method, Bytes request,
                         omu::types::vector_t<omu::uint8>* reply) {
    return table().Dispatch(handle, method, request.data(), static_cast<omu::uint32>(request.size()), reply,
                            connection().face());
  }
};

// A query for a face the proxy lacks becomes method 1000 on the same handle. The reply names a new
// handle, and the facet returned is a second proxy over that handle.
TEST_F(BuiltinMethods, QueryInterfaceMakesAProxyOfTheRemoteFacet) {
  omu::uint64 handle = 0;
  auto proxy = ControllerProxy(&handle);
  omu::objptr_t<omu::IServiceLocator> facet;
  ASSERT_EQ(proxy->QueryInterface(kLocatorIid, facet.RefVoid()), omu::sOk);
  ASSERT_NE(facet.Get(), nullptr);
  // One entry is the controller first exported, the other is the facet made by the query.
  EXPECT_EQ(table().live(), 2u);
  const auto sent = connection().sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].handle, handle);
  EXPECT_EQ(sent[0].methodId, 1000u);
  // The request is the bare id in four little-endian bytes, without the serialization header of
  // ordinary calls: 0x84b5bc07 becomes 07 bc b5 84.
  EXPECT_EQ(sent[0].request, (Bytes{0x07, 0xbc, 0xb5, 0x84}));
  // The facet's stub takes the query's place: one reference per stub.
  EXPECT_EQ(controller_.refs.load(), 2);
  // The controller id is the proxy's own face: nothing is sent.
  omu::objptr_t<omu::IObject> own;
  EXPECT_EQ(proxy->QueryInterface(kControllerIid, own.RefVoid()), omu::sOk);
  EXPECT_EQ(static_cast<void*>(own.Get()), static_cast<void*>(proxy.Get()));
  EXPECT_EQ(connection().sent().size(), 1u);
  // Dropping the facet's last reference gives its handle back, while the first proxy's handle
  // stays in the table.
  facet.Reset();
  EXPECT_EQ(table().live(), 1u);
}

// Offering an interface for GetInterface does not make it a face of the locator object. The remote
// query for the controller id therefore fails, although a lookup of the same id would succeed.
TEST_F(BuiltinMethods, RemoteQueryInterfaceOfAnAbsentFaceIsTraced) {
  locator_.Offer(kControllerIid, static_cast<omu::IAsyncOperationController*>(&controller_));
  auto remote = ProxyOf<omu::IServiceLocator>(Export(kLocatorIid, &locator_));
  // The stub's reply keeps its preset {0x80010224, 0}, which is what arrives.
  void* none = nullptr;
  // The target's own code, -2147483647, appears in the stub's trace and does not travel. The
  // caller gets the preset, 0x80010224, which the proxy's trace prints as the signed number
  // -2147417564.
  EXPECT_EQ(remote->QueryInterface(kControllerIid, &none), errRemoteCallFailed);
  EXPECT_EQ(none, nullptr);
  EXPECT_TRUE(tracer().HasMessageContaining(
      "OMU remoting, InvokeSpecialMethod: QueryInterface(4018196012) failed with errCode = -2147483647"));
  EXPECT_TRUE(tracer().HasMessageContaining(
      "OMU remoting, InternalQueryInterface: QueryInterface failed on remote side, errCode = -2147417564, "
      "handle = 4294967297, queried interface = 4018196012"));
  remote.Reset();
  locator_.Clear();
}

// Id 0 asks for the plain object face, which the proxy answers with itself.
TEST_F(BuiltinMethods, QueryInterfaceOfIdZeroSendsNothing) {
  auto proxy = ControllerProxy();
  void* out = nullptr;
  ASSERT_EQ(proxy->QueryInterface(0, &out), omu::sOk);
  EXPECT_EQ(out, static_cast<void*>(proxy.Get()));
  // The successful query added a reference, and a raw pointer does not give it back by itself.
  static_cast<omu::IObject*>(out)->Release();
  EXPECT_TRUE(connection().sent().empty());
}

// Reads the stub's reply as bytes: four for the result, then eight for the handle, twelve in all.
TEST_F(BuiltinMethods, QueryInterfaceReplyIsResultAndFacetHandle) {
  omu::uint64 handle = 0;
  auto controller = ControllerProxy(&handle);
  omu::types::vector_t<omu::uint8> reply;
  ASSERT_EQ(Dispatch(handle, 1000, {0x07, 0xbc, 0xb5, 0x84}, &reply), omu::sOk);
  ASSERT_EQ(reply.size(), 12u);
  EXPECT_EQ(reply[0], 0);
  EXPECT_EQ(table().live(), 2u);
  // Handles here exceed 32 bits, so the fifth byte counts. The value 4294967298 arrives as 02 00
  // 00 00 01 and is put together as 2 + (1 << 32).
  const omu::uint64 facet = reply[4] | omu::uint64(reply[5]) << 8 | omu::uint64(reply[6]) << 16 |
                            omu::uint64(reply[7]) << 24 | omu::uint64(reply[8]) << 32;
  EXPECT_EQ(facet, handle + 1);
  EXPECT_EQ(controller_.refs.load(), 2);  // one per stub: the query's own reference is gone
  // No proxy was built over this handle, so its single reference is returned by hand.
  EXPECT_EQ(table().Release(facet, 1), omu::sOk);
}

// Replaces the reply to see how the proxy judges it. The size is checked before the handle is
// used, and a failure code inside a complete reply is passed on to the caller.
TEST_F(BuiltinMethods, QueryInterfaceFailures) {
  auto proxy = ControllerProxy();
  struct Case {
    Bytes reply;
    omu::result_t expected;
    const char* trace;  // null: no trace of InternalQueryInterface
  };
  // The first reply claims success but has 11 of the 12 bytes, so its handle cannot be read. The
  // other two are complete: errNotFound counts as an ordinary answer and leaves no trace, while
  // errAccessDenied is traced as -2147483579, which is 0x80000045.
  const Case cases[] = {
      {HandleReply(0, 7, 11), errRemoteReplyFailed,
       "OMU remoting, InternalQueryInterface: QueryInterface reply is too short: 11 of 12 expected bytes., "
       "handle = 4294967297, queried interface = 15198183"},
      {HandleReply(0x8000004c, 0), omu::errNotFound, nullptr},
      {HandleReply(0x80000045, 0), omu::errAccessDenied,
       "OMU remoting, InternalQueryInterface: QueryInterface failed on remote side, errCode = -2147483579"},
  };
  for (const Case& c : cases) {
    ReplyWith(1000, c.reply);
    // Without this, a trace left by the case before could satisfy the check or break the one for
    // silence.
    tracer().Clear();
    omu::objptr_t<IExtra> extra;
    EXPECT_EQ(proxy->QueryInterface(OMU_UUID_OF(IExtra), extra.RefVoid()), c.expected);
    if (c.trace) {
      EXPECT_TRUE(tracer().HasMessageContaining(c.trace)) << testing::PrintToString(tracer().Texts());
    } else {
      EXPECT_FALSE(tracer().HasMessageContaining("InternalQueryInterface"));
    }
  }
  // The replies must be genuine again, so that the failures below come from sending alone.
  connection().rewriteReply = nullptr;
  // A transport code passes through a query unchanged if it is errAlreadyExists, while
  // errInvalidArgument is turned into errRemoteCallFailed.
  for (omu::result_t transport : {omu::errAlreadyExists, omu::errInvalidArgument}) {
    connection().failSend = transport;
    omu::objptr_t<IExtra> extra;
    EXPECT_EQ(proxy->QueryInterface(OMU_UUID_OF(IExtra), extra.RefVoid()),
              transport == omu::errAlreadyExists ? transport : errRemoteCallFailed);
  }
}

// The remote side has already made a stub for the facet when the local proxy cannot be built. The
// handle must then go back at once, or the stub would stay in the table with nobody to release it.
TEST_F(BuiltinMethods, QueryInterfaceWithoutAProxyGivesTheFacetBack) {
  auto proxy = ControllerProxy();
  // Set after the first proxy exists, so that the one refused is the facet's.
  manager().failCreateProxy = omu::errAccessDenied;
  omu::objptr_t<omu::IServiceLocator> facet;
  EXPECT_EQ(proxy->QueryInterface(kLocatorIid, facet.RefVoid()), errRemoteReplyFailed);
  manager().failCreateProxy = omu::sOk;
  EXPECT_TRUE(tracer().HasMessageContaining(
      "OMU remoting, InternalQueryInterface: Cannot create a proxy for a queried interface, errCode = "));
  ASSERT_EQ(connection().releasedHandles().size(), 1u);
  // The second member is the number of references returned: one, as the reply carried one.
  EXPECT_EQ(connection().releasedHandles()[0].second, 1u);
  EXPECT_EQ(table().live(), 1u);
}

TEST_F(BuiltinMethods, ShortQueryInterfaceRequestLeavesThePresetReply) {
  omu::uint64 handle = 0;
  auto proxy = ControllerProxy(&handle);
  // Thirty bytes to begin with, to show that the stub replaces the old content and size instead of
  // writing into it.
  omu::types::vector_t<omu::uint8> reply(30);
  // Three bytes cannot hold a four-byte id, so the stub stops before it queries the target.
  EXPECT_EQ(Dispatch(handle, 1000, {0x2c, 0xce, 0x80}, &reply), errRemoteCallFailed);
  EXPECT_EQ(ToBytes(reply), HandleReply(0x80010224, 0));
  EXPECT_TRUE(tracer().HasMessageContaining(
      "OMU remoting, InvokeSpecialMethod: invalid size of request data = 3. methodId = 1000, interface = 4018196012"));
}

// Here the target does answer the query, but no handle can be made for the result. The dispatch
// returns the manager's code, and the reply keeps its preset.
TEST_F(BuiltinMethods, StubHandleFailureIsReturned) {
  omu::uint64 handle = 0;
  auto proxy = ControllerProxy(&handle);
  manager().failCreateStubHandle = omu::errAccessDenied;
  omu::types::vector_t<omu::uint8> reply;
  EXPECT_EQ(Dispatch(handle, 1000, {0x2c, 0xce, 0x80, 0xef}, &reply), omu::errAccessDenied);
  EXPECT_EQ(ToBytes(reply), HandleReply(0x80010224, 0));
  EXPECT_TRUE(tracer().HasMessageContaining(
      "OMU remoting, InvokeSpecialMethod: Cannot create stub handle for the requested interface 4018196012, "
      "errCode = -2147483579"));
  manager().failCreateStubHandle = omu::sOk;
  // The reference gained by the query was dropped on the failure path. What remains belongs to the
  // stub behind the proxy.
  EXPECT_EQ(controller_.refs.load(), 1);
}

// A lookup sends method 1001 and wraps the returned handle in a proxy of the requested interface,
// which then works like any other.
TEST_F(BuiltinMethods, GetInterfaceFindsARemoteService) {
  auto remote = LocatorProxy();
  omu::objptr_t<omu::IAsyncOperationController> found;
  ASSERT_EQ(remote->GetInterface(kControllerIid, 0, found.RefVoid()), omu::sOk);
  controller_.answer = omu::errOperationTimeout;
  EXPECT_EQ(found->WaitFor(10), omu::errOperationTimeout);
  const auto sent = connection().sent();
  // A lower bound, because the WaitFor call on the found proxy is sent over the same connection.
  ASSERT_GE(sent.size(), 1u);
  EXPECT_EQ(sent[0].methodId, 1001u);
  // Two little-endian 32-bit values, the interface id and then the second argument, here 0.
  EXPECT_EQ(sent[0].request, (Bytes{0x2c, 0xce, 0x80, 0xef, 0x00, 0x00, 0x00, 0x00}));
  found.Reset();
  EXPECT_EQ(table().live(), 1u);

  omu::objptr_t<omu::IObject> missing;
  // Nothing is offered under this id, so the locator's own code comes back through the reply.
  EXPECT_EQ(remote->GetInterface(0x1234, 9, missing.RefVoid()), omu::errNoInterface);
  EXPECT_EQ(missing.Get(), nullptr);
  EXPECT_EQ(remote->GetInterface(kControllerIid, 0, nullptr), omu::errInvalidArgument);
  remote.Reset();
  EXPECT_EQ(table().live(), 0u);
  locator_.Clear();
}

TEST_F(BuiltinMethods, GetInterfaceReplyFailures) {
  auto remote = LocatorProxy();
  omu::objptr_t<omu::IObject> out;
  // Lookups that find nothing, so that the replacing replies lose no handle.
  ReplyWith(1001, HandleReply(0, 5, 11));
  EXPECT_EQ(remote->GetInterface(0x1234, 0, out.RefVoid()), errRemoteReplyFailed);
  EXPECT_TRUE(tracer().HasMessageContaining("OMU remoting: GetInterface reply is too short. Received 11 bytes of 12expected."));
  // Twenty bytes are more than the twelve needed. Only a shorter reply is refused, so the result
  // is still read and returned.
  ReplyWith(1001, HandleReply(0x80000045, 0, 20));
  EXPECT_EQ(remote->GetInterface(0x1234, 0, out.RefVoid()), omu::errAccessDenied);
  connection().rewriteReply = nullptr;
  connection().failSend = omu::errInvalidArgument;
  // Unlike a remote query, a lookup hands errInvalidArgument from the transport to the caller as
  // it is.
  EXPECT_EQ(remote->GetInterface(kControllerIid, 0, out.RefVoid()), omu::errInvalidArgument);
  connection().failSend = omu::sOk;
  EXPECT_EQ(table().live(), 1u);
  remote.Reset();
  locator_.Clear();
}

// The lookup counterpart of the facet case: the service was found and its handle arrived, so the
// failed proxy must not keep it.
TEST_F(BuiltinMethods, GetInterfaceWithoutAProxyGivesTheHandleBack) {
  auto remote = LocatorProxy();
  manager().failCreateProxy = omu::errAccessDenied;
  omu::objptr_t<omu::IObject> out;
  EXPECT_EQ(remote->GetInterface(kControllerIid, 0, out.RefVoid()), errRemoteReplyFailed);
  EXPECT_EQ(out.Get(), nullptr);
  EXPECT_TRUE(tracer().HasMessageContaining(
      "OMU remoting: GetInterface method of a remote service locator cannot create a proxy object for the "
      "requested interface. iid = 4018196012, handle = 4294967298"));
  ASSERT_EQ(connection().releasedHandles().size(), 1u);
  // 4294967297 is the locator's own handle, and the service received the next one.
  EXPECT_EQ(connection().releasedHandles()[0], (std::pair<omu::uint64, omu::uint32>{4294967298ull, 1}));
  EXPECT_EQ(table().live(), 1u);
  manager().failCreateProxy = omu::sOk;
  remote.Reset();
  locator_.Clear();
}

TEST_F(BuiltinMethods, GetInterfaceStubChecksItsRequest) {
  locator_.Offer(kControllerIid, static_cast<omu::IAsyncOperationController*>(&controller_));
  const omu::uint64 handle = Export(kLocatorIid, &locator_);
  omu::types::vector_t<omu::uint8> reply;
  // Five bytes where the stub needs eight, so the id alone is not enough.
  EXPECT_EQ(Dispatch(handle, 1001, {0x2c, 0xce, 0x80, 0xef, 0x00}, &reply), errRemoteCallFailed);
  EXPECT_EQ(ToBytes(reply), HandleReply(0x80010224, 0));
  EXPECT_EQ(Dispatch(handle, 0, {}, &reply), omu::errMethodNotFound);
  manager().failCreateStubHandle = omu::errAccessDenied;
  EXPECT_EQ(Dispatch(handle, 1001, {0x2c, 0xce, 0x80, 0xef, 0, 0, 0, 0}, &reply), omu::errAccessDenied);
  EXPECT_TRUE(tracer().HasMessageContaining("Failed to register stub, res = -2147483579, iid = 4018196012"));
  manager().failCreateStubHandle = omu::sOk;
  // The lookup took a reference on the controller, and the failed registration gave it back.
  EXPECT_EQ(controller_.refs.load(), 1);  // the locator's own reference only
  // A lookup has to create a handle for what it finds, and that takes the object manager of the
  // connection.
  connection().offerObjectManager = false;
  EXPECT_EQ(Dispatch(handle, 1001, {0x2c, 0xce, 0x80, 0xef, 0, 0, 0, 0}, &reply), omu::errNoInterface);
  connection().offerObjectManager = true;
  // This handle was exported without a proxy, so the stub and its hold on the locator end here.
  table().Clear();
  locator_.Clear();
}

// Records the outcome of one asynchronous lookup and keeps the proxy it got.
class Completion : public omu::remoting::IGetInterfaceCompletion {
 public:
  // The count starts at 0 and never deletes the object, which lives on the test's stack. A count
  // of 0 at the end shows that each reference taken was returned.
  omu::uint32 AddRef() override { return static_cast<omu::uint32>(++refs); }
  omu::uint32 Release() override { return static_cast<omu::uint32>(--refs); }
  omu::result_t QueryInterface(omu::uint32, void** out) override {
    *out = nullptr;
    return omu::errNoInterface;
  }
  void OnSuccess(omu::uint32 context, omu::result_t result, omu::IObject* found) override {
    ++calls;
    lastContext = context;
    lastResult = result;
    proxy = omu::objptr_t<omu::IObject>(found);
  }
  void OnFailure(omu::uint32 context, omu::result_t result) override {
    ++calls;
    lastContext = context;
    lastResult = result;
  }

  int calls = 0;
  omu::uint32 lastContext = 0;
  // Stays 1 if neither callback has run.
  omu::result_t lastResult = 1;
  // Keeps the remote service's handle alive until it is reset.
  omu::objptr_t<omu::IObject> proxy;
  long refs = 0;
};

TEST_F(BuiltinMethods, AsyncConnectionGivesTheAsynchronousLocatorProxy) {
  // Must be set before the proxy is made, since the kind of proxy is chosen at creation.
  connection().offerAsync = true;
  auto remote = LocatorProxy();
  omu::objptr_t<omu::remoting::IAsyncServiceLocator> async;
  ASSERT_EQ(remote->QueryInterface(OMU_UUID_OF(omu::remoting::IAsyncServiceLocator), async.RefVoid()), omu::sOk);
  omu::objptr_t<omu::remoting::IAsyncCapableProxy> capable;
  ASSERT_EQ(remote->QueryInterface(OMU_UUID_OF(omu::remoting::IAsyncCapableProxy), capable.RefVoid()), omu::sOk);
  omu::objptr_t<omu::IObject> asyncConnection, self;
  // Both outputs are required, and a null for either pointer's place is refused here with the
  // second one.
  EXPECT_EQ(capable->GetAsyncConnection(asyncConnection.Ref(), nullptr), omu::errInvalidArgument);
  ASSERT_EQ(capable->GetAsyncConnection(asyncConnection.Ref(), self.Ref()), omu::sOk);
  // The cast names one inheritance path, because the connection may hold more than one IObject
  // base and their addresses can differ.
  EXPECT_EQ(asyncConnection.Get(), static_cast<omu::IObject*>(
                                       static_cast<omu::remoting::IAsyncRemotingConnection*>(&connection())));
  // Both queries and the connection request were answered by the proxy itself.
  EXPECT_TRUE(connection().sent().empty());

  Completion done;
  // Success here means that the request was accepted. The outcome arrives through the completion
  // when the connection runs its pending work.
  ASSERT_EQ(async->GetInterfaceAsync(kControllerIid, 0, &done, 42), omu::sOk);
  EXPECT_EQ(done.calls, 0);
  connection().RunPendingAsync();
  ASSERT_EQ(done.calls, 1);
  EXPECT_EQ(done.lastContext, 42u);
  EXPECT_EQ(done.lastResult, omu::sOk);
  omu::objptr_t<omu::IAsyncOperationController> controller;
  // The completion receives a plain object pointer, so the typed face is asked for first.
  ASSERT_EQ(done.proxy->QueryInterface(kControllerIid, controller.RefVoid()), omu::sOk);
  EXPECT_EQ(controller->Cancel(), omu::sOk);
  EXPECT_EQ(controller_.cancels, 1);

  Completion missing;
  // A failed lookup is still an accepted request, and its error is reported to the completion
  // alone.
  ASSERT_EQ(async->GetInterfaceAsync(0x1234, 0, &missing, 7), omu::sOk);
  connection().RunPendingAsync();
  EXPECT_EQ(missing.calls, 1);
  EXPECT_EQ(missing.lastResult, omu::errNoInterface);
  EXPECT_EQ(missing.refs, 0);

  Completion unsent;
  connection().failSend = omu::errAlreadyExists;
  // When sending fails at once, the error is the return value and the reference on the completion
  // is given back.
  EXPECT_EQ(async->GetInterfaceAsync(kControllerIid, 0, &unsent, 8), omu::errAlreadyExists);
  EXPECT_EQ(unsent.refs, 0);
  EXPECT_EQ(async->GetInterfaceAsync(kControllerIid, 0, nullptr, 8), omu::errInvalidArgument);
  connection().failSend = omu::sOk;

  Completion shortReply;
  // Four bytes hold the result but not the handle, so a success code is not believed.
  ReplyWith(1001, HandleReply(0, 3, 4));
  ASSERT_EQ(async->GetInterfaceAsync(0x1234, 0, &shortReply, 9), omu::sOk);
  connection().RunPendingAsync();
  EXPECT_EQ(shortReply.lastResult, errRemoteReplyFailed);
  connection().rewriteReply = nullptr;

  // Every pointer that keeps the remote locator or the service alive has to go before the table
  // can be empty.
  controller.Reset();
  done.proxy.Reset();
  async.Reset();
  capable.Reset();
  asyncConnection.Reset();
  self.Reset();
  remote.Reset();
  EXPECT_EQ(done.refs, 0);
  EXPECT_EQ(table().live(), 0u);
  locator_.Clear();
}

TEST_F(BuiltinMethods, ASynchronousConnectionHasNoAsyncFace) {
  auto proxy = ControllerProxy();
  omu::objptr_t<omu::IObject> capable;
  // The id goes to the remote side, whose target does not answer it.
  EXPECT_EQ(proxy->QueryInterface(OMU_UUID_OF(omu::remoting::IAsyncCapableProxy), capable.RefVoid()),
            errRemoteCallFailed);
  EXPECT_EQ(capable.Get(), nullptr);
  // The failed query cost one message, in contrast to the asynchronous proxy, which answers this
  // id without sending.
  ASSERT_EQ(connection().sent().size(), 1u);
  EXPECT_EQ(connection().sent()[0].methodId, 1000u);
}

}  // namespace
