// Cost of the scheduler's work: next-fire-time computations per kind, and a
// table of N schedules (10,000 by default): setting them all, finding and
// delivering the nearest due one, and saving and loading the table through the
// storage serializer onto an in-memory tree. The system time is pinned
// through the platform's clock hook so that every round sees the same data.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "omu/alloc/alloc_std.h"
#include "omu/metainfo/metainfo_interfaces.h"
#include "omu/result_codes.h"
#include "omu/rtl/object.h"
#include "omu/rtl/object_creator.h"
#include "omu/scheduler/ipersistent_storage.h"
#include "omu/scheduler/next_fire_time.h"
#include "omu/scheduler/schedule_table.h"
#include "omu/scheduler/scheduler_impl.h"
#include "omu/serialization/storage/value_store.h"
#include "omu/serialization/storage_serializer/storage_serializer.h"
#include "win32/clock.h"

namespace {

using namespace omu;
using namespace omu::scheduler;

// Measures the scheduler at three levels: the bare next-fire-time function, a ScheduleTable used
// directly, and a whole SchedulerImpl that saves to and loads from memory. Time is a count of 100
// ns ticks held in gNow, which the clock hook returns; the table and scheduler benchmarks set it
// to kStart before they begin, since some of them move it forward. For save and load, Locator
// hands the scheduler its allocator, tracer, descriptors, serializer and a RootNode tree.
// Schedulers made from one Locator share that tree, which is how a reader finds the rows a writer
// stored.
constexpr uint64 kSecond = 10000000;
// 2024-01-07 00:00 UTC, a Sunday.
constexpr uint64 kStart = 133490880000000000ULL;

// Constant-initialized, so it already holds kStart when the constructor of gPinClock installs the
// hook that reads it.
std::atomic<uint64> gNow{kStart};
ULONGLONG PinnedTime() { return gNow.load(); }

// A global object, so its constructor runs before main and the hook is in place before the first
// benchmark asks for the time.
struct PinClock {
  PinClock() { zulplatform::SetClockHooks({nullptr, &PinnedTime}); }
} gPinClock;

// Puts the low 16 bits of n into the first two bytes, low byte first, and leaves the rest zero:
// 0x0102 gives 02 01. Ids are distinct for n below 65,536; the benchmarks pass i % 64.
guid_t Guid(uint32 n) {
  guid_t id{};
  id.bytes[0] = static_cast<uint8>(n);
  id.bytes[1] = static_cast<uint8>(n >> 8);
  return id;
}

class NullTracer : public ITracer {
 public:
  // The tracer is a global that nobody deletes, so the count is a constant and Release never
  // reaches zero.
  uint32 AddRef() override { return 1; }
  uint32 Release() override { return 1; }
  result_t QueryInterface(uint32, void**) override { return errNoInterface; }
  result_t GetMessageBuffer(int, char**, std::size_t) override { return sFalse; }
  result_t CommitMessage(const char*, std::size_t) override { return sOk; }
};
NullTracer gTracer;

// Seconds schedules with periods from 60 s to 10,060 s: fire times spread out.
ScheduleHolder SecondsEvery(uint32 period) {
  SecondsSchedule s;
  s.periodInSeconds = period;
  s.timeType = 1;
  return MakeSchedule<SecondsSchedule>(AllocStd::Instance(), s);
}

// ---- next fire time per kind ------------------------------------------------

template <class T>
void NextFireTimeOf(benchmark::State& state, const T& schedule) {
  const ScheduleHolder held = MakeSchedule<T>(AllocStd::Instance(), schedule);
  uint64 now = kStart + 10 * 3600 * kSecond;
  for (auto _ : state) {
    uint64 next = 0;
    // Both the result code and the computed time go through DoNotOptimize, or the compiler could
    // drop work whose result nobody reads.
    benchmark::DoNotOptimize(omu::scheduler::detail::NextFireTime(
        held, omu::scheduler::detail::FireTimeInputs{now, omu::scheduler::detail::kNotSet, kStart}, next));
    benchmark::DoNotOptimize(next);
    // Moving the input makes successive calls differ. Nine steps are 63 s, more than one period of
    // the 60 s schedules, so the answer for them changes as the loop runs.
    now += 7 * kSecond;
  }
  state.SetItemsProcessed(state.iterations());
}

// A window of 28,800 s that opens at 32,400 s and so closes at 61,200 s, on the five days of bits
// 0 to 4.
ScheduleConditions OfficeHours() {
  ScheduleConditions c;
  c.from = 9 * 3600;
  c.duration = 8 * 3600;
  c.weekDays = 0x1F;
  return c;
}

void BM_NextFireTime_Seconds(benchmark::State& state) {
  SecondsSchedule s;
  s.periodInSeconds = 60;
  s.timeType = 1;
  NextFireTimeOf(state, s);
}
// Same schedule as BM_NextFireTime_Seconds plus the window, so the difference between the two
// results is the price of the conditions.
void BM_NextFireTime_SecondsInWindow(benchmark::State& state) {
  SecondsSchedule s;
  s.periodInSeconds = 60;
  s.timeType = 1;
  s.conditions = OfficeHours();
  NextFireTimeOf(state, s);
}
void BM_NextFireTime_Daily(benchmark::State& state) {
  DailySchedule s;
  s.periodInDays = 1;
  s.timeOfDay = 8 * 3600;
  s.timeType = 1;
  NextFireTimeOf(state, s);
}
void BM_NextFireTime_Weekly(benchmark::State& state) {
  WeeklySchedule s;
  // Bits 0 and 6: two days of the week, so the gaps between fire days are uneven, six days and
  // one.
  s.weekDays = 0x41;
  s.timeOfDay = 9 * 3600;
  s.timeType = 1;
  NextFireTimeOf(state, s);
}
void BM_NextFireTime_WeeklyLocalInWindow(benchmark::State& state) {
  WeeklySchedule s;
  // Bits 0, 2 and 4, which all lie within the 0x1F day mask of OfficeHours; the time of day,
  // 36,000 s, also falls between 32,400 and 61,200. timeType keeps its default here, unlike in the
  // other weekly benchmark.
  s.weekDays = 0x15;
  s.timeOfDay = 10 * 3600;
  s.conditions = OfficeHours();
  NextFireTimeOf(state, s);
}
void BM_NextFireTime_Monthly(benchmark::State& state) {
  MonthlySchedule s;
  // Bits 0 and 14, two days in the month.
  s.monthDays = 0x4001;
  s.timeOfDay = 6 * 3600;
  s.timeType = 1;
  NextFireTimeOf(state, s);
}
void BM_NextFireTime_Exact(benchmark::State& state) {
  ExactTimeSchedule s;
  s.exactTime = datetime_t::FromValue(kStart + 400 * 86400 * kSecond);
  NextFireTimeOf(state, s);
}
void BM_NextFireTime_OnStart(benchmark::State& state) {
  OnStartSchedule s;
  s.delayInSeconds = 30;
  NextFireTimeOf(state, s);
}
BENCHMARK(BM_NextFireTime_Seconds);
BENCHMARK(BM_NextFireTime_SecondsInWindow);
BENCHMARK(BM_NextFireTime_Daily);
BENCHMARK(BM_NextFireTime_Weekly);
BENCHMARK(BM_NextFireTime_WeeklyLocalInWindow);
BENCHMARK(BM_NextFireTime_Monthly);
BENCHMARK(BM_NextFireTime_Exact);
BENCHMARK(BM_NextFireTime_OnStart);

// ---- the table ---------------------------------------------------------------

void FillTable(ScheduleTable& table, int64 n) {
  for (uint32 i = 0; i < n; ++i) table.SetSchedule(Guid(i % 64), i, SecondsEvery(60 + i));
}

// The table is a local of the loop body, so its construction and destruction are timed together
// with the n insertions and the query for the nearest time.
void BM_Table_SetAll(benchmark::State& state) {
  for (auto _ : state) {
    gNow = kStart;
    ScheduleTable table(&gTracer, AllocStd::Instance());
    FillTable(table, state.range(0));
    benchmark::DoNotOptimize(table.GetNearestFireTime());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Table_SetAll)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One round: the clock moves to the nearest fire time, the due rows are
// collected and each booked as delivered (which computes its next time).
void BM_Table_DeliverNearest(benchmark::State& state) {
  gNow = kStart;
  ScheduleTable table(&gTracer, AllocStd::Instance());
  FillTable(table, state.range(0));
  types::vector_t<FiredSchedule> fired;
  int64 delivered = 0;
  for (auto _ : state) {
    gNow = table.GetNearestFireTime().GetValue();
    // Empties the list so that rows booked in the previous round are not booked again.
    fired.clear();
    table.CollectFired(datetime_t::FromValue(gNow.load()), fired);
    for (const FiredSchedule& f : fired) table.MarkDone(f.index, datetime_t::FromValue(gNow.load()));
    // One round can deliver several rows, so the rate is reported per delivered row and not per
    // round.
    delivered += fired.size();
  }
  state.SetItemsProcessed(delivered);
}
// Three sizes, a factor of ten apart, show how the cost of a round grows with the table.
BENCHMARK(BM_Table_DeliverNearest)->Arg(100)->Arg(1000)->Arg(10000);

// ---- save and load -----------------------------------------------------------

// A storage tree in memory: ordered children and named values.
class TreeNode : public IStorage {
 public:
  uint32 AddRef() override { return ++m_refs; }
  // `left` is a local copy because the member is gone after the delete. The atomic decrement gives
  // zero to a single caller, so the node is deleted once.
  uint32 Release() override {
    const uint32 left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  result_t QueryInterface(uint32, void**) override { return errNoInterface; }
  // A new child starts with a count of 1, which belongs to m_children; the AddRef makes it 2, the
  // second being the caller's to release. Names are not compared with existing children, and
  // lookups by name return the first match.
  result_t AppendNode(const char* name, IStorage** node) override {
    auto* child = new TreeNode(name);
    m_children.push_back(child);
    child->AddRef();
    *node = child;
    return sOk;
  }
  // Gives up the tree's own reference. A caller that still holds the node keeps it alive, detached
  // from the tree.
  result_t RemoveNode(const char* name) override {
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
      if ((*it)->m_name != name) continue;
      (*it)->Release();
      // The erase invalidates the iterator, so the method returns at once instead of continuing
      // the loop.
      m_children.erase(it);
      return sOk;
    }
    return errPathNotFound;
  }
  // On success the caller receives its own reference; when the index is out of range, *node is
  // left as it was.
  result_t GetNode(uint32 index, IStorage** node) override {
    if (index >= m_children.size()) return errPathNotFound;
    m_children[index]->AddRef();
    *node = m_children[index];
    return sOk;
  }
  result_t GetNode(const char* name, IStorage** node) override {
    for (TreeNode* child : m_children) {
      if (child->m_name != name) continue;
      child->AddRef();
      *node = child;
      return sOk;
    }
    return errPathNotFound;
  }
  result_t GetName(char* buffer, uint32* size) override { return CopyName(m_name, buffer, size); }
  result_t GetNodesCount(uint32* count) override {
    *count = static_cast<uint32>(m_children.size());
    return sOk;
  }
  result_t GetNodeName(uint32 index, char* buffer, uint32* size) override {
    if (index >= m_children.size()) return errPathNotFound;
    return CopyName(m_children[index]->m_name, buffer, size);
  }
  result_t GetValuesCount(uint32* count) override {
    *count = static_cast<uint32>(m_values.size());
    return sOk;
  }
  result_t GetValueName(uint32 index, char* buffer, uint32* size) override {
    if (index >= m_values.size()) return errFileNotFound;
    return CopyName(m_values[index].first, buffer, size);
  }
  // The incoming value is stored in a local first, so a failure returns before m_values is
  // touched. An existing name is overwritten in place and keeps its index; a new one goes to the
  // end, so indexes follow the order of first insertion.
  result_t SetValue(const char* name, const types::variant_t* value, storage_option_t) override {
    types::variant_t held;
    const result_t copied = storage::StoreReadValue(&held, *value);
    if (Failed(copied)) return copied;
    for (auto& entry : m_values) {
      if (entry.first != name) continue;
      entry.second = std::move(held);
      return sOk;
    }
    m_values.emplace_back(name, std::move(held));
    return sOk;
  }
  // A missing value is errFileNotFound, a missing node errPathNotFound; the index and name lookups
  // both keep to this split.
  result_t GetValue(uint32 index, types::variant_t* value, storage_option_t) override {
    if (index >= m_values.size()) return errFileNotFound;
    return storage::StoreReadValue(value, m_values[index].second);
  }
  result_t GetValue(const char* name, types::variant_t* value, storage_option_t) override {
    for (auto& entry : m_values)
      if (entry.first == name) return storage::StoreReadValue(value, entry.second);
    return errFileNotFound;
  }
  result_t Flush() override { return sOk; }

  explicit TreeNode(std::string name) : m_name(std::move(name)) {}

 protected:
  // Protected, so that outside code must go through Release, and virtual, so that the `delete
  // this` in TreeNode destroys a whole RootNode. It gives back the reference m_children holds on
  // each child.
  virtual ~TreeNode() {
    for (TreeNode* child : m_children) child->Release();
  }

 private:
  // Two-step protocol with the terminator included in the size. For "root", needed is 5: a null
  // buffer yields *size = 5 and sOk, a 4-byte buffer yields *size = 5 and errBufferTooSmall, and a
  // larger one gets the text with *size set to 5. On input *size is read just when a buffer is
  // given.
  static result_t CopyName(const std::string& name, char* buffer, uint32* size) {
    const uint32 needed = static_cast<uint32>(name.size() + 1);
    if (!buffer || *size < needed) {
      *size = needed;
      return buffer ? errBufferTooSmall : sOk;
    }
    std::memcpy(buffer, name.c_str(), needed);
    *size = needed;
    return sOk;
  }

  std::atomic<uint32> m_refs{1};
  std::string m_name;
  std::vector<TreeNode*> m_children;
  std::vector<std::pair<std::string, types::variant_t>> m_values;
};

// TreeNode's methods do not override virtuals that come in through the sibling base
// IPersistentStorage, so the class forwards each one itself. The TreeNode:: prefix is essential:
// without it a method would call itself. Both bases use the one counter in TreeNode, so a
// reference taken through either can be released through the other.
class RootNode final : public TreeNode, public IPersistentStorage {
 public:
  RootNode() : TreeNode("root") {}
  // Both faces share TreeNode's implementation.
  uint32 AddRef() override { return TreeNode::AddRef(); }
  uint32 Release() override { return TreeNode::Release(); }
  result_t QueryInterface(uint32, void**) override { return errNoInterface; }
  result_t AppendNode(const char* n, IStorage** o) override { return TreeNode::AppendNode(n, o); }
  result_t RemoveNode(const char* n) override { return TreeNode::RemoveNode(n); }
  result_t GetNode(uint32 i, IStorage** o) override { return TreeNode::GetNode(i, o); }
  result_t GetNode(const char* n, IStorage** o) override { return TreeNode::GetNode(n, o); }
  result_t GetName(char* b, uint32* s) override { return TreeNode::GetName(b, s); }
  result_t GetNodesCount(uint32* c) override { return TreeNode::GetNodesCount(c); }
  result_t GetNodeName(uint32 i, char* b, uint32* s) override { return TreeNode::GetNodeName(i, b, s); }
  result_t GetValuesCount(uint32* c) override { return TreeNode::GetValuesCount(c); }
  result_t GetValueName(uint32 i, char* b, uint32* s) override { return TreeNode::GetValueName(i, b, s); }
  result_t SetValue(const char* n, const types::variant_t* v, storage_option_t o) override {
    return TreeNode::SetValue(n, v, o);
  }
  result_t GetValue(uint32 i, types::variant_t* v, storage_option_t o) override { return TreeNode::GetValue(i, v, o); }
  result_t GetValue(const char* n, types::variant_t* v, storage_option_t o) override {
    return TreeNode::GetValue(n, v, o);
  }
  result_t Flush() override { return sOk; }
};

// Looks up type descriptors by serialization id. Of the schedule kinds just SecondsSchedule is
// entered, which is what the save and load benchmarks store; another kind would get errNotFound
// until its descriptor is added to the list.
class Descriptors : public IMetaInfoProvider {
 public:
  Descriptors() {
    for (const SerObjDescriptor* d :
         {&ScheduleConditions::serObjDescriptor, &ScheduleBase::serObjDescriptor, &SecondsSchedule::serObjDescriptor,
          &ScheduleDescriptor::serObjDescriptor, &ScheduleEntry::serObjDescriptor})
      m_table[d->serializationId] = d;
  }
  uint32 AddRef() override { return 1; }
  uint32 Release() override { return 1; }
  result_t QueryInterface(uint32, void**) override { return errNoInterface; }
  result_t GetMetaInfo(uint32 id, const SerObjDescriptor** out) override {
    auto found = m_table.find(id);
    if (found == m_table.end()) return errNotFound;
    *out = found->second;
    return sOk;
  }
  result_t RegisterMetaInfo(const SerObjDescriptor*) override { return errNotImplemented; }
  result_t RegisterMetaInfoById(uint32, const SerObjDescriptor*) override { return errNotImplemented; }

 private:
  std::map<uint32, const SerObjDescriptor*> m_table;
};

// Allocator, tracer, descriptors, storage serializer and the persistent root.
class Locator : public IServiceLocator {
 public:
  // The member initializers have run before this body, so descriptors and root exist when the
  // serializer receives `this`. m_serializer itself is still empty until Attach.
  Locator() { m_serializer.Attach(new ::services::StorageSerializer(this, nullptr, true)); }
  ~Locator() {
    // The serializer was given this locator, so it goes first, while the root and the descriptors
    // are still there.
    m_serializer.Reset();
    m_root->Release();
  }
  uint32 AddRef() override { return 1; }
  uint32 Release() override { return 1; }
  result_t QueryInterface(uint32, void**) override { return errNoInterface; }
  // Writes null to *out and returns errNoInterface for an unknown id; otherwise the caller gets a
  // reference it must release.
  result_t GetInterface(uint32 iid, uint32, void** out) override {
    IObject* service = nullptr;
    if (iid == OMU_UUID_OF(IAllocator)) service = AllocStd::Instance();
    if (iid == OMU_UUID_OF(ITracer)) service = &gTracer;
    if (iid == OMU_UUID_OF(IMetaInfoProvider)) service = &m_descriptors;
    if (iid == OMU_UUID_OF(IStorageSerializer)) service = static_cast<IStorageSerializer*>(m_serializer.Get());
    // RootNode has two interface bases, so the cast picks the one asked for. The pointer leaves as
    // void*, and the wrong base would give the caller the wrong method table.
    if (iid == OMU_UUID_OF(IPersistentStorage)) service = static_cast<IPersistentStorage*>(m_root);
    *out = service;
    if (!service) return errNoInterface;
    service->AddRef();
    return sOk;
  }

 private:
  Descriptors m_descriptors;
  objptr_t<::services::StorageSerializer> m_serializer;
  RootNode* m_root = new RootNode;
};

// The caller owns the reference and returns it by Release on the IScheduler base. The scheduler
// uses services that live in the locator, so it must be released before the locator goes out of
// scope, as both callers do.
SchedulerImpl* CreateScheduler(Locator& locator) {
  IScheduler* made = nullptr;
  CreateAndInit<SchedulerImpl, LocatorObjectFactory>(&locator, &made);
  return static_cast<SchedulerImpl*>(made);
}

// Saving a table of N rows (every row changed since the last save).
void BM_Table_Save(benchmark::State& state) {
  gNow = kStart;
  Locator locator;
  SchedulerImpl* scheduler = CreateScheduler(locator);
  // Filling the table happens before the loop and is not timed.
  for (uint32 i = 0; i < state.range(0); ++i) scheduler->SetSchedule(Guid(i % 64), i, SecondsEvery(60 + i));
  for (auto _ : state) {
    // A change after the minute has passed makes the next reschedule save everything.
    gNow += 61 * kSecond;
    // Repeats the arguments that the filling loop used for i = 0, so one row is touched per
    // iteration, while the item count credits all N rows to the save it sets off.
    scheduler->SetSchedule(Guid(0), 0, SecondsEvery(60));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  scheduler->Shutdown();
  static_cast<IScheduler*>(scheduler)->Release();
}
BENCHMARK(BM_Table_Save)->Arg(10000)->Unit(benchmark::kMillisecond);

// Creating a scheduler over a stored table of N rows (loading and timing them).
void BM_Table_Load(benchmark::State& state) {
  gNow = kStart;
  Locator locator;
  // The writer uses the same locator as the readers below, so the rows it leaves in the tree are
  // the ones they load. It is shut down and released before the first reader exists.
  SchedulerImpl* writer = CreateScheduler(locator);
  for (uint32 i = 0; i < state.range(0); ++i) writer->SetSchedule(Guid(i % 64), i, SecondsEvery(60 + i));
  writer->Shutdown();
  static_cast<IScheduler*>(writer)->Release();
  for (auto _ : state) {
    SchedulerImpl* reader = CreateScheduler(locator);
    benchmark::DoNotOptimize(reader);
    // Timing stops here, so that the release of the reader is left out and creation alone is
    // measured.
    state.PauseTiming();
    // Released without Shutdown would save again; the loaded table is unchanged, so only Flush runs.
    static_cast<IScheduler*>(reader)->Release();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Table_Load)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
