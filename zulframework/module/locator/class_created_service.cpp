/*
 * Creates a service object from its class id on the first request and keeps it, so that later
 * requests query the same object.
 */
#include "zulframework/locator/class_created_service.h"

#include "omu/module/class_lookup.h"
#include "omu/result_codes.h"

namespace omuw {
namespace impl {
namespace {

// The class factory: the serialization class table first, then the module's.
omu::result_t FindFactory(omu::IServiceLocator* creator, omu::uint32 classId,
                          omu::objptr_t<omu::IObjectFactory>& factory) {
  const omu::result_t result =
      omu::serialization::GetObjectFactory(creator, classId, factory.Ref());
  // Only errNotImplemented moves on to the module's lookup; a success or any other failure is
  // final.
  if (result != omu::errNotImplemented) return result;
  return omu::GetObjectFactory(classId, factory.Ref());
}

}  // namespace

omu::result_t ClassCreatedService::Get(omu::IServiceLocator* creator, void** out) {
  if (!m_object) {
    omu::objptr_t<omu::IObjectFactory> factory;
    omu::result_t result = FindFactory(creator, m_classId, factory);
    if (omu::Failed(result)) return result;
    if (!factory) return omu::errNotImplemented;
    omu::objptr_t<omu::IObject> created;
    result = factory->CreateInstance(creator, m_interfaceId, created.RefVoid());
    if (omu::Failed(result)) return result;
    // Stored only after creation succeeded, so a failed request leaves m_object empty and the next
    // one tries again.
    m_object = created;
  }
  return m_object->QueryInterface(m_interfaceId, out);
}

}  // namespace impl
}  // namespace omuw
