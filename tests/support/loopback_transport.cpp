/*
 * Runs remote calls without a network: a proxy's request enters the connection, which copies and
 * records it, passes it to the link, and the in-process link has the handle table invoke the stub.
 * The object manager feeds both ends, exporting objects into the table and making proxies over the
 * connection, so SetConnection must have been called on manager and link before proxies are made
 * or calls sent. Table and connection each have a mutex for their own records, and neither holds
 * it while a stub, hook or callback runs, so those can call back in.
 */
#include "support/loopback_transport.h"

#include "omu/result_codes.h"

namespace test_support {
namespace {

// Widening before the shift matters, as shifting a 32-bit value by 32 is undefined. Join(1, 1)
// gives 0x100000001, the first handle a table hands out.
omu::uint64 Join(omu::uint32 low, omu::uint32 high) { return static_cast<omu::uint64>(high) << 32 | low; }

}  // namespace

HandleTable::~HandleTable() { Clear(); }

omu::result_t HandleTable::Export(omu::uint32 iid, omu::IObject* object, omu::uint64* handle) {
  if (!object || !handle) return omu::errInvalidArgument;
  omu::objptr_t<omu::IPSFactory> factory;
  omu::result_t result = registry_->GetFactory(iid, factory.Ref());
  if (omu::Failed(result)) return result;
  omu::objptr_t<omu::IObjectStub2> stub;
  result = factory->CreateStub(iid, object, stub.Ref());
  if (omu::Failed(result)) return result;
  // The factory has done its work before the lock is taken, and a failure there uses up no handle.
  std::lock_guard<std::mutex> lock(mutex_);
  *handle = next_++;
  // The new handle starts with one reference, so a Release with count 1 removes it.
  entries_[*handle] = Entry{stub, 1};
  ++exported_;
  return omu::sOk;
}

omu::result_t HandleTable::Dispatch(omu::uint64 handle, omu::uint32 methodId, const omu::uint8* request,
                                    omu::uint32 size, omu::types::vector_t<omu::uint8>* reply,
                                    omu::IObject* connection) {
  // This second reference keeps the stub alive through Invoke even if another thread, or the call
  // itself, releases the handle meanwhile.
  omu::objptr_t<omu::IObjectStub2> stub;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(handle);
    if (found == entries_.end()) return omu::errInvalidHandle;
    stub = found->second.stub;
  }
  // Just the low 16 bits of methodId reach the stub.
  return stub->Invoke(static_cast<omu::uint16>(methodId), request, size, reply, connection);
}

omu::result_t HandleTable::Release(omu::uint64 handle, omu::uint32 count) {
  // Declared before the lock so that it is destroyed after the unlock: dropping the last stub
  // reference can run code that comes back to this table.
  omu::objptr_t<omu::IObjectStub2> gone;
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = entries_.find(handle);
  if (found == entries_.end()) return omu::errInvalidHandle;
  // A count equal to or above what is held removes the entry, so the subtraction cannot wrap below
  // zero.
  if (found->second.count > count) {
    found->second.count -= count;
    return omu::sOk;
  }
  gone = std::move(found->second.stub);
  entries_.erase(found);
  return omu::sOk;
}

std::size_t HandleTable::live() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

void HandleTable::Clear() {
  std::map<omu::uint64, Entry> old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The entries move to a local map, so the stubs are let go after the mutex is released. A
    // second Clear finds nothing to do.
    old.swap(entries_);
  }
}

omu::result_t LoopbackObjectManager::QueryInterface(omu::uint32 iid, void** out) {
  if (iid != 0 && iid != OMU_UUID_OF(omu::remoting::IRemotingObjectManager)) {
    *out = nullptr;
    return omu::errNoInterface;
  }
  AddRef();
  *out = static_cast<omu::remoting::IRemotingObjectManager*>(this);
  return omu::sOk;
}

omu::result_t LoopbackObjectManager::CreateStubHandle(omu::uint32 iid, omu::IObject* object, omu::uint64* handle) {
  if (omu::Failed(failCreateStubHandle.load())) return failCreateStubHandle.load();
  return table_->Export(iid, object, handle);
}

omu::result_t LoopbackObjectManager::CreateProxy(omu::uint32 low, omu::uint32 high, omu::IObject*, omu::uint32 iid,
                                                 void** out) {
  if (!out) return omu::errInvalidArgument;
  if (omu::Failed(failCreateProxy.load())) return failCreateProxy.load();
  omu::objptr_t<omu::IPSFactory> factory;
  const omu::result_t result = registry_->GetFactory(iid, factory.Ref());
  if (omu::Failed(result)) return result;
  // The proxy keeps the handle as two halves, which come back in SendReceive and ReleaseProxy.
  return factory->CreateProxy(iid, connection_->face(), low, high, out);
}

omu::result_t LoopbackObjectManager::ReleaseProxy(omu::uint32 low, omu::uint32 high, omu::IObject*) {
  ++proxiesReleased;
  const omu::result_t answer = releaseProxyAnswer.load();
  // With another answer set by the test, the handle stays in the table, though the release is
  // still counted. The result of giving it back is not passed on.
  if (answer == omu::sOk) connection_->ReleaseHandle(low, high, 1);
  return answer;
}

LoopbackConnection::LoopbackConnection(LoopbackObjectManager* manager, Link* link)
    : manager_(manager), link_(link) {}

LoopbackConnection::~LoopbackConnection() = default;

