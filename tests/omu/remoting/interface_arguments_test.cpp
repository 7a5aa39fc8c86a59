// Interface pointers as arguments: an input interface travels as the handle the
// object manager makes for it and arrives as a proxy; an output interface
// comes back the same way into the caller's variable. Shown with a small
// interface of this test whose factory joins the module list in a global
// registry.
#include <gtest/gtest.h>

#include "omu/remoting/async_operation_controller_ps.h"
#include "omu/remoting/call_abstraction.h"
#include "omu/remoting/proxy_object.h"
#include "omu/remoting/ps_factory_impl.h"
#include "omu/remoting/stub_base.h"
#include "remoting_fixture.h"

namespace {

using omu::remoting::InObject;
using omu::remoting::OutArgument;
using omu::remoting::OutObject;
using omu::remoting::ResultArgument;
using remoting_fixture::RemotingTest;

// Keeps one task handle: Put stores it (and waits on it), Take hands it back.
struct IKeeper : omu::IObject {
  OMU_INTERFACE_ID(0x0badcafe);
  // The methods are numbered by hand: Put is 0 and Take is 1, in the proxy as well as in the stub.
  virtual omu::result_t Put(omu::IAsyncOperationController* task) = 0;
  virtual omu::result_t Take(omu::IAsyncOperationController** task, omu::uint32* count) = 0;
};

using PutTuple = omu::remoting::Tuple2<ResultArgument, InObject<omu::IAsyncOperationController>>;
using TakeTuple =
    omu::remoting::Tuple3<ResultArgument, OutObject<omu::IAsyncOperationController>, OutArgument<omu::uint32>>;

// The base supplies the connection, the handle and the reference counting, so each method here
// only packs its arguments and makes the call.
template <class Base>
class KeeperProxy : public Base {
 public:
  explicit KeeperProxy(omu::IServiceLocator* owner) : Base(owner) {}
  omu::result_t Put(omu::IAsyncOperationController* task) override {
    // The result comes first and the parameters follow in declaration order. The stub uses the
    // same tuple type, which is what makes both sides agree on the bytes.
    PutTuple tuple{ResultArgument(), InObject<omu::IAsyncOperationController>(task)};
    return omu::remoting::CallRemoteMethod(*this, {OMU_UUID_OF(IKeeper), 0}, tuple);
  }
  omu::result_t Take(omu::IAsyncOperationController** task, omu::uint32* count) override {
    // Take has no inputs. Both entries hold the caller's addresses and are filled from the reply.
    TakeTuple tuple{ResultArgument(), OutObject<omu::IAsyncOperationController>(task),
                    OutArgument<omu::uint32>(count)};
    return omu::remoting::CallRemoteMethod(*this, {OMU_UUID_OF(IKeeper), 1}, tuple);
  }
};

class KeeperStub : public omu::remoting::StubBase<IKeeper> {
 public:
  explicit KeeperStub(omu::IServiceLocator* owner) : StubBase(owner) {}
  omu::result_t Invoke(omu::uint16 methodId, const omu::uint8* request, omu::uint32 size,
                       omu::types::vector_t<omu::uint8>* reply, omu::IObject* connection) override {
    const omu::remoting::CallId call{OMU_UUID_OF(IKeeper), methodId};
    if (methodId == 0) {
      // Created empty: the request fills in the inputs, and the call abstraction passes them to
      // the target's method.
      PutTuple tuple;
      auto method = omu::remoting::MakeCallAbstraction<IKeeper>(tuple, &IKeeper::Put);
      return InvokeAbstractedMethod(call, method, request, size, reply, connection, target());
    }
    if (methodId == 1) {
      TakeTuple tuple;
      auto method = omu::remoting::MakeCallAbstraction<IKeeper>(tuple, &IKeeper::Take);
      return InvokeAbstractedMethod(call, method, request, size, reply, connection, target());
    }
    // Ids other than 0 and 1 end up here, among them the built-in query 1000.
    return InvokeSpecialMethod(call, request, size, reply, connection, target());
  }
};

using KeeperPSFactory = omu::remoting::PSFactoryImpl<IKeeper, KeeperProxy<omu::remoting::SyncProxyBaseS<IKeeper>>,
                                                     void, KeeperStub>;

class Keeper : public IKeeper {
 public:
  // Counts without ever deleting, as the keeper is a member of the fixture. The fixture checks at
  // the end that the count is back to 0.
  omu::uint32 AddRef() override { return static_cast<omu::uint32>(++refs); }
  omu::uint32 Release() override { return static_cast<omu::uint32>(--refs); }
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override {
    if (iid != 0 && iid != OMU_UUID_OF(IKeeper)) {
      *out = nullptr;
      return omu::errNoInterface;
    }
    AddRef();
    *out = this;
    return omu::sOk;
  }
  // Storing the task first keeps the proxy alive after the call has returned. The wait then calls
  // back to the side that passed the task in.
  omu::result_t Put(omu::IAsyncOperationController* task) override {
    kept = omu::objptr_t<omu::IAsyncOperationController>(task);
    return task ? task->Wait() : omu::sFalse;
  }
  // Detach moves the reference to the caller and leaves the keeper empty, so a second Take would
  // return null.
  omu::result_t Take(omu::IAsyncOperationController** task, omu::uint32* count) override {
    *task = kept.Detach();
    *count = 7;
    return omu::sOk;
  }
  omu::objptr_t<omu::IAsyncOperationController> kept;
  long refs = 0;
};

class InterfaceArguments : public RemotingTest {
 protected:
  void SetUp() override {
    RemotingTest::SetUp();
    omu::objptr_t<omu::IPSFactory> keeper;
    ASSERT_EQ(KeeperPSFactory::Create(&locator_, keeper.Ref()), omu::sOk);
    // A fatal failure inside the helper leaves only the helper, so this wrapper is needed to stop
    // the setup as well.
    ASSERT_NO_FATAL_FAILURE(ServeThroughGlobalRegistry(OMU_UUID_OF(IKeeper), keeper.Get()));
  }
  // The order matters: the loopback goes first with the stubs that hold the keeper, then the
  // stored task and the registry. After that the keeper's count can be checked, while the base
  // fixture is still in place.
  void TearDown() override {
    loopback_.reset();
    keeper_.kept.Reset();
    global_.Reset();
    EXPECT_EQ(keeper_.refs, 0);
    RemotingTest::TearDown();
  }

