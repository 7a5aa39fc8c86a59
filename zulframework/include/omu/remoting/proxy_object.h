// The concrete form of every proxy, and the bases a proxy template builds on.
//
// SyncProxyBaseS<I> is ProxyBase (its IObject face first) plus the interface
// face I. SyncProxyBaseA<I> adds the IAsyncCapableProxy face and keeps the
// connection's IAsyncRemotingConnection (referenced). ProxyObject<T> makes a
// proxy class T counted: the count changes atomically; at 0 the proxy asks its
// object manager to ReleaseProxy and is deleted only when that answers 0.
// QueryInterface answers the faces T lists (FindFace) itself and sends every
// other id to the remote side (ProxyBase::InternalQueryInterface). Proxies are
// made with plain new and hold no allocator.
#pragma once

#include <atomic>
#include <new>

#include "omu/remoting/proxy_base.h"
#include "omu/remoting/remoting_results.h"
#include "omu/rtl/exception_translate.h"
#include "omu/rtl/module_lock.h"

namespace omu {
namespace remoting {

// Offered by asynchronous proxies.
struct IAsyncCapableProxy : IObject {
  OMU_INTERFACE_ID(0x20a31d2d);

  // Slot 3: the asynchronous connection and the proxy's own IObject face, both
  // referenced; 0x80000046 unless both pointers are given.
  virtual result_t GetAsyncConnection(IObject** asyncConnection, IObject** proxy) = 0;

 protected:
  ~IAsyncCapableProxy() = default;
};

template <class I>
class SyncProxyBaseS : public ProxyBase, public I {
 public:
  explicit SyncProxyBaseS(IServiceLocator* owner) : ProxyBase(owner) {}

  // The face of a locally answered id (0 and I's), not referenced; else null.
  void* FindFace(uint32 iid) noexcept {
    return iid == 0 || iid == OMU_UUID_OF(I) ? static_cast<I*>(this) : nullptr;
  }
  // Nothing to keep of the connection beyond ProxyBase's.
  result_t TakeAsyncConnection(IObject*) noexcept { return sOk; }
};

template <class I>
class SyncProxyBaseA : public ProxyBase, public I, public IAsyncCapableProxy {
 public:
  explicit SyncProxyBaseA(IServiceLocator* owner) : ProxyBase(owner) {}
  ~SyncProxyBaseA() override {
    if (m_async) m_async->Release();
  }

  void* FindFace(uint32 iid) noexcept {
    if (iid == 0 || iid == OMU_UUID_OF(I)) return static_cast<I*>(this);
    if (iid == OMU_UUID_OF(IAsyncCapableProxy)) return static_cast<IAsyncCapableProxy*>(this);
    return nullptr;
  }

  // Keeps the connection's asynchronous interface; its absence is an error here.
  result_t TakeAsyncConnection(IObject* connection) noexcept {
    return connection->QueryInterface(OMU_UUID_OF(IAsyncRemotingConnection), reinterpret_cast<void**>(&m_async));
  }

  result_t GetAsyncConnection(IObject** asyncConnection, IObject** proxy) override {
    if (!asyncConnection || !proxy || !m_async) return errInvalidArgument;
    m_async->AddRef();
    *asyncConnection = m_async;
    static_cast<ProxyBase*>(this)->AddRef();
    *proxy = static_cast<ProxyBase*>(this);
    return sOk;
  }

 private:
  IAsyncRemotingConnection* m_async = nullptr;
};

template <class T>
class ProxyObject final : private omu::detail::ObjectModuleAutoLock, public T {
 public:
  explicit ProxyObject(IServiceLocator* owner) : T(owner) {}

  uint32 AddRef() noexcept final { return m_count.fetch_add(1) + 1; }

  uint32 Release() noexcept final {
    const uint32 count = m_count.fetch_sub(1) - 1;
    if (count == 0 && !this->DeferSelfDestroy()) delete this;
    return count;
  }

  result_t QueryInterface(uint32 iid, void** out) noexcept final {
    if (!out) return errInvalidArgument;
    if (void* face = this->FindFace(iid)) {
      AddRef();
      *out = face;
      return sOk;
    }
    const result_t result = this->InternalQueryInterface(iid, out);
    if (result == errNoInterface) *out = nullptr;
    return result;
  }

 private:
  ~ProxyObject() override = default;

  std::atomic<uint32> m_count{1};
};

// Makes a proxy of class T under owner for the handle over connection; *out =
// its I face with a count of 1. 0x80000041 when no memory; a failed Init
// destroys the proxy and is returned.
template <class T, class I>
result_t MakeProxy(IServiceLocator* owner, IObject* connection, uint32 handleLow, uint32 handleHigh, I** out) {
  if (!connection) return errInvalidArgument;
  ProxyObject<T>* proxy = nullptr;
  try {
    proxy = new (std::nothrow) ProxyObject<T>(owner);
  } catch (...) {
    return ExceptionToResult();
  }
  if (!proxy) return errOutOfMemory;
  // The asynchronous interface first: once Init succeeded, the last Release
  // goes through the object manager.
  result_t result = proxy->TakeAsyncConnection(connection);
  if (Succeeded(result)) result = proxy->Init(connection, handleLow, handleHigh);
  if (Failed(result)) {
    static_cast<ProxyBase*>(proxy)->Release();
    return result;
  }
  *out = static_cast<I*>(proxy);
  return sOk;
}

}  // namespace remoting
}  // namespace omu
