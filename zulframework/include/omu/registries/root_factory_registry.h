// omu::services::RootFactoryRegistry: the root service locator's class-factory
// registry, a class-id sorted vector under a reader/writer lock.
//
// The registry references every factory it holds and releases them on
// Unregister, Clear and destruction (outside its lock). The root holds it as a
// static omu::AutoObject and calls Init before first use. No operation lets an
// exception out; see omu::IFactoryRegistry for the result codes.
#pragma once

#include "omu/registries/registry_interfaces.h"
#include "omu/rtl/object_root.h"
#include "omu/rtl/objptr.h"
#include "omu/sync/rwlock.h"
#include "omu/types/vector.h"

namespace omu {
namespace services {

class RootFactoryRegistry : public IFactoryRegistry, public ObjectRootEx<NoServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(IFactoryRegistry)

  RootFactoryRegistry() = default;
  ~RootFactoryRegistry() override;

  result_t RegisterFactory(uint32 classId, IObjectFactory* factory) override;
  result_t UnregisterFactory(uint32 classId) override;
  result_t GetFactory(uint32 classId, IObjectFactory** out) override;
  // Slot 6: creates the lock's semaphores (the mapped Win32 error on failure);
  // the owner is not kept.
  virtual result_t Init(IServiceLocator* owner);

  // Empties the table; the factories are released after the lock is left.
  void Clear() noexcept;

 private:
  struct Entry {
    uint32 classId;
    objptr_t<IObjectFactory> factory;
  };

  sync::RWLock m_lock;
  types::vector_t<Entry> m_table;
};

}  // namespace services
}  // namespace omu
