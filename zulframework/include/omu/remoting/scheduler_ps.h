// The proxies, stub and proxy/stub factory of omu::scheduler::IScheduler.
//
// Method number = slot - 3: 0 AttachReceiver, 1 DetachReceiver, 2 GetReceivers,
// 3 GetReceiver, 4 SetSchedule, 5 RemoveSchedule, 6 GetSchedule, 7 GetSchedules,
// 8 StartScheduling, 9 StopScheduling, 10 PumpScheduleEvents. Every reply
// carries the 32-bit result first. Receivers travel as handles of
// IScheduleReceiver (handle 0 for null): AttachReceiver's in the request,
// GetReceiver's in the reply; a receiver proxy handed to the caller is the
// caller's. Records travel through their field tables, so a ScheduleDescriptor's
// nextFireTime does not cross (also not for the descriptors the caller's vector
// held before). The in-out values (GetReceivers' ids, GetSchedule's holder,
// GetSchedules' descriptors) are replaced by what the reply carries only once
// the reply has been read. The factory makes the asynchronous-capable proxy for
// connections that offer IAsyncRemotingConnection.
//
// Reading a holder or a vector of descriptors needs the schedule records in the
// meta-info provider of the serializer's locator, on both sides.
#pragma once

#include "omu/remoting/call_abstraction.h"
#include "omu/remoting/proxy_object.h"
#include "omu/remoting/ps_factory_impl.h"
#include "omu/remoting/stub_base.h"
#include "omu/scheduler/ischeduler.h"

namespace omu {
namespace scheduler {
namespace IScheduler_PSDeclarations {

using remoting::InArgument;
using remoting::InObject;
using remoting::InOutArgument;
using remoting::OutObject;
using remoting::ResultArgument;

using AttachReceiverTuple = remoting::Tuple3<ResultArgument, InArgument<guid_t>, InObject<IScheduleReceiver>>;
using DetachReceiverTuple = remoting::Tuple2<ResultArgument, InArgument<guid_t>>;
using GetReceiversTuple = remoting::Tuple2<ResultArgument, InOutArgument<types::vector_t<guid_t>>>;
using GetReceiverTuple = remoting::Tuple3<ResultArgument, InArgument<guid_t>, OutObject<IScheduleReceiver>>;
using SetScheduleTuple =
    remoting::Tuple4<ResultArgument, InArgument<guid_t>, InArgument<unsigned int>, InArgument<ScheduleHolder>>;
using RemoveScheduleTuple = remoting::Tuple3<ResultArgument, InArgument<guid_t>, InArgument<unsigned int>>;
using GetScheduleTuple =
    remoting::Tuple4<ResultArgument, InArgument<guid_t>, InArgument<unsigned int>, InOutArgument<ScheduleHolder>>;
using GetSchedulesTuple =
    remoting::Tuple3<ResultArgument, InArgument<guid_t>, InOutArgument<types::vector_t<ScheduleDescriptor>>>;
// StartScheduling, StopScheduling and PumpScheduleEvents.
using NoArgumentsTuple = remoting::Tuple1<ResultArgument>;

template <class Base>
class IScheduler_ProxyTemplate : public Base {
 public:
  explicit IScheduler_ProxyTemplate(IServiceLocator* owner) : Base(owner) {}

