/*
 * Resolves interface ids to the services given at construction. GetInterface picks the pointer by
 * id and passes it to Hand, which adds the reference that the caller must release.
 */
#include "support/test_locator.h"

#include "omu/result_codes.h"

namespace test_support {
namespace {

// Hands out the service through its own interface pointer, or fails when it is missing.
template <class I>
omu::result_t Hand(I* service, void** out) {
  if (!service) return omu::errNoInterface;
  service->AddRef();
  *out = service;
  return omu::sOk;
}

}  // namespace

omu::uint32 TestLocator::AddRef() { return static_cast<omu::uint32>(++refs_); }

omu::uint32 TestLocator::Release() { return static_cast<omu::uint32>(--refs_); }

omu::result_t TestLocator::QueryInterface(omu::uint32 iid, void** out) {
  // Id 0 is answered like the locator's own interface id.
  if (iid != 0 && iid != OMU_UUID_OF(omu::IServiceLocator)) {
    *out = nullptr;
    return omu::errNoInterface;
  }
  AddRef();
  *out = static_cast<omu::IServiceLocator*>(this);
  return omu::sOk;
}

omu::result_t TestLocator::GetInterface(omu::uint32 iid, omu::uint32, void** out) {
  *out = nullptr;
  if (iid == OMU_UUID_OF(omu::IAllocator)) {
    // Counted ahead of the refusal check, so lookups that are refused or find no allocator are
    // included.
    ++allocatorLookups_;
    const omu::result_t refusal = allocatorRefusal_.load();
    if (omu::Failed(refusal)) return refusal;
    return Hand(allocator_, out);
  }
  if (iid == OMU_UUID_OF(omu::ITracer)) return Hand(tracer_, out);
  return omu::errNoInterface;
}

}  // namespace test_support
