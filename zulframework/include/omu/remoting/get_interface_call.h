// The built-in method 1001: IServiceLocator::GetInterface across a connection.
//
// Request: 8 bytes {uint32 iid; uint32 serviceKey}, little-endian. Reply: at
// least 12 bytes {int32 result; uint64 handle}; further bytes are ignored.
#pragma once

#include "omu/remoting/async_service_locator.h"
#include "omu/remoting/transport.h"
#include "omu/rtl/object_root.h"
#include "omu/tracer.h"

namespace omu {
namespace remoting {

constexpr uint32 kGetInterfaceRequestSize = 8;

// Encodes the request into request[0..8).
void EncodeGetInterfaceRequest(uint32 iid, uint32 serviceKey, uint8* request);

// Reads a GetInterface reply. *remoteResult = the remote result when the reply
// is long enough. A negative remote result answers 0 (the caller reports the
// remote failure). Otherwise a proxy of iid for the returned handle is made
// into *out; when that fails the handle is given back with ReleaseHandle(count
// 1). 0x80010226 for a reply shorter than 12 bytes or no proxy. Traces at
// level 500 on tracer (may be null).
// REQUIRES: connection is the IObject face of an IRemotingConnection; out not null.
result_t HandleGetInterfaceReply(const uint8* reply, uint32 replySize, IObject* connection, ITracer* tracer,
                                 uint32 iid, void** out, result_t* remoteResult);

// The callback of one GetInterfaceAsync: it holds the completion, the connection
// and the proxy that started the call (all referenced) with the context and the
// requested iid, and calls the completion once when the reply arrives.
class AsyncGetInterfaceCallback : public IAsyncORPCInvokeCallback, public ObjectRootEx<DirectServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(IAsyncORPCInvokeCallback)

  explicit AsyncGetInterfaceCallback(IServiceLocator* owner) : ObjectRootEx(owner) {}
  ~AsyncGetInterfaceCallback() override;

  // REQUIRES: completion, connection and proxy not null.
  void Set(IGetInterfaceCompletion* completion, IObject* connection, IObject* proxy, uint32 context, uint32 iid);

  result_t OnProgress() override { return sOk; }
  result_t OnReply(result_t result, const ByteRange* reply) override;

 private:
  IGetInterfaceCompletion* m_completion = nullptr;
  IObject* m_connection = nullptr;
  IObject* m_proxy = nullptr;
  uint32 m_context = 0;
  uint32 m_iid = 0;
};

}  // namespace remoting
}  // namespace omu
