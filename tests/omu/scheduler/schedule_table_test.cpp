// The schedule table and the receiver registry on the test clock.
#include "omu/scheduler/schedule_table.h"

#include <gtest/gtest.h>

#include "scheduler_fixture.h"
#include "support/test_clock.h"
#include "support/test_time_zone.h"

namespace sched_test {
namespace {

// Each test gets a fresh, empty table and registry on a clock that moves when the test moves it.
// The table is handed pointers to the tracer and the allocator, so it is declared after them:
// members are destroyed in reverse order, and the table goes while both still exist. A test sets
// schedules, advances the clock, collects the due rows by index and then settles them with
// MarkDone, MarkFailed or MarkUndelivered.
class TableTest : public ::testing::Test {
 protected:
  // 2020-01-01 00:00 UTC, a Wednesday.
  test_support::TestClock clock;
  test_support::TestTimeZone zone{"UTC0"};
  test_support::CountingAllocator allocator;
  test_support::CapturingTracer tracer;
  ScheduleTable table{&tracer, &allocator};
  ReceiverRegistry registry{&tracer};

  uint64 Now() const { return clock.SystemTime(); }
  // Moving the clock delivers nothing by itself; a row that has come due shows up at the next
  // Collect.
  void Advance(uint64 ticks) { clock.SetSystemTime(clock.SystemTime() + ticks); }

