// TestLocator: an omu::IServiceLocator for tests that hands out a test's allocator
// and tracer (either may be missing: then that lookup fails with errNoInterface)
// and can be told to refuse the allocator with a chosen code. The test owns the
// locator and the services; AddRef/Release only count.
#pragma once

#include <atomic>

#include "omu/allocator.h"
#include "omu/service_locator.h"
#include "omu/tracer.h"

namespace test_support {

class TestLocator : public omu::IServiceLocator {
 public:
  TestLocator(omu::IAllocator* allocator, omu::ITracer* tracer)
      : allocator_(allocator), tracer_(tracer) {}

  omu::uint32 AddRef() override;
  omu::uint32 Release() override;
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override;
  omu::result_t GetInterface(omu::uint32 iid, omu::uint32 key, void** out) override;

  // From now on the allocator lookups fail with code (sOk: they work again).
  void RefuseAllocator(omu::result_t code) { allocatorRefusal_ = code; }
  int allocatorLookups() const { return allocatorLookups_.load(); }
  long refs() const { return refs_.load(); }

 private:
  omu::IAllocator* const allocator_;
  omu::ITracer* const tracer_;
  std::atomic<omu::result_t> allocatorRefusal_{omu::sOk};
  std::atomic<int> allocatorLookups_{0};
  std::atomic<long> refs_{0};
};

}  // namespace test_support
