/*
 * Maps the class ids of the module's general services to their object factories: synchronisation,
 * allocation, metainfo, caching, proxy/stub registration, tracing and scheduling. GetObjectFactory
 * has the plain lookup signature, class id in and factory out, so its address goes straight into
 * the module's lookup chain and the root's built-in service entries, where the serialization
 * lookup needs a small adapter.
 */
#include "omu/alloc/allocator_factory_service.h"
#include "omu/cache/memory_cache_manager_impl.h"
#include "omu/metainfo/descriptor_sets.h"
#include "omu/metainfo/metainfo_registry_impl.h"
#include "omu/module/class_lookup.h"
#include "omu/module/class_table.h"
#include "omu/registries/ps_factory_registry_impl.h"
#include "omu/scheduler/scheduler_impl.h"
#include "omu/sync/sync_factory_service.h"
#include "omu/tracer/file_channel_factory.h"
#include "omu/tracer/formatting_channel.h"
#include "omu/tracer/rotate_file_channel_factory.h"
#include "omu/tracer/tracer_impl.h"

namespace omu {
namespace services {

result_t GetObjectFactory(uint32 classId, IObjectFactory** out) {
  // The table is local and static, so it is set up once and shared by later calls. The lookup gets
  // no row count, so OMU_CLASS_TABLE_END has to remain the last row.
  static const detail::ClassTableRow kRows[] = {
      OMU_CLASS_ROW(SyncFactory::kClassId, SyncFactory),
      OMU_CLASS_ROW(AllocatorFactory::kClassId, AllocatorFactory),
      OMU_CLASS_ROW(MetaInfoRegistryImpl::kClassId, MetaInfoRegistryImpl),
      OMU_CLASS_ROW(::omu::MemoryCacheManagerImpl::kClassId, ::omu::MemoryCacheManagerImpl),
      OMU_CLASS_ROW(PSFactoryRegistryImpl::kClassId, PSFactoryRegistryImpl),
      OMU_CLASS_ROW(::omu::tracer::TracerImpl::kClassId, ::omu::tracer::TracerImpl),
      OMU_CLASS_ROW(::omu::tracer::FormattingChannel::kClassId, ::omu::tracer::FormattingChannel),
      OMU_CLASS_ROW(::omu::tracer::FileChannelFactory::kClassId, ::omu::tracer::FileChannelFactory),
      OMU_CLASS_ROW(::omu::tracer::RotateFileChannelFactory::kClassId, ::omu::tracer::RotateFileChannelFactory),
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
