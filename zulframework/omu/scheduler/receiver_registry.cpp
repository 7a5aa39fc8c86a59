/*
 * Maps receiver ids to reference-counted pointers in a vector kept sorted by id, so that lookups
 * can use a binary search. The operations hold m_lock for their whole run, and LowerBound relies
 * on them for it. The registry owns one reference per stored pointer, taken in Attach and given
 * back on replacement, in Detach or in the destructor.
 */
#include "omu/scheduler/receiver_registry.h"

#include <algorithm>

#include "omu/result_codes.h"
#include "omu/trace/trace.h"
#include "schedule_text.h"

namespace omu {
namespace scheduler {

using detail::ReceiverIdText;
using sync::CriticalSectionGuard;

ReceiverRegistry::ReceiverRegistry(ITracer* tracer) : m_tracer(tracer) {}

ReceiverRegistry::~ReceiverRegistry() {
  for (Pair& pair : m_receivers)
    if (pair.second) pair.second->Release();
}

ReceiverRegistry::Pair* ReceiverRegistry::LowerBound(const guid_t& receiverId) {
  return std::lower_bound(m_receivers.begin(), m_receivers.end(), receiverId,
                          [](const Pair& pair, const guid_t& id) { return GuidLess()(pair.first, id); });
}

result_t ReceiverRegistry::Attach(const guid_t& receiverId, IScheduleReceiver* receiver) {
  CriticalSectionGuard guard(m_lock);
  OMU_TRACE(m_tracer, 700) << "sched\tattached receiver: " << ReceiverIdText(receiverId) << " = "
                           << static_cast<const void*>(receiver);
  Pair* at = LowerBound(receiverId);
  if (at != m_receivers.end() && at->first == receiverId) {
    // Counted before the old pointer is released: if the same object is attached again and the
    // registry holds its last reference, the opposite order would destroy it.
    receiver->AddRef();
    IScheduleReceiver* old = at->second;
    at->second = receiver;
    if (old) old->Release();
    return sOk;
  }
  // The position is the first entry not below the id, so inserting there keeps the vector sorted.
  m_receivers.insert(at, Pair(receiverId, receiver));
  receiver->AddRef();
  return sOk;
}

result_t ReceiverRegistry::Detach(const guid_t& receiverId) {
  CriticalSectionGuard guard(m_lock);
  OMU_TRACE(m_tracer, 700) << "sched\tdetached receiver: " << ReceiverIdText(receiverId);
  Pair* at = LowerBound(receiverId);
  if (at == m_receivers.end() || at->first != receiverId) return sFalse;
  // Saved first, because erase moves later pairs onto this position.
  IScheduleReceiver* old = at->second;
  m_receivers.erase(at);
  if (old) old->Release();
  return sOk;
}

result_t ReceiverRegistry::List(types::vector_t<guid_t>& out) {
  CriticalSectionGuard guard(m_lock);
  // Ids are appended; whatever the caller already had in out stays.
  for (const Pair& pair : m_receivers) out.push_back(pair.first);
  return sOk;
}

result_t ReceiverRegistry::Get(const guid_t& receiverId, IScheduleReceiver** out) {
  CriticalSectionGuard guard(m_lock);
  Pair* at = LowerBound(receiverId);
  if (at == m_receivers.end() || at->first != receiverId) {
    OMU_TRACE(m_tracer, 800) << "sched\tget receiver: " << ReceiverIdText(receiverId) << " = <not found>";
    return errNotFound;
  }
  OMU_TRACE(m_tracer, 800) << "sched\tget receiver: " << ReceiverIdText(receiverId) << " = "
                           << static_cast<const void*>(at->second);
  // Counted under the lock, so a concurrent Detach cannot drop the last reference in between. The
  // caller must release it.
  at->second->AddRef();
  *out = at->second;
  return sOk;
}

// The answer may be outdated once the lock is gone. MarkFailed asks while holding the table's
// lock, so that lock is taken before this one.
bool ReceiverRegistry::Contains(const guid_t& receiverId) {
  CriticalSectionGuard guard(m_lock);
  Pair* at = LowerBound(receiverId);
  const bool found = at != m_receivers.end() && at->first == receiverId;
  OMU_TRACE(m_tracer, 800) << "sched\tfind receiver: " << ReceiverIdText(receiverId)
                           << (found ? " = <found>" : " = <not found>");
  return found;
}

}  // namespace scheduler
}  // namespace omu
