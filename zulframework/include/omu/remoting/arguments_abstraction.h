// omu::remoting::IArgumentsAbstraction: one remote call's arguments as the
// core sees them. The proxy side sends the inputs and receives the outputs;
// the stub side receives the inputs, runs the method and sends the outputs.
// "Outgoing" and "incoming" are seen from the side that holds the object. The
// arguments live on the stack of the call; the abstraction owns nothing.
#pragma once

#include "omu/remoting/marshal_context.h"
#include "omu/serialization/descriptor/descriptor.h"

namespace omu {
namespace remoting {

class IArgumentsAbstraction {
 public:
  virtual ~IArgumentsAbstraction() = default;
  // Proxy side: before the request is serialized; stub side: after the method ran.
  virtual result_t MarshalOutgoing(MarshalContext* context) = 0;
  // Proxy side: after the reply is deserialized; stub side: before the method runs.
  virtual result_t DemarshalIncoming(MarshalContext* context) = 0;
  virtual const SerObjDescriptor* GetOutgoingDescriptor() = 0;
  virtual const SerObjDescriptor* GetIncomingDescriptor() = 0;
  virtual void* GetOutgoingArguments() = 0;
  virtual void* GetIncomingArguments() = 0;
  // Proxy side: nothing; stub side: calls the real method on target.
  virtual result_t Invoke(IObject* target) = 0;
};

}  // namespace remoting
}  // namespace omu
