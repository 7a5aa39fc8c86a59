// omu::scheduler::ReceiverRegistry: the scheduler's receivers by id, kept in
// ascending byte order of the ids, each holding one reference. Guarded by its
// own re-entrant lock; taken alone or inside the table's lock, never around it.
#pragma once

#include <utility>

#include "omu/rtl/objptr.h"
#include "omu/scheduler/ischedule_receiver.h"
#include "omu/sync/critical_section_guard.h"
#include "omu/tracer.h"
#include "omu/types/guid.h"
#include "omu/types/vector.h"

namespace omu {
namespace scheduler {

class ReceiverRegistry {
 public:
  explicit ReceiverRegistry(ITracer* tracer);
  ~ReceiverRegistry();
  ReceiverRegistry(const ReceiverRegistry&) = delete;
  ReceiverRegistry& operator=(const ReceiverRegistry&) = delete;

  // Attaches or replaces. REQUIRES: receiver is not null.
  result_t Attach(const guid_t& receiverId, IScheduleReceiver* receiver);
  // 0, or sFalse when the id was not attached.
  result_t Detach(const guid_t& receiverId);
  // Appends every attached id in ascending order.
  result_t List(types::vector_t<guid_t>& out);
  // One reference added, or 0x8000004c.
  result_t Get(const guid_t& receiverId, IScheduleReceiver** out);
  bool Contains(const guid_t& receiverId);

 private:
  using Pair = std::pair<guid_t, IScheduleReceiver*>;
  Pair* LowerBound(const guid_t& receiverId);

  objptr_t<ITracer> m_tracer;
  sync::CriticalSection m_lock;
  types::vector_t<Pair> m_receivers;
};

}  // namespace scheduler
}  // namespace omu
