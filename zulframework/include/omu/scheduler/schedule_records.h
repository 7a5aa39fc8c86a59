// The scheduler's schedule records: the time window ScheduleConditions, the
// polymorphic ScheduleBase and its six kinds. Each is a serialisable record
// with a static descriptor; a held schedule's kind is told only by the
// serialization id of the descriptor in its omu::anydescrptr_t holder.
//
// Times are omu::datetime_t; in a schedule the value 0 means "not set". Times
// of day are seconds after midnight. Week-day masks: 0x01 Monday .. 0x40
// Sunday; month-day masks: bit d-1 for day d.
#pragma once

#include "omu/datetime/datetime.h"
#include "omu/rtl/exception.h"
#include "omu/serialization/descriptor/anydescrptr.h"
#include "omu/serialization/descriptor/record.h"

namespace omu {
namespace scheduler {

constexpr uint8 kEveryWeekDay = 0x7F;
constexpr uint32 kEveryMonthDay = 0x7FFFFFFF;

// ScheduleBase::flags bits.
constexpr uint32 kFlagFromLastDelivery = 0x1;  // grid from the last delivery; failures not counted
constexpr uint32 kFlagRandomPostpone = 0x2;
constexpr uint32 kFlagDisabled = 0x4;
constexpr uint32 kFlagDeleteWhenDone = 0x8;

// The daily window inside which a schedule may fire; none when duration is 0.
struct ScheduleConditions {
  uint32 from = 0;
  uint32 duration = 0;
  uint8 weekDays = kEveryWeekDay;
  uint32 monthDays = kEveryMonthDay;
  // 8-aligned: the serializers read date-time fields as 64-bit values.
  alignas(8) datetime_t scheduleFrom{0, 0};
  alignas(8) datetime_t scheduleTo{0, 0};

  bool HasConditions() const noexcept { return duration != 0; }

  OMU_SEROBJ_RECORD(0xe3e842c7);
};

struct ScheduleBase {
  ScheduleBase() = default;
  ScheduleBase(const ScheduleBase&) = default;
  ScheduleBase& operator=(const ScheduleBase&) = default;
  virtual ~ScheduleBase() = default;

  uint32 flags = 0;
  uint32 executionCount = 0;  // deliveries still allowed; 0 unlimited
  uint32 postponeTime = 0;    // milliseconds added to each fire time
  ScheduleConditions conditions;
  uint32 timeType = 0;        // 0: local calendar fields; otherwise UTC

  OMU_SEROBJ_RECORD(0xa27cc0f9);
  OMU_SEROBJ_BASE_PART();
};

struct DailySchedule : ScheduleBase {
  uint32 periodInDays = 0;
  uint32 timeOfDay = 0;
  OMU_SEROBJ_RECORD(0x8afdef28);
};

struct WeeklySchedule : ScheduleBase {
  uint8 weekDays = 0;
  uint32 timeOfDay = 0;
  OMU_SEROBJ_RECORD(0xd6426858);
};

struct MonthlySchedule : ScheduleBase {
  uint32 monthDays = 0;
  uint32 timeOfDay = 0;
  OMU_SEROBJ_RECORD(0xa8860bae);
};

struct SecondsSchedule : ScheduleBase {
  uint32 periodInSeconds = 0;
  OMU_SEROBJ_RECORD(0x874a7faa);
};

struct OnStartSchedule : ScheduleBase {
  uint32 delayInSeconds = 0;
  OMU_SEROBJ_RECORD(0x6e3fbe91);
};

struct ExactTimeSchedule : ScheduleBase {
  alignas(8) datetime_t exactTime{0, 0};
  OMU_SEROBJ_RECORD(0x5aaf69c8);
};

using ScheduleHolder = anydescrptr_t<ScheduleBase>;

// The serialization id of the held schedule (0 for an empty holder).
inline uint32 HeldScheduleId(const omu::detail::AnyDescrPtrBase& holder) noexcept {
  return holder.empty() || !holder.descriptor() ? 0 : holder.descriptor()->serializationId;
}

// The held schedule as kind T. Throws omu::InvalidArgumentException when the
// holder holds another kind (or nothing).
template <class T>
T& ScheduleAs(const omu::detail::AnyDescrPtrBase& holder) {
  if (HeldScheduleId(holder) != T::serObjId) {
    throw InvalidArgumentException(__FILE__, __LINE__,
                                   u"Containted serializable doesn`t match the requested one");
  }
  return *static_cast<T*>(holder.get_object());
}

// A new schedule of kind T in memory of allocator, owned by the returned holder.
// Throws std::bad_alloc when there is no memory.
template <class T>
ScheduleHolder MakeSchedule(IAllocator* allocator, const T& value = T()) {
  void* object = T::serObjDescriptor.helper->Create(&value, allocator);
  if (!object) throw std::bad_alloc();
  return ScheduleHolder(static_cast<T*>(object), &T::serObjDescriptor, allocator);
}

}  // namespace scheduler
}  // namespace omu
