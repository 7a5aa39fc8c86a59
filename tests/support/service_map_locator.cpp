/*
 * Takes the allocator and tracer from TestLocator and looks up other ids in a map of raw pointers,
 * which hold no reference, so a service must stay alive while registered.
 */
#include "support/service_map_locator.h"

#include "omu/result_codes.h"

namespace test_support {

omu::result_t ServiceMapLocator::GetInterface(omu::uint32 iid, omu::uint32 key, void** out) {
  if (iid == OMU_UUID_OF(omu::IAllocator) || iid == OMU_UUID_OF(omu::ITracer)) {
    return TestLocator::GetInterface(iid, key, out);
  }
  *out = nullptr;
  omu::IObject* service = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = services_.find(iid);
    if (found != services_.end()) service = found->second;
  }
  if (!service) return omu::errNoInterface;
  // This reference belongs to the caller, who must release it.
  service->AddRef();
  *out = service;
  return omu::sOk;
}

void ServiceMapLocator::Set(omu::uint32 iid, omu::IObject* service) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (service) {
    services_[iid] = service;
  } else {
    services_.erase(iid);
  }
}

}  // namespace test_support
