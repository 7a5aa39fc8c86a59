// The texts with which the scheduler traces receiver ids, fire times and
// schedules.
#pragma once

#include <string>

#include "omu/scheduler/schedule_records.h"
#include "omu/types/guid.h"

namespace omu {
namespace scheduler {
namespace detail {

// "{" + 16 bytes in storage order as upper-case hex, grouped 4-2-2-2-6, + "}".
std::string ReceiverIdText(const guid_t& id);
// The id without braces.
std::string BareReceiverIdText(const guid_t& id);
// "<not valid>" for kNotSet, else "D.MM.YYYY HH:MM:SS.mmm GMT" from UTC fields.
std::string FireTimeText(uint64 t);
// A result code as lower-case hex without prefix, as failure traces show it.
std::string CodeText(result_t code);
// The "set schedule: " text of a held schedule: its kind's type name and fields.
std::string ScheduleText(const omu::detail::AnyDescrPtrBase& schedule);

}  // namespace detail
}  // namespace scheduler
}  // namespace omu
