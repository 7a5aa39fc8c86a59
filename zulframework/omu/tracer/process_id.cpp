/*
 * Caches the process id in an atomic where 0 means not yet asked; threads that race here each ask
 * the system and store the same number, so relaxed order is enough.
 */
#include "process_id.h"

#include <pthread.h>

#include <atomic>

#include "win32/thread.h"

namespace omu {
namespace tracer {
namespace {

std::atomic<uint32> gProcessId{0};

void ForgetInChild() { gProcessId.store(0, std::memory_order_relaxed); }

}  // namespace

uint32 CurrentProcessId() noexcept {
  uint32 id = gProcessId.load(std::memory_order_relaxed);
  if (id != 0) return id;
  // Registered before the id is first stored, so a child forked later finds 0 and asks for its
  // own.
  static const bool registered = pthread_atfork(nullptr, nullptr, &ForgetInChild) == 0;
  (void)registered;
  id = GetCurrentProcessId();
  gProcessId.store(id, std::memory_order_relaxed);
  return id;
}

}  // namespace tracer
}  // namespace omu
