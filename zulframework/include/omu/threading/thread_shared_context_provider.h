// omu::services::ThreadSharedContextProvider: hands out thread-shared contexts
// (see omu/threading/ithread_shared_context.h), each one process-wide
// thread-local slot counted by its users. Acquire and Release are serialised
// by the provider's lock; the contexts' memory comes from the locator's
// allocator.
//
// Created by class id (Object<ThreadSharedContextProvider,
// LocatorObjectFactory>). Contexts must be released before the provider goes.
#pragma once

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/sync/critical_section_guard.h"
#include "omu/threading/ithread_shared_context.h"

namespace omu {
namespace services {

class ThreadSharedContextProvider : public IThreadSharedContextProvider,
                                    public ObjectRootEx<CacheServiceStrategy> {
 public:
  static constexpr uint32 kClassId = 0x4887d3f5;

  OMU_INTERFACE_MAP(IThreadSharedContextProvider)

  explicit ThreadSharedContextProvider(IServiceLocator* locator) : ObjectRootEx(locator) {}

  result_t Acquire(IThreadSharedContext** slot) override;
  result_t Release(IThreadSharedContext** slot) override;
  using IObject::Release;

 private:
  sync::CriticalSection m_lock;
};

}  // namespace services
}  // namespace omu
