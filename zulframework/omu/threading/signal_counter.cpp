#include "omu/threading/detail/signal_counter.h"

#include "omu/result_codes.h"
#include "omu/rtl/result.h"
#include "win32/event.h"
#include "win32/handle.h"

namespace omu {
namespace threadpool {

SignalCounter::~SignalCounter() {
  if (m_event) CloseHandle(m_event);
}

result_t SignalCounter::Init() {
  if (m_event) return sOk;
  m_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return m_event ? sOk : ResultFromLastError();
}

bool SignalCounter::TryReserve(uint32 limit) {
  // One interlocked add instead of a compare-and-swap loop, which many
  // producers at once keep failing; a reservation past the limit is undone.
  if (m_count.fetch_add(1) < limit) return true;
  Decrement(1);
  return false;
}

void SignalCounter::SignalIfZero() {
  if (m_count.load() == 0 && m_waiters.load() != 0 && m_event) SetEvent(m_event);
}

void SignalCounter::WaitZero() {
  if (m_count.load() == 0) return;
  m_waiters.fetch_add(1);
  // A stale signal only costs one more look at the count.
  while (m_count.load() != 0) WaitForSingleObject(m_event, INFINITE);
  const uint32 others = m_waiters.fetch_sub(1) - 1;
  if (others != 0) SetEvent(m_event);
}

}  // namespace threadpool
}  // namespace omu
