// omu::services::PSFactoryRegistryImpl: the global proxy/stub factory
// registry. Its own table (omu::PSFactoryRegistryBase) answers first; module
// lists added through omu::IGlobalPSFactoryRegistry (its second face) are
// searched after it, in registration order. An iid served twice is traced at
// level 500 and registered all the same. The registry references the module
// lists it holds. Created as Object<PSFactoryRegistryImpl, LocatorObjectFactory>
// with CompleteConstruction run after construction.
#pragma once

#include "omu/registries/ps_factory_registry_base.h"

namespace omu {
namespace services {

class PSFactoryRegistryImpl : public PSFactoryRegistryBase, private IGlobalPSFactoryRegistry {
 public:
  static constexpr uint32 kClassId = 0x59e90960;

  explicit PSFactoryRegistryImpl(IServiceLocator* locator);
  ~PSFactoryRegistryImpl() override;

  void* omuFindInterface(uint32 iid) noexcept;
  result_t CompleteConstruction() { return Init(); }

  result_t RegisterFactory(uint32 iid, IPSFactory* factory) override;
  result_t GetFactory(uint32 iid, IPSFactory** out) override;
  result_t GetIds(types::vector_t<uint32>& iids) override;

  // 0x80000046 for a null module.
  result_t Register(IPSFactoryRegistry2* module) override;
  result_t Unregister(IPSFactoryRegistry2* module) override;

 private:
  // The first module answering GetFactory(iid) with success, its factory in *out.
  // REQUIRES: the caller holds the shared lock.
  result_t FindInModules(uint32 iid, IPSFactory** out);
  // Traces an iid that a module already serves, for the operation named.
  void TraceAlreadyRegistered(const char* operation, uint32 iid);

  types::vector_t<objptr_t<IPSFactoryRegistry2>> m_modules;
};

}  // namespace services
}  // namespace omu
