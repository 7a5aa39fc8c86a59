/*
 * Serves incoming remote calls on an IAsyncOperationController: the method id picks Wait, WaitFor
 * or Cancel, and the call is run on the stub's target. Each case pairs an argument tuple with a
 * method pointer and lets InvokeAbstractedMethod do the rest, while other ids go to
 * InvokeSpecialMethod.
 */
#include "omu/remoting/async_operation_controller_ps.h"

namespace omu {
namespace IAsyncOperationController_PSDeclarations {

result_t IAsyncOperationController_Stub::Invoke(uint16 methodId, const uint8* request, uint32 requestSize,
                                                types::vector_t<uint8>* reply, IObject* connection) {
  const remoting::CallId call{OMU_UUID_OF(IAsyncOperationController), methodId};
  // These case numbers are the ids that arrive with the request, so renumbering one would send
  // existing callers to a different method.
  switch (methodId) {
    case 0: {
      WaitTuple tuple;
      auto method = remoting::MakeCallAbstraction<IAsyncOperationController>(tuple, &IAsyncOperationController::Wait);
      return InvokeAbstractedMethod(call, method, request, requestSize, reply, connection, target());
    }
    case 1: {
      WaitForTuple tuple;
      auto method =
          remoting::MakeCallAbstraction<IAsyncOperationController>(tuple, &IAsyncOperationController::WaitFor);
      return InvokeAbstractedMethod(call, method, request, requestSize, reply, connection, target());
    }
    case 2: {
      CancelTuple tuple;
      auto method =
          remoting::MakeCallAbstraction<IAsyncOperationController>(tuple, &IAsyncOperationController::Cancel);
      return InvokeAbstractedMethod(call, method, request, requestSize, reply, connection, target());
    }
    default:
      return InvokeSpecialMethod(call, request, requestSize, reply, connection, target());
  }
}

}  // namespace IAsyncOperationController_PSDeclarations
}  // namespace omu
