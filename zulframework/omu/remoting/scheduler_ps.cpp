/*
 * Serves incoming remote calls on an IScheduler. Invoke maps the method id to an argument tuple
 * and a method pointer, and Serve joins the two into a call abstraction that
 * InvokeAbstractedMethod runs on the stub's target. Ids outside 0-10 go to InvokeSpecialMethod.
 */
#include "omu/remoting/scheduler_ps.h"

namespace omu {
namespace scheduler {
namespace IScheduler_PSDeclarations {

// Tuple appears in no parameter, so each caller has to name it, while Method is deduced from the
// pointer. The tuple must describe the arguments of that very method: id 3, for instance, pairs
// GetReceiverTuple with GetReceiver.
template <class Tuple, class Method>
result_t IScheduler_Stub::Serve(uint16 methodId, Method method, const uint8* request, uint32 requestSize,
                                types::vector_t<uint8>* reply, IObject* connection) {
  // A fresh tuple per call keeps arguments of one request from reaching another. It is declared
  // before the abstraction built on it and so outlives it.
  Tuple tuple;
  auto call = remoting::MakeCallAbstraction<IScheduler>(tuple, method);
  return InvokeAbstractedMethod(remoting::CallId{OMU_UUID_OF(IScheduler), methodId}, call, request, requestSize,
                                reply, connection, target());
}

result_t IScheduler_Stub::Invoke(uint16 methodId, const uint8* request, uint32 requestSize,
                                 types::vector_t<uint8>* reply, IObject* connection) {
  // The ids are part of the protocol with the proxies. A new method needs an unused number, and
  // existing numbers have to stay as they are.
  switch (methodId) {
    case 0:
      return Serve<AttachReceiverTuple>(methodId, &IScheduler::AttachReceiver, request, requestSize, reply,
                                        connection);
    case 1:
      return Serve<DetachReceiverTuple>(methodId, &IScheduler::DetachReceiver, request, requestSize, reply,
                                        connection);
    case 2:
      return Serve<GetReceiversTuple>(methodId, &IScheduler::GetReceivers, request, requestSize, reply, connection);
    case 3:
      return Serve<GetReceiverTuple>(methodId, &IScheduler::GetReceiver, request, requestSize, reply, connection);
    case 4:
      return Serve<SetScheduleTuple>(methodId, &IScheduler::SetSchedule, request, requestSize, reply, connection);
    case 5:
      return Serve<RemoveScheduleTuple>(methodId, &IScheduler::RemoveSchedule, request, requestSize, reply,
                                        connection);
    case 6:
      return Serve<GetScheduleTuple>(methodId, &IScheduler::GetSchedule, request, requestSize, reply, connection);
    case 7:
      return Serve<GetSchedulesTuple>(methodId, &IScheduler::GetSchedules, request, requestSize, reply, connection);
    // Ids 8, 9 and 10 share one tuple type because none of these methods takes arguments; only the
    // method pointer tells them apart.
    case 8:
      return Serve<NoArgumentsTuple>(methodId, &IScheduler::StartScheduling, request, requestSize, reply,
                                     connection);
    case 9:
      return Serve<NoArgumentsTuple>(methodId, &IScheduler::StopScheduling, request, requestSize, reply, connection);
    case 10:
      return Serve<NoArgumentsTuple>(methodId, &IScheduler::PumpScheduleEvents, request, requestSize, reply,
                                     connection);
    // The id is passed on unchanged together with the interface id, so the shared handler can tell
    // which special method was asked for.
    default:
      return InvokeSpecialMethod(remoting::CallId{OMU_UUID_OF(IScheduler), methodId}, request, requestSize, reply,
                                 connection, target());
  }
}

}  // namespace IScheduler_PSDeclarations
}  // namespace scheduler
}  // namespace omu
