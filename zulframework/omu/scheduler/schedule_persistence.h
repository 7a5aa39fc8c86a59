// Loading the schedule table from, and saving it into, the persistent storage
// that the scheduler's locator offers: a node "schedules" under its root with
// one "descriptor" node per live row, each one ScheduleEntry record written by
// the storage serializer.
//
// A save writes the new "schedules" node completely before the old one is
// removed, and makes the tree durable (Flush) only after a complete write, so
// a failed save leaves the stored schedules as they were and reports the failure.
#pragma once

#include "omu/scheduler/schedule_table.h"
#include "omu/service_locator.h"

namespace omu {
namespace scheduler {
namespace detail {

// Missing services fail the load with their codes; a locator that reports
// success but hands out no object gives an empty table and 0. Schedules of
// the scheduler's own kinds are read through the scheduler's descriptors,
// whether or not the host registered them. An entry that cannot be read
// because its record type is not known, and one of a kind the scheduler does
// not know, are skipped with a trace and stay stored (the table remembers
// them for the saves); a duplicated {receiver id, schedule id} is dropped.
result_t LoadSchedules(IServiceLocator* locator, ScheduleTable& table);

// Writes the table when it is marked changed, the skipped entries unchanged
// after its rows, then flushes; every failure is traced and returned.
result_t SaveSchedules(IServiceLocator* locator, ScheduleTable& table);

}  // namespace detail
}  // namespace scheduler
}  // namespace omu
