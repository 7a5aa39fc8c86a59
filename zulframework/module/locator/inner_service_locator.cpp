/*
 * Serves a small fixed set of interfaces from one locator: a tracer that refuses every message, an
 * allocator, a metainfo provider and five services made on demand. Init must run before the
 * metainfo provider can be had. GetInterface picks the member by interface id and leaves the
 * on-demand services to ClassCreatedService, which creates the object at its first request with
 * this locator as the creator.
 */
#include "zulframework/locator/inner_service_locator.h"

#include <stdexcept>

#include "omu/metainfo/serobj_registrar.h"
#include "omu/result_codes.h"
#include "omu/rtl/result_boundary.h"
#include "omu/rtl/object_creator.h"
#include "zulframework/locator/construction_fault.h"
#include "zulframework/locator/service_ids.h"

namespace omuw {
namespace impl {

omu::result_t ServiceLocator_Impl::SilentTracer::GetMessageBuffer(int, char**, std::size_t) {
  return omu::errUnspecified;
}

omu::result_t ServiceLocator_Impl::SilentTracer::CommitMessage(const char*, std::size_t) {
  return omu::errUnspecified;
}

// Each pair is the interface id that callers ask for and the class id that makes the object.
ServiceLocator_Impl::ServiceLocator_Impl()
    : m_created{{
          {zulframework::ids::kBinarySerializer, zulframework::ids::kBinarySerializerClass},
          {zulframework::ids::kStorageSerializer, zulframework::ids::kStorageSerializerClass},
          {zulframework::ids::kStorageSerializerFactory,
           zulframework::ids::kStorageSerializerFactoryClass},
          {zulframework::ids::kXmlStorageFactory, zulframework::ids::kXmlStorageFactoryClass},
          {zulframework::ids::kJsonStorageFactory, zulframework::ids::kJsonStorageFactoryClass},
      }} {}

ServiceLocator_Impl::~ServiceLocator_Impl() = default;

void ServiceLocator_Impl::Shutdown() noexcept {
  // The services go in reverse table order, and before the metainfo provider, which they can
  // request from this locator.
  for (auto it = m_created.rbegin(); it != m_created.rend(); ++it) it->Reset();
  m_metaInfoProvider.Reset();
}

void ServiceLocator_Impl::Init() {
  omu::SerobjRegistrar* registrar = nullptr;
  if (zulframework::testing::LocatorConstructionFaultAt(
          zulframework::testing::LocatorConstructionStep::kRegistrar) ||
      omu::Failed(omu::CreateAndInit<omu::SerobjRegistrar>(this, &registrar)))
    throw std::runtime_error("Couldn't create service locator.");
  m_metaInfoProvider.Attach(static_cast<omu::IMetaInfoProvider*>(registrar));
}

omu::result_t ServiceLocator_Impl::GetInterface(omu::uint32 iid, omu::uint32, void** out) {
  if (out == nullptr) return omu::errInvalidArgument;
  return omu::ResultBoundary([&] {
    switch (iid) {
      // No reference is added here: the tracer is part of this object and is valid only as long as
      // the locator.
      case OMU_UUID_OF(omu::ITracer):
        *out = static_cast<omu::ITracer*>(&m_silentTracer);
        return omu::sOk;
      case OMU_UUID_OF(omu::IAllocator):
        return m_allocator.QueryInterface(iid, out);
      case OMU_UUID_OF(omu::IMetaInfoProvider):
        // Without a provider, as before Init, the request ends as not implemented with *out null.
        if (!m_metaInfoProvider) break;
        return m_metaInfoProvider->QueryInterface(iid, out);
      default:
        for (ClassCreatedService& service : m_created)
          if (service.interfaceId() == iid) return service.Get(this, out);
    }
    *out = nullptr;
    return omu::errNotImplemented;
  });
}

}  // namespace impl
}  // namespace omuw
