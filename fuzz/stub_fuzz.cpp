// Fuzzes both ends of a remote call with outside bytes. Serving side: random
// request bytes for every method id (0-11, 1000, 1001 and any other) of the
// service locator's, the async operation controller's and the scheduler's
// stubs. Calling side: random reply bytes for every proxy call (Wait, WaitFor,
// Cancel, remote QueryInterface, GetInterface, the scheduler's methods with
// outputs). Nothing may be read past the bytes given, and every handle a stub
// exports is given back when the harness drops it.
//
// Input: byte 0 picks the side (bit 0) and the stub or call (the rest), byte 1
// the method; the bytes after them are the request or the reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "omu/alloc/alloc_std.h"
#include "omu/metainfo/serobj_sync_registrar.h"
#include "omu/registries/omu_service_ps_factory_registry.h"
#include "omu/remoting/transport.h"
#include "omu/scheduler/ischeduler.h"
#include "omu/rtl/objbase.h"
#include "omu/rtl/objptr.h"
#include "omu/serialization/binary/binary_serializer.h"
#include "omu/service_locator.h"
#include "omu/threading/iasync_operation_controller.h"

namespace {

using Reply = omu::types::vector_t<omu::uint8>;

// Grants every message a buffer and discards it, so that trace statements run in full.
class DiscardingTracer : public omu::ITracer {
 public:
  // The count is a constant and Release deletes nothing, because the tracer is a plain member of
  // Locator and lives exactly as long as it does.
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32, void**) override { return omu::errNoInterface; }
  // realloc covers both uses: a null *buffer starts a new message, and a non-null one grows the
  // message while keeping its text.
  omu::result_t GetMessageBuffer(int, char** buffer, std::size_t size) override {
    void* grown = std::realloc(*buffer, size);
    // A failed realloc leaves the old block allocated, so *buffer is left alone and still points
    // to it.
    if (!grown) return 1;
    *buffer = static_cast<char*>(grown);
    return 0;
  }
  omu::result_t CommitMessage(const char* buffer, std::size_t) override {
    // The block came from realloc in GetMessageBuffer, so free is its counterpart. The cast only
    // drops the const that the interface puts on the parameter.
    std::free(const_cast<char*>(buffer));
    return 0;
  }
};

// The object behind the controller stub, also handed out by Locator::GetInterface. It holds no
// state, so one input cannot change what the next one sees.
class Controller : public omu::IAsyncOperationController {
 public:
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override {
    // Id 0 is accepted as a request for the base identity. Any other unknown id clears *out before
    // failing, so the caller is not left with a stale pointer.
    if (iid != 0 && iid != OMU_UUID_OF(omu::IAsyncOperationController)) {
      *out = nullptr;
      return omu::errNoInterface;
    }
    *out = this;
    return omu::sOk;
  }
  omu::result_t Wait() override { return omu::sOk; }
  // The lowest bit of the timeout picks the answer, so the request bytes decide whether the stub
  // has to report a timeout or a success: 5001 times out, 5000 succeeds.
  omu::result_t WaitFor(omu::uint32 ms) override { return ms & 1 ? omu::errOperationTimeout : omu::sOk; }
  omu::result_t Cancel() override { return omu::errInvalidState; }
};

// A scheduler of fixed answers: one receiver id, one receiver, one daily
// schedule; inputs are only looked at.
class Receiver : public omu::scheduler::IScheduleReceiver {
 public:
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override {
    if (iid != 0 && iid != OMU_UUID_OF(omu::scheduler::IScheduleReceiver)) {
      *out = nullptr;
      return omu::errNoInterface;
    }
    *out = this;
    return omu::sOk;
  }
  omu::result_t OnSchedule(omu::uint32) override { return omu::sOk; }
};

