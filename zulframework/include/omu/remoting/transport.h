// The transport of remote calls: supplied by the application that makes them,
// only called by the proxies and stubs of this library.
//
// A remote object facet is named by a 64-bit handle, passed as two uint32
// halves, low half first. Every operation returns a result code; a negative
// one from SendReceive means nothing usable came back.
#pragma once

#include "omu/rtl/iobject.h"
#include "omu/types/vector.h"

namespace omu {
namespace remoting {

struct IAsyncORPCInvokeCallback;

// The connection; proxies and stubs receive it as an IObject* and ask it for the
// interfaces below. No interface id of its own is asked for.
struct IRemotingConnection : IObject {
  // Delivers one request to the object of the handle and fills *reply with the
  // callee's reply bytes.
  virtual result_t SendReceive(uint32 handleLow, uint32 handleHigh, uint32 methodId, uint32 requestSize,
                               const void* request, types::vector_t<uint8>* reply) = 0;
  // Drops count references to a handle the other side gave out; called with
  // count 1 for a handle that no proxy could be made for.
  virtual result_t ReleaseHandle(uint32 handleLow, uint32 handleHigh, uint32 count) = 0;

 protected:
  ~IRemotingConnection() = default;
};

struct IRemotingObjectManager : IObject {
  OMU_INTERFACE_ID(0x0a02577c);

  // Exports a local object (the manager references it) and gives its handle.
  virtual result_t CreateStubHandle(uint32 iid, IObject* object, uint64* handle) = 0;
  // A proxy of interface iid for a remote handle into *out. channel is the
  // connection on the calling side and the marshal context on the serving side.
  virtual result_t CreateProxy(uint32 handleLow, uint32 handleHigh, IObject* channel, uint32 iid, void** out) = 0;
  // Called by a proxy whose count reached 0: 0 lets it delete itself, any other
  // value keeps it alive (the manager has taken it back).
  virtual result_t ReleaseProxy(uint32 handleLow, uint32 handleHigh, IObject* connection) = 0;

 protected:
  ~IRemotingObjectManager() = default;
};

// Asked of the connection by every served call: the channel through which
// objects passed to the call are reached back. No operation of it is called.
struct IRemotingMarshalContext : IObject {
  OMU_INTERFACE_ID(0xcb53cc21);

 protected:
  ~IRemotingMarshalContext() = default;
};

// Request bytes handed to an asynchronous send.
struct ByteRange {
  const uint8* begin;
  const uint8* end;
};

// Its presence on a connection makes proxies take the asynchronous form.
struct IAsyncRemotingConnection : IObject {
  OMU_INTERFACE_ID(0xadea97e7);

  // Starts a call; the reply reaches callback->OnReply later. The two leading
  // words are always 0. *operation receives an object of the started call
  // (may be left null).
  virtual result_t SendReceiveAsync(uint32 reserved0, uint32 reserved1, uint32 handleLow, uint32 handleHigh,
                                    uint32 methodId, const ByteRange* request, IAsyncORPCInvokeCallback* callback,
                                    IObject** operation) = 0;

 protected:
  ~IAsyncRemotingConnection() = default;
};

// Receives the outcome of an asynchronous send.
struct IAsyncORPCInvokeCallback : IObject {
  OMU_INTERFACE_ID(0x3b97e9d8);

  // Slot 3: progress notice; the callbacks of this library answer 0.
  virtual result_t OnProgress() = 0;
  // Slot 4: the call's result and, when it succeeded, the reply bytes.
  virtual result_t OnReply(result_t result, const ByteRange* reply) = 0;

 protected:
  ~IAsyncORPCInvokeCallback() = default;
};

}  // namespace remoting
}  // namespace omu