  ScheduleHolder Seconds(uint32 period, uint32 count = 0, uint32 flags = 0) {
    SecondsSchedule s;
    s.periodInSeconds = period;
    s.executionCount = count;
    s.flags = flags;
    return MakeSchedule<SecondsSchedule>(&allocator, s);
  }
  // The result refers into the table's row container, so fetch the row again after a call that may
  // append one instead of keeping the reference.
  const ScheduleEntry& Row(uint32 i) { return table.Rows()[i]; }
  // Collecting changes the table: a returned row is in flight and drops out of the nearest fire
  // time until it is settled, so a second Collect is not a harmless repeat.
  std::vector<uint32> Collect() {
    types::vector_t<FiredSchedule> fired;
    EXPECT_EQ(table.CollectFired(CurrentTime(), fired), sOk);
    std::vector<uint32> out;
    for (const FiredSchedule& f : fired) out.push_back(f.index);
    return out;
  }
};

TEST_F(TableTest, SetComputesTheFireTimeAndTheNearest) {
  ASSERT_EQ(table.SetSchedule(Guid(1), 1, Seconds(60)), sOk);
  ASSERT_EQ(table.SetSchedule(Guid(1), 2, Seconds(30)), sOk);
  EXPECT_EQ(Row(0).fireTime.GetValue(), Now() + kMinute);
  // Rows fire at +60 s and +30 s; the nearest time is the smaller one, although that row was added
  // last.
  EXPECT_EQ(table.GetNearestFireTime().GetValue(), Now() + 30 * kSecond);
  EXPECT_EQ(Row(0).state, kRowChanged | kRowDefined);
  EXPECT_TRUE(table.IsChanged());
  // Guid(1) puts 0x01 in the first byte and 0xA1 in the last, which gives this text; the ".1"
  // after it is the schedule id. The expected text stops at "0x", so the digits that follow are
  // not compared.
  EXPECT_TRUE(tracer.HasMessageContaining("sched\tset schedule: {01000000-0000-0000-0000-0000000000A1}.1 = "
                                          "SecondsSchedule{period: 60sec. 0x"));
  EXPECT_TRUE(tracer.HasMessageContaining("sched\tschedule next fire time is 1.01.2020 00:01:00.000 GMT: "
                                          "{01000000-0000-0000-0000-0000000000A1}.1"));
}

// A refused schedule must leave no trace: no row is appended and the table does not count as
// changed.
TEST_F(TableTest, RefusesEmptyHoldersAndZeroPeriods) {
  EXPECT_EQ(table.SetSchedule(Guid(1), 1, ScheduleHolder()), errInvalidArgument);
  EXPECT_EQ(table.SetSchedule(Guid(1), 1, Seconds(0)), errInvalidArgument);
  // A DailySchedule with its default fields is refused as well.
  DailySchedule daily;
  EXPECT_EQ(table.SetSchedule(Guid(1), 1, MakeSchedule<DailySchedule>(&allocator, daily)), errInvalidArgument);
  EXPECT_TRUE(table.Rows().empty());
  EXPECT_FALSE(table.IsChanged());
}

// Rows are addressed by index, so removal marks row 0 as deleted and leaves it in place. Setting
// the same pair again appends row 1, hence the size of 2, and lookup has to skip the dead row and
// find the live one.
TEST_F(TableTest, RemovedRowsAreNeverReused) {
  table.SetSchedule(Guid(1), 1, Seconds(60));
  EXPECT_EQ(table.RemoveSchedule(Guid(1), 1), sOk);
  EXPECT_EQ(Row(0).state & (kRowDeleted | kRowChanged), kRowDeleted | kRowChanged);
  EXPECT_FALSE(table.GetNearestFireTime().IsSet());
  table.SetSchedule(Guid(1), 1, Seconds(60));
  ASSERT_EQ(table.Rows().size(), 2u);
  ScheduleHolder out;
  EXPECT_EQ(table.GetSchedule(Guid(1), 1, out), sOk);
  EXPECT_EQ(table.GetSchedule(Guid(2), 1, out), errNotFound);
  // Removing a pair that was not set succeeds and adds no row.
  EXPECT_EQ(table.RemoveSchedule(Guid(9), 9), sOk);
  EXPECT_EQ(table.Rows().size(), 2u);
}

// Replacing the schedule of a live pair reuses its row: the delivery history and the temporary bit
// survive, while the fire time is computed afresh from the new period of 10 s.
TEST_F(TableTest, SettingAgainKeepsDeliveryAndTemporaryState) {
  table.SetSchedule(Guid(1), 1, Seconds(60));
  Advance(kMinute);
  ASSERT_EQ(Collect(), std::vector<uint32>{0});
  table.MarkDone(0, CurrentTime());
  // Taken by value, because the next SetSchedule may rewrite the row.
  const datetime_t delivered = Row(0).lastDeliveryTime;
  table.Rows()[0].state |= kRowTemporarilyDisabled;
  table.SetSchedule(Guid(1), 1, Seconds(10));
  EXPECT_EQ(Row(0).lastDeliveryTime, delivered);
  EXPECT_NE(Row(0).state & kRowTemporarilyDisabled, 0);
  EXPECT_EQ(Row(0).fireTime.GetValue(), Now() + 10 * kSecond);
}

// With a count of 1 the first attempt is the last, whether it succeeds or fails.
// kFlagDeleteWhenDone decides whether the spent row ends up deleted or disabled.
TEST_F(TableTest, CountOfOneDeliversOnce) {
  struct Case {
    const char* name;
    uint32 flags;
    bool failed;
    uint8 expectBits;
  } cases[] = {
      {"done, disabled", 0, false, kRowDisabled},
      {"done, deleted", kFlagDeleteWhenDone, false, kRowDeleted},
      {"failed, disabled", 0, true, kRowDisabled},
      {"failed, deleted", kFlagDeleteWhenDone, true, kRowDeleted},
  };
  uint32 id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    table.SetSchedule(Guid(1), id, Seconds(60, 1, c.flags));
    // A new id is used per case, so its row is appended and has the highest index; rows of earlier
    // cases stay in the table.
    const uint32 index = static_cast<uint32>(table.Rows().size() - 1);
    Advance(kMinute);
    const std::vector<uint32> due = Collect();
    ASSERT_NE(std::find(due.begin(), due.end(), index), due.end());
    // Other rows that came due are handed back, so that the case settles just its own row.
    for (uint32 other : due)
      if (other != index) table.MarkUndelivered(other);
    if (c.failed)
      table.MarkFailed(index, registry);
    else
      table.MarkDone(index, CurrentTime());
    // kRowInFlight is in the mask but not in the expected bits, so settling must also have cleared
    // it.
    EXPECT_EQ(Row(index).state & (kRowDeleted | kRowDisabled | kRowInFlight), c.expectBits);
  }
}

// kFlagFromLastDelivery changes what a failure does: the count stays at 1 and the row waits for
// its receiver. ReEnable for receiver 2 leaves it waiting; ReEnable for receiver 1 clears both
// bits and the row has a fire time again.
TEST_F(TableTest, FailureWithFlagOneDoesNotCountAndWaitsForTheReceiver) {
  table.SetSchedule(Guid(1), 1, Seconds(60, 1, kFlagFromLastDelivery));
  Advance(kMinute);
  ASSERT_EQ(Collect(), std::vector<uint32>{0});
  table.MarkFailed(0, registry);
  EXPECT_EQ(ScheduleAs<SecondsSchedule>(Row(0).schedule.schedule).executionCount, 1u);
  EXPECT_EQ(Row(0).state & 0x0F, kRowTemporarilyDisabled | kRowWaitingForReceiver);
  EXPECT_TRUE(Collect().empty());
  table.ReEnable(Guid(2));
  EXPECT_EQ(Row(0).state & 0x0F, kRowTemporarilyDisabled | kRowWaitingForReceiver);
  table.ReEnable(Guid(1));
  EXPECT_EQ(Row(0).state & 0x0F, 0);
  EXPECT_TRUE(Row(0).fireTime.IsSet());
}

// An undelivered row goes back with a fire time that is not in the future, so it is collected
// again without the clock moving.
TEST_F(TableTest, UndeliveredRowFallsDueAgain) {
  table.SetSchedule(Guid(1), 1, Seconds(60));
  Advance(kMinute);
  ASSERT_EQ(Collect(), std::vector<uint32>{0});
  EXPECT_FALSE(table.GetNearestFireTime().IsSet());
  table.MarkUndelivered(0);
  EXPECT_EQ(Row(0).state & kRowInFlight, 0);
  EXPECT_LE(table.GetNearestFireTime().GetValue(), Now());
  EXPECT_EQ(Collect(), std::vector<uint32>{0});
}

// The result is filtered by receiver: of three rows, the two of Guid(1) come back, and the second
// reports its own time, two minutes ahead.
TEST_F(TableTest, GetSchedulesReportsFireTimes) {
  table.SetSchedule(Guid(1), 1, Seconds(60));
  table.SetSchedule(Guid(2), 1, Seconds(60));
  table.SetSchedule(Guid(1), 2, Seconds(120));
  types::vector_t<ScheduleDescriptor> out;
  EXPECT_EQ(table.GetSchedules(Guid(1), out), sOk);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].scheduleId, 1u);
  EXPECT_EQ(out[1].scheduleId, 2u);
  EXPECT_EQ(out[1].nextFireTime.GetValue(), Now() + 2 * kMinute);
}