class Scheduler : public omu::scheduler::IScheduler {
 public:
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override {
    if (iid != 0 && iid != OMU_UUID_OF(omu::scheduler::IScheduler)) {
      *out = nullptr;
      return omu::errNoInterface;
    }
    *out = this;
    return omu::sOk;
  }
  // Calls the receiver back before returning. If r is a proxy made by Transport::CreateProxy, the
  // call goes out through SendReceive while the stub's Invoke is still running, and gets an empty
  // reply there, since FuzzProxy clears the reply when it ends.
  omu::result_t AttachReceiver(const omu::guid_t&, omu::scheduler::IScheduleReceiver* r) override {
    return r ? r->OnSchedule(1) : omu::errInvalidArgument;
  }
  // The first byte of the id alone decides the result: zero means not found. GetReceiver uses the
  // same rule, so request bytes can reach both outcomes.
  omu::result_t DetachReceiver(const omu::guid_t& id) override { return id.bytes[0] ? omu::sOk : omu::errNotFound; }
  omu::result_t GetReceivers(omu::types::vector_t<omu::guid_t>& ids) override {
    ids.push_back(omu::guid_t{});
    return omu::sOk;
  }
  omu::result_t GetReceiver(const omu::guid_t& id, omu::scheduler::IScheduleReceiver** out) override {
    if (!id.bytes[0]) return omu::errNotFound;
    // The caller gets a reference of its own, as the interface convention asks, even though
    // Receiver's count is constant.
    receiver.AddRef();
    *out = &receiver;
    return omu::sOk;
  }
  omu::result_t SetSchedule(const omu::guid_t&, omu::uint32, const omu::scheduler::ScheduleHolder& h) override {
    return h.empty() ? omu::errInvalidArgument : omu::sOk;
  }
  omu::result_t RemoveSchedule(const omu::guid_t&, omu::uint32) override { return omu::sOk; }
  omu::result_t GetSchedule(const omu::guid_t&, omu::uint32 id, omu::scheduler::ScheduleHolder& h) override {
    // Odd schedule ids are not found and even ones give a daily schedule, so both a failure and a
    // filled holder can be marshalled back.
    if (id & 1) return omu::errNotFound;
    // Uses the same allocator that Locator returns for IAllocator.
    h = omu::scheduler::MakeSchedule<omu::scheduler::DailySchedule>(omu::AllocStd::Instance());
    return omu::sOk;
  }
  omu::result_t GetSchedules(const omu::guid_t& id,
                             omu::types::vector_t<omu::scheduler::ScheduleDescriptor>& out) override {
    // The element is appended first and filled in place through back(). The receiver id is echoed
    // from the request, so the reply changes with the input.
    out.emplace_back();
    out.back().scheduleReceiverId = id;
    out.back().schedule = omu::scheduler::MakeSchedule<omu::scheduler::SecondsSchedule>(omu::AllocStd::Instance());
    return omu::sOk;
  }
  omu::result_t StartScheduling() override { return omu::sOk; }
  omu::result_t StopScheduling() override { return omu::sOk; }
  omu::result_t PumpScheduleEvents() override { return omu::sOk; }

  // Held by value: the pointer that GetReceiver gives out stays valid as long as the scheduler,
  // which the harness keeps for the process.
  Receiver receiver;
};

// Allocator, tracer, meta-info provider (with the schedule records), binary
// serializer and the controller (under its id, any key).
class Locator : public omu::IServiceLocator {
 public:
  // The serializer is made last, once the schedule records are registered. It is given this while
  // the constructor is still running, which works because all members are already constructed when
  // the body starts.
  Locator() {
    metaInfo.Init();
    using namespace omu::scheduler;
    for (const omu::SerObjDescriptor* d :
         {&ScheduleConditions::serObjDescriptor, &ScheduleBase::serObjDescriptor, &DailySchedule::serObjDescriptor,
          &ExactTimeSchedule::serObjDescriptor, &MonthlySchedule::serObjDescriptor,
          &OnStartSchedule::serObjDescriptor, &SecondsSchedule::serObjDescriptor, &WeeklySchedule::serObjDescriptor,
          &ScheduleDescriptor::serObjDescriptor})
      metaInfo.RegisterMetaInfo(d);
    serializer.Attach(new services::BinarySerializer(this, nullptr, 0, true));
  }
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override {
    if (iid != 0 && iid != OMU_UUID_OF(omu::IServiceLocator)) {
      *out = nullptr;
      return omu::errNoInterface;
    }
    *out = this;
    return omu::sOk;
  }
  omu::result_t GetInterface(omu::uint32 iid, omu::uint32, void** out) override {
    *out = nullptr;
    // Stays null unless one of the tests below matches, and the second id parameter is ignored.
    // *out has already been cleared, so an unknown id returns a null pointer together with the
    // error.
    omu::IObject* service = nullptr;
    if (iid == OMU_UUID_OF(omu::IAllocator)) service = omu::AllocStd::Instance();
    if (iid == OMU_UUID_OF(omu::ITracer)) service = &tracer;
    if (iid == OMU_UUID_OF(omu::IMetaInfoProvider)) service = static_cast<omu::IMetaInfoProvider*>(&metaInfo);
    if (iid == OMU_UUID_OF(omu::IBinarySerializer)) service = serializer.Get();
    if (iid == OMU_UUID_OF(omu::IAsyncOperationController)) service = &controller;
    if (!service) return omu::errNoInterface;
    // The reference passed to the caller. It matters for the serializer, which the locator holds
    // through a counting pointer.
    service->AddRef();
    *out = service;
    return omu::sOk;
  }

