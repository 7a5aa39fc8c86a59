// The module's descriptor sets: registries (omu::MetaInfoRegistryBase) that
// fill themselves, in Init, with a fixed list of the module's record
// descriptors, inserted in list order (the first failure ends Init):
//   SchedulerMetaInfoDescriptors      (0x525425f5): the scheduler's records
//   ThreadManagerMetaInfoDescriptors  (0xe8a0f48b): the thread settings records
//   OmuServicesMetaInfoDescriptors    (0xca52fe06): the scheduler's records, then
//                                     ThreadManagerSettings and ThreadPoolSettings
// A listed record whose descriptor is not linked into the module (its source
// answers null) is left out. Two sets created from one class are independent tables.
#pragma once

#include "omu/metainfo/metainfo_registry_base.h"

namespace omu {

// Answers one listed record's descriptor, or null when it is not in the module.
using SerObjDescriptorSource = const SerObjDescriptor* (*)();

class MetaInfoDescriptorSet : public MetaInfoRegistryBase {
 public:
  // Creates the lock, then inserts the listed descriptors.
  result_t Init();
  result_t CompleteConstruction() { return Init(); }

 protected:
  // lists: constant lists of sources, each ended by a null entry, the list of
  // lists too; inserted list by list.
  MetaInfoDescriptorSet(IServiceLocator* locator, const SerObjDescriptorSource* const* lists)
      : MetaInfoRegistryBase(locator), m_lists(lists) {}

 private:
  const SerObjDescriptorSource* const* m_lists;
};

}  // namespace omu

class SchedulerMetaInfoDescriptors : public omu::MetaInfoDescriptorSet {
 public:
  static constexpr omu::uint32 kClassId = 0x525425f5;
  explicit SchedulerMetaInfoDescriptors(omu::IServiceLocator* locator);
};

class ThreadManagerMetaInfoDescriptors : public omu::MetaInfoDescriptorSet {
 public:
  static constexpr omu::uint32 kClassId = 0xe8a0f48b;
  explicit ThreadManagerMetaInfoDescriptors(omu::IServiceLocator* locator);
};

class OmuServicesMetaInfoDescriptors : public omu::MetaInfoDescriptorSet {
 public:
  static constexpr omu::uint32 kClassId = 0xca52fe06;
  explicit OmuServicesMetaInfoDescriptors(omu::IServiceLocator* locator);
};