TEST_F(TableTest, SetScheduleTracesTheScheduleText) {
  DailySchedule daily;
  daily.periodInDays = 2;
  // 3661 = 1 * 3600 + 1 * 60 + 1, printed as 1:1:1 without leading zeros.
  daily.timeOfDay = 3661;
  WeeklySchedule weekly;
  // Bits 0 and 6 are set; the trace prints the mask in hex, not the days.
  weekly.weekDays = 0x41;
  weekly.timeOfDay = 9 * 3600;
  MonthlySchedule monthly;
  monthly.monthDays = 0x4001;
  OnStartSchedule onStart;
  onStart.delayInSeconds = 30;
  ExactTimeSchedule utc;
  utc.exactTime = datetime_t::FromValue(Now() + kMinute);
  utc.timeType = 1;
  ExactTimeSchedule local = utc;
  // Both variants hold the same time value and the zone is UTC0, so the printed times agree; what
  // differs is the "GMT" suffix.
  local.timeType = 0;
  struct Case {
    ScheduleHolder schedule;
    const char* text;
  } cases[] = {
      {MakeSchedule<DailySchedule>(&allocator, daily), "DailySchedule{period: 2days, time: 1:1:1 0x"},
      {MakeSchedule<WeeklySchedule>(&allocator, weekly), "WeeklySchedule{week days: 0x41days, time: 9:0:0 0x"},
      {MakeSchedule<MonthlySchedule>(&allocator, monthly), "MonthlySchedule{month days: 0x4001days, time: 0:0:0 0x"},
      {MakeSchedule<OnStartSchedule>(&allocator, onStart), "OnStartSchedule{delay: 30sec. 0x"},
      {MakeSchedule<ExactTimeSchedule>(&allocator, utc),
       "ExactTimeSchedule{exact time: 1.01.2020 00:01:00.000 GMT 0x"},
      {MakeSchedule<ExactTimeSchedule>(&allocator, local), "ExactTimeSchedule{exact time: 1.01.2020 00:01:00.000  0x"},
      {MakeSchedule<ScheduleBase>(&allocator),
       "<unknown schedule type>{flags: 0x0, count: 0, postpone: 0, time type: 0, conditions: {from: 0, duration: 0, "
       "week days: 0x7f, month days: 0x7fffffff, from date: <not set>, to date: <not set>}}"},
  };
  uint32 id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Without clearing, a message from an earlier case could satisfy the check.
    tracer.Clear();
    ASSERT_EQ(table.SetSchedule(Guid(1), ++id, c.schedule), sOk);
    EXPECT_TRUE(tracer.HasMessageContaining(std::string("sched\tset schedule: {01000000-0000-0000-0000-0000000000A1}.") +
                                            std::to_string(id) + " = " + c.text));
  }
  // Clear ran before the last case, so this message comes from the plain ScheduleBase: it is
  // accepted as a row but has no valid fire time.
  EXPECT_TRUE(tracer.HasMessageContaining("sched\tschedule next fire time is <not valid>: "));
}

