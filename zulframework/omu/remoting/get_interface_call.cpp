/*
 * Packs a GetInterface request and turns its reply into a local proxy, for both blocking and
 * asynchronous callers. Two results are kept apart: the return value of HandleGetInterfaceReply
 * tells whether the reply could be used, and *remoteResult what the far side answered.
 * AsyncGetInterfaceCallback is armed by Set, then runs the same handling in OnReply and passes the
 * outcome to its completion.
 */
#include "omu/remoting/get_interface_call.h"

#include "omu/remoting/marshal_context.h"
#include "omu/remoting/remoting_results.h"
#include "omu/rtl/objptr.h"
#include "omu/trace/trace.h"
#include "wire_format.h"

namespace omu {
namespace remoting {

void EncodeGetInterfaceRequest(uint32 iid, uint32 serviceKey, uint8* request) {
  detail::WriteU32(request, iid);
  detail::WriteU32(request + 4, serviceKey);
}

result_t HandleGetInterfaceReply(const uint8* reply, uint32 replySize, IObject* connection, ITracer* tracer,
                                 uint32 iid, void** out, result_t* remoteResult) {
  // Bytes 0-3 hold the remote result and bytes 4-11 the handle, so the whole reply must be there
  // before either is read.
  if (!reply || replySize < kHandleReplySize) {
    OMU_TRACE(tracer, 500) << "OMU remoting: GetInterface reply is too short. Received " << replySize
                           << " bytes of " << kHandleReplySize << "expected.";
    return errRemoteReplyFailed;
  }
  const result_t remote = static_cast<result_t>(detail::ReadU32(reply));
  *remoteResult = remote;
  // A refusal by the far side is still a well-formed reply: sOk is returned, *out stays untouched
  // and no handle is read. Callers must therefore check *remoteResult as well.
  if (Failed(remote)) return sOk;
  const uint64 handle = detail::ReadU64(reply + 4);
  const uint32 low = detail::LowHalf(handle);
  const uint32 high = detail::HighHalf(handle);
  objptr_t<IRemotingObjectManager> manager;
  result_t made = connection->QueryInterface(OMU_UUID_OF(IRemotingObjectManager), manager.RefVoid());
  if (Succeeded(made) && manager) {
    made = manager->CreateProxy(low, high, connection, iid, out);
    if (Failed(made)) {
      OMU_TRACE(tracer, 500) << "OMU remoting: GetInterface method of a remote service locator cannot create a "
                             << "proxy object for the requested interface. iid = " << iid
                             << ", handle = " << static_cast<unsigned long long>(handle);
    }
  } else if (Succeeded(made)) {
    // A query that succeeds but yields no manager becomes a failure here, so that it also reaches
    // the handle release below.
    made = errNoInterface;
  }
  if (Failed(made)) {
    // The far side counted this handle for the caller. With no proxy to own that count, one is
    // given back here, or the remote object would stay referenced.
    static_cast<IRemotingConnection*>(connection)->ReleaseHandle(low, high, 1);
    return errRemoteReplyFailed;
  }
  return sOk;
}

AsyncGetInterfaceCallback::~AsyncGetInterfaceCallback() {
  if (m_completion) m_completion->Release();
  if (m_connection) m_connection->Release();
  if (m_proxy) m_proxy->Release();
}

void AsyncGetInterfaceCallback::Set(IGetInterfaceCompletion* completion, IObject* connection, IObject* proxy,
                                    uint32 context, uint32 iid) {
  completion->AddRef();
  connection->AddRef();
  proxy->AddRef();
  m_completion = completion;
  m_connection = connection;
  m_proxy = proxy;
  m_context = context;
  m_iid = iid;
}

result_t AsyncGetInterfaceCallback::OnReply(result_t result, const ByteRange* reply) {
  if (!m_completion) return errInvalidState;
  // Called once: the completion is dropped whatever happens below.
  objptr_t<IGetInterfaceCompletion> completion;
  // Attach takes over the reference made in Set without adding another, and clearing the member
  // keeps the destructor from releasing it twice. A second OnReply then ends in errInvalidState.
  completion.Attach(m_completion);
  m_completion = nullptr;
  if (Failed(result)) {
    completion->OnFailure(m_context, result);
    return sOk;
  }
  const uint8* bytes = reply ? reply->begin : nullptr;
  // A missing range becomes a null pointer with size 0, which the reply handler rejects as too
  // short.
  const uint32 size = reply && reply->begin ? static_cast<uint32>(reply->end - reply->begin) : 0;
  objptr_t<IObject> proxy;
  result_t remote = sOk;
  const result_t handled =
      HandleGetInterfaceReply(bytes, size, m_connection, FindTracer().Get(), m_iid, proxy.RefVoid(), &remote);
  if (Failed(handled)) {
    completion->OnFailure(m_context, handled);
  } else if (Failed(remote)) {
    completion->OnFailure(m_context, remote);
  } else {
    // The local proxy reference ends when this method returns, so a completion that keeps the
    // object needs a reference of its own.
    completion->OnSuccess(m_context, remote, proxy.Get());
  }
  return sOk;
}

}  // namespace remoting
}  // namespace omu
