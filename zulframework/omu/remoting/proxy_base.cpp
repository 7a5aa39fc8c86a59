/*
 * Client side of a remote object: it forwards calls on a 64-bit handle through a connection and
 * turns the replies into local results. Init must succeed first, since it gathers the connection,
 * object manager and serializer that the other methods use unchecked. Generated calls go through
 * SyncMethodProxy, which marshals, serializes, sends and then reverses those steps, while
 * InternalQueryInterface uses a small fixed byte format instead. The references taken in Init are
 * held until the destructor, and DeferSelfDestroy involves the object manager in the proxy's end.
 */
#include "omu/remoting/proxy_base.h"

#include "call_trace.h"
#include "omu/remoting/remoting_results.h"
#include "omu/rtl/objptr.h"
#include "omu/service_locator.h"
#include "omu/trace/trace.h"
#include "serialized_bytes.h"
#include "wire_format.h"

namespace omu {
namespace remoting {
namespace {

using detail::ProxyIdentity;

}  // namespace

ProxyBase::ProxyBase(IServiceLocator* owner) : ObjectRootEx(owner) {}

ProxyBase::~ProxyBase() {
  if (m_serializer) m_serializer->Release();
  if (m_objectManager) m_objectManager->Release();
  if (m_connection) m_connection->Release();
}

// A failure part way leaves the references already taken in the members, where the destructor
// releases them; m_ready stays unset.
result_t ProxyBase::Init(IObject* connection, uint32 handleLow, uint32 handleHigh) {
  if (!connection) return errInvalidArgument;
  connection->AddRef();
  m_connection = connection;
  // The cast comes before the shift because shifting a 32-bit value by 32 is undefined. High 1 and
  // low 2 give 0x100000002, which LowHalf and HighHalf split again for each send.
  m_handle = static_cast<uint64>(handleHigh) << 32 | handleLow;
  const result_t managed =
      connection->QueryInterface(OMU_UUID_OF(IRemotingObjectManager), reinterpret_cast<void**>(&m_objectManager));
  if (Failed(managed)) {
    // Whatever the failed query left in the pointer is discarded, so the destructor does not
    // release a reference that was never given.
    m_objectManager = nullptr;
    return managed;
  }
  IServiceLocator* owner = GetServiceLocator();
  if (!owner) return errInvalidArgument;
  const result_t found = owner->GetInterface(OMU_UUID_OF(IBinarySerializer), OMU_SERVICEKEY_ANY,
                                             reinterpret_cast<void**>(&m_serializer));
  if (Failed(found)) {
    m_serializer = nullptr;
    return found;
  }
  if (!m_serializer) return errNoInterface;
  // Set last, so that DeferSelfDestroy can take it as proof that m_objectManager is usable.
  m_ready = true;
  return sOk;
}

// Returns sOk when the whole exchange worked. Local failures before sending become
// errRemoteCallFailed and unusable replies become errRemoteReplyFailed; the original code survives
// only in the trace.
result_t ProxyBase::SyncMethodProxy(const CallId& call, IArgumentsAbstraction& arguments) {
  const ProxyIdentity identity{call, m_handle};
  // One context serves both directions: it marshals the outgoing arguments here and demarshals the
  // incoming ones after the reply.
  MarshalContext context{m_connection, m_objectManager, m_connection};
  result_t result = arguments.MarshalOutgoing(&context);
  if (Failed(result)) {
    OMU_TRACE(GetTracer(), 800) << "OMU remoting, SyncMethodProxy: Cannot marshal input arguments. errCode = "
                                << result << identity;
    return errRemoteCallFailed;
  }
  types::vector_t<uint8> reply;
  {
    // The inner scope returns the serialized request to the allocator as soon as the send is over,
    // before the reply is decoded. The buffer is also freed when serialization fails after
    // allocating it.
    detail::SerializedBytes request(GetAllocator());
    result = m_serializer->Serialize(arguments.GetOutgoingArguments(), arguments.GetOutgoingDescriptor(),
                                     GetAllocator(), &request.data, &request.size);
    if (Failed(result)) {
      OMU_TRACE(GetTracer(), 800)
          << "OMU remoting, SyncMethodProxy: Serialization of input arguments failed, errCode = " << result
          << identity;
      return errRemoteCallFailed;
    }
    result = transport()->SendReceive(detail::LowHalf(m_handle), detail::HighHalf(m_handle), call.methodId,
                                      request.size, request.data, &reply);
  }
  if (Failed(result)) {
    OMU_TRACE(GetTracer(), 800) << "OMU remoting, SyncMethodProxy: SendReceive failed, errCode = " << result
                                << identity;
    // Transport errors are mapped rather than folded into errRemoteCallFailed, so the caller can
    // get a more specific code.
    return MapTransportFailure(result);
  }
  // An empty reply is refused before deserialization, as it cannot hold even an encoded set of
  // output arguments.
  if (reply.empty()) {
    OMU_TRACE(GetTracer(), 800) << "OMU remoting, SyncMethodProxy: Illegal reply size = 0" << identity;
    return errRemoteReplyFailed;
  }
  void* incoming = arguments.GetIncomingArguments();
  result = m_serializer->Deserialize(reply.data(), static_cast<uint32>(reply.size()), &incoming,
                                     arguments.GetIncomingDescriptor());
  if (Failed(result)) {
    OMU_TRACE(GetTracer(), 800)
        << "OMU remoting, SyncMethodProxy: Failed to deserialize output arguments, errCode = " << result << identity;
    return errRemoteReplyFailed;
  }
  // Deserializing only fills the incoming structure; this second step moves its values into the
  // caller's arguments, so it has to come after.
  result = arguments.DemarshalIncoming(&context);
  if (Failed(result)) {
    OMU_TRACE(GetTracer(), 800)
        << "OMU remoting, SyncMethodProxy: Failed to demarshal output arguments, errCode = " << result << identity;
    return errRemoteReplyFailed;
  }
  return sOk;
}

result_t ProxyBase::InternalQueryInterface(uint32 iid, void** out) {
  if (!out) return errInvalidArgument;
  // Interface id 0 asks for the plain IObject, which the proxy itself can answer without a round
  // trip. The reference added here belongs to the caller.
  if (iid == 0) {
    AddRef();
    *out = static_cast<IObject*>(this);
    return sOk;
  }
  const unsigned long long handle = m_handle;
  uint8 request[4];
  detail::WriteU32(request, iid);
  types::vector_t<uint8> reply;
  result_t result = transport()->SendReceive(detail::LowHalf(m_handle), detail::HighHalf(m_handle),
                                             kQueryInterfaceMethod, sizeof request, request, &reply);
  if (Failed(result)) {
    OMU_TRACE(GetTracer(), 800) << "OMU remoting, InternalQueryInterface: Cannot send a request to remote party, "
                                << "errCode = " << result << ", handle = " << handle
                                << ", queried interface = " << iid;
    return MapTransportFailure(result);
  }
  // A usable reply has 12 bytes, a result followed by a handle. The check precedes both reads
  // because they do no bounds checking themselves.
  if (reply.size() < kHandleReplySize) {
    OMU_TRACE(GetTracer(), 800) << "OMU remoting, InternalQueryInterface: QueryInterface reply is too short: "
                                << static_cast<unsigned long>(reply.size()) << " of " << kHandleReplySize
                                << " expected bytes." << ", handle = " << handle << ", queried interface = " << iid;
    return errRemoteReplyFailed;
  }
  const result_t remote = static_cast<result_t>(detail::ReadU32(reply.data()));
  if (Failed(remote)) {
    // errNotFound is returned like other remote failures but leaves no trace, so that probing for
    // an optional interface does not fill the log.
    if (remote != errNotFound) {
      OMU_TRACE(GetTracer(), 800) << "OMU remoting, InternalQueryInterface: QueryInterface failed on remote side, "
                                  << "errCode = " << remote << ", handle = " << handle
                                  << ", queried interface = " << iid;
    }
    return remote;
  }
  const uint64 facet = detail::ReadU64(reply.data() + 4);
  // The queried interface has a handle of its own, so it gets a separate proxy on the same
  // connection instead of reusing m_handle.
  result = m_objectManager->CreateProxy(detail::LowHalf(facet), detail::HighHalf(facet), m_connection, iid, out);
  if (Failed(result)) {
    OMU_TRACE(GetTracer(), 800) << "OMU remoting, InternalQueryInterface: Cannot create a proxy for a queried "
                                << "interface, errCode = " << result << ", handle = " << handle
                                << ", queried interface = " << iid
                                << ", facet handle = " << static_cast<unsigned long long>(facet);
    // The other side counted the facet handle for us; without a proxy nobody
    // would ever give it back.
    transport()->ReleaseHandle(detail::LowHalf(facet), detail::HighHalf(facet), 1);
    return errRemoteReplyFailed;
  }
  return sOk;
}

bool ProxyBase::DeferSelfDestroy() noexcept {
  // Before Init has finished, m_objectManager may be null and there is nothing to hand over, so
  // the manager is left out.
  if (!m_ready) return false;
  return m_objectManager->ReleaseProxy(detail::LowHalf(m_handle), detail::HighHalf(m_handle), m_connection) != 0;
}

}  // namespace remoting
}  // namespace omu