  DiscardingTracer tracer;
  Controller controller;
  omu::AutoObject<omu::SerobjSyncRegistrar> metaInfo;
  omu::objptr_t<omu::IBinarySerializer> serializer;
};

// Connection, object manager and marshal context in one. Exports are counted
// and dropped after each input; the calling side's SendReceive answers with
// the fuzzed reply.
class Transport : public omu::remoting::IRemotingConnection,
                  public omu::remoting::IRemotingObjectManager,
                  public omu::remoting::IRemotingMarshalContext {
 public:
  explicit Transport(omu::IPSFactoryRegistry* registry) : registry_(registry) {}

  // Transport has three interface bases, so the conversion names one of them. QueryInterface
  // returns this same pointer for id 0, which keeps the object's identity the same everywhere.
  omu::IObject* face() { return static_cast<omu::remoting::IRemotingConnection*>(this); }

  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  // Each interface is cast explicitly before it is stored, because the bases lie at different
  // addresses and a void pointer cannot be adjusted later.
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override {
    if (iid == 0) {
      *out = face();
    } else if (iid == OMU_UUID_OF(omu::remoting::IRemotingObjectManager)) {
      *out = static_cast<omu::remoting::IRemotingObjectManager*>(this);
    } else if (iid == OMU_UUID_OF(omu::remoting::IRemotingMarshalContext)) {
      *out = static_cast<omu::remoting::IRemotingMarshalContext*>(this);
    } else {
      *out = nullptr;
      return omu::errNoInterface;
    }
    return omu::sOk;
  }

  omu::result_t SendReceive(omu::uint32, omu::uint32, omu::uint32, omu::uint32 size, const void* request,
                            Reply* reply) override {
    // The request must be readable in full.
    volatile omu::uint8 sink = 0;
    // Reads every byte that the proxy claims to send, so a size larger than the request buffer
    // shows up under the address sanitizer. The volatile sink keeps the loop from being optimized
    // away.
    for (omu::uint32 i = 0; i < size; ++i) sink = sink + static_cast<const omu::uint8*>(request)[i];
    reply->assign(fuzzedReply_, fuzzedReply_ + fuzzedReplySize_);
    return omu::sOk;
  }
  omu::result_t ReleaseHandle(omu::uint32, omu::uint32, omu::uint32) override { return omu::sOk; }

  // Makes a stub for object and keeps it in exports_ until DropExports. If the factory lookup or
  // the stub creation fails, nothing is recorded and *handle is not written.
  omu::result_t CreateStubHandle(omu::uint32 iid, omu::IObject* object, omu::uint64* handle) override {
    omu::objptr_t<omu::IPSFactory> factory;
    omu::result_t result = registry_->GetFactory(iid, factory.Ref());
    if (omu::Failed(result)) return result;
    omu::objptr_t<omu::IObjectStub2> stub;
    result = factory->CreateStub(iid, object, stub.Ref());
    if (omu::Failed(result)) return result;
    // Pushed before the handle is computed, so numbering starts at 1: the first export gets
    // 0x100000001, whose low and high halves are both 1. Numbering starts over after DropExports.
    exports_.push_back(stub);
    *handle = exports_.size() + 0x100000000ull;
    return omu::sOk;
  }
  // The handle halves are passed on without a lookup in exports_, so any handle found in the
  // fuzzed bytes yields a proxy. Its connection is this object, which brings its calls to
  // SendReceive.
  omu::result_t CreateProxy(omu::uint32 low, omu::uint32 high, omu::IObject*, omu::uint32 iid, void** out) override {
    omu::objptr_t<omu::IPSFactory> factory;
    const omu::result_t result = registry_->GetFactory(iid, factory.Ref());
    if (omu::Failed(result)) return result;
    return factory->CreateProxy(iid, face(), low, high, out);
  }
  omu::result_t ReleaseProxy(omu::uint32, omu::uint32, omu::IObject*) override { return omu::sOk; }

  // Keeps only the pointer, so the caller must keep the bytes alive until it sets another reply.
  void SetReply(const omu::uint8* data, std::size_t size) {
    fuzzedReply_ = data;
    fuzzedReplySize_ = size;
  }
  void DropExports() { exports_.clear(); }

 private:
  // Not counted: the harness owns the registry through its list member.
  omu::IPSFactoryRegistry* const registry_;
  std::vector<omu::objptr_t<omu::IObjectStub2>> exports_;
  const omu::uint8* fuzzedReply_ = nullptr;
  std::size_t fuzzedReplySize_ = 0;
};

