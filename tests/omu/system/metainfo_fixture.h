// Fixtures of the meta-info registry tests: a locator that offers a counting
// allocator and a capturing tracer, descriptors that only carry ids and names
// (registries never look further into them), and a registry's id list.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "omu/metainfo/metainfo_interfaces.h"
#include "omu/serialization/descriptor/descriptor.h"
#include "omu/serialization/descriptor/field_table.h"
#include "support/capturing_tracer.h"
#include "support/counting_allocator.h"
#include "support/test_locator.h"

namespace metainfo_fixture {

// The services a TestLocator owns; a base of it so that they are made before it.
struct OwnedServices {
  test_support::CountingAllocator allocator;
  test_support::CapturingTracer tracer;
};

class TestLocator : public OwnedServices, public test_support::TestLocator {
 public:
  TestLocator() : test_support::TestLocator(&allocator, &tracer) {}
};

inline const omu::SerObjFieldDescriptor kNoFields[] = {omu::serfield::End()};

constexpr omu::SerObjDescriptor MakeDescriptor(omu::uint32 id, const char* name) {
  return omu::SerObjDescriptor{id, name, 0, kNoFields, nullptr};
}

// The registry's ids, in its order.
inline std::vector<omu::uint32> IdsOf(omu::IStructMetaInfoRegistry* registry) {
  omu::types::vector_t<omu::uint32> ids;
  EXPECT_EQ(registry->GetIds(ids), omu::sOk);
  return std::vector<omu::uint32>(ids.begin(), ids.end());
}

}  // namespace metainfo_fixture
