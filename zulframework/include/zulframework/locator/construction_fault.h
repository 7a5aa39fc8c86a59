// A test seam of the proxy's process-wide service locator: makes one step of
// its next construction fail, as when the meta-info registrar, the inner
// locator's interface or the binary serializer cannot be had. Production code
// never sets a fault; the locator only asks whether one is due.
//
// A fault is consumed by the first construction that reaches its step, so the
// construction after it builds normally. Thread-safe.
#pragma once

namespace zulframework {
namespace testing {

enum class LocatorConstructionStep { kNone, kRegistrar, kLocatorInterface, kBinarySerializer };

// The next construction fails at step (kNone: no fault).
void FailNextLocatorConstruction(LocatorConstructionStep step);

// True, once, when a fault is due at step.
bool LocatorConstructionFaultAt(LocatorConstructionStep step);

}  // namespace testing
}  // namespace zulframework