struct Harness {
  // The order matters: the registry needs the locator, the transport needs the registry, and the
  // proxies need the transport. A failure aborts, since no input could be tested without these
  // objects.
  Harness() {
    omu::Object<omu::OmuServicePSFactoryRegistry, omu::LocatorObjectFactory>* made = nullptr;
    if (omu::Failed(omu::CreateAndInit<omu::OmuServicePSFactoryRegistry>(&locator, &made))) std::abort();
    list.Attach(made);
    transport = new Transport(list.Get());
    locatorStub = Stub(OMU_UUID_OF(omu::IServiceLocator), &locator);
    controllerStub = Stub(OMU_UUID_OF(omu::IAsyncOperationController), &locator.controller);
    schedulerStub = Stub(OMU_UUID_OF(omu::scheduler::IScheduler), &scheduler);
    // All three proxies share the handle halves 1 and 1. SendReceive ignores the handle, so they
    // need not differ.
    Proxy(OMU_UUID_OF(omu::IServiceLocator), locatorProxy.RefVoid());
    Proxy(OMU_UUID_OF(omu::IAsyncOperationController), controllerProxy.RefVoid());
    Proxy(OMU_UUID_OF(omu::scheduler::IScheduler), schedulerProxy.RefVoid());
  }

  omu::objptr_t<omu::IObjectStub2> Stub(omu::uint32 iid, omu::IObject* target) {
    omu::objptr_t<omu::IPSFactory> factory;
    omu::objptr_t<omu::IObjectStub2> stub;
    // The || stops at the first failure, so CreateStub is called only when a factory was found.
    if (omu::Failed(list->GetFactory(iid, factory.Ref())) || omu::Failed(factory->CreateStub(iid, target, stub.Ref())))
      std::abort();
    return stub;
  }
  void Proxy(omu::uint32 iid, void** out) {
    if (omu::Failed(transport->CreateProxy(1, 1, transport->face(), iid, out))) std::abort();
  }

  Locator locator;
  Scheduler scheduler;
  omu::objptr_t<omu::IPSFactoryRegistry2> list;
  Transport* transport;  // lives for the process, as everything here
  omu::objptr_t<omu::IObjectStub2> locatorStub;
  omu::objptr_t<omu::IObjectStub2> controllerStub;
  omu::objptr_t<omu::IServiceLocator> locatorProxy;
  omu::objptr_t<omu::IAsyncOperationController> controllerProxy;
  omu::objptr_t<omu::IObjectStub2> schedulerStub;
  omu::objptr_t<omu::scheduler::IScheduler> schedulerProxy;
};

// Built on the first input that is long enough, then reused. It is never deleted, so no destructor
// of these objects runs at exit.
Harness& TheHarness() {
  static Harness* harness = new Harness();
  return *harness;
}

// Fifteen entries, picked by the method byte modulo 15: byte 12 gives 1000, 13 gives 1001, 14
// gives 0xFFFF, which stands for an unknown method, and 15 wraps to 0.
const omu::uint16 kMethods[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1000, 1001, 0xFFFF};

