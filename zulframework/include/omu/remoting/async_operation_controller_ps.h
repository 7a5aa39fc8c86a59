// The proxy, stub and proxy/stub factory of omu::IAsyncOperationController.
// Methods: 0 Wait(), 1 WaitFor(In uint32 timeoutMs), 2 Cancel(); every reply
// carries the 32-bit result, the request of WaitFor the timeout and those of
// Wait and Cancel nothing.
#pragma once

#include "omu/remoting/call_abstraction.h"
#include "omu/remoting/proxy_object.h"
#include "omu/remoting/ps_factory_impl.h"
#include "omu/remoting/stub_base.h"
#include "omu/threading/iasync_operation_controller.h"

namespace omu {
namespace IAsyncOperationController_PSDeclarations {

using WaitTuple = remoting::Tuple1<remoting::ResultArgument>;
using WaitForTuple = remoting::Tuple2<remoting::ResultArgument, remoting::InArgument<unsigned int>>;
using CancelTuple = remoting::Tuple1<remoting::ResultArgument>;

template <class Base>
class IAsyncOperationController_ProxyTemplate : public Base {
 public:
  explicit IAsyncOperationController_ProxyTemplate(IServiceLocator* owner) : Base(owner) {}

  result_t Wait() override {
    WaitTuple tuple{remoting::ResultArgument()};
    return remoting::CallRemoteMethod(*this, Call(0), tuple);
  }
  result_t WaitFor(uint32 milliseconds) override {
    unsigned int timeout = milliseconds;
    WaitForTuple tuple{remoting::ResultArgument(), remoting::InArgument<unsigned int>(timeout)};
    return remoting::CallRemoteMethod(*this, Call(1), tuple);
  }
  result_t Cancel() override {
    CancelTuple tuple{remoting::ResultArgument()};
    return remoting::CallRemoteMethod(*this, Call(2), tuple);
  }

 private:
  static remoting::CallId Call(uint16 method) { return remoting::CallId{OMU_UUID_OF(IAsyncOperationController), method}; }
};

class IAsyncOperationController_Stub : public remoting::StubBase<IAsyncOperationController> {
 public:
  explicit IAsyncOperationController_Stub(IServiceLocator* owner) : StubBase(owner) {}

  // Methods 0 to 2; 1000 (QueryInterface) and every other id through InvokeSpecialMethod.
  result_t Invoke(uint16 methodId, const uint8* request, uint32 requestSize, types::vector_t<uint8>* reply,
                  IObject* connection) override;
};

using Proxy = IAsyncOperationController_ProxyTemplate<remoting::SyncProxyBaseS<IAsyncOperationController>>;
using PSFactory = remoting::PSFactoryImpl<IAsyncOperationController, Proxy, void, IAsyncOperationController_Stub>;

}  // namespace IAsyncOperationController_PSDeclarations
}  // namespace omu
