/*
 * Finds the object factory for a class id anywhere in the module by offering the id to an ordered
 * chain of three lookups: the serialization table, the services table, then a one-row table of its
 * own.
 */
#include "omu/module/class_lookup.h"
#include "omu/module/class_table.h"
#include "omu/registries/omu_service_ps_factory_registry.h"

namespace omu {

namespace {

result_t LookUpSerializationTable(uint32 classId, IObjectFactory** out) {
  // The serialization lookup does not use its locator argument, so null is enough.
  return serialization::GetObjectFactory(nullptr, classId, out);
}

// The module's own entry after the two tables: its proxy/stub factory registry.
result_t LookUpModuleEntry(uint32 classId, IObjectFactory** out) {
  static const detail::ClassTableRow kRows[] = {
      OMU_CLASS_ROW(OmuServicePSFactoryRegistry::kClassId, OmuServicePSFactoryRegistry),
      OMU_CLASS_TABLE_END,
  };
  return detail::FindClassFactory(kRows, classId, out);
}

}  // namespace

result_t GetObjectFactory(uint32 classId, IObjectFactory** out) {
  static const detail::ClassLookup kChain[] = {&LookUpSerializationTable,
                                               &services::GetObjectFactory, &LookUpModuleEntry};
  return detail::LookUpClassChain(kChain, sizeof(kChain) / sizeof(kChain[0]), classId, out);
}

}  // namespace omu