// The stub side: the request is copied into a block of exactly its size so
// that a read past it is caught.
void FuzzStub(Harness& h, omu::uint8 selector, omu::uint8 methodByte, const omu::uint8* data, std::size_t size) {
  const omu::uint16 method = kMethods[methodByte % (sizeof kMethods / sizeof kMethods[0])];
  omu::IObjectStub2* const stubs[] = {h.controllerStub.Get(), h.locatorStub.Get(), h.schedulerStub.Get()};
  // Bit 0 chose the side, so it is shifted out first: selector 2 gives the locator stub, 4 the
  // scheduler stub, and 6 wraps to the controller stub.
  omu::IObjectStub2* stub = stubs[(selector >> 1) % 3];
  std::vector<omu::uint8> request(data, data + size);
  Reply reply;
  // The result is ignored because refusing a malformed request is a valid outcome. An empty
  // request is passed as null with size 0.
  stub->Invoke(method, request.empty() ? nullptr : request.data(), static_cast<omu::uint32>(request.size()), &reply,
               h.transport->face());
  // Releases the stubs that this request exported, so that neither they nor their handle numbers
  // carry over to the next input.
  h.transport->DropExports();
}

// The proxy side: the bytes are every reply.
void FuzzProxy(Harness& h, omu::uint8 selector, const omu::uint8* data, std::size_t size) {
  // A heap copy of exactly the reply's size. It must outlive the proxy call below, because
  // SetReply does not copy it.
  std::vector<omu::uint8> reply(data, data + size);
  h.transport->SetReply(reply.data(), reply.size());
  const omu::guid_t id{};
  // Selector 1 gives case 0, 19 gives case 9, 21 gives the default, and 23 wraps to case 0.
  switch ((selector >> 1) % 11) {
    case 0:
      h.controllerProxy->Wait();
      break;
    case 1:
      h.controllerProxy->WaitFor(5000);
      break;
    case 2:
      h.controllerProxy->Cancel();
      break;
    case 3: {
      // The block scope releases the returned pointer before the reply is cleared and the exports
      // are dropped. The other cases with outputs follow the same pattern.
      omu::objptr_t<omu::IServiceLocator> facet;
      h.controllerProxy->QueryInterface(OMU_UUID_OF(omu::IServiceLocator), facet.RefVoid());
      break;
    }
    case 4: {
      omu::objptr_t<omu::IAsyncOperationController> found;
      h.locatorProxy->GetInterface(OMU_UUID_OF(omu::IAsyncOperationController), 0, found.RefVoid());
      break;
    }
    case 5: {
      omu::types::vector_t<omu::guid_t> ids;
      h.schedulerProxy->GetReceivers(ids);
      break;
    }
    case 6: {
      omu::objptr_t<omu::scheduler::IScheduleReceiver> receiver;
      h.schedulerProxy->GetReceiver(id, receiver.Ref());
      break;
    }
    case 7: {
      omu::scheduler::ScheduleHolder schedule;
      h.schedulerProxy->GetSchedule(id, 2, schedule);
      break;
    }
    case 8: {
      omu::types::vector_t<omu::scheduler::ScheduleDescriptor> schedules;
      h.schedulerProxy->GetSchedules(id, schedules);
      break;
    }
    case 9:
      h.schedulerProxy->AttachReceiver(id, nullptr);
      break;
    default:
      h.schedulerProxy->PumpScheduleEvents();
      break;
  }
  // The transport outlives this function while the reply vector does not, so the pointer is
  // cleared before it would dangle.
  h.transport->SetReply(nullptr, 0);
  h.transport->DropExports();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Both control bytes must be present. The proxy side does not use the second one but still skips
  // it, so the payload starts at byte 2 on either side.
  if (size < 2) return 0;
  Harness& h = TheHarness();
  // For example, bytes 01 00 call Wait with the rest as its reply, while 02 0C send the rest to
  // the locator stub as a request for method 1000.
  if (data[0] & 1) {
    FuzzProxy(h, data[0], data + 2, size - 2);
  } else {
    FuzzStub(h, data[0], data[1], data + 2, size - 2);
  }
  return 0;
}
