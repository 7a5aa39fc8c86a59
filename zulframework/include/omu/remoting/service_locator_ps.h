// The proxies, stub and proxy/stub factory of omu::IServiceLocator. Its one
// method travels as the built-in method 1001 (get_interface_call.h); the stub
// serves 1001 with its own owner locator and hands every other id to
// InvokeSpecialMethod (1000 is QueryInterface on the target; ordinary number 0
// is not served).
#pragma once

#include "omu/remoting/async_service_locator.h"
#include "omu/remoting/proxy_object.h"
#include "omu/remoting/ps_factory_impl.h"
#include "omu/remoting/stub_base.h"

namespace omu {
namespace remoting {

template <class Base>
class IServiceLocator_ProxyTemplate : public Base {
 public:
  explicit IServiceLocator_ProxyTemplate(IServiceLocator* owner) : Base(owner) {}

  // Also answers IServiceLocator's id when the face is the asynchronous one.
  void* FindFace(uint32 iid) noexcept {
    if (iid == OMU_UUID_OF(IServiceLocator)) return static_cast<IServiceLocator*>(this);
    return Base::FindFace(iid);
  }

  // Method 1001; a transport failure is returned as it is.
  result_t GetInterface(uint32 iid, uint32 serviceKey, void** out) override;
};

// The asynchronous form's GetInterfaceAsync.
class AsyncServiceLocatorProxy : public IServiceLocator_ProxyTemplate<SyncProxyBaseA<IAsyncServiceLocator>> {
 public:
  explicit AsyncServiceLocatorProxy(IServiceLocator* owner) : IServiceLocator_ProxyTemplate(owner) {}

  // 0x80000046 for a null completion; otherwise the result of starting the send.
  result_t GetInterfaceAsync(uint32 iid, uint32 serviceKey, IGetInterfaceCompletion* completion,
                             uint32 context) override;
};

using ServiceLocatorProxy = IServiceLocator_ProxyTemplate<SyncProxyBaseS<IServiceLocator>>;

class IServiceLocator_Stub : public StubBase<IServiceLocator> {
 public:
  explicit IServiceLocator_Stub(IServiceLocator* owner) : StubBase(owner) {}

  result_t Invoke(uint16 methodId, const uint8* request, uint32 requestSize, types::vector_t<uint8>* reply,
                  IObject* connection) override;

 private:
  result_t ServeGetInterface(const uint8* request, uint32 requestSize, types::vector_t<uint8>* reply,
                             IObject* connection);
};

using ServiceLocatorPSFactory =
    PSFactoryImpl<IServiceLocator, ServiceLocatorProxy, AsyncServiceLocatorProxy, IServiceLocator_Stub>;

}  // namespace remoting
}  // namespace omu
