/*
 * Answers interface requests by trying sources in a fixed order: the file tracer, the inner
 * locator for three known ids, the class-created services in m_created, and finally m_stub. The
 * constructor obtains the inner locator's interface and the binary serializer and throws if either
 * is missing. Shutdown drops the created services and the serializer, while the inner interface is
 * kept until the destructor.
 */
#include "zulframework/locator/service_locator.h"

#include "omu/result_codes.h"
#include "omu/rtl/result_boundary.h"
#include "zulframework/locator/construction_fault.h"
#include "zulframework/locator/service_ids.h"

namespace zulframework {

omu::result_t SNMPServiceLocator::GetInterface(omu::uint32, omu::uint32, void** out) {
  // Cleared before the failure is returned, so the caller is not left with a stale pointer.
  if (out != nullptr) *out = nullptr;
  return omu::errNotImplemented;
}

ServiceLocator_Impl::ServiceLocator_Impl()
    : m_created{{
          {ids::kStorageSerializer, ids::kStorageSerializerClass},
          {ids::kStorageSerializerFactory, ids::kStorageSerializerFactoryClass},
          {ids::kXmlStorageFactory, ids::kXmlStorageFactoryClass},
          {ids::kJsonStorageFactory, ids::kJsonStorageFactoryClass},
      }} {
  using testing::LocatorConstructionFaultAt;
  using testing::LocatorConstructionStep;
  m_innerLocator.Init();
  // A success code with a null pointer counts as a failure too, because GetInterface later uses
  // m_inner without a check.
  if (LocatorConstructionFaultAt(LocatorConstructionStep::kLocatorInterface) ||
      omu::Failed(m_innerLocator.QueryInterface(OMU_UUID_OF(omu::IServiceLocator),
                                                reinterpret_cast<void**>(&m_inner))) ||
      m_inner == nullptr)
    throw std::runtime_error("Couldn't get omu::IServiceLocator interface.");
  if (LocatorConstructionFaultAt(LocatorConstructionStep::kBinarySerializer) ||
      omu::Failed(m_inner->GetInterface(ids::kBinarySerializer, OMU_SERVICEKEY_ANY,
                                        m_binarySerializer.RefVoid())) ||
      !m_binarySerializer)
    throw omuw::SerializeException("Couldn't create Binary serializer service.");
}

ServiceLocator_Impl::~ServiceLocator_Impl() {
  if (m_inner != nullptr) m_inner->Release();
}

void ServiceLocator_Impl::Shutdown() noexcept {
  // Reverse of the constructor's list: the JSON storage factory is reset first and the storage
  // serializer last.
  for (auto it = m_created.rbegin(); it != m_created.rend(); ++it) it->Reset();
  m_binarySerializer.Reset();
}

omu::result_t ServiceLocator_Impl::GetInterface(omu::uint32 iid, omu::uint32 serviceKey,
                                                void** out) {
  if (out == nullptr) return omu::errInvalidArgument;
  return omu::ResultBoundary([&] {
    switch (iid) {
      case OMU_UUID_OF(omu::ITracer):
        return m_fileTracer.QueryInterface(iid, out);
      case OMU_UUID_OF(omu::IAllocator):
      case OMU_UUID_OF(omu::IMetaInfoProvider):
      case ids::kBinarySerializer:
        return m_inner->GetInterface(iid, serviceKey, out);
      default:
        // The first entry with a matching id answers, even if its Get fails; m_stub is reached
        // just when no entry matches.
        for (omuw::impl::ClassCreatedService& service : m_created)
          if (service.interfaceId() == iid) return service.Get(this, out);
    }
    return m_stub.GetInterface(iid, serviceKey, out);
  });
}

ServiceLocatorImpl* GetServiceLocator() {
  // Built on the first call, with concurrent first callers waiting for it. If the constructor
  // throws, the next call tries again.
  static ServiceLocatorImpl instance;
  return &instance;
}

}  // namespace zulframework