  Keeper keeper_;
};

TEST_F(InterfaceArguments, AnInterfaceGoesOutAndComesBackAsProxies) {
  auto keeper = ProxyOf<IKeeper>(Export(OMU_UUID_OF(IKeeper), &keeper_));
  controller_.answer = omu::errOperationTimeout;
  // The controller is exported by the calling side and reaches the keeper as a proxy.
  EXPECT_EQ(keeper->Put(static_cast<omu::IAsyncOperationController*>(&controller_)), omu::errOperationTimeout);
  EXPECT_EQ(controller_.waits, 1);
  ASSERT_TRUE(keeper_.kept);
  // A proxy stands between the two, even though both sides live in one process here.
  EXPECT_NE(static_cast<void*>(keeper_.kept.Get()), static_cast<void*>(&controller_));
  // The keeper's own handle, and the one made for the controller as an argument.
  EXPECT_EQ(table().live(), 2u);

  omu::IAsyncOperationController* back = nullptr;
  omu::uint32 count = 0;
  ASSERT_EQ(keeper->Take(&back, &count), omu::sOk);
  EXPECT_EQ(count, 7u);
  ASSERT_NE(back, nullptr);
  // The call passes through two proxies: the returned one leads to the keeper's, and that one to
  // the controller.
  EXPECT_EQ(back->Cancel(), omu::errOperationTimeout);
  EXPECT_EQ(controller_.cancels, 1);
  // The returned proxy reaches the controller through a stub around the
  // keeper's proxy; releasing it gives both handles back.
  EXPECT_EQ(table().live(), 3u);
  back->Release();
  // The release runs down the chain: the outer stub lets go of the inner proxy, which in turn
  // returns the controller's handle. The keeper's own entry remains.
  EXPECT_EQ(table().live(), 1u);
  keeper.Reset();
  EXPECT_EQ(table().live(), 0u);
}

TEST_F(InterfaceArguments, NullInterfacesTravelAsHandleZero) {
  auto keeper = ProxyOf<IKeeper>(Export(OMU_UUID_OF(IKeeper), &keeper_));
  EXPECT_EQ(keeper->Put(nullptr), omu::sFalse);
  // Starts as a valid pointer, so the null seen afterwards must have been written by the call.
  omu::IAsyncOperationController* back = &controller_;
  omu::uint32 count = 0;
  ASSERT_EQ(keeper->Take(&back, &count), omu::sOk);
  EXPECT_EQ(back, nullptr);
  const auto sent = connection().sent();
  ASSERT_EQ(sent.size(), 2u);
  // Header, id 0, then the handle 0 of the input interface.
  EXPECT_EQ(sent[0].request, (test_support::Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(InterfaceArguments, AnInputThatCannotBeExportedFailsBeforeSending) {
  auto keeper = ProxyOf<IKeeper>(Export(OMU_UUID_OF(IKeeper), &keeper_));
  // Set after the keeper has been exported, so that the refusal hits the argument.
  manager().failCreateStubHandle = omu::errAccessDenied;
  EXPECT_EQ(keeper->Put(static_cast<omu::IAsyncOperationController*>(&controller_)),
            omu::remoting::errRemoteCallFailed);
  EXPECT_TRUE(tracer().HasMessageContaining(
      "OMU remoting, SyncMethodProxy: Cannot marshal input arguments. errCode = -2147483579"));
  manager().failCreateStubHandle = omu::sOk;
  EXPECT_EQ(connection().sent().size(), 0u);
  // The reference taken while trying to export the controller has been returned.
  EXPECT_EQ(controller_.refs.load(), 0);
}

}  // namespace
