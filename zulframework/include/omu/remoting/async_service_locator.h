// The asynchronous face of a remote service locator: GetInterfaceAsync sends
// the lookup and returns at once; the caller's completion receives the proxy
// of the service found, or the failure.
#pragma once

#include "omu/service_locator.h"

namespace omu {
namespace remoting {

// Supplied by the caller of GetInterfaceAsync; referenced until it is called.
struct IGetInterfaceCompletion : IObject {
  // Slot 3: the lookup succeeded; proxy is the service's proxy (the completion
  // AddRefs it to keep it).
  virtual void OnSuccess(uint32 context, result_t result, IObject* proxy) = 0;
  // Slot 4: the lookup failed with result.
  virtual void OnFailure(uint32 context, result_t result) = 0;

 protected:
  ~IGetInterfaceCompletion() = default;
};

struct IAsyncServiceLocator : IServiceLocator {
  OMU_INTERFACE_ID(0x4b30cfa1);

  // Slot 4: starts GetInterface(iid, serviceKey) on the remote locator; the
  // result of starting it is returned, the outcome goes to completion with context.
  virtual result_t GetInterfaceAsync(uint32 iid, uint32 serviceKey, IGetInterfaceCompletion* completion,
                                     uint32 context) = 0;

 protected:
  ~IAsyncServiceLocator() = default;
};

}  // namespace remoting
}  // namespace omu
