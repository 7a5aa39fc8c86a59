// Helpers of the scheduler tests: receiver ids, a descriptor provider with
// the scheduler's records, a persistent storage over the in-memory tree that
// can be told to fail, a counting receiver, and an environment whose locator
// offers allocator, tracer, storage serializer and persistent storage.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "omu/metainfo/metainfo_interfaces.h"
#include "omu/result_codes.h"
#include "omu/rtl/object.h"
#include "omu/scheduler/ipersistent_storage.h"
#include "omu/scheduler/scheduler_impl.h"
#include "omu/serialization/storage_serializer/storage_serializer.h"
#include "support/capturing_tracer.h"
#include "support/counting_allocator.h"
#include "support/eventually.h"
#include "support/memory_storage.h"
#include "support/service_map_locator.h"

namespace sched_test {

using namespace omu;
using namespace omu::scheduler;
using namespace std::chrono_literals;

// Times are counted in ticks of 100 ns, ten million to the second.
constexpr uint64 kSecond = 10000000;
constexpr uint64 kMinute = 60 * kSecond;
constexpr uint64 kHour = 60 * kMinute;
constexpr uint64 kDay = 24 * kHour;

// Marks both ends of the id, so a mix-up of byte order shows in traces: Guid(2) starts with 0x02
// and ends with 0xA2. Since the first byte is n, comparing ids byte by byte orders them by n.
inline guid_t Guid(uint8 n) {
  guid_t id{};
  id.bytes[0] = n;
  id.bytes[15] = static_cast<uint8>(0xA0 + n);
  return id;
}

using test_support::Eventually;

// The scheduler's eleven records by serialization id. Owned by the test.
class SchedulerDescriptors : public IMetaInfoProvider {
 public:
  // The table stores pointers to the static descriptors of the record classes and owns none of
  // them.
  SchedulerDescriptors() {
    for (const SerObjDescriptor* d :
         {&ScheduleConditions::serObjDescriptor, &ScheduleBase::serObjDescriptor, &DailySchedule::serObjDescriptor,
          &ExactTimeSchedule::serObjDescriptor, &MonthlySchedule::serObjDescriptor,
          &OnStartSchedule::serObjDescriptor, &SecondsSchedule::serObjDescriptor, &WeeklySchedule::serObjDescriptor,
          &ScheduleDescriptor::serObjDescriptor, &ScheduleEntry::serObjDescriptor,
          &SchedulerSettings::serObjDescriptor})
      m_table[d->serializationId] = d;
  }
  uint32 AddRef() override { return 1; }
  uint32 Release() override { return 1; }
  result_t QueryInterface(uint32 iid, void** out) override {
    // An iid of 0 is accepted like the provider's own. No reference is added, because the test
    // owns the object and its count is fixed.
    if (iid != 0 && iid != OMU_UUID_OF(IMetaInfoProvider)) return errNoInterface;
    *out = static_cast<IMetaInfoProvider*>(this);
    return sOk;
  }
  result_t GetMetaInfo(uint32 id, const SerObjDescriptor** out) override {
    auto found = m_table.find(id);
    if (found == m_table.end()) return errNotFound;
    *out = found->second;
    return sOk;
  }
  result_t RegisterMetaInfo(const SerObjDescriptor* d) override {
    // Registering an id again silently replaces its descriptor.
    m_table[d->serializationId] = d;
    return sOk;
  }
  result_t RegisterMetaInfoById(uint32 id, const SerObjDescriptor* d) override {
    m_table[id] = d;
    return sOk;
  }
  // Later lookups of this id return errNotFound, which lets a test simulate a record that is not
  // registered.
  void Unregister(uint32 id) { m_table.erase(id); }

 private:
  std::map<uint32, const SerObjDescriptor*> m_table;
};

// Forwards every storage slot but the IObject ones to an inner node; Base is
// IStorage or a storage interface derived from it.
template <class Base>
class ForwardingStorage : public Base {
 public:
  // The wrapper shares ownership of the inner node and keeps it alive for as long as it exists
  // itself.
  explicit ForwardingStorage(objptr_t<IStorage> inner) : m_inner(std::move(inner)) {}

  // The child comes back as the inner node made it, not wrapped. A subclass that wants to
  // intercept calls on children has to override this and wrap them itself, as PersistentMemory
  // does.
  result_t AppendNode(const char* name, IStorage** node) override { return m_inner->AppendNode(name, node); }
  result_t RemoveNode(const char* name) override { return m_inner->RemoveNode(name); }
  result_t GetNode(uint32 index, IStorage** node) override { return m_inner->GetNode(index, node); }
  result_t GetNode(const char* name, IStorage** node) override { return m_inner->GetNode(name, node); }
  result_t GetName(char* buffer, uint32* size) override { return m_inner->GetName(buffer, size); }
  result_t GetNodesCount(uint32* count) override { return m_inner->GetNodesCount(count); }
  result_t GetNodeName(uint32 index, char* buffer, uint32* size) override {
    return m_inner->GetNodeName(index, buffer, size);
  }
  result_t GetValuesCount(uint32* count) override { return m_inner->GetValuesCount(count); }
  result_t GetValueName(uint32 index, char* buffer, uint32* size) override {
    return m_inner->GetValueName(index, buffer, size);
  }
  result_t SetValue(const char* name, const types::variant_t* value, storage_option_t option) override {
    return m_inner->SetValue(name, value, option);
  }
  result_t GetValue(uint32 index, types::variant_t* value, storage_option_t option) override {
    return m_inner->GetValue(index, value, option);
  }
  result_t GetValue(const char* name, types::variant_t* value, storage_option_t option) override {
    return m_inner->GetValue(name, value, option);
  }
  result_t Flush() override { return m_inner->Flush(); }

