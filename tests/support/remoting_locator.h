// RemotingLocator: an omu::IServiceLocator for remote-call tests. It hands out
// a counting allocator, a capturing tracer and a meta-info provider (all its
// own), a binary serializer made on first demand, and the services a test offers by
// interface id. The test owns the locator; AddRef/Release only count. Each
// service lookup can be refused with a chosen code.
#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include "omu/metainfo/serobj_sync_registrar.h"
#include "omu/rtl/auto_object.h"
#include "omu/rtl/objptr.h"
#include "omu/serialization/binary/ibinary_serializer.h"
#include "omu/service_locator.h"
#include "support/capturing_tracer.h"
#include "support/counting_allocator.h"

namespace test_support {

class RemotingLocator : public omu::IServiceLocator {
 public:
  RemotingLocator();
  ~RemotingLocator();
  RemotingLocator(const RemotingLocator&) = delete;
  RemotingLocator& operator=(const RemotingLocator&) = delete;

  omu::uint32 AddRef() override { return static_cast<omu::uint32>(++refs_); }
  omu::uint32 Release() override { return static_cast<omu::uint32>(--refs_); }
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override;
  // Allocator, tracer, meta-info provider, IBinarySerializer, then the offered services (any key).
  omu::result_t GetInterface(omu::uint32 iid, omu::uint32 key, void** out) override;

  // From now on GetInterface(iid) answers service (referenced by the locator).
  void Offer(omu::uint32 iid, omu::IObject* service);
  // From now on GetInterface(iid) fails with code (sOk: works again).
  void Refuse(omu::uint32 iid, omu::result_t code);
  // Drops the serializer and the offered services.
  void Clear();

  CountingAllocator& allocator() { return allocator_; }
  CapturingTracer& tracer() { return tracer_; }
  long refs() const { return refs_.load(); }

 private:
  omu::result_t GetSerializer(void** out);

  CountingAllocator allocator_;
  CapturingTracer tracer_;
  omu::AutoObject<omu::SerobjSyncRegistrar> metaInfo_;
  std::mutex mutex_;
  omu::objptr_t<omu::IBinarySerializer> serializer_;
  std::map<omu::uint32, omu::objptr_t<omu::IObject>> services_;
  std::map<omu::uint32, omu::result_t> refusals_;
  std::atomic<long> refs_{0};
};

}  // namespace test_support
