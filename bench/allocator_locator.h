// The service locator of the tracer benchmarks: one allocator over a private
// heap and nothing else (no tracer). One instance per process, never freed.
#pragma once

#include "omu/alloc/heap_allocator.h"
#include "omu/rtl/objptr.h"
#include "omu/rtl/object.h"
#include "omu/service_locator.h"

namespace bench {

class AllocatorLocator : public omu::IServiceLocator {
 public:
  AllocatorLocator() {
    omu::Object<omu::services::Allocator, omu::SimpleObjectFactory>::CreateInstance(nullptr, allocator_.Ref());
    static_cast<omu::services::Allocator*>(allocator_.Get())->CreateHeap();
  }
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32, void** out) override {
    *out = this;
    return omu::sOk;
  }
  omu::result_t GetInterface(omu::uint32 iid, omu::uint32, void** out) override {
    *out = nullptr;
    if (iid != OMU_UUID_OF(omu::IAllocator)) return omu::errNoInterface;
    allocator_->AddRef();
    *out = allocator_.Get();
    return omu::sOk;
  }

 private:
  omu::objptr_t<omu::IAllocator> allocator_;
};

inline AllocatorLocator& Locator() {
  static AllocatorLocator* locator = new AllocatorLocator;
  return *locator;
}

}  // namespace bench