TEST(ReceiverRegistry, KeepsOnePairPerIdInByteOrder) {
  test_support::CapturingTracer tracer;
  // The receivers are declared outside the block so that their counts can still be read after the
  // registry is destroyed.
  Receiver first, second, third;
  {
    ReceiverRegistry registry(&tracer);
    EXPECT_EQ(registry.Attach(Guid(5), &first), sOk);
    EXPECT_EQ(registry.Attach(Guid(2), &third), sOk);
    // Attaching to an id in use replaces the receiver: the registry lets go of first and holds one
    // reference to second.
    EXPECT_EQ(registry.Attach(Guid(5), &second), sOk);
    EXPECT_EQ(first.refs(), 0);
    EXPECT_EQ(second.refs(), 1);
    types::vector_t<guid_t> ids;
    registry.List(ids);
    ASSERT_EQ(ids.size(), 2u);
    // Guid(2) was attached after Guid(5) but is listed first, since order follows the bytes of the
    // id.
    EXPECT_EQ(ids[0], Guid(2));
    EXPECT_EQ(ids[1], Guid(5));
    IScheduleReceiver* got = nullptr;
    EXPECT_EQ(registry.Get(Guid(5), &got), sOk);
    EXPECT_EQ(got, &second);
    // Get hands out a reference of its own; without this Release the count checked at the end
    // would be 1, not 0.
    got->Release();
    EXPECT_EQ(registry.Get(Guid(7), &got), errNotFound);
    EXPECT_TRUE(registry.Contains(Guid(2)));
    EXPECT_EQ(registry.Detach(Guid(2)), sOk);
    // A second Detach finds nothing and reports sFalse, which is not an error code.
    EXPECT_EQ(registry.Detach(Guid(2)), sFalse);
    EXPECT_FALSE(registry.Contains(Guid(2)));
    EXPECT_EQ(third.refs(), 0);
  }
  EXPECT_EQ(second.refs(), 0);
  EXPECT_TRUE(tracer.HasMessageContaining("sched\tget receiver: {07000000-0000-0000-0000-0000000000A7} = <not found>"));
}

}  // namespace
}  // namespace sched_test
