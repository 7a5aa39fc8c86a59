// The process-wide locator's construction failures, made by the locator's test
// seam: each failed step throws its text out of GetServiceLocator, the locator
// stays unbuilt, and the next call builds it. Its own binary: no other test may
// have built the locator first.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "omu/result_codes.h"
#include "omu/rtl/objptr.h"
#include "zulframework/locator/construction_fault.h"
#include "zulframework/locator/service_ids.h"
#include "zulframework/locator/service_locator.h"

namespace {

using zulframework::testing::LocatorConstructionStep;

TEST(ProcessWideLocatorConstruction, EachFailedStepThrowsItsTextAndTheNextCallBuilds) {
  struct Case {
    LocatorConstructionStep step;
    const char* text;
    bool serializeException;
  };
  const Case cases[] = {
      {LocatorConstructionStep::kRegistrar, "Couldn't create service locator.", false},
      {LocatorConstructionStep::kLocatorInterface, "Couldn't get omu::IServiceLocator interface.", false},
      {LocatorConstructionStep::kBinarySerializer, "Couldn't create Binary serializer service.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    zulframework::testing::FailNextLocatorConstruction(c.step);
    try {
      zulframework::GetServiceLocator();
      ADD_FAILURE() << "built";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.text);
      const auto* serialize = dynamic_cast<const omuw::SerializeException*>(&e);
      EXPECT_EQ(serialize != nullptr, c.serializeException);
      if (serialize) {
        EXPECT_EQ(serialize->code(), 0u);
      }
    }
  }
  zulframework::ServiceLocatorImpl* locator = zulframework::GetServiceLocator();
  ASSERT_NE(locator, nullptr);
  omu::objptr_t<omu::IObject> serializer;
  EXPECT_EQ(locator->GetInterface(zulframework::ids::kBinarySerializer, 0, serializer.RefVoid()), omu::sOk);
  // Built once: a fault set now has no construction left to fail.
  zulframework::testing::FailNextLocatorConstruction(LocatorConstructionStep::kBinarySerializer);
  EXPECT_EQ(zulframework::GetServiceLocator(), locator);
  zulframework::testing::FailNextLocatorConstruction(LocatorConstructionStep::kNone);
}

}  // namespace
