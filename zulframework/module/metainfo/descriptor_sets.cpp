/*
 * Registers fixed sets of serialization descriptors with a metainfo registry. A set is a
 * null-terminated array of lists, and a list is a null-terminated array of functions that each
 * return one descriptor. The three classes at the end differ in the set they hand to the shared
 * base, whose Init walks it and inserts what the functions return.
 */
#include "omu/metainfo/descriptor_sets.h"

#include "omu/module/class_info.h"
#include "omu/scheduler/schedule_descriptor.h"
#include "omu/sync/lock_guards.h"

namespace omu {

// The base registry is initialised before the lock is taken, and the lock then covers the whole
// walk. The first failed insertion ends it; descriptors inserted before that are not taken out
// again.
result_t MetaInfoDescriptorSet::Init() {
  const result_t created = MetaInfoRegistryBase::Init();
  if (Failed(created)) return created;
  sync::ExclusiveLockGuard guard(lock());
  // Both loops stop at a null entry and know no length, so an array without its closing nullptr
  // would be read past its end.
  for (const SerObjDescriptorSource* const* list = m_lists; *list; ++list) {
    for (const SerObjDescriptorSource* source = *list; *source; ++source) {
      const SerObjDescriptor* descriptor = (*source)();
      // A source without a descriptor is skipped and does not count as a failure.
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

// A function, so the value is read when Init calls it and not while the static tables are being
// set up.
const omu::SerObjDescriptor* ThreadManagerSettings() { return omu::classinfo::threadManagerSettings; }
const omu::SerObjDescriptor* ThreadPoolSettings() { return omu::classinfo::threadPoolSettings; }
const omu::SerObjDescriptor* ThreadPoolParams() { return omu::classinfo::threadPoolParams; }

// The scheduler's records, in registration order: ScheduleConditions,
// ScheduleBase, DailySchedule, ExactTimeSchedule, MonthlySchedule,
// OnStartSchedule, SecondsSchedule, WeeklySchedule, ScheduleDescriptor,
// ScheduleEntry, SchedulerSettings.
template <class Record>
const omu::SerObjDescriptor* DescriptorOf() {
  // Gives each record type its own function with the signature the tables need; the address of a
  // static member is never null.
  return &Record::serObjDescriptor;
}

const SerObjDescriptorSource kSchedulerRecords[] = {
    &DescriptorOf<omu::scheduler::ScheduleConditions>,
    &DescriptorOf<omu::scheduler::ScheduleBase>,
    &DescriptorOf<omu::scheduler::DailySchedule>,
    &DescriptorOf<omu::scheduler::ExactTimeSchedule>,
    &DescriptorOf<omu::scheduler::MonthlySchedule>,
    &DescriptorOf<omu::scheduler::OnStartSchedule>,
    &DescriptorOf<omu::scheduler::SecondsSchedule>,
    &DescriptorOf<omu::scheduler::WeeklySchedule>,
    &DescriptorOf<omu::scheduler::ScheduleDescriptor>,
    &DescriptorOf<omu::scheduler::ScheduleEntry>,
    &DescriptorOf<omu::scheduler::SchedulerSettings>,
    nullptr,
};

// Unlike kServicesThreadRecords, this list includes ThreadPoolParams and puts the pool settings
// first.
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
// Lists are walked left to right: the eleven scheduler records go in first, then the two thread
// records, 13 in all.
const SerObjDescriptorSource* const kOmuServicesSet[] = {kSchedulerRecords, kServicesThreadRecords, nullptr};

}  // namespace

SchedulerMetaInfoDescriptors::SchedulerMetaInfoDescriptors(omu::IServiceLocator* locator)
    : MetaInfoDescriptorSet(locator, kSchedulerSet) {}

ThreadManagerMetaInfoDescriptors::ThreadManagerMetaInfoDescriptors(omu::IServiceLocator* locator)
    : MetaInfoDescriptorSet(locator, kThreadManagerSet) {}

OmuServicesMetaInfoDescriptors::OmuServicesMetaInfoDescriptors(omu::IServiceLocator* locator)
    : MetaInfoDescriptorSet(locator, kOmuServicesSet) {}