 protected:
  // Borrowed pointer: the caller gets no reference of its own.
  IStorage* Inner() const { return m_inner.Get(); }

 private:
  objptr_t<IStorage> m_inner;
};

// An IPersistentStorage over the root of any storage tree, owned by the test
// (AddRef/Release count nothing).
class PersistentTree : public ForwardingStorage<IPersistentStorage> {
 public:
  explicit PersistentTree(objptr_t<IStorage> root) : ForwardingStorage(std::move(root)) {}
  uint32 AddRef() override { return 1; }
  uint32 Release() override { return 1; }
  result_t QueryInterface(uint32 iid, void** out) override {
    if (iid != 0 && iid != OMU_UUID_OF(IStorage) && iid != OMU_UUID_OF(IPersistentStorage)) return errNoInterface;
    *out = static_cast<IPersistentStorage*>(this);
    return sOk;
  }
};

// IPersistentStorage over a MemoryStorage root. failDescriptorAfter: the
// AppendNode("descriptor") calls after that many succeed fail with
// errOutOfSpace (-1: never); failFlush makes Flush fail.
class PersistentMemory : public PersistentTree {
 public:
  PersistentMemory() : PersistentMemory(test_support::MemoryStorage::CreateRoot()) {}

  // The real append happens first. If it made "schedules" and a budget is set, the caller receives
  // a FailingNode in place of the new node. The wrapper takes its own reference to the inner node,
  // so the one returned by the append is released, and the wrapper's initial count of 1 passes to
  // the caller.
  result_t AppendNode(const char* name, IStorage** node) override {
    ++m_appends;
    const result_t result = Inner()->AppendNode(name, node);
    if (Succeeded(result) && std::string(name) == "schedules" && m_failDescriptorAfter >= 0) {
      // Wrap the new node so that its descriptor appends can fail.
      auto* wrapper = new FailingNode(*node, m_failDescriptorAfter);
      (*node)->Release();
      *node = wrapper;
    }
    return result;
  }
  // The attempt is counted even when it is told to fail, and the call does not go on to the inner
  // node.
  result_t Flush() override {
    ++m_flushes;
    return m_failFlush ? errMediaError : sOk;
  }

  test_support::MemoryStorage& root() { return *m_root; }
  // The "descriptor" children of the first "schedules" node.
  std::vector<objptr_t<test_support::MemoryStorage>> Descriptors() const {
    std::vector<objptr_t<test_support::MemoryStorage>> out;
    // Reads through the MemoryStorage root, so a test sees what was really stored, past a
    // FailingNode wrapper. Without a "schedules" node the result is empty.
    objptr_t<test_support::MemoryStorage> schedules = m_root->Child("schedules");
    if (!schedules.Get()) return out;
    uint32 count = 0;
    schedules->GetNodesCount(&count);
    for (uint32 i = 0; i < count; ++i) {
      IStorage* node = nullptr;
      schedules->GetNode(i, &node);
      out.emplace_back(static_cast<test_support::MemoryStorage*>(node));
      // The vector element holds a reference of its own, so the one from GetNode is given back
      // here.
      node->Release();
    }
    return out;
  }
  int flushes() const { return m_flushes; }
  // Set this before the "schedules" node is appended: the number is copied into the wrapper at
  // that moment, and later changes do not reach a wrapper that already exists.
  void SetFailDescriptorAfter(int n) { m_failDescriptorAfter = n; }
  void SetFailFlush(bool fail) { m_failFlush = fail; }

 private:
  // The base is initialized before m_root, so root.Get() still sees the pointer that is moved out
  // afterwards. Both members refer to one root: one as a plain IStorage, one with its concrete
  // type for the test's inspection.
  explicit PersistentMemory(objptr_t<test_support::MemoryStorage> root)
      : PersistentTree(objptr_t<IStorage>(root.Get())), m_root(std::move(root)) {}

  // Forwards to a MemoryStorage node; descriptor appends fail after a budget.
  class FailingNode final : public ForwardingStorage<IStorage> {
   public:
    FailingNode(IStorage* inner, int budget) : ForwardingStorage(objptr_t<IStorage>(inner)), m_budget(budget) {}
    uint32 AddRef() override { return ++m_refs; }
    // The count is kept in a local because the object may be gone by the time it is returned.
    uint32 Release() override {
      const uint32 left = --m_refs;
      if (left == 0) delete this;
      return left;
    }
    // Answers with interfaces of the inner node, so appends made through such a pointer do not
    // draw on the budget.
    result_t QueryInterface(uint32 iid, void** out) override { return Inner()->QueryInterface(iid, out); }
    result_t AppendNode(const char* name, IStorage** node) override {
      // With a budget of 2, the tests see 2 and 1 and pass, then 0 fails; the number keeps falling
      // below zero, so later appends fail too.
      if (m_budget-- <= 0) return errOutOfSpace;
      return Inner()->AppendNode(name, node);
    }

