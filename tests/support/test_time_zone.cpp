/*
 * Turns a rule or ready-made fields into a snapshot and installs it, keeping the displaced one for
 * the destructor.
 */
#include "support/test_time_zone.h"

#include <gtest/gtest.h>

namespace test_support {

TestTimeZone::TestTimeZone(const char* posixRule) {
  if (!zulplatform::TimeZoneFromRule(posixRule, &zone_, nullptr)) {
    ADD_FAILURE() << "not a zone rule: " << posixRule;
    // ADD_FAILURE does not leave the constructor, so Install still needs a valid zone.
    zulplatform::TimeZoneFromRule("UTC0", &zone_, nullptr);
  }
  Install();
}

TestTimeZone::TestTimeZone(DWORD result, const TIME_ZONE_INFORMATION& info) {
  zone_.result = result;
  zone_.info = info;
  Install();
}

TestTimeZone::~TestTimeZone() {
  zulplatform::SetTimeZoneOverride(hadPrevious_ ? &previous_ : nullptr, nullptr);
}

void TestTimeZone::Install() {
  hadPrevious_ = zulplatform::SetTimeZoneOverride(&zone_, &previous_);
}

}  // namespace test_support
