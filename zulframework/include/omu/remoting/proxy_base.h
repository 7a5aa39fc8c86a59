// omu::remoting::ProxyBase: the calling side common to every proxy. It holds
// the connection, the connection's object manager, a binary serializer (each
// referenced) and the 64-bit handle of the remote facet, and carries calls:
// SyncMethodProxy for ordinary methods and InternalQueryInterface for the
// built-in method 1000.
//
// Result rules: errRemoteCallFailed (0x80010224) before or while the request
// reaches the other side, errRemoteReplyFailed (0x80010226) after it; a
// transport failure of facility 1 passes through unchanged. Failures are traced
// at level 800 on the owner locator's tracer.
//
// REQUIRES: the connection given to Init is the IObject face of an
// IRemotingConnection.
#pragma once

#include "omu/remoting/arguments_abstraction.h"
#include "omu/remoting/transport.h"
#include "omu/rtl/object_root.h"
#include "omu/serialization/binary/ibinary_serializer.h"

namespace omu {
namespace remoting {

class ProxyBase : public IObject, public ObjectRootEx<StoreServiceStrategy> {
 public:
  // Keeps the owner, its allocator and its tracer (throws when either is missing).
  explicit ProxyBase(IServiceLocator* owner);
  ~ProxyBase() override;

  // Keeps and references connection and the handle, then asks the connection for
  // its object manager and the owner for a binary serializer; the first failure
  // is returned. 0x80000046 for a null connection.
  result_t Init(IObject* connection, uint32 handleLow, uint32 handleHigh);

  // One ordinary call: marshal and serialize the inputs, send, read and
  // demarshal the outputs. 0 when the call went through; the method's own result
  // is then in the arguments.
  result_t SyncMethodProxy(const CallId& call, IArgumentsAbstraction& arguments);
  // The remote QueryInterface: id 0 gives this IObject face without sending;
  // others travel as method 1000 and a proxy is made of the facet handle.
  result_t InternalQueryInterface(uint32 iid, void** out);

  uint64 handle() const noexcept { return m_handle; }
  IObject* connection() const noexcept { return m_connection; }
  IRemotingObjectManager* objectManager() const noexcept { return m_objectManager; }
  // The count reached 0: a proxy whose Init succeeded asks its object manager to
  // ReleaseProxy; true (the manager answered non-zero and took the proxy back)
  // keeps it, false lets it be deleted.
  bool DeferSelfDestroy() noexcept;

 protected:
  IRemotingConnection* transport() const noexcept { return static_cast<IRemotingConnection*>(m_connection); }

 private:
  IObject* m_connection = nullptr;
  IRemotingObjectManager* m_objectManager = nullptr;
  IBinarySerializer* m_serializer = nullptr;
  uint64 m_handle = 0;
  bool m_ready = false;
};

}  // namespace remoting
}  // namespace omu