   private:
    // Private, so the node cannot be put on the stack or deleted from outside; Release ends its
    // life.
    ~FailingNode() = default;
    std::atomic<uint32> m_refs{1};
    int m_budget;
  };

  objptr_t<test_support::MemoryStorage> m_root;
  int m_appends = 0;
  int m_flushes = 0;
  // A negative value turns the wrapping off, whereas 0 makes the first append fail.
  int m_failDescriptorAfter = -1;
  bool m_failFlush = false;
};

// Counts OnSchedule calls per schedule id; body runs inside each call.
class Receiver : public IScheduleReceiver {
 public:
  // The result is returned from OnSchedule on each call, so passing an error code gives a receiver
  // whose deliveries fail. An empty body is skipped.
  explicit Receiver(std::function<void(uint32)> body = {}, result_t result = sOk)
      : m_body(std::move(body)), m_result(result) {}
  // The count starts at 0 and reaching 0 deletes nothing, so refs() shows how many references
  // others hold, and the test must keep the object alive long enough.
  uint32 AddRef() override { return static_cast<uint32>(++m_refs); }
  uint32 Release() override { return static_cast<uint32>(--m_refs); }
  result_t QueryInterface(uint32 iid, void** out) override {
    if (iid != 0 && iid != OMU_UUID_OF(IScheduleReceiver)) return errNoInterface;
    AddRef();
    *out = static_cast<IScheduleReceiver*>(this);
    return sOk;
  }
  result_t OnSchedule(uint32 scheduleId) override {
    {
      // The lock covers just the map update. The body runs without it and may therefore call
      // Calls() or go back into the scheduler.
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_calls[scheduleId];
    }
    // Counted before the body runs, so a thread that waits on total() can go on while the body is
    // still at work.
    ++m_total;
    if (m_body) m_body(scheduleId);
    return m_result;
  }
  int Calls(uint32 scheduleId) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_calls.find(scheduleId);
    // Looks up without inserting: an id that was not delivered reads as 0.
    return found == m_calls.end() ? 0 : found->second;
  }
  int total() const { return m_total.load(); }
  long refs() const { return m_refs.load(); }

 private:
  std::function<void(uint32)> m_body;
  result_t m_result;
  mutable std::mutex m_mutex;
  std::map<uint32, int> m_calls;
  // Atomic so that a test can poll it without the mutex while pool threads deliver.
  std::atomic<int> m_total{0};
  std::atomic<long> m_refs{0};
};

// Allocator, tracer, descriptors, storage serializer and persistent storage on one locator.
class SchedulerEnv {
 public:
  SchedulerEnv() {
    locator.Set(OMU_UUID_OF(IMetaInfoProvider), static_cast<IMetaInfoProvider*>(&descriptors));
    // The leading :: selects the global services namespace rather than omu::services, since the
    // using directive makes omu's names visible here.
    serializer.Attach(new ::services::StorageSerializer(&locator, nullptr, true));
    locator.Set(OMU_UUID_OF(IStorageSerializer), static_cast<IStorageSerializer*>(serializer.Get()));
    locator.Set(OMU_UUID_OF(IPersistentStorage), static_cast<IPersistentStorage*>(&storage));
  }
  // The serializer and the storage are declared after the locator and so die before it; their
  // entries are cleared first, so that the locator does not keep pointers to destroyed objects.
  ~SchedulerEnv() {
    locator.Set(OMU_UUID_OF(IStorageSerializer), nullptr);
    locator.Set(OMU_UUID_OF(IPersistentStorage), nullptr);
  }

  // A scheduler created and loaded as the class table creates it; null on failure.
  SchedulerImpl* Create(result_t* result = nullptr) {
    IScheduler* made = nullptr;
    const result_t created = CreateAndInit<SchedulerImpl, LocatorObjectFactory>(&locator, &made);
    if (result) *result = created;
    return static_cast<SchedulerImpl*>(made);
  }
  // Gives back the reference handed out by Create, through the same interface it was obtained by.
  static void Release(SchedulerImpl* s) { static_cast<IScheduler*>(s)->Release(); }

  template <class T>
  ScheduleHolder Make(const T& value) {
    return MakeSchedule<T>(&allocator, value);
  }

  // Allocator and tracer come first because the locator is built from their addresses and must be
  // destroyed before them.
  test_support::CountingAllocator allocator;
  test_support::CapturingTracer tracer;
  test_support::ServiceMapLocator locator{&allocator, &tracer};
  SchedulerDescriptors descriptors;
  PersistentMemory storage;
  objptr_t<::services::StorageSerializer> serializer;
};

}  // namespace sched_test
