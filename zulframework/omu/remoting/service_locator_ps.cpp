/*
 * Carries GetInterface across a connection, with both the calling and the serving side here. The
 * proxies send an interface id and a service key and build a local proxy from the handle that
 * comes back, either while the caller waits or through a completion. The stub looks the service up
 * in its own locator, exports it through the connection's object manager and replies with a result
 * and a handle. This method uses the fixed byte format, not the serializer.
 */
#include "omu/remoting/service_locator_ps.h"

#include "call_trace.h"
#include "omu/remoting/get_interface_call.h"
#include "omu/remoting/remoting_results.h"
#include "omu/rtl/object.h"
#include "omu/rtl/objptr.h"
#include "omu/trace/trace.h"
#include "wire_format.h"

namespace omu {
namespace remoting {

// *out is cleared first, so it is null after a failed send or a remote refusal.
template <class Base>
result_t IServiceLocator_ProxyTemplate<Base>::GetInterface(uint32 iid, uint32 serviceKey, void** out) {
  if (!out) return errInvalidArgument;
  *out = nullptr;
  uint8 request[kGetInterfaceRequestSize];
  EncodeGetInterfaceRequest(iid, serviceKey, request);
  types::vector_t<uint8> reply;
  const uint64 handle = this->handle();
  const result_t sent = this->transport()->SendReceive(detail::LowHalf(handle), detail::HighHalf(handle),
                                                       kGetInterfaceMethod, sizeof request, request, &reply);
  // The transport's code is returned as it is, without the mapping that ProxyBase applies to its
  // own calls.
  if (Failed(sent)) return sent;
  result_t remote = sOk;
  const result_t handled = HandleGetInterfaceReply(reply.data(), static_cast<uint32>(reply.size()),
                                                   this->connection(), this->GetTracer(), iid, out, &remote);
  // A local handling failure takes precedence, because remote may then still hold its initial sOk.
  return Failed(handled) ? handled : remote;
}

// The template body is visible only in this source, so both bases in use are instantiated here.
// Another base needs its own line, or linking fails.
template class IServiceLocator_ProxyTemplate<SyncProxyBaseS<IServiceLocator>>;
template class IServiceLocator_ProxyTemplate<SyncProxyBaseA<IAsyncServiceLocator>>;

// Failures before or while starting the operation are returned directly; the completion is used by
// the callback's OnReply.
result_t AsyncServiceLocatorProxy::GetInterfaceAsync(uint32 iid, uint32 serviceKey,
                                                     IGetInterfaceCompletion* completion, uint32 context) {
  if (!completion) return errInvalidArgument;
  objptr_t<IObject> asyncConnection;
  objptr_t<IObject> self;
  result_t result = GetAsyncConnection(asyncConnection.Ref(), self.Ref());
  if (Failed(result)) return result;
  Object<AsyncGetInterfaceCallback, SimpleObjectFactory>* callback = nullptr;
  result = Object<AsyncGetInterfaceCallback, SimpleObjectFactory>::CreateInstance(GetServiceLocator(), &callback);
  if (Failed(result)) return result;
  // Takes over the reference from CreateInstance, so every later return gives it back.
  objptr_t<IAsyncORPCInvokeCallback> held;
  held.Attach(callback);
  // Has to precede the send: OnReply refuses to run without a completion, and the reply may come
  // before SendReceiveAsync returns. Passing self gives the callback a reference that keeps this
  // proxy alive meanwhile.
  callback->Set(completion, connection(), self.Get(), context, iid);
  uint8 request[kGetInterfaceRequestSize];
  EncodeGetInterfaceRequest(iid, serviceKey, request);
  const ByteRange range{request, request + sizeof request};
  objptr_t<IObject> operation;
  auto* async = static_cast<IAsyncRemotingConnection*>(asyncConnection.Get());
  return async->SendReceiveAsync(0, 0, detail::LowHalf(handle()), detail::HighHalf(handle()), kGetInterfaceMethod,
                                 &range, callback, operation.Ref());
}

result_t IServiceLocator_Stub::Invoke(uint16 methodId, const uint8* request, uint32 requestSize,
                                      types::vector_t<uint8>* reply, IObject* connection) {
  if (methodId == kGetInterfaceMethod) return ServeGetInterface(request, requestSize, reply, connection);
  return InvokeSpecialMethod(CallId{OMU_UUID_OF(IServiceLocator), methodId}, request, requestSize, reply,
                             connection, target());
}

// Separates two kinds of failure. A failed lookup travels inside the reply and the method returns
// sOk, whereas a bad request or a failed export is the method's own return value.
result_t IServiceLocator_Stub::ServeGetInterface(const uint8* request, uint32 requestSize,
                                                 types::vector_t<uint8>* reply, IObject* connection) {
  const CallId call{OMU_UUID_OF(IServiceLocator), kGetInterfaceMethod};
  if (!connection || !reply) return errInvalidArgument;
  objptr_t<IRemotingObjectManager> manager;
  result_t result = connection->QueryInterface(OMU_UUID_OF(IRemotingObjectManager), manager.RefVoid());
  if (Failed(result)) return result;
  // Sized before anything is exported, so that a handle once made always
  // reaches the caller.
  try {
    // Until the lookup is done, the reply reads as a failure with handle 0, so an early return
    // leaves no handle that looks valid.
    detail::SetHandleReply(*reply, errRemoteCallFailed, 0);
  } catch (...) {
    return errOutOfMemory;
  }
  // Eight bytes are read below, the interface id at offset 0 and the service key at offset 4.
  if (!request || requestSize < kGetInterfaceRequestSize) {
    OMU_TRACE(GetTracer(), 800) << "OMU remoting, GetInterface: invalid size of request data = " << requestSize
                                << detail::StubIdentity{call};
    return errRemoteCallFailed;
  }
  const uint32 iid = detail::ReadU32(request);
  const uint32 serviceKey = detail::ReadU32(request + 4);
  objptr_t<IObject> service;
  result_t found = GetServiceLocator()->GetInterface(iid, serviceKey, service.RefVoid());
  // A lookup that reports success without an object is turned into errNoInterface, so that no null
  // object is exported.
  if (found == sOk && !service) found = errNoInterface;
  uint64 handle = 0;
  if (found == sOk) {
    // The manager references what it exports; the lookup's reference is dropped
    // when this call returns.
    result = manager->CreateStubHandle(iid, service.Get(), &handle);
    if (Failed(result)) {
      OMU_TRACE(GetTracer(), 500) << "Failed to register stub, res = " << result << ", iid = " << iid;
      return result;
    }
  }
  // The reply already has its final size, so this only overwrites the bytes with the real outcome.
  detail::SetHandleReply(*reply, found, handle);
  return sOk;
}

}  // namespace remoting
}  // namespace omu
