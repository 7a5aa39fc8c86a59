// omu::services::MetaInfoRegistryImpl (class id 0xd7f83506): the global
// descriptor registry. Besides its own table (omu::MetaInfoRegistryBase) it
// consults, in registration order, the module registries registered through its
// third face, omu::IGlobalStructMetaInfoRegistry, and keeps a reference on each
// until Unregister or its destruction. An id that a module already knows is
// traced at level 500 ("... has already registred") and registered all the same.
//
// Locking: its own lock is always taken before a module's.
#pragma once

#include "omu/metainfo/metainfo_registry_base.h"
#include "omu/rtl/objptr.h"

namespace omu {
namespace services {

class MetaInfoRegistryImpl : public MetaInfoRegistryBase, private IGlobalStructMetaInfoRegistry {
 public:
  static constexpr uint32 kClassId = 0xd7f83506;

  // 0 and 0xa53230cb: the first face; 0xfe7da4e6: the second; 0x9f0effd8: the third.
  void* omuFindInterface(uint32 iid) noexcept;

  explicit MetaInfoRegistryImpl(IServiceLocator* locator) : MetaInfoRegistryBase(locator) {}
  ~MetaInfoRegistryImpl() override = default;

  // Own ids, then each module's ids in module order (ids may repeat).
  result_t GetIds(types::vector_t<uint32>& ids) override;
  // Own table first, then the modules in order. Id 0 is refused with 0x80000040.
  result_t GetMetaInfo(uint32 serializationId, const SerObjDescriptor** out) override;
  // Inserted in the own table (under the exclusive lock) whatever the modules know.
  result_t RegisterMetaInfo(const SerObjDescriptor* descriptor) override;

  result_t Register(IStructMetaInfoRegistry* module) override;
  result_t Unregister(IStructMetaInfoRegistry* module) override;

 private:
  // True when a registered module knows the id. REQUIRES: the shared lock is held.
  bool KnownToModules(uint32 serializationId) const;
  void TraceAlreadyRegistered(const char* operation, uint32 serializationId) const noexcept;

  types::vector_t<objptr_t<IStructMetaInfoRegistry>> m_modules;
};

}  // namespace services
}  // namespace omu
