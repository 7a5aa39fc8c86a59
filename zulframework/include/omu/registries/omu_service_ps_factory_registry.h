// OmuServicePSFactoryRegistry: this module's list of proxy/stub factories, a
// omu::PSFactoryRegistryBase whose CompleteConstruction makes the lock and
// inserts one creator entry per remotable interface of the module:
//   0x1daa4e9a  omu::scheduler::IScheduler
//   0x84b5bc07  omu::IServiceLocator
//   0xef80ce2c  omu::IAsyncOperationController
// Each factory is made on first GetFactory under the registry's locator and
// kept until the list is destroyed. Created as
// Object<OmuServicePSFactoryRegistry, LocatorObjectFactory>.
#pragma once

#include "omu/registries/ps_factory_registry_base.h"

namespace omu {

class OmuServicePSFactoryRegistry : public PSFactoryRegistryBase {
 public:
  static constexpr uint32 kClassId = 0x2839fb5e;

  explicit OmuServicePSFactoryRegistry(IServiceLocator* locator) : PSFactoryRegistryBase(locator) {}

  // The lock, then the entries; the first failure ends it.
  result_t CompleteConstruction();
};

}  // namespace omu
