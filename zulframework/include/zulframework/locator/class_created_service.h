// omuw::impl::ClassCreatedService: one service of a locator that is created by
// class id on its first request and cached for every later one.
//
// The class factory is looked up in the serialization class table, then (on
// 0x80000043) in the module class table. Not thread-safe: the first requests of
// one service must not overlap.
#pragma once

#include "omu/rtl/iobject.h"
#include "omu/rtl/objptr.h"
#include "omu/service_locator.h"

namespace omuw {
namespace impl {

class ClassCreatedService {
 public:
  ClassCreatedService(omu::uint32 interfaceId, omu::uint32 classId)
      : m_interfaceId(interfaceId), m_classId(classId) {}

  omu::uint32 interfaceId() const { return m_interfaceId; }

  // The cached object's interface, AddRef'd, in *out; on the first request the
  // object is created with creator as its locator. No factory for the class:
  // 0x80000043 and *out untouched; a failed creation: the factory's result,
  // nothing cached (the next request tries again).
  omu::result_t Get(omu::IServiceLocator* creator, void** out);

  void Reset() { m_object.Reset(); }

 private:
  const omu::uint32 m_interfaceId;
  const omu::uint32 m_classId;
  omu::objptr_t<omu::IObject> m_object;
};

}  // namespace impl
}  // namespace omuw
