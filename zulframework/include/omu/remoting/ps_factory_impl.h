// omu::remoting::PSFactoryImpl<I, SyncProxy, AsyncProxy, Stub>: the
// omu::IPSFactory of interface I. It keeps the owner locator it was created
// with (referenced) and makes every proxy and stub under it. A connection that
// offers IAsyncRemotingConnection gets an AsyncProxy (when the interface has an
// asynchronous form, AsyncProxy not void), any other a SyncProxy. Created as
// Object<PSFactoryImpl, SimpleObjectFactory>.
#pragma once

#include <type_traits>

#include "omu/remoting/proxy_object.h"
#include "omu/remoting/ps_factory.h"
#include "omu/remoting/transport.h"
#include "omu/rtl/object.h"
#include "omu/rtl/object_root.h"
#include "omu/rtl/objptr.h"

namespace omu {
namespace remoting {

template <class I, class SyncProxy, class AsyncProxy, class Stub>
class PSFactoryImpl : public IPSFactory, public ObjectRootEx<DirectServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(IPSFactory)

  explicit PSFactoryImpl(IServiceLocator* owner) : ObjectRootEx(owner) {}

  result_t CreateProxy(uint32 iid, IObject* connection, uint32 handleLow, uint32 handleHigh,
                       void** out) override {
    if (!out || !connection) return errInvalidArgument;
    if (iid != OMU_UUID_OF(I)) return errNoInterface;
    I* proxy = nullptr;
    result_t result = errUnexpected;
    bool made = false;
    if constexpr (!std::is_void<AsyncProxy>::value) {
      if (OffersAsync(connection)) {
        result = MakeProxy<AsyncProxy>(GetServiceLocator(), connection, handleLow, handleHigh, &proxy);
        made = true;
      }
    }
    if (!made) result = MakeProxy<SyncProxy>(GetServiceLocator(), connection, handleLow, handleHigh, &proxy);
    if (Failed(result)) return result;
    *out = proxy;
    return sOk;
  }

  result_t CreateStub(uint32 iid, IObject* target, IObjectStub2** out) override {
    if (!out) return errInvalidArgument;
    if (iid != OMU_UUID_OF(I)) return errNoInterface;
    if (!target) return errInvalidArgument;
    Object<Stub, LocatorObjectFactory>* stub = nullptr;
    result_t result = Object<Stub, LocatorObjectFactory>::CreateInstance(GetServiceLocator(), &stub);
    if (Failed(result)) return result;
    result = stub->SetUp();
    if (Succeeded(result)) result = stub->SetTarget(target);
    if (Failed(result)) {
      stub->Release();
      return result;
    }
    *out = stub;
    return sOk;
  }

  // Makes the factory under locator into *out (the module list's creator).
  static result_t Create(IServiceLocator* locator, IPSFactory** out) {
    if (!out) return errInvalidArgument;
    *out = nullptr;
    Object<PSFactoryImpl, SimpleObjectFactory>* factory = nullptr;
    const result_t created = Object<PSFactoryImpl, SimpleObjectFactory>::CreateInstance(locator, &factory);
    if (Failed(created)) return created;
    const result_t result = factory->QueryInterface(OMU_UUID_OF(IPSFactory), reinterpret_cast<void**>(out));
    factory->Release();
    return result;
  }

 private:
  template <class Proxy>
  static result_t MakeProxy(IServiceLocator* owner, IObject* connection, uint32 low, uint32 high, I** out) {
    return remoting::MakeProxy<Proxy, I>(owner, connection, low, high, out);
  }

  static bool OffersAsync(IObject* connection) {
    objptr_t<IAsyncRemotingConnection> async;
    return Succeeded(connection->QueryInterface(OMU_UUID_OF(IAsyncRemotingConnection), async.RefVoid())) &&
           async;
  }
};

}  // namespace remoting
}  // namespace omu
