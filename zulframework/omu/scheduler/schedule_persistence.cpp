#include "schedule_persistence.h"

#include <set>
#include <utility>

#include "omu/result_codes.h"
#include "omu/rtl/objptr.h"
#include "omu/scheduler/ipersistent_storage.h"
#include "omu/serialization/storage_serializer/istorage_serializer.h"
#include "omu/trace/trace.h"
#include "omu/types/variant.h"
#include "schedule_text.h"
#include "stored_node_copy.h"

namespace omu {
namespace scheduler {
namespace detail {
namespace {

constexpr const char* kSchedulesNode = "schedules";
constexpr const char* kDescriptorNode = "descriptor";

void TraceFailure(ITracer* tracer, const char* message, result_t code) {
  OMU_TRACE(tracer, 300) << "sched\t" << message << ". code=0x" << CodeText(code);
}

void TraceNodeFailure(ITracer* tracer, result_t code) {
  OMU_TRACE(tracer, 300) << "sched\tCannot add node \"" << kSchedulesNode << "\". code=0x" << CodeText(code);
}

// The services of one load or save.
struct PersistenceContext {
  ITracer* tracer = nullptr;
  objptr_t<IStorageSerializer> serializer;
  objptr_t<IPersistentStorage> storage;
  // Set by OpenSchedulesNode on a load and by SaveEntries on a save, not by GetServices.
  objptr_t<IStorage> schedules;
};

// 0 with both services; their lookup failure; or sFalse when the locator
// reported success without handing out an object.
result_t GetServices(IServiceLocator* locator, PersistenceContext& ctx) {
  result_t found = locator->GetInterface(OMU_UUID_OF(IPersistentStorage), 0, ctx.storage.RefVoid());
  if (Failed(found)) {
    TraceFailure(ctx.tracer, "Cannot get IPersistentStorage interface", found);
    return found;
  }
  found = locator->GetInterface(OMU_UUID_OF(IStorageSerializer), 0, ctx.serializer.RefVoid());
  if (Failed(found)) {
    TraceFailure(ctx.tracer, "Cannot get IStorageSerializer interface", found);
    return found;
  }
  // Failed does not catch sFalse, so callers test for it separately: a load takes it as an empty
  // start, a save turns it into errNotReady.
  return ctx.storage.Get() && ctx.serializer.Get() ? sOk : sFalse;
}

result_t OpenSchedulesNode(PersistenceContext& ctx) {
  // A success code without an object also leads on to AppendNode. A first load therefore creates
  // the empty node, but does not flush it.
  if (Succeeded(ctx.storage->GetNode(kSchedulesNode, ctx.schedules.Ref())) && ctx.schedules.Get()) return sOk;
  const result_t added = ctx.storage->AppendNode(kSchedulesNode, ctx.schedules.Ref());
  if (Failed(added)) TraceNodeFailure(ctx.tracer, added);
  return added;
}

// The descriptor of each schedule kind the scheduler reads; null for others.
const SerObjDescriptor* KindDescriptor(uint32 id) {
  switch (id) {
    case ScheduleBase::serObjId:
      return &ScheduleBase::serObjDescriptor;
    case DailySchedule::serObjId:
      return &DailySchedule::serObjDescriptor;
    case WeeklySchedule::serObjId:
      return &WeeklySchedule::serObjDescriptor;
    case MonthlySchedule::serObjId:
      return &MonthlySchedule::serObjDescriptor;
    case SecondsSchedule::serObjId:
      return &SecondsSchedule::serObjDescriptor;
    case OnStartSchedule::serObjId:
      return &OnStartSchedule::serObjDescriptor;
    case ExactTimeSchedule::serObjId:
      return &ExactTimeSchedule::serObjDescriptor;
    default:
      return nullptr;
  }
}

// The serialization id that a stored entry gives its schedule: the
// "unique_id" of the node of the ScheduleDescriptor's "schedule" holder inside
// the entry's "schedule" record; 0 when the entry names none.
uint32 StoredKind(IStorage* entry) {
  objptr_t<IStorage> descriptor;
  objptr_t<IStorage> schedule;
  if (Failed(entry->GetNode("schedule", descriptor.Ref())) || !descriptor.Get()) return 0;
  if (Failed(descriptor->GetNode("schedule", schedule.Ref())) || !schedule.Get()) return 0;
  uint32 id = 0;
  types::variant_t value;
  value.assign_ref(types::vtUInt32, &id);
  return Succeeded(schedule->GetValue("unique_id", &value, 0)) ? id : 0;
}

// Reads one stored entry into row. A schedule of one of the scheduler's own
// kinds is read into a record of that kind made here, so that the serializer
// need not find the kind among the descriptors its host registered.
result_t ReadEntry(PersistenceContext& ctx, IAllocator* allocator, IStorage* node, uint32 storedKind,
                   ScheduleEntry& row) {
  if (const SerObjDescriptor* kind = KindDescriptor(storedKind)) {
    void* object = kind->helper->Create(nullptr, allocator);
    if (!object) return errOutOfMemory;
    row.schedule.schedule.attach(static_cast<ScheduleBase*>(object), kind, allocator);
  }
  anydescrptr_t<void> holder(&row, &ScheduleEntry::serObjDescriptor, nullptr);
  return ctx.serializer->Deserialize(holder, node);
}

result_t LoadEntries(PersistenceContext& ctx, ScheduleTable& table) {
  result_t result = OpenSchedulesNode(ctx);
  if (Failed(result)) return result;
  uint32 count = 0;
  result = ctx.schedules->GetNodesCount(&count);
  if (Failed(result)) {
    TraceFailure(ctx.tracer, "Cannot get number of schedule subnodes", result);
    return result;
  }
  types::vector_t<ScheduleEntry>& rows = table.Rows();
  std::set<std::pair<guid_t, uint32>> seen;
  for (uint32 i = 0; i < count; ++i) {
    objptr_t<IStorage> node;
    result = ctx.schedules->GetNode(i, node.Ref());
    if (Failed(result)) {
      TraceFailure(ctx.tracer, "Cannot get schedule descriptor node", result);
      return result;
    }
    rows.push_back(ScheduleEntry());
    ScheduleEntry& row = rows.back();
    row.state = kRowDeleted;
    const uint32 storedKind = StoredKind(node.Get());
    result = ReadEntry(ctx, table.Allocator(), node.Get(), storedKind, row);
    if (result == errNotFound) {
      // A record type this module does not know: the entry stays stored as it is.
      TraceFailure(ctx.tracer, "Cannot load schedule descriptor - skip", result);
      rows.pop_back();
      table.UnreadEntries().push_back(i);
      continue;
    }
    if (Failed(result)) {
      TraceFailure(ctx.tracer, "Cannot load schedule descriptor", result);
      return result;
    }
    if (!KindDescriptor(HeldScheduleId(row.schedule.schedule))) {
      OMU_TRACE(ctx.tracer, 300) << "sched\tUnknown schedule type SerId=" << storedKind << " - skip";
      rows.pop_back();
      table.UnreadEntries().push_back(i);
      continue;
    }
    if (!seen.emplace(row.schedule.scheduleReceiverId, row.schedule.scheduleId).second) {
      OMU_TRACE(ctx.tracer, 300) << "sched\tDuplicated schedule entry found: r_"
                                 << BareReceiverIdText(row.schedule.scheduleReceiverId) << "."
                                 << row.schedule.scheduleId;
      rows.pop_back();
      continue;
    }
    row.lastDeliveryTime = row.lastDeliveryTimeForStorage;
    const ScheduleBase& base = *static_cast<const ScheduleBase*>(row.schedule.schedule.get_object());
    row.state = (base.flags & kFlagDisabled) ? kRowDisabled : 0;
  }
  return sOk;
}

// The number of root children named "schedules".
uint32 CountSchedulesNodes(IStorage* root) {
  uint32 count = 0;
  if (Failed(root->GetNodesCount(&count))) return 0;
  uint32 found = 0;
  char name[16];
  for (uint32 i = 0; i < count; ++i) {
    // Set again for each node, since GetNodeName gets it by pointer and could change it. The name
    // sought needs 10 of the 16 bytes with its terminator.
    uint32 size = sizeof name;
    if (Succeeded(root->GetNodeName(i, name, &size)) && std::string(name) == kSchedulesNode) ++found;
  }
  return found;
}

// Appends a copy of every unread entry of the stored "schedules" node (the
// first of that name, written before the new one) to the new node; on success
// the entries' positions become those in the new node, after the written rows.
result_t CarryOverUnreadEntries(PersistenceContext& ctx, bool stored, uint32 written, ScheduleTable& table) {
  types::vector_t<uint32>& unread = table.UnreadEntries();
  if (unread.empty()) return sOk;
  objptr_t<IStorage> old;
  result_t result = stored ? ctx.storage->GetNode(kSchedulesNode, old.Ref()) : errNotFound;
  if (Succeeded(result) && !old.Get()) result = errUnspecified;
  for (uint32 i = 0; Succeeded(result) && i < unread.size(); ++i) {
    objptr_t<IStorage> entry;
    objptr_t<IStorage> copy;
    result = old->GetNode(unread[i], entry.Ref());
    if (Succeeded(result)) result = ctx.schedules->AppendNode(kDescriptorNode, copy.Ref());
    if (Succeeded(result) && (!entry.Get() || !copy.Get())) result = errUnspecified;
    if (Succeeded(result)) result = CopyStoredNode(entry.Get(), copy.Get());
  }
  if (Failed(result)) {
    TraceFailure(ctx.tracer, "Cannot keep unread schedule descriptor", result);
    return result;
  }
  for (uint32 i = 0; i < unread.size(); ++i) unread[i] = written + i;
  return sOk;
}

result_t SaveEntries(PersistenceContext& ctx, ScheduleTable& table) {
  const uint32 oldNodes = CountSchedulesNodes(ctx.storage.Get());
  const result_t added = ctx.storage->AppendNode(kSchedulesNode, ctx.schedules.Ref());
  if (Failed(added)) {
    TraceNodeFailure(ctx.tracer, added);
    return added;
  }
  result_t failure = sOk;
  uint32 written = 0;
  for (ScheduleEntry& row : table.Rows()) {
    if (!row.IsLive()) continue;
    objptr_t<IStorage> node;
    result_t result = ctx.schedules->AppendNode(kDescriptorNode, node.Ref());
    if (Failed(result)) {
      TraceFailure(ctx.tracer, "Cannot add schedule descriptor node", result);
      if (failure == sOk) failure = result;
      continue;
    }
    ++written;
    row.lastDeliveryTimeForStorage = row.lastDeliveryTime;
    const anydescrptr_t<void> holder(&row, &ScheduleEntry::serObjDescriptor, nullptr);
    result = ctx.serializer->Serialize(holder, node.Get());
    if (Failed(result)) {
      TraceFailure(ctx.tracer, "Cannot save schedule descriptor", result);
      if (failure == sOk) failure = result;
    }
  }
  if (failure != sOk) return failure;
  const result_t kept = CarryOverUnreadEntries(ctx, oldNodes != 0, written, table);
  if (Failed(kept)) return kept;
  // The new node is complete: drop the older ones before it.
  for (uint32 i = 0; i < oldNodes; ++i) ctx.storage->RemoveNode(kSchedulesNode);
  for (ScheduleEntry& row : table.Rows())
    if (row.IsLive()) row.state = static_cast<uint8>(row.state & ~(kRowChanged | kRowDefined));
  return sOk;
}

}  // namespace

result_t LoadSchedules(IServiceLocator* locator, ScheduleTable& table) {
  PersistenceContext ctx;
  ctx.tracer = table.Tracer();
  const result_t found = GetServices(locator, ctx);
  if (found == sFalse) {
    TraceFailure(ctx.tracer, "Empty storage detected - use default configuration", errNotFound);
    return sOk;
  }
  if (Failed(found)) return found;
  // Held across RecalcAll as well, so other threads do not see loaded rows without fire times.
  // RecalcAll locks again inside.
  sync::CriticalSectionGuard guard(table.Lock());
  const result_t loaded = LoadEntries(ctx, table);
  if (Failed(loaded)) {
    TraceFailure(ctx.tracer, "Cannot load schedules from persistent storage", loaded);
    return loaded;
  }
  table.RecalcAll();
  return sOk;
}

result_t SaveSchedules(IServiceLocator* locator, ScheduleTable& table) {
  PersistenceContext ctx;
  ctx.tracer = table.Tracer();
  result_t result = GetServices(locator, ctx);
  if (Failed(result)) return result;
  if (result == sFalse) {
    TraceFailure(ctx.tracer, "Cannot prepare storage to save schedules", errNotReady);
    result = errNotReady;
  } else {
    sync::CriticalSectionGuard guard(table.Lock());
    // An unchanged table skips the write but still reaches Flush, so a flush that failed after a
    // complete write is repeated by the next call.
    if (table.IsChanged()) {
      result = SaveEntries(ctx, table);
      if (result == sOk) table.SetChanged(false);
    }
    if (result == sOk) result = ctx.storage->Flush();
  }
  if (Failed(result)) TraceFailure(ctx.tracer, "Cannot save schedules to persistent storage", result);
  return result;
}

}  // namespace detail
}  // namespace scheduler
}  // namespace omu