omu::result_t LoopbackConnection::QueryInterface(omu::uint32 iid, void** out) {
  *out = nullptr;
  // The class has several interface bases, each with its own pointer; iid 0 gets the same face
  // that proxies and stubs receive.
  if (iid == 0) {
    *out = face();
  } else if (iid == OMU_UUID_OF(omu::remoting::IRemotingObjectManager) && offerObjectManager) {
    // The manager counts this reference on itself, so the AddRef below must be skipped.
    return manager_->QueryInterface(iid, out);
  } else if (iid == OMU_UUID_OF(omu::remoting::IRemotingMarshalContext) && offerMarshalContext) {
    *out = static_cast<omu::remoting::IRemotingMarshalContext*>(this);
  } else if (iid == OMU_UUID_OF(omu::remoting::IAsyncRemotingConnection) && offerAsync) {
    *out = static_cast<omu::remoting::IAsyncRemotingConnection*>(this);
  } else {
    return omu::errNoInterface;
  }
  AddRef();
  return omu::sOk;
}

omu::result_t LoopbackConnection::SendReceive(omu::uint32 low, omu::uint32 high, omu::uint32 methodId,
                                              omu::uint32 size, const void* request,
                                              omu::types::vector_t<omu::uint8>* reply) {
  const auto* bytes = static_cast<const omu::uint8*>(request);
  // A null request counts as empty whatever size says.
  Bytes copy(bytes, bytes + (bytes ? size : 0));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before failSend is checked, so a refused call still shows in sent().
    sent_.push_back(Sent{Join(low, high), methodId, copy});
  }
  if (omu::Failed(failSend.load())) return failSend.load();
  omu::types::vector_t<omu::uint8> answer;
  if (beforeDispatch) beforeDispatch(methodId);
  const omu::result_t result = link_->Call(Join(low, high), methodId, copy, &answer);
  // The hook runs before the reply is tested for emptiness, so it can change the outcome: clearing
  // the reply of a failed call lets the failure code through, and filling an empty one turns the
  // failure into sOk.
  if (rewriteReply) rewriteReply(methodId, answer);
  reply->assign(answer.begin(), answer.end());
  // A stub that failed but left a reply has answered: the reply is delivered.
  return omu::Failed(result) && !answer.empty() ? omu::sOk : result;
}

omu::result_t LoopbackConnection::ReleaseHandle(omu::uint32 low, omu::uint32 high, omu::uint32 count) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    released_.emplace_back(Join(low, high), count);
  }
  return link_->ReleaseHandle(Join(low, high), count);
}

omu::result_t LoopbackConnection::SendReceiveAsync(omu::uint32 reserved0, omu::uint32 reserved1, omu::uint32 low,
                                                   omu::uint32 high, omu::uint32 methodId,
                                                   const omu::remoting::ByteRange* request,
                                                   omu::remoting::IAsyncORPCInvokeCallback* callback,
                                                   omu::IObject** operation) {
  if (reserved0 != 0 || reserved1 != 0 || !request || !callback || !operation) return omu::errInvalidArgument;
  *operation = nullptr;
  if (omu::Failed(failSend.load())) return failSend.load();
  std::lock_guard<std::mutex> lock(mutex_);
  // The request bytes are copied because the call runs later, when the caller's buffer may be
  // gone. The call appears in sent() once RunPendingAsync sends it.
  pending_.push_back(Pending{Join(low, high), methodId, Bytes(request->begin, request->end),
                             omu::objptr_t<omu::remoting::IAsyncORPCInvokeCallback>(callback)});
  return omu::sOk;
}

void LoopbackConnection::RunPendingAsync() {
  for (;;) {
    // Calls are taken one at a time, oldest first, with the lock dropped before sending. A
    // callback can therefore queue another call, and this same loop will run it before returning.
    Pending call;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (pending_.empty()) return;
      call = std::move(pending_.front());
      pending_.pop_front();
    }
    omu::types::vector_t<omu::uint8> reply;
    const omu::uint32 low = static_cast<omu::uint32>(call.handle);
    const omu::uint32 high = static_cast<omu::uint32>(call.handle >> 32);
    // Goes through the synchronous path, so the hooks apply here as well, and a failSend set after
    // queueing still fails the call.
    const omu::result_t result = SendReceive(low, high, call.methodId, static_cast<omu::uint32>(call.request.size()),
                                             call.request.data(), &reply);
    const omu::remoting::ByteRange bytes{reply.data(), reply.data() + reply.size()};
    // The range points into the local reply and is valid only during OnReply. A failed call is
    // reported too, with its code and usually an empty range.
    call.callback->OnReply(result, &bytes);
  }
}

std::vector<LoopbackConnection::Sent> LoopbackConnection::sent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sent_;
}

std::vector<std::pair<omu::uint64, omu::uint32>> LoopbackConnection::releasedHandles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return released_;
}

omu::result_t LoopbackLink::Call(omu::uint64 handle, omu::uint32 methodId, const Bytes& request,
                                 omu::types::vector_t<omu::uint8>* reply) {
  // The stub is given this side's own connection, the same one the request came through.
  return table_->Dispatch(handle, methodId, request.data(), static_cast<omu::uint32>(request.size()), reply,
                          connection_->face());
}

omu::result_t LoopbackLink::ReleaseHandle(omu::uint64 handle, omu::uint32 count) {
  return table_->Release(handle, count);
}

}  // namespace test_support
