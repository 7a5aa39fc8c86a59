/*
 * Answers interface requests in a fixed order: the serializer on a path of its own, then refusals,
 * the built-in allocator, tracer and meta-info provider, and last the offered services. A refusal
 * therefore also blocks a built-in, while an offer under a built-in's id is not reached. One
 * non-recursive mutex guards the serializer and both maps.
 */
#include "support/remoting_locator.h"

#include "omu/result_codes.h"
#include "omu/serialization/binary/binary_serializer.h"

namespace test_support {

RemotingLocator::RemotingLocator() { metaInfo_.Init(); }

// Clearing here lets services go while refs_ and the mutex still exist, in case one calls back
// into the locator as it is released.
RemotingLocator::~RemotingLocator() { Clear(); }

omu::result_t RemotingLocator::QueryInterface(omu::uint32 iid, void** out) {
  if (iid != 0 && iid != OMU_UUID_OF(omu::IServiceLocator)) {
    *out = nullptr;
    return omu::errNoInterface;
  }
  AddRef();
  *out = static_cast<omu::IServiceLocator*>(this);
  return omu::sOk;
}

omu::result_t RemotingLocator::GetInterface(omu::uint32 iid, omu::uint32, void** out) {
  if (!out) return omu::errInvalidArgument;
  *out = nullptr;
  if (iid == OMU_UUID_OF(omu::IBinarySerializer)) return GetSerializer(out);
  omu::objptr_t<omu::IObject> found;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto refused = refusals_.find(iid);
    if (refused != refusals_.end()) return refused->second;
    if (iid == OMU_UUID_OF(omu::IAllocator)) return allocator_.QueryInterface(iid, out);
    if (iid == OMU_UUID_OF(omu::ITracer)) return tracer_.QueryInterface(iid, out);
    if (iid == OMU_UUID_OF(omu::IMetaInfoProvider)) return metaInfo_.QueryInterface(iid, out);
    auto offered = services_.find(iid);
    if (offered == services_.end()) return omu::errNoInterface;
    // The extra reference keeps the service alive after the lock is dropped, even if Clear or a
    // new Offer removes it from the map meanwhile.
    found = offered->second;
  }
  return found->QueryInterface(iid, out);
}

// The serializer asks this locator for its allocator and tracer while it is
// made, so it is made outside the lock.
omu::result_t RemotingLocator::GetSerializer(void** out) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto refused = refusals_.find(OMU_UUID_OF(omu::IBinarySerializer));
    if (refused != refusals_.end()) return refused->second;
    if (serializer_) {
      *out = omu::objptr_t<omu::IBinarySerializer>(serializer_).Detach();
      return omu::sOk;
    }
  }
  omu::objptr_t<omu::IBinarySerializer> made;
  made.Attach(new services::BinarySerializer(this, nullptr, 0, true));
  std::lock_guard<std::mutex> lock(mutex_);
  // Two threads may both get this far. The first to take the lock stores its serializer; the other
  // hands out the stored one and drops its own.
  if (!serializer_) serializer_ = made;
  *out = omu::objptr_t<omu::IBinarySerializer>(serializer_).Detach();
  return omu::sOk;
}

void RemotingLocator::Offer(omu::uint32 iid, omu::IObject* service) {
  std::lock_guard<std::mutex> lock(mutex_);
  services_[iid] = omu::objptr_t<omu::IObject>(service);
}

void RemotingLocator::Refuse(omu::uint32 iid, omu::result_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (omu::Succeeded(code)) {
    refusals_.erase(iid);
  } else {
    refusals_[iid] = code;
  }
}

void RemotingLocator::Clear() {
  // Declared outside the locked block so that the references are released after the mutex is free.
  // Refusals stay in force.
  omu::objptr_t<omu::IBinarySerializer> serializer;
  std::map<omu::uint32, omu::objptr_t<omu::IObject>> services;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    serializer.swap(serializer_);
    services.swap(services_);
  }
}

}  // namespace test_support
