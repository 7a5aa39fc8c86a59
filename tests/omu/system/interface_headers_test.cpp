/*
 * Pins the ids of five interfaces and follows the reference count of objptr_t through
 * construction, copying, assignment, Ref and destruction, reading the counters straight from
 * objects on the stack.
 */
#include <gtest/gtest.h>

#include "omu/allocator.h"
#include "omu/object_factory.h"
#include "omu/result_codes.h"
#include "omu/rtl/objptr.h"
#include "omu/service_locator.h"
#include "omu/tracer.h"

namespace {

// Release only counts and never deletes, so the object can live on the stack and be read
// afterwards. The initial 1 stands for the test's own reference.
struct CountedObject : omu::IObject {
  omu::uint32 count = 1;
  omu::uint32 AddRef() override { return ++count; }
  omu::uint32 Release() override { return --count; }
  omu::result_t QueryInterface(omu::uint32, void**) override { return omu::errNoInterface; }
};

TEST(InterfaceIds, MatchTheirConstants) {
  EXPECT_EQ(0u, OMU_UUID_OF(omu::IObject));
  EXPECT_EQ(0x9cca5603u, OMU_UUID_OF(omu::IAllocator));
  EXPECT_EQ(0x6ef3329bu, OMU_UUID_OF(omu::ITracer));
  EXPECT_EQ(0x84b5bc07u, OMU_UUID_OF(omu::IServiceLocator));
  EXPECT_EQ(0x80077a33u, OMU_UUID_OF(omu::IObjectFactory));
}

TEST(ObjPtr, CountsCopiesAssignmentsAndRef) {
  CountedObject a, b;
  {
    omu::objptr_t<omu::IObject> p(&a);
    EXPECT_EQ(2u, a.count);
    omu::objptr_t<omu::IObject> q = p;
    EXPECT_EQ(3u, a.count);
    q = q;  // self-assignment keeps the reference
    EXPECT_EQ(3u, a.count);
    q = omu::objptr_t<omu::IObject>(&b);
    EXPECT_EQ(2u, a.count);
    EXPECT_EQ(2u, b.count);
    // Ref gives up the held object first, so a drops from 2 to 1 and the slot is null.
    omu::IObject** slot = p.Ref();
    EXPECT_EQ(1u, a.count);
    EXPECT_EQ(nullptr, *slot);
  }
  EXPECT_EQ(1u, a.count);
  EXPECT_EQ(1u, b.count);
}

}  // namespace
