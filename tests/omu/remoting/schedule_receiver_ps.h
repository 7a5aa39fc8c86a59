// A proxy/stub family of omu::scheduler::IScheduleReceiver for the tests
// (the library carries none: the application that exports receivers supplies
// it). Method 0 OnSchedule(In uint32 scheduleId).
#pragma once

#include "omu/remoting/call_abstraction.h"
#include "omu/remoting/proxy_object.h"
#include "omu/remoting/ps_factory_impl.h"
#include "omu/remoting/stub_base.h"
#include "omu/scheduler/ischedule_receiver.h"

namespace remoting_fixture {

using OnScheduleTuple =
    omu::remoting::Tuple2<omu::remoting::ResultArgument, omu::remoting::InArgument<unsigned int>>;

// Adds the one receiver method to Base, which brings the rest of the proxy. ReceiverPSFactory
// below instantiates it over SyncProxyBaseS.
template <class Base>
class ReceiverProxy : public Base {
 public:
  explicit ReceiverProxy(omu::IServiceLocator* owner) : Base(owner) {}
  omu::result_t OnSchedule(omu::uint32 scheduleId) override {
    // The argument is declared over unsigned int, so the tuple is built on a local of that exact
    // type that outlives the call.
    unsigned int id = scheduleId;
    OnScheduleTuple tuple{omu::remoting::ResultArgument(), omu::remoting::InArgument<unsigned int>(id)};
    // The interface id and number 0 name the method to the far side. ReceiverStub::Invoke tests
    // for the same number, so the two must change together.
    return omu::remoting::CallRemoteMethod(*this, {OMU_UUID_OF(omu::scheduler::IScheduleReceiver), 0}, tuple);
  }
};

class ReceiverStub : public omu::remoting::StubBase<omu::scheduler::IScheduleReceiver> {
 public:
  explicit ReceiverStub(omu::IServiceLocator* owner) : StubBase(owner) {}
  omu::result_t Invoke(omu::uint16 methodId, const omu::uint8* request, omu::uint32 size,
                       omu::types::vector_t<omu::uint8>* reply, omu::IObject* connection) override {
    const omu::remoting::CallId call{OMU_UUID_OF(omu::scheduler::IScheduleReceiver), methodId};
    // Every number but 0 goes to the shared handler for the built-in methods, such as the remote
    // QueryInterface, which also answers unknown numbers.
    if (methodId != 0) return InvokeSpecialMethod(call, request, size, reply, connection, target());
    // Same tuple type as in the proxy: the request is read back by these argument types in this
    // order, so a change on one side alone breaks the call.
    OnScheduleTuple tuple;
    auto method = omu::remoting::MakeCallAbstraction<omu::scheduler::IScheduleReceiver>(
        tuple, &omu::scheduler::IScheduleReceiver::OnSchedule);
    return InvokeAbstractedMethod(call, method, request, size, reply, connection, target());
  }
};

using ReceiverPSFactory =
    omu::remoting::PSFactoryImpl<omu::scheduler::IScheduleReceiver,
                                 ReceiverProxy<omu::remoting::SyncProxyBaseS<omu::scheduler::IScheduleReceiver>>,
                                 void, ReceiverStub>;

}  // namespace remoting_fixture
