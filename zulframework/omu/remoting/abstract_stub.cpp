/*
 * Runs the receiving side of a remote call. SetUp must first obtain the serializer;
 * InvokeAbstractedMethod then turns request bytes into arguments, calls the target and turns the
 * results into reply bytes. InvokeSpecialMethod handles the built-in interface query by exporting
 * the requested interface as a handle. Both get the object manager and marshal context from the
 * connection.
 */
#include "omu/remoting/abstract_stub.h"

#include "call_trace.h"
#include "omu/remoting/remoting_results.h"
#include "omu/remoting/transport.h"
#include "omu/rtl/objptr.h"
#include "omu/service_locator.h"
#include "omu/trace/trace.h"
#include "serialized_bytes.h"
#include "wire_format.h"

namespace omu {
namespace remoting {
namespace {

using detail::StubIdentity;

}  // namespace

AbstractStub::AbstractStub(IServiceLocator* owner) : ObjectRootEx(owner) {}

AbstractStub::~AbstractStub() {
  // m_serializer is a raw pointer that owns a reference, so it has to be released by hand.
  if (m_serializer) m_serializer->Release();
}

result_t AbstractStub::SetUp() {
  IServiceLocator* owner = GetServiceLocator();
  if (!owner) return errInvalidArgument;
  // Repeated calls keep the first serializer; fetching again would overwrite the pointer and lose
  // its reference.
  if (m_serializer) return sOk;
  const result_t found = owner->GetInterface(OMU_UUID_OF(IBinarySerializer), OMU_SERVICEKEY_ANY,
                                             reinterpret_cast<void**>(&m_serializer));
  if (Failed(found)) {
    // Cleared in case the failed call wrote something, so that the destructor does not release a
    // pointer it does not own.
    m_serializer = nullptr;
    return found;
  }
  return m_serializer ? sOk : errNoInterface;
}

// Failures up to and including the invocation return errRemoteCallFailed, later ones
// errRemoteReplyFailed. In the second case the target has already run, so its side effects stand.
// The reply is written only at the very end.
result_t AbstractStub::InvokeAbstractedMethod(const CallId& call, IArgumentsAbstraction& arguments,
                                              const uint8* request, uint32 requestSize,
                                              types::vector_t<uint8>* reply, IObject* connection, IObject* target) {
  const StubIdentity identity{call};
  if (!connection || !reply || !target || !m_serializer) return errRemoteCallFailed;
  objptr_t<IRemotingObjectManager> manager;
  objptr_t<IRemotingMarshalContext> marshalContext;
  if (Failed(connection->QueryInterface(OMU_UUID_OF(IRemotingObjectManager), manager.RefVoid())) || !manager ||
      Failed(connection->QueryInterface(OMU_UUID_OF(IRemotingMarshalContext), marshalContext.RefVoid())) ||
      !marshalContext) {
    return errRemoteCallFailed;
  }
  void* incoming = arguments.GetIncomingArguments();
  // The serializer checks every read against requestSize: a short or null
  // request is refused, never read past.
  result_t result =
      m_serializer->Deserialize(request, requestSize, &incoming, arguments.GetIncomingDescriptor());
  if (Failed(result)) {
    OMU_TRACE(GetTracer(), 800)
        << "OMU remoting, InvokeAbstractedMethod: Failed to deserialize input arguments, errCode = " << result
        << identity;
    return errRemoteCallFailed;
  }
  // Borrows the raw pointers, so the two smart pointers above must stay in scope until
  // MarshalOutgoing is done. The same context serves both directions.
  MarshalContext context{marshalContext.Get(), manager.Get(), connection};
  result = arguments.DemarshalIncoming(&context);
  if (Failed(result)) {
    OMU_TRACE(GetTracer(), 800)
        << "OMU remoting, InvokeAbstractedMethod: Failed to demarshal input arguments, errCode = " << result
        << identity;
    return errRemoteCallFailed;
  }
  // Exceptions from the target stop here and become a result code, so they do not unwind into the
  // caller.
  try {
    arguments.Invoke(target);
  } catch (...) {
    OMU_TRACE(GetTracer(), 800) << "OMU remoting, InvokeAbstractedMethod: Invoked method has thrown an exception"
                                << identity;
    return errRemoteCallFailed;
  }
  result = arguments.MarshalOutgoing(&context);
  if (Failed(result)) {
    OMU_TRACE(GetTracer(), 800)
        << "OMU remoting, InvokeAbstractedMethod: Failed to marshal output arguments, errCode = " << result
        << ", methodId = " << static_cast<unsigned int>(call.methodId)
        << ", interface = " << static_cast<unsigned int>(call.iid);
    return errRemoteReplyFailed;
  }
  // Given the same allocator as Serialize, which fills in its data and size.
  detail::SerializedBytes buffer(GetAllocator());
  result = m_serializer->Serialize(arguments.GetOutgoingArguments(), arguments.GetOutgoingDescriptor(),
                                   GetAllocator(), &buffer.data, &buffer.size);
  if (Failed(result)) {
    OMU_TRACE(GetTracer(), 800)
        << "OMU remoting, InvokeAbstractedMethod: Failed to serialize output arguments, errCode = " << result
        << identity;
    return errRemoteReplyFailed;
  }
  // Copying into the reply may run out of memory, which is reported like any other failure to
  // build the reply.
  try {
    reply->assign(buffer.data, buffer.data + buffer.size);
  } catch (...) {
    return errRemoteReplyFailed;
  }
  return result;
}

result_t AbstractStub::InvokeSpecialMethod(const CallId& call, const uint8* request, uint32 requestSize,
                                           types::vector_t<uint8>* reply, IObject* connection, IObject* target) {
  const StubIdentity identity{call};
  if (!connection || !reply) return errInvalidArgument;
  if (call.methodId != kQueryInterfaceMethod) {
    OMU_TRACE(GetTracer(), 800) << "OMU remoting, InvokeSpecialMethod: Unknown method id" << identity;
    return errMethodNotFound;
  }
  // A failure reply with handle 0 is put in place first, so the early returns below still leave a
  // complete answer for the peer.
  try {
    detail::SetHandleReply(*reply, errRemoteCallFailed, 0);
  } catch (...) {
    return errOutOfMemory;
  }
  // The request starts with a four-byte interface id. Shorter data is refused before ReadU32
  // touches it; extra bytes are ignored.
  if (!request || requestSize < 4) {
    OMU_TRACE(GetTracer(), 800) << "OMU remoting, InvokeSpecialMethod: invalid size of request data = "
                                << requestSize << identity;
    return errRemoteCallFailed;
  }
  if (!target) return errInvalidArgument;
  const uint32 iid = detail::ReadU32(request);
  objptr_t<IRemotingObjectManager> manager;
  result_t result = connection->QueryInterface(OMU_UUID_OF(IRemotingObjectManager), manager.RefVoid());
  if (Failed(result)) return result;
  objptr_t<IRemotingMarshalContext> marshalContext;
  result = connection->QueryInterface(OMU_UUID_OF(IRemotingMarshalContext), marshalContext.RefVoid());
  if (Failed(result)) return result;
  objptr_t<IObject> facet;
  // The target itself decides whether it supports the requested interface, and its own error code
  // is passed back.
  result = target->QueryInterface(iid, facet.RefVoid());
  if (Failed(result)) {
    OMU_TRACE(GetTracer(), 800) << "OMU remoting, InvokeSpecialMethod: QueryInterface(" << iid
                                << ") failed with errCode = " << result << identity;
    return result;
  }
  uint64 handle = 0;
  // The manager references what it exports; the facet reference taken above is
  // dropped when this call returns.
  result = manager->CreateStubHandle(iid, facet.Get(), &handle);
  if (Failed(result)) {
    OMU_TRACE(GetTracer(), 800) << "OMU remoting, InvokeSpecialMethod: Cannot create stub handle for the requested "
                                << "interface " << iid << ", errCode = " << result << identity;
    return result;
  }
  // Replaces the prepared failure reply now that a valid handle exists.
  detail::SetHandleReply(*reply, result, handle);
  return sOk;
}

}  // namespace remoting
}  // namespace omu
