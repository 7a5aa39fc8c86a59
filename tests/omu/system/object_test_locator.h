// TestLocator: an omu::IServiceLocator for the object-model tests that offers a test's
// allocator and tracer (either may be missing) and can be told to refuse the allocator
// with a chosen code. The test owns it; AddRef/Release only count.
#pragma once

#include <atomic>

#include "omu/allocator.h"
#include "omu/result_codes.h"
#include "omu/service_locator.h"
#include "omu/tracer.h"

namespace object_test {

class TestLocator : public omu::IServiceLocator {
 public:
  TestLocator(omu::IAllocator* allocator, omu::ITracer* tracer)
      : allocator_(allocator), tracer_(tracer) {}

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
    *out = nullptr;
    if (iid == OMU_UUID_OF(omu::IAllocator)) {
      ++allocatorLookups_;
      if (omu::Failed(allocatorRefusal_)) return allocatorRefusal_;
      return Hand(allocator_, out);
    }
    if (iid == OMU_UUID_OF(omu::ITracer)) return Hand(tracer_, out);
    return omu::errNoInterface;
  }

  // From now on the allocator lookups fail with code (0: they work again).
  void RefuseAllocator(omu::result_t code) { allocatorRefusal_ = code; }
  int allocatorLookups() const { return allocatorLookups_; }
  long refs() const { return refs_.load(); }

 private:
  template <class I>
  static omu::result_t Hand(I* service, void** out) {
    if (!service) return omu::errNoInterface;
    service->AddRef();
    *out = service;
    return omu::sOk;
  }

  omu::IAllocator* allocator_;
  omu::ITracer* tracer_;
  omu::result_t allocatorRefusal_ = omu::sOk;
  int allocatorLookups_ = 0;
  std::atomic<long> refs_{0};
};

}  // namespace object_test
