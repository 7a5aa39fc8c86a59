// The built-in per-thread contexts that switch 32-bit file-system redirection
// off on each worker. This platform has no such redirection (the functions are
// never found), so each only allocates and frees its per-thread block.
// Both are process-wide objects that are never destroyed.
#pragma once

#include "omu/threading/ithread_pool_context.h"

namespace omu {
namespace services {

class RootThreadpoolContext final : public ITPThreadContext {
 public:
  static RootThreadpoolContext& Instance();

  // A zeroed block {saved value, disabled flag}; the switch is made when the
  // platform offers it.
  void* OnThreadStart() override;
  void OnThreadEnd(void* state) override;
  void OnIdle(void*) override {}
};

class ThreadpoolContextNoWow64FsRedirection final : public ITPThreadContext {
 public:
  static ThreadpoolContextNoWow64FsRedirection& Instance();

  // A block {saved value}; throws omu::InvalidResultException when the
  // redirection exists and cannot be switched off.
  void* OnThreadStart() override;
  void OnThreadEnd(void* state) override;
  void OnIdle(void*) override {}
};

}  // namespace services
}  // namespace omu
