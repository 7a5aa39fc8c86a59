#include "zulframework/locator/root_pool_thread_context.h"

#include "omu/threading/fs_redirection_contexts.h"

namespace omu {
namespace services {
namespace {

// The root whose pool the calling thread works for; null elsewhere.
thread_local const void* t_poolOwner = nullptr;

}  // namespace

void* RootPoolThreadContext::OnThreadStart() {
  void* state = RootThreadpoolContext::Instance().OnThreadStart();
  t_poolOwner = m_owner;
  return state;
}

void RootPoolThreadContext::OnThreadEnd(void* state) {
  t_poolOwner = nullptr;
  RootThreadpoolContext::Instance().OnThreadEnd(state);
}

void RootPoolThreadContext::OnIdle(void* state) { RootThreadpoolContext::Instance().OnIdle(state); }

bool RootPoolThreadContext::IsCallingFromPool() const noexcept { return t_poolOwner == m_owner; }

}  // namespace services
}  // namespace omu
