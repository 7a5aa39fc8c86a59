// omu::services::RootPoolThreadContext: the per-thread context that the root
// service locator gives its thread pool. It does what the framework's root
// pool context does on every worker and, while a worker belongs to the pool,
// remembers on that thread which root owns it, so that the root can refuse
// calls that would wait for its own pool from inside it.
// The root owns it; it outlives the pool's shutdown.
#pragma once

#include "omu/threading/ithread_pool_context.h"

namespace omu {
namespace services {

class RootPoolThreadContext final : public ITPThreadContext {
 public:
  explicit RootPoolThreadContext(const void* owner) noexcept : m_owner(owner) {}

  void* OnThreadStart() override;
  void OnThreadEnd(void* state) override;
  void OnIdle(void* state) override;

  // True on a worker thread of the pool this context was given to.
  bool IsCallingFromPool() const noexcept;

 private:
  const void* const m_owner;
};

}  // namespace services
}  // namespace omu
