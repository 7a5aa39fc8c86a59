/*
 * Contrasts a counter that owns its value with one that writes into storage attached from outside,
 * then checks how registration attaches such storage through a locator.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "omu/result_codes.h"
#include "zulframework/counters/counter.h"
#include "zulframework/counters/counter_registry.h"
#include "zulserver/support/counter_registry_locator.h"

namespace {

using zulframework::snmp::Counter;
using zulframework::snmp::SharedCounter;

TEST(Counters, PlainCounterCountsIntoItsOwnStorage) {
  Counter c;
  c.Add(2);
  c.Add(3);
  EXPECT_EQ(c.Get(), 5u);
  c.Set(7);
  EXPECT_EQ(c.Get(), 7u);
  omu::uint64 elsewhere = 100;
  c.Attach(&elsewhere);  // a plain counter keeps its own storage
  c.Add(1);
  EXPECT_EQ(c.Get(), 8u);
  EXPECT_EQ(elsewhere, 100u);
  EXPECT_FALSE(c.IsShared());
}

TEST(Counters, SharedCounterCountsOnlyOnceAttached) {
  SharedCounter c;
  c.Add(5);
  // With nothing attached both calls are lost, not kept for later, so Get stays 0.
  c.Set(9);
  EXPECT_EQ(c.Get(), 0u);
  omu::uint64 storage = 10;
  c.Attach(&storage);
  // Counting goes on from what the storage already holds: 10 + 5 = 15.
  c.Add(5);
  EXPECT_EQ(storage, 15u);
  EXPECT_EQ(c.Get(), 15u);
  EXPECT_TRUE(c.IsShared());
}

TEST(Counters, RegistersInOrderWithTheLocatorsRegistry) {
  zultest::RecordingCounterRegistry registry;
  zultest::CounterRegistryLocator locator(&registry);
  SharedCounter a, b;
  EXPECT_TRUE(zulframework::snmp::RegisterCounters(&locator, {{"a", &a}, {"b", &b}}));
  EXPECT_EQ(registry.names, (std::vector<std::string>{"a", "b"}));
  // The registry sees 4 only if registration attached the counter to the registry's own storage.
  b.Add(4);
  EXPECT_EQ(registry.Value("b"), 4u);
}

TEST(Counters, NoRegistryLeavesCountersUnbound) {
  zultest::CounterRegistryLocator locator(nullptr);
  SharedCounter a;
  EXPECT_FALSE(zulframework::snmp::RegisterCounters(&locator, {{"a", &a}}));
  // A null locator gives the same answer as a locator without a registry.
  EXPECT_FALSE(zulframework::snmp::RegisterCounters(nullptr, {{"a", &a}}));
  a.Add(1);
  EXPECT_EQ(a.Get(), 0u);
}

}  // namespace
