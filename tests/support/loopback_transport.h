// A remote-call transport for tests: a handle table of exported stubs, an
// object manager over it, and a connection whose SendReceive copies the
// request bytes and hands them to the stub of the handle through a Link.
//
//   LoopbackLink      (in-process): SendReceive reaches the same table, with
//                     the same connection as the stub's connection.
//   other Links       (e.g. over a socket) carry the bytes elsewhere; the far
//                     side serves them with HandleTable::Dispatch.
//
// Proxies and stubs come from a proxy/stub factory registry given at
// construction. A stub's failure reaches the caller as the failure of
// SendReceive when the stub left no reply; a reply it left is delivered (so
// the preset reply of a refused built-in call arrives). Handles start above 2^32 so that both halves carry bits; 0 is
// never a handle. The connection is also the marshal context, and offers
// IAsyncRemotingConnection when asked to (its calls then queue until
// RunPendingAsync). Test hooks can fail any step and rewrite replies. The
// test owns every object here; AddRef/Release only count.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "omu/registries/ps_factory_registry_interfaces.h"
#include "omu/remoting/transport.h"
#include "omu/rtl/objptr.h"

namespace test_support {

using Bytes = std::vector<omu::uint8>;

// Exported objects by handle, each with its stub and a count of the references
// handed out.
class HandleTable {
 public:
  explicit HandleTable(omu::IPSFactoryRegistry* registry) : registry_(registry) {}
  ~HandleTable();

  // A stub for object's iid from the registry's factory, under a new handle.
  omu::result_t Export(omu::uint32 iid, omu::IObject* object, omu::uint64* handle);
  // Serves one request with the stub of handle; 0x80010101 for an unknown handle.
  omu::result_t Dispatch(omu::uint64 handle, omu::uint32 methodId, const omu::uint8* request, omu::uint32 size,
                         omu::types::vector_t<omu::uint8>* reply, omu::IObject* connection);
  // Drops count references; the stub goes with the last.
  omu::result_t Release(omu::uint64 handle, omu::uint32 count);

  std::size_t live() const;
  std::size_t exported() const { return exported_.load(); }
  void Clear();

 private:
  struct Entry {
    omu::objptr_t<omu::IObjectStub2> stub;
    omu::uint32 count;
  };
  omu::IPSFactoryRegistry* const registry_;
  mutable std::mutex mutex_;
  std::map<omu::uint64, Entry> entries_;
  omu::uint64 next_ = 0x100000001ull;
  std::atomic<std::size_t> exported_{0};
};

// Carries one call from a connection to where the handle's stub is.
class Link {
 public:
  virtual ~Link() = default;
  virtual omu::result_t Call(omu::uint64 handle, omu::uint32 methodId, const Bytes& request,
                             omu::types::vector_t<omu::uint8>* reply) = 0;
  virtual omu::result_t ReleaseHandle(omu::uint64 handle, omu::uint32 count) = 0;
};

class LoopbackConnection;

class LoopbackObjectManager : public omu::remoting::IRemotingObjectManager {
 public:
  LoopbackObjectManager(omu::IPSFactoryRegistry* registry, HandleTable* table)
      : registry_(registry), table_(table) {}

  void SetConnection(LoopbackConnection* connection) { connection_ = connection; }

  omu::uint32 AddRef() override { return static_cast<omu::uint32>(++refs_); }
  omu::uint32 Release() override { return static_cast<omu::uint32>(--refs_); }
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override;
  omu::result_t CreateStubHandle(omu::uint32 iid, omu::IObject* object, omu::uint64* handle) override;
  // The proxy is made over this manager's connection whatever channel says.
  omu::result_t CreateProxy(omu::uint32 low, omu::uint32 high, omu::IObject* channel, omu::uint32 iid,
                            void** out) override;
  // Gives the handle back over the connection; answers releaseProxyAnswer.
  omu::result_t ReleaseProxy(omu::uint32 low, omu::uint32 high, omu::IObject* connection) override;

  // Hooks.
  std::atomic<omu::result_t> failCreateStubHandle{omu::sOk};
  std::atomic<omu::result_t> failCreateProxy{omu::sOk};
  std::atomic<omu::result_t> releaseProxyAnswer{omu::sOk};
  std::atomic<int> proxiesReleased{0};
  long refs() const { return refs_.load(); }

