// The interfaces through which record descriptors are registered and found by
// serialization id. A registry never owns a descriptor: descriptors are
// constant data of their record types.
//
// omu::IStructMetaInfoRegistry (0xa53230cb): a table of descriptors that a caller
//   may also hand to a serializer.
// omu::IMetaInfoProvider (0xfe7da4e6): what the serializers ask through a locator.
// omu::IGlobalStructMetaInfoRegistry (0x9f0effd8): a registry that also consults
//   module registries registered with it.
// Every operation lets no exception out; a null pointer where one is needed
// gives 0x80000046, an unknown id 0x8000004c, a duplicate 0x8000004d.
#pragma once

#include "omu/rtl/iobject.h"
#include "omu/types/vector.h"

namespace omu {

struct SerObjDescriptor;

struct IStructMetaInfoRegistry : IObject {
  OMU_INTERFACE_ID(0xa53230cb);

  // Slot 3: every registered id, ascending.
  virtual result_t GetIds(types::vector_t<uint32>& ids) = 0;
  // Slot 4.
  virtual result_t GetMetaInfo(uint32 serializationId, const SerObjDescriptor** out) = 0;
  // Slot 5: registers under the descriptor's own id.
  virtual result_t RegisterMetaInfo(const SerObjDescriptor* descriptor) = 0;
  // Slot 6.
  virtual result_t UnregisterMetaInfo(uint32 serializationId) = 0;

 protected:
  ~IStructMetaInfoRegistry() = default;
};

struct IMetaInfoProvider : IObject {
  OMU_INTERFACE_ID(0xfe7da4e6);

  // Slot 3.
  virtual result_t GetMetaInfo(uint32 serializationId, const SerObjDescriptor** out) = 0;
  // Slot 4.
  virtual result_t RegisterMetaInfo(const SerObjDescriptor* descriptor) = 0;
  // Slot 5.
  virtual result_t RegisterMetaInfoById(uint32 serializationId, const SerObjDescriptor* descriptor) = 0;

 protected:
  ~IMetaInfoProvider() = default;
};

struct IGlobalStructMetaInfoRegistry : IObject {
  OMU_INTERFACE_ID(0x9f0effd8);

  // Slot 3: adds (and references) a module registry.
  virtual result_t Register(IStructMetaInfoRegistry* module) = 0;
  // Slot 4: removes (and releases) it.
  virtual result_t Unregister(IStructMetaInfoRegistry* module) = 0;

 protected:
  ~IGlobalStructMetaInfoRegistry() = default;
};

}  // namespace omu
