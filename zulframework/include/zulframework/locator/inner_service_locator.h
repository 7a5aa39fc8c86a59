// omuw::impl::ServiceLocator: the basic services under the proxy's process-wide
// locator: a silent tracer, the process-heap allocator, a record meta-info
// registry of its own, and the serializers and storage factories created from
// the class tables on first request (with this locator as theirs).
//
// A static, uncounted object (omu::AutoObject); Init creates the registrar and
// must run once the object is fully built. Any other interface: null and
// 0x80000043. The service key is ignored.
#pragma once

#include <array>
#include <cstddef>

#include "omu/alloc/alloc_std.h"
#include "omu/metainfo/metainfo_interfaces.h"
#include "omu/rtl/objbase.h"
#include "omu/tracer.h"
#include "zulframework/locator/class_created_service.h"
#include "zulframework/locator/dummy_object.h"

namespace omuw {
namespace impl {

class ServiceLocator_Impl : public omu::IServiceLocator,
                            public omu::ObjectRootEx<omu::NoServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(omu::IServiceLocator)

  // A tracer that formats nothing: GetMessageBuffer and CommitMessage give
  // 0x8000004B.
  class SilentTracer : public omu_wrapper::DummyObject<omu::ITracer> {
   public:
    omu::result_t GetMessageBuffer(int, char**, std::size_t) override;
    omu::result_t CommitMessage(const char*, std::size_t) override;
  };

  ServiceLocator_Impl();
  ~ServiceLocator_Impl() override;

  // Creates the meta-info registrar through this locator. Throws
  // std::runtime_error "Couldn't create service locator." when that fails.
  void Init();
  // Releases the registrar and the cached services. They hold this locator, so
  // this runs while the object is still whole (see ServiceLocator).
  void Shutdown() noexcept;

  omu::result_t GetInterface(omu::uint32 iid, omu::uint32 serviceKey, void** out) override;

 private:
  SilentTracer m_silentTracer;
  omu::AutoObject<omu::AllocStd> m_allocator;
  omu::objptr_t<omu::IMetaInfoProvider> m_metaInfoProvider;
  std::array<ClassCreatedService, 5> m_created;
};

// The static object. Its destructor shuts the services down before the
// uncounted AddRef/Release of omu::AutoObject are torn down, since they release
// this locator on their way out.
class ServiceLocator : public omu::AutoObject<ServiceLocator_Impl> {
 public:
  ServiceLocator() = default;
  ~ServiceLocator() override { Shutdown(); }
};

}  // namespace impl
}  // namespace omuw
