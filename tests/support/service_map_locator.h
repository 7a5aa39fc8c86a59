// ServiceMapLocator: a TestLocator (the test's allocator and tracer) that also
// hands out any further services the test registers by interface id (the
// service key is ignored). The test owns the locator and the services;
// AddRef/Release on the locator only count, and every hand-out AddRef's the
// service as a real locator does.
#pragma once

#include <map>
#include <mutex>

#include "support/test_locator.h"

namespace test_support {

class ServiceMapLocator : public TestLocator {
 public:
  using TestLocator::TestLocator;

  omu::result_t GetInterface(omu::uint32 iid, omu::uint32 key, void** out) override;

  // service is the interface pointer handed out for iid (null removes it).
  void Set(omu::uint32 iid, omu::IObject* service);

 private:
  std::mutex mutex_;
  std::map<omu::uint32, omu::IObject*> services_;
};

}  // namespace test_support
