// omu::service::PSFactoryRegistry: the root service locator's proxy/stub
// factory registry, an ordered map from iid to factory under a critical
// section. It references the factories it holds and releases them outside the
// critical section. The root holds it as a static omu::AutoObject.
#pragma once

#include <map>

#include "omu/registries/ps_factory_registry_interfaces.h"
#include "omu/rtl/object_root.h"
#include "omu/rtl/objptr.h"
#include "omu/sync/critical_section_guard.h"

namespace omu {

struct IServiceLocator;

namespace service {

class PSFactoryRegistry : public IPSFactoryRegistry, public ObjectRootEx<NoServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(IPSFactoryRegistry)

  PSFactoryRegistry() = default;
  ~PSFactoryRegistry() override;

  // 0x80000046 for iid 0 or a null factory; 0x80000067 for an iid present.
  result_t RegisterFactory(uint32 iid, IPSFactory* factory) override;
  // 0x80000046 for iid 0; 0x80000067 for an iid absent.
  result_t UnregisterFactory(uint32 iid) override;
  // 0x80000046 for a null out; 0x8000004c for an iid absent.
  result_t GetFactory(uint32 iid, IPSFactory** out) override;
  // Slot 6: nothing to prepare; answers 0.
  virtual result_t Init(IServiceLocator* owner);

  // Empties the map; the factories are released after the critical section is left.
  void Clear() noexcept;

 private:
  using Map = std::map<uint32, objptr_t<IPSFactory>>;

  sync::CriticalSection m_lock;
  Map m_map;
};

}  // namespace service
}  // namespace omu
