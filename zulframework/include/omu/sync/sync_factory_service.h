// omu::services::SyncFactory: the creatable implementation of
// omu::ISyncFactory (made through the class tables as
// Object<SyncFactory, LocatorObjectFactory>). The locks it makes are
// omu::services::NamedRWLock objects on the factory's own locator.
#pragma once

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/sync/sync_factory.h"

namespace omu {
namespace services {

class SyncFactory : public ISyncFactory, public ObjectRootEx<DirectServiceStrategy> {
 public:
  static constexpr uint32 kClassId = 0xcfc85774;

  OMU_INTERFACE_MAP(ISyncFactory)

  explicit SyncFactory(IServiceLocator* locator) : ObjectRootEx(locator) {}

  // 0x80000046 for a null out; the mapped Win32 error when the mutex cannot be
  // opened.
  result_t CreateNamedRWLock(const char16_t* name, IRWLock** out) override;
};

}  // namespace services
}  // namespace omu
