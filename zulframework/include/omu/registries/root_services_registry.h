// omu::services::RootServicesRegistry: the root service locator's service
// registry, a vector sorted by (interface id, service key) under a
// reader/writer lock. A service registered for n interface ids has n entries,
// each holding one reference to it; removed entries are released after the
// lock is left. Key 0 never appears in the table: in a lookup it means "any
// key" and finds the lowest key registered for the interface. The root holds
// it as a static omu::AutoObject and calls Init before first use.
#pragma once

#include "omu/registries/registry_interfaces.h"
#include "omu/rtl/object_root.h"
#include "omu/rtl/objptr.h"
#include "omu/sync/rwlock.h"
#include "omu/types/vector.h"

namespace omu {

struct IServiceLocator;

namespace services {

class RootServicesRegistry : public IServiceRegistry, public ObjectRootEx<NoServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(IServiceRegistry)

  RootServicesRegistry() = default;
  ~RootServicesRegistry() override;

  result_t RegisterService(uint32 serviceKey, const uint32* idsBegin, const uint32* idsEnd,
                           IObject* service) override;
  result_t UnregisterService(uint32 serviceKey) override;
  // Slot 5: creates the lock's semaphores; the owner is not kept.
  virtual result_t Init(IServiceLocator* owner);

  // The first entry of iid under serviceKey (0: any key) asked QueryInterface(iid,
  // out), whose result is returned; 0x80000001 when there is none; 0x80000046
  // for a null out.
  result_t GetService(uint32 iid, uint32 serviceKey, void** out);
  // Empties the table; the services are released after the lock is left.
  void Clear() noexcept;

 private:
  struct Entry {
    uint32 iid;
    uint32 serviceKey;
    objptr_t<IObject> service;
  };

  types::vector_t<Entry> m_table;
  sync::RWLock m_lock;
};

}  // namespace services
}  // namespace omu
