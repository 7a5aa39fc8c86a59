#include "omu/metainfo/descriptor_sets.h"

#include "omu/sync/lock_guards.h"
#include "omu/threading/thread_pool_params.h"
#include "omu/threading/thread_settings.h"

namespace omu {

result_t MetaInfoDescriptorSet::Init() {
  const result_t created = MetaInfoRegistryBase::Init();
  if (Failed(created)) return created;
  sync::ExclusiveLockGuard guard(lock());
  for (const SerObjDescriptorSource* const* list = m_lists; *list; ++list) {
    for (const SerObjDescriptorSource* source = *list; *source; ++source) {
      const SerObjDescriptor* descriptor = (*source)();
      if (!descriptor) continue;
      const result_t inserted = InsertMetaInfo(descriptor);
      if (Failed(inserted)) return inserted;
    }
  }
  return sOk;
}

}  // namespace omu

namespace {

using omu::SerObjDescriptorSource;

// Named directly, so that the records are linked into every binary that has the
// descriptor sets.
const omu::SerObjDescriptor* ThreadManagerSettings() { return &omu::ThreadManagerSettings::serObjDescriptor; }
const omu::SerObjDescriptor* ThreadPoolSettings() { return &omu::ThreadPoolSettings::serObjDescriptor; }
const omu::SerObjDescriptor* ThreadPoolParams() { return &omu::ThreadPoolParams::serObjDescriptor; }

// The scheduler's records, in registration order: ScheduleConditions,
// ScheduleBase, DailySchedule, ExactTimeSchedule, MonthlySchedule,
// OnStartSchedule, SecondsSchedule, WeeklySchedule, ScheduleDescriptor,
// ScheduleEntry, SchedulerSettings (one line each, as their records land).
const SerObjDescriptorSource kSchedulerRecords[] = {
    nullptr,
};

const SerObjDescriptorSource kThreadManagerRecords[] = {
    &ThreadPoolSettings,
    &ThreadManagerSettings,
    &ThreadPoolParams,
    nullptr,
};

const SerObjDescriptorSource kServicesThreadRecords[] = {
    &ThreadManagerSettings,
    &ThreadPoolSettings,
    nullptr,
};

const SerObjDescriptorSource* const kSchedulerSet[] = {kSchedulerRecords, nullptr};
const SerObjDescriptorSource* const kThreadManagerSet[] = {kThreadManagerRecords, nullptr};
const SerObjDescriptorSource* const kOmuServicesSet[] = {kSchedulerRecords, kServicesThreadRecords, nullptr};

}  // namespace

SchedulerMetaInfoDescriptors::SchedulerMetaInfoDescriptors(omu::IServiceLocator* locator)
    : MetaInfoDescriptorSet(locator, kSchedulerSet) {}

ThreadManagerMetaInfoDescriptors::ThreadManagerMetaInfoDescriptors(omu::IServiceLocator* locator)
    : MetaInfoDescriptorSet(locator, kThreadManagerSet) {}

OmuServicesMetaInfoDescriptors::OmuServicesMetaInfoDescriptors(omu::IServiceLocator* locator)
    : MetaInfoDescriptorSet(locator, kOmuServicesSet) {}
