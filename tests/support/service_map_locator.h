// ServiceMapLocator: an omu::IServiceLocator for tests that hands out a test's
// allocator and tracer and any further services the test registers by
// interface id (the service key is ignored). The test owns the locator and the
// services; AddRef/Release on the locator only count, and every hand-out
// AddRef's the service as a real locator does.
#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include "omu/allocator.h"
#include "omu/service_locator.h"
#include "omu/tracer.h"

namespace test_support {

class ServiceMapLocator : public omu::IServiceLocator {
 public:
  ServiceMapLocator(omu::IAllocator* allocator, omu::ITracer* tracer)
      : allocator_(allocator), tracer_(tracer) {}

  omu::uint32 AddRef() override { return static_cast<omu::uint32>(++refs_); }
  omu::uint32 Release() override { return static_cast<omu::uint32>(--refs_); }
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override;
  omu::result_t GetInterface(omu::uint32 iid, omu::uint32 key, void** out) override;

  // service is the interface pointer handed out for iid (null removes it).
  void Set(omu::uint32 iid, omu::IObject* service);
  long refs() const { return refs_.load(); }

 private:
  omu::IAllocator* const allocator_;
  omu::ITracer* const tracer_;
  std::mutex mutex_;
  std::map<omu::uint32, omu::IObject*> services_;
  std::atomic<long> refs_{0};
};

}  // namespace test_support
