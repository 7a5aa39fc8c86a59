// Registers the schedule records with a locator's meta-info provider, so that
// the binary serializer of remote calls can read held schedules and schedule
// descriptors back by their serialization ids.
#pragma once

#include "omu/metainfo/metainfo_interfaces.h"
#include "omu/rtl/objptr.h"
#include "omu/scheduler/schedule_descriptor.h"
#include "omu/service_locator.h"

namespace remoting_fixture {

// The first failure, else 0.
inline omu::result_t RegisterScheduleRecords(omu::IServiceLocator* locator) {
  omu::objptr_t<omu::IMetaInfoProvider> meta;
  omu::result_t result = locator->GetInterface(OMU_UUID_OF(omu::IMetaInfoProvider), 0, meta.RefVoid());
  if (omu::Failed(result)) return result;
  using namespace omu::scheduler;
  for (const omu::SerObjDescriptor* d :
       {&ScheduleConditions::serObjDescriptor, &ScheduleBase::serObjDescriptor, &DailySchedule::serObjDescriptor,
        &ExactTimeSchedule::serObjDescriptor, &MonthlySchedule::serObjDescriptor, &OnStartSchedule::serObjDescriptor,
        &SecondsSchedule::serObjDescriptor, &WeeklySchedule::serObjDescriptor, &ScheduleDescriptor::serObjDescriptor}) {
    result = meta->RegisterMetaInfo(d);
    if (omu::Failed(result)) return result;
  }
  return omu::sOk;
}

}  // namespace remoting_fixture