  // Inputs are only read on this side: the const_casts let a caller's const
  // argument be the part that is serialized.
  result_t AttachReceiver(const guid_t& receiverId, IScheduleReceiver* receiver) override {
    AttachReceiverTuple tuple{ResultArgument(), InArgument<guid_t>(Writable(receiverId)),
                              InObject<IScheduleReceiver>(receiver)};
    return remoting::CallRemoteMethod(*this, Call(0), tuple);
  }
  result_t DetachReceiver(const guid_t& receiverId) override {
    DetachReceiverTuple tuple{ResultArgument(), InArgument<guid_t>(Writable(receiverId))};
    return remoting::CallRemoteMethod(*this, Call(1), tuple);
  }
  result_t GetReceivers(types::vector_t<guid_t>& ids) override {
    GetReceiversTuple tuple{ResultArgument(), InOutArgument<types::vector_t<guid_t>>(ids)};
    return remoting::CallRemoteMethodInOut(*this, Call(2), tuple, tuple.a1, ids,
                                           types::vector_t<guid_t>(ids.get_allocator()));
  }
  result_t GetReceiver(const guid_t& receiverId, IScheduleReceiver** receiver) override {
    if (!receiver) return errInvalidArgument;
    GetReceiverTuple tuple{ResultArgument(), InArgument<guid_t>(Writable(receiverId)),
                           OutObject<IScheduleReceiver>(receiver)};
    return remoting::CallRemoteMethod(*this, Call(3), tuple);
  }
  result_t SetSchedule(const guid_t& receiverId, uint32 scheduleId, const ScheduleHolder& schedule) override {
    unsigned int id = scheduleId;
    SetScheduleTuple tuple{ResultArgument(), InArgument<guid_t>(Writable(receiverId)), InArgument<unsigned int>(id),
                           InArgument<ScheduleHolder>(Writable(schedule))};
    return remoting::CallRemoteMethod(*this, Call(4), tuple);
  }
  result_t RemoveSchedule(const guid_t& receiverId, uint32 scheduleId) override {
    unsigned int id = scheduleId;
    RemoveScheduleTuple tuple{ResultArgument(), InArgument<guid_t>(Writable(receiverId)),
                              InArgument<unsigned int>(id)};
    return remoting::CallRemoteMethod(*this, Call(5), tuple);
  }
  result_t GetSchedule(const guid_t& receiverId, uint32 scheduleId, ScheduleHolder& schedule) override {
    unsigned int id = scheduleId;
    GetScheduleTuple tuple{ResultArgument(), InArgument<guid_t>(Writable(receiverId)), InArgument<unsigned int>(id),
                           InOutArgument<ScheduleHolder>(schedule)};
    return remoting::CallRemoteMethodInOut(*this, Call(6), tuple, tuple.a3, schedule, ScheduleHolder());
  }
  result_t GetSchedules(const guid_t& receiverId, types::vector_t<ScheduleDescriptor>& schedules) override {
    GetSchedulesTuple tuple{ResultArgument(), InArgument<guid_t>(Writable(receiverId)),
                            InOutArgument<types::vector_t<ScheduleDescriptor>>(schedules)};
    return remoting::CallRemoteMethodInOut(*this, Call(7), tuple, tuple.a2, schedules,
                                           types::vector_t<ScheduleDescriptor>(schedules.get_allocator()));
  }
  result_t StartScheduling() override { return CallWithoutArguments(8); }
  result_t StopScheduling() override { return CallWithoutArguments(9); }
  result_t PumpScheduleEvents() override { return CallWithoutArguments(10); }

 private:
  static remoting::CallId Call(uint16 method) { return remoting::CallId{OMU_UUID_OF(IScheduler), method}; }
  template <class T>
  static T& Writable(const T& input) noexcept {
    return const_cast<T&>(input);
  }
  result_t CallWithoutArguments(uint16 method) {
    NoArgumentsTuple tuple{ResultArgument()};
    return remoting::CallRemoteMethod(*this, Call(method), tuple);
  }
};

class IScheduler_Stub : public remoting::StubBase<IScheduler> {
 public:
  explicit IScheduler_Stub(IServiceLocator* owner) : StubBase(owner) {}

  // Methods 0 to 10; 1000 (QueryInterface) and every other id through InvokeSpecialMethod.
  result_t Invoke(uint16 methodId, const uint8* request, uint32 requestSize, types::vector_t<uint8>* reply,
                  IObject* connection) override;

 private:
  template <class Tuple, class Method>
  result_t Serve(uint16 methodId, Method method, const uint8* request, uint32 requestSize,
                 types::vector_t<uint8>* reply, IObject* connection);
};

using Proxy = IScheduler_ProxyTemplate<remoting::SyncProxyBaseS<IScheduler>>;
using AsyncProxy = IScheduler_ProxyTemplate<remoting::SyncProxyBaseA<IScheduler>>;
using PSFactory = remoting::PSFactoryImpl<IScheduler, Proxy, AsyncProxy, IScheduler_Stub>;

}  // namespace IScheduler_PSDeclarations
}  // namespace scheduler
}  // namespace omu
