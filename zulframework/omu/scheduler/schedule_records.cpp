// Field tables and descriptors of the scheduler's records.
#include "omu/scheduler/schedule_descriptor.h"
#include "omu/serialization/descriptor/field_table.h"

namespace omu {
namespace scheduler {
namespace {

using namespace serfield;

// Each table in this group names the stored fields of one record and closes with End(). weekDays
// and monthDays are bit masks: seven days fit into a byte, while the days of a month need the
// 32-bit type. Names and types describe stored data, so a change here also concerns schedules
// saved earlier.
const SerObjFieldDescriptor kConditionsFields[] = {
    Value(sertype::Int32, "from", OMU_SERFIELD_AT(ScheduleConditions, from)),
    Value(sertype::Int32, "duration", OMU_SERFIELD_AT(ScheduleConditions, duration)),
    Value(sertype::Byte, "weekDays", OMU_SERFIELD_AT(ScheduleConditions, weekDays)),
    Value(sertype::Int32, "monthDays", OMU_SERFIELD_AT(ScheduleConditions, monthDays)),
    Value(sertype::DateTime, "scheduleFrom", OMU_SERFIELD_AT(ScheduleConditions, scheduleFrom)),
    Value(sertype::DateTime, "scheduleTo", OMU_SERFIELD_AT(ScheduleConditions, scheduleTo)),
    End(),
};

// executionCount is stored because MarkDone and MarkFailed count it down in this very record, so
// the number of runs left can survive a restart. A timeType of 0 selects local time in the
// calculations.
const SerObjFieldDescriptor kBaseFields[] = {
    Value(sertype::Int32, "flags", OMU_SERFIELD_AT(ScheduleBase, flags)),
    Value(sertype::Int32, "executionCount", OMU_SERFIELD_AT(ScheduleBase, executionCount)),
    Value(sertype::Int32, "postponeTime", OMU_SERFIELD_AT(ScheduleBase, postponeTime)),
    Record<ScheduleConditions>("conditions", OMU_SERFIELD_OFFSET(ScheduleBase, conditions)),
    Value(sertype::Int32, "timeType", OMU_SERFIELD_AT(ScheduleBase, timeType)),
    End(),
};

// The base part comes first, so the common fields are stored with the kind's own. timeOfDay counts
// seconds from the start of the day, for example 34200 for 09:30.
const SerObjFieldDescriptor kDailyFields[] = {
    BasePart<ScheduleBase>(),
    Value(sertype::Int32, "periodInDays", OMU_SERFIELD_AT(DailySchedule, periodInDays)),
    Value(sertype::Int32, "timeOfDay", OMU_SERFIELD_AT(DailySchedule, timeOfDay)),
    End(),
};

// This mask is separate from weekDays in the conditions; where conditions apply, a day has to be
// in both.
const SerObjFieldDescriptor kWeeklyFields[] = {
    BasePart<ScheduleBase>(),
    Value(sertype::Byte, "weekDays", OMU_SERFIELD_AT(WeeklySchedule, weekDays)),
    Value(sertype::Int32, "timeOfDay", OMU_SERFIELD_AT(WeeklySchedule, timeOfDay)),
    End(),
};

const SerObjFieldDescriptor kMonthlyFields[] = {
    BasePart<ScheduleBase>(),
    Value(sertype::Int32, "monthDays", OMU_SERFIELD_AT(MonthlySchedule, monthDays)),
    Value(sertype::Int32, "timeOfDay", OMU_SERFIELD_AT(MonthlySchedule, timeOfDay)),
    End(),
};

// Loading does not refuse a period of 0. NextFireTimeSeconds answers errNotFound for it, so
// RecalcAll then disables or deletes the row.
const SerObjFieldDescriptor kSecondsFields[] = {
    BasePart<ScheduleBase>(),
    Value(sertype::Int32, "periodInSeconds", OMU_SERFIELD_AT(SecondsSchedule, periodInSeconds)),
    End(),
};

// The delay is relative to the scheduler's start, so it applies anew in each run.
const SerObjFieldDescriptor kOnStartFields[] = {
    BasePart<ScheduleBase>(),
    Value(sertype::Int32, "delayInSeconds", OMU_SERFIELD_AT(OnStartSchedule, delayInSeconds)),
    End(),
};

// Unlike the delay of an on-start schedule this is an absolute time, which a restart does not
// move.
const SerObjFieldDescriptor kExactTimeFields[] = {
    BasePart<ScheduleBase>(),
    Value(sertype::DateTime, "exactTime", OMU_SERFIELD_AT(ExactTimeSchedule, exactTime)),
    End(),
};

// The holder can carry different kinds, which is why LoadEntries checks the kind's id after
// reading. nextFireTime is not listed; GetSchedules fills it from the row.
const SerObjFieldDescriptor kDescriptorFields[] = {
    Identifier("scheduleReceiverId", OMU_SERFIELD_AT(ScheduleDescriptor, scheduleReceiverId)),
    Value(sertype::Int32, "scheduleId", OMU_SERFIELD_AT(ScheduleDescriptor, scheduleId)),
    Holder<ScheduleBase>("schedule", OMU_SERFIELD_AT(ScheduleDescriptor, schedule)),
    End(),
};

// Run-time members such as state and fireTime are not listed, so a load has to rebuild them. The
// last delivery travels in its own member, which is copied from and to lastDeliveryTime around
// storage.
const SerObjFieldDescriptor kEntryFields[] = {
    Record<ScheduleDescriptor>("schedule", OMU_SERFIELD_OFFSET(ScheduleEntry, schedule)),
    Value(sertype::DateTime, "lastDeliveryTimeForStorage",
          OMU_SERFIELD_AT(ScheduleEntry, lastDeliveryTimeForStorage)),
    End(),
};

const SerObjFieldDescriptor kSettingsFields[] = {
    Value(sertype::BoolByte, "asyncConcurrentSchedulesProcessing",
          OMU_SERFIELD_AT(SchedulerSettings, asyncConcurrentSchedulesProcessing)),
    End(),
};

}  // namespace

OMU_SEROBJ_DEFINE_RECORD(ScheduleConditions, "ScheduleConditions", kConditionsFields);
OMU_SEROBJ_DEFINE_RECORD(ScheduleBase, "ScheduleBase", kBaseFields);
// Goes with the six kind tables that begin with BasePart<ScheduleBase>(); the definition above
// describes the same type as a record of its own.
OMU_SEROBJ_DEFINE_BASE_PART(ScheduleBase);
OMU_SEROBJ_DEFINE_RECORD(DailySchedule, "DailySchedule", kDailyFields);
OMU_SEROBJ_DEFINE_RECORD(WeeklySchedule, "WeeklySchedule", kWeeklyFields);
OMU_SEROBJ_DEFINE_RECORD(MonthlySchedule, "MonthlySchedule", kMonthlyFields);
OMU_SEROBJ_DEFINE_RECORD(SecondsSchedule, "SecondsSchedule", kSecondsFields);
OMU_SEROBJ_DEFINE_RECORD(OnStartSchedule, "OnStartSchedule", kOnStartFields);
OMU_SEROBJ_DEFINE_RECORD(ExactTimeSchedule, "ExactTimeSchedule", kExactTimeFields);
OMU_SEROBJ_DEFINE_RECORD(ScheduleDescriptor, "ScheduleDescriptor", kDescriptorFields);
// LoadEntries and SaveEntries pass this descriptor to the storage serializer, so kEntryFields
// decides what a stored row contains.
OMU_SEROBJ_DEFINE_RECORD(ScheduleEntry, "ScheduleEntry", kEntryFields);
OMU_SEROBJ_DEFINE_RECORD(SchedulerSettings, "SchedulerSettings", kSettingsFields);

}  // namespace scheduler
}  // namespace omu
