/*
 * Holds one armed construction fault for tests, which fires once: the check that matches it also
 * clears it.
 */
#include "zulframework/locator/construction_fault.h"

#include <atomic>

namespace zulframework {
namespace testing {
namespace {

std::atomic<LocatorConstructionStep> g_fault{LocatorConstructionStep::kNone};

}  // namespace

void FailNextLocatorConstruction(LocatorConstructionStep step) { g_fault.store(step); }

bool LocatorConstructionFaultAt(LocatorConstructionStep step) {
  // A failed exchange overwrites its expected value, so it gets a copy of step.
  LocatorConstructionStep due = step;
  return step != LocatorConstructionStep::kNone &&
         g_fault.compare_exchange_strong(due, LocatorConstructionStep::kNone);
}

}  // namespace testing
}  // namespace zulframework