 private:
  omu::IPSFactoryRegistry* const registry_;
  HandleTable* const table_;
  LoopbackConnection* connection_ = nullptr;
  std::atomic<long> refs_{0};
};

class LoopbackConnection : public omu::remoting::IRemotingConnection,
                           public omu::remoting::IRemotingMarshalContext,
                           public omu::remoting::IAsyncRemotingConnection {
 public:
  LoopbackConnection(LoopbackObjectManager* manager, Link* link);
  ~LoopbackConnection();

  // The face that proxies and stubs are given.
  omu::IObject* face() { return static_cast<omu::remoting::IRemotingConnection*>(this); }

  omu::uint32 AddRef() override { return static_cast<omu::uint32>(++refs_); }
  omu::uint32 Release() override { return static_cast<omu::uint32>(--refs_); }
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override;
  omu::result_t SendReceive(omu::uint32 low, omu::uint32 high, omu::uint32 methodId, omu::uint32 size,
                            const void* request, omu::types::vector_t<omu::uint8>* reply) override;
  omu::result_t ReleaseHandle(omu::uint32 low, omu::uint32 high, omu::uint32 count) override;
  omu::result_t SendReceiveAsync(omu::uint32 reserved0, omu::uint32 reserved1, omu::uint32 low, omu::uint32 high,
                                 omu::uint32 methodId, const omu::remoting::ByteRange* request,
                                 omu::remoting::IAsyncORPCInvokeCallback* callback,
                                 omu::IObject** operation) override;
  // Runs the queued asynchronous calls, each delivering its reply to its callback.
  void RunPendingAsync();

  // Hooks and records.
  bool offerAsync = false;
  bool offerObjectManager = true;
  bool offerMarshalContext = true;
  std::atomic<omu::result_t> failSend{omu::sOk};
  // Called before each call is handed to the link.
  std::function<void(omu::uint32 methodId)> beforeDispatch;
  // Called with each reply before it is handed back; may change it.
  std::function<void(omu::uint32 methodId, omu::types::vector_t<omu::uint8>& reply)> rewriteReply;
  struct Sent {
    omu::uint64 handle;
    omu::uint32 methodId;
    Bytes request;
  };
  std::vector<Sent> sent() const;
  std::vector<std::pair<omu::uint64, omu::uint32>> releasedHandles() const;
  long refs() const { return refs_.load(); }

 private:
  struct Pending {
    omu::uint64 handle;
    omu::uint32 methodId;
    Bytes request;
    omu::objptr_t<omu::remoting::IAsyncORPCInvokeCallback> callback;
  };

  LoopbackObjectManager* const manager_;
  Link* const link_;
  mutable std::mutex mutex_;
  std::vector<Sent> sent_;
  std::vector<std::pair<omu::uint64, omu::uint32>> released_;
  std::deque<Pending> pending_;
  std::atomic<long> refs_{0};
};

// The in-process link: calls reach the table of the same side.
class LoopbackLink : public Link {
 public:
  explicit LoopbackLink(HandleTable* table) : table_(table) {}
  void SetConnection(LoopbackConnection* connection) { connection_ = connection; }
  omu::result_t Call(omu::uint64 handle, omu::uint32 methodId, const Bytes& request,
                     omu::types::vector_t<omu::uint8>* reply) override;
  omu::result_t ReleaseHandle(omu::uint64 handle, omu::uint32 count) override;

 private:
  HandleTable* const table_;
  LoopbackConnection* connection_ = nullptr;
};

// One whole in-process transport over a registry: table, manager, link, connection.
struct Loopback {
  explicit Loopback(omu::IPSFactoryRegistry* registry)
      : table(registry), manager(registry, &table), link(&table), connection(&manager, &link) {
    manager.SetConnection(&connection);
    link.SetConnection(&connection);
  }
  ~Loopback() { table.Clear(); }

  HandleTable table;
  LoopbackObjectManager manager;
  LoopbackLink link;
  LoopbackConnection connection;
};

}  // namespace test_support
