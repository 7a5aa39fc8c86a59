// Fixtures of the meta-info registry tests: a locator that offers a counting
// allocator and a capturing tracer, and descriptors that only carry ids and names
// (registries never look further into them).
#pragma once

#include <atomic>

#include "omu/result_codes.h"
#include "omu/serialization/descriptor/descriptor.h"
#include "omu/serialization/descriptor/field_table.h"
#include "omu/service_locator.h"
#include "support/capturing_tracer.h"
#include "support/counting_allocator.h"

namespace metainfo_fixture {

class TestLocator : public omu::IServiceLocator {
 public:
  omu::uint32 AddRef() override { return ++refs_; }
  omu::uint32 Release() override { return --refs_; }
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override {
    if (iid != 0 && iid != OMU_UUID_OF(omu::IServiceLocator)) {
      *out = nullptr;
      return omu::errNoInterface;
    }
    AddRef();
    *out = static_cast<omu::IServiceLocator*>(this);
    return omu::sOk;
  }
  omu::result_t GetInterface(omu::uint32 iid, omu::uint32, void** out) override {
    omu::IObject* found = nullptr;
    if (iid == OMU_UUID_OF(omu::IAllocator)) found = static_cast<omu::IAllocator*>(&allocator);
    if (iid == OMU_UUID_OF(omu::ITracer)) found = static_cast<omu::ITracer*>(&tracer);
    if (!found) {
      *out = nullptr;
      return omu::errNoInterface;
    }
    found->AddRef();
    *out = found;
    return omu::sOk;
  }
  int refs() const { return refs_; }

  test_support::CountingAllocator allocator;
  test_support::CapturingTracer tracer;

 private:
  std::atomic<int> refs_{0};
};

inline const omu::SerObjFieldDescriptor kNoFields[] = {omu::serfield::End()};

constexpr omu::SerObjDescriptor MakeDescriptor(omu::uint32 id, const char* name) {
  return omu::SerObjDescriptor{id, name, 0, kNoFields, nullptr};
}

}  // namespace metainfo_fixture
