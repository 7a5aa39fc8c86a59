// A service locator for allocator and lock tests: offers one IAllocator (so
// that locator-made objects take their memory from it) and nothing else. Owned
// by the test; AddRef and Release do not count.
#pragma once

#include "omu/allocator.h"
#include "omu/result_codes.h"
#include "omu/service_locator.h"

namespace test_support {

class AllocatorOnlyLocator : public omu::IServiceLocator {
 public:
  explicit AllocatorOnlyLocator(omu::IAllocator* allocator) : allocator_(allocator) {}

  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override {
    if (iid != 0 && iid != OMU_UUID_OF(omu::IServiceLocator)) {
      *out = nullptr;
      return omu::errNoInterface;
    }
    *out = static_cast<omu::IServiceLocator*>(this);
    return omu::sOk;
  }
  omu::result_t GetInterface(omu::uint32 iid, omu::uint32, void** out) override {
    if (iid != OMU_UUID_OF(omu::IAllocator)) {
      *out = nullptr;
      return omu::errNoInterface;
    }
    allocator_->AddRef();
    *out = allocator_;
    return omu::sOk;
  }

 private:
  omu::IAllocator* allocator_;
};

}  // namespace test_support
