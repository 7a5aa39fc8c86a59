#include "omu/alloc/allocator_factory_service.h"
#include "omu/metainfo/descriptor_sets.h"
#include "omu/metainfo/metainfo_registry_impl.h"
#include "omu/module/class_lookup.h"
#include "omu/module/class_table.h"
#include "omu/scheduler/scheduler_impl.h"
#include "omu/sync/sync_factory_service.h"

namespace omu {
namespace services {

result_t GetObjectFactory(uint32 classId, IObjectFactory** out) {
  static const detail::ClassTableRow kRows[] = {
      OMU_CLASS_ROW(SyncFactory::kClassId, SyncFactory),
      OMU_CLASS_ROW(AllocatorFactory::kClassId, AllocatorFactory),
      OMU_CLASS_ROW(MetaInfoRegistryImpl::kClassId, MetaInfoRegistryImpl),
      OMU_CLASS_ROW(::SchedulerMetaInfoDescriptors::kClassId, ::SchedulerMetaInfoDescriptors),
      OMU_CLASS_ROW(::ThreadManagerMetaInfoDescriptors::kClassId, ::ThreadManagerMetaInfoDescriptors),
      OMU_CLASS_ROW(::OmuServicesMetaInfoDescriptors::kClassId, ::OmuServicesMetaInfoDescriptors),
      OMU_CLASS_ROW(scheduler::SchedulerImpl::kClassId, scheduler::SchedulerImpl),
      OMU_CLASS_TABLE_END,
  };
  return detail::FindClassFactory(kRows, classId, out);
}

}  // namespace services
}  // namespace omu
