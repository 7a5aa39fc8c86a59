// The identity of one remote call, and the context handed to the marshalling
// of its arguments.
#pragma once

#include "omu/remoting/transport.h"

namespace omu {
namespace remoting {

// Names a call for the code and its traces; the interface id never travels.
struct CallId {
  uint32 iid;
  uint16 methodId;
};

// On the calling side channel is the connection; on the serving side the
// connection's IRemotingMarshalContext. connection is the call's
// IRemotingConnection on both sides: a received handle that no proxy can be
// made for is given back through it (may be null). No pointer is owned.
struct MarshalContext {
  IObject* channel;
  IRemotingObjectManager* objectManager;
  IObject* connection;
};

// The built-in methods.
constexpr uint16 kQueryInterfaceMethod = 1000;
constexpr uint16 kGetInterfaceMethod = 1001;
// Size of the reply {int32 result; uint64 handle} of both built-in methods.
constexpr uint32 kHandleReplySize = 12;

}  // namespace remoting
}  // namespace omu
