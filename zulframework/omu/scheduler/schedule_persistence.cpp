/*
 * Moves the schedule table between memory and a storage tree. Both directions gather their
 * services in a PersistenceContext through GetServices and then work under the table's lock.
 * Loading appends the accepted records as rows, restores their run-time state and ends with
 * RecalcAll, because fire times are not stored. Saving clears the changed marks only after a
 * complete write, so a failed save is attempted again by the next call.
 */
#include "schedule_persistence.h"

#include <set>
#include <utility>

#include "omu/result_codes.h"
#include "omu/rtl/objptr.h"
#include "omu/scheduler/ipersistent_storage.h"
#include "omu/serialization/storage_serializer/istorage_serializer.h"
#include "omu/trace/trace.h"
#include "schedule_text.h"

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

// LoadEntries needs this answer before it casts the held object to ScheduleBase. A plain
// ScheduleBase passes, although NextFireTime has no case for it; its row loads and keeps the next
// time it has.
bool IsKnownKind(uint32 id) {
  switch (id) {
    case ScheduleBase::serObjId:
    case DailySchedule::serObjId:
    case WeeklySchedule::serObjId:
    case MonthlySchedule::serObjId:
    case SecondsSchedule::serObjId:
    case OnStartSchedule::serObjId:
    case ExactTimeSchedule::serObjId:
      return true;
    default:
      return false;
  }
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
  // Ids accepted during this load; the first record with a given pair wins and later ones are
  // skipped.
  std::set<std::pair<guid_t, uint32>> seen;
  for (uint32 i = 0; i < count; ++i) {
    objptr_t<IStorage> node;
    result = ctx.schedules->GetNode(i, node.Ref());
    if (Failed(result)) {
      TraceFailure(ctx.tracer, "Cannot get schedule descriptor node", result);
      return result;
    }
    // The record is read straight into its row. The reference below is valid only until the next
    // push_back, so it must not outlive this pass of the loop.
    rows.push_back(ScheduleEntry());
    ScheduleEntry& row = rows.back();
    // The row counts as deleted until its checks have passed, so a failure that ends the load
    // leaves no half-read row in use.
    row.state = kRowDeleted;
    anydescrptr_t<void> holder(&row, &ScheduleEntry::serObjDescriptor, nullptr);
    result = ctx.serializer->Deserialize(holder, node.Get());
    if (result == errNotFound) {
      // A record type this module does not know: only this entry is lost.
      TraceFailure(ctx.tracer, "Cannot load schedule descriptor - skip", result);
      rows.pop_back();
      continue;
    }
    if (Failed(result)) {
      TraceFailure(ctx.tracer, "Cannot load schedule descriptor", result);
      return result;
    }
    const uint32 kind = HeldScheduleId(row.schedule.schedule);
    if (!IsKnownKind(kind)) {
      OMU_TRACE(ctx.tracer, 300) << "sched\tUnknown schedule type SerId=" << kind << " - skip";
      rows.pop_back();
      continue;
    }
    if (!seen.emplace(row.schedule.scheduleReceiverId, row.schedule.scheduleId).second) {
      OMU_TRACE(ctx.tracer, 300) << "sched\tDuplicated schedule entry found: r_"
                                 << BareReceiverIdText(row.schedule.scheduleReceiverId) << "."
                                 << row.schedule.scheduleId;
      rows.pop_back();
      continue;
    }
    // The field table lists only the storage copy, so the working value is restored here, before
    // RecalcAll uses it as the reference for the next time.
    row.lastDeliveryTime = row.lastDeliveryTimeForStorage;
    const ScheduleBase& base = *static_cast<const ScheduleBase*>(row.schedule.schedule.get_object());
    // Row bits are not stored. The disabled bit is derived from the schedule's own flag and the
    // others start clear, which also ends the deleted mark set above.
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

result_t SaveEntries(PersistenceContext& ctx, ScheduleTable& table) {
  // Counted before the append, so that the new node is not among those removed later. If a failed
  // save left a partial node beside the stored one, the count is 2 and both go after the next
  // complete write.
  const uint32 oldNodes = CountSchedulesNodes(ctx.storage.Get());
  const result_t added = ctx.storage->AppendNode(kSchedulesNode, ctx.schedules.Ref());
  if (Failed(added)) {
    TraceNodeFailure(ctx.tracer, added);
    return added;
  }
  // Remembers the first failure while the remaining rows are still tried, so that every failing
  // row is traced. A single failure is enough to keep the old nodes.
  result_t failure = sOk;
  for (ScheduleEntry& row : table.Rows()) {
    // Leaving out rows that are not live is how a removal reaches the storage.
    if (!row.IsLive()) continue;
    objptr_t<IStorage> node;
    result_t result = ctx.schedules->AppendNode(kDescriptorNode, node.Ref());
    if (Failed(result)) {
      TraceFailure(ctx.tracer, "Cannot add schedule descriptor node", result);
      if (failure == sOk) failure = result;
      continue;
    }
    // Brings the stored member up to date just before the serializer reads it; the counterpart is
    // the copy back in LoadEntries.
    row.lastDeliveryTimeForStorage = row.lastDeliveryTime;
    const anydescrptr_t<void> holder(&row, &ScheduleEntry::serObjDescriptor, nullptr);
    result = ctx.serializer->Serialize(holder, node.Get());
    if (Failed(result)) {
      TraceFailure(ctx.tracer, "Cannot save schedule descriptor", result);
      if (failure == sOk) failure = result;
    }
  }
  if (failure != sOk) return failure;
  // The new node is complete: drop the older ones before it.
  for (uint32 i = 0; i < oldNodes; ++i) ctx.storage->RemoveNode(kSchedulesNode);
  // Cleared only now, because a return on failure must leave the rows marked as unsaved.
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
