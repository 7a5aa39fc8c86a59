// omu::services::ThreadPool1ContextGenerator: the omu::IThreadPoolContext that
// the priority pool installs in its workers over the omu::ITPThreadContext its
// user gave (not counted: the user keeps it alive until the pool has shut
// down). Operations never throw: a throwing context gives 0x80000040.
//
// Object<ThreadPool1ContextGenerator, LocatorObjectFactory>; the creator sets
// the context right after creation.
#pragma once

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/threading/ithread_pool_context.h"

namespace omu {
namespace services {

class ThreadPool1ContextGenerator : public IThreadPoolContext,
                                    public ObjectRootEx<DirectServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(IThreadPoolContext)

  explicit ThreadPool1ContextGenerator(IServiceLocator* locator) : ObjectRootEx(locator) {}

  void SetContext(ITPThreadContext* context) { m_context = context; }

  result_t CreateThreadContext(void** state) override;
  result_t DestroyThreadContext(void* state) override;

 private:
  ITPThreadContext* m_context = nullptr;
};

}  // namespace services
}  // namespace omu
