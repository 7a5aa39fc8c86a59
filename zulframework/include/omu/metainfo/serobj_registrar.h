// omu::SerobjRegistrar: a plain descriptor registry (omu::MetaInfoRegistryBase)
// that a locator offers as its omu::IMetaInfoProvider, as the proxy's
// process-wide locator does. It has no class id: create it with
//   omu::CreateAndInit<omu::SerobjRegistrar>(locator, &registrar);
// which constructs it through the locator's allocator, runs Init and traces a
// failed Init ("Failed to construct object; result = ...").
#pragma once

#include "omu/metainfo/metainfo_registry_base.h"

namespace omu {

class SerobjRegistrar : public MetaInfoRegistryBase {
 public:
  explicit SerobjRegistrar(IServiceLocator* locator) : MetaInfoRegistryBase(locator) {}
};

}  // namespace omu
