// zulframework::GetServiceLocator: the proxy's process-wide service locator,
// through which the receivers look for optional services (a counter registry).
//
// Built on the first call and kept until the process exits (destroying a server
// does not destroy it). It offers the proxy's own file tracer, the basic
// services of omuw::impl::ServiceLocator (allocator, meta-info registry, binary
// serializer), a storage serializer and the storage factories created with this
// locator on first request; every other interface - the counter registry
// 0xcbf39369 among them - gives 0x80000043 and a null pointer. Its AddRef and
// Release do not count. First requests of a service must not overlap (the
// system asks only from the receivers' constructors, on the host's thread).
#pragma once

#include <array>
#include <stdexcept>
#include <string>

#include "omu/rtl/objbase.h"
#include "omu/serialization/binary/ibinary_serializer.h"
#include "zulframework/locator/class_created_service.h"
#include "zulframework/locator/dummy_object.h"
#include "zulframework/locator/inner_service_locator.h"
#include "zulframework/tracing/server_file_tracer.h"

namespace omuw {

// The binary serializer service could not be had.
class SerializeException : public std::runtime_error {
 public:
  explicit SerializeException(const std::string& text) : std::runtime_error(text) {}
  // 0 for an exception built from a text.
  omu::uint32 code() const noexcept { return m_code; }

 private:
  omu::uint32 m_code = 0;
};

}  // namespace omuw

namespace zulframework {

// The answer to every interface the process-wide locator does not offer:
// 0x80000043.
class SNMPServiceLocator : public omu_wrapper::DummyObject<omu::IServiceLocator> {
 public:
  omu::result_t GetInterface(omu::uint32 iid, omu::uint32 serviceKey, void** out) override;

 private:
  std::string m_name;
};

class ServiceLocator_Impl : public omu::IServiceLocator,
                            public omu::ObjectRootEx<omu::NoServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(omu::IServiceLocator)

  // Throws std::runtime_error "Couldn't create service locator." or "Couldn't get
  // omu::IServiceLocator interface.", or omuw::SerializeException "Couldn't
  // create Binary serializer service.".
  ServiceLocator_Impl();
  ~ServiceLocator_Impl() override;

  omu::result_t GetInterface(omu::uint32 iid, omu::uint32 serviceKey, void** out) override;

  // Releases the cached services (which hold this locator) and the binary
  // serializer, while the object is still whole (see ServiceLocatorImpl).
  void Shutdown() noexcept;

 private:
  omuw::impl::ServiceLocator m_innerLocator;
  omu::IServiceLocator* m_inner = nullptr;
  omu::objptr_t<omu::IBinarySerializer> m_binarySerializer;
  zul::server::Tracer m_fileTracer;
  std::array<omuw::impl::ClassCreatedService, 4> m_created;
  SNMPServiceLocator m_stub;
};

// The static object; its destructor shuts the services down first.
class ServiceLocatorImpl : public omu::AutoObject<ServiceLocator_Impl> {
 public:
  ServiceLocatorImpl() = default;
  ~ServiceLocatorImpl() override { Shutdown(); }
};

// The one instance, built on the first call (a failed construction throws and
// the next call tries again).
ServiceLocatorImpl* GetServiceLocator();

}  // namespace zulframework
