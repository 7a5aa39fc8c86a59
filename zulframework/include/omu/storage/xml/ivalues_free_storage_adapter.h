// The interfaces of the values-free storage adapter: an omu::IStorage laid over
// another storage tree (normally an XML storage) that keeps every value as a
// child node holding the value as its empty-named value, so that an XML
// document carries its data in elements only. Only "unique_id" stays a value of
// the inner node.
#pragma once

#include "omu/rtl/iobject.h"
#include "omu/serialization/storage/istorage.h"

namespace omu {

// Flag of IXmlValuesFreeStorageAdapterSettings: new nodes get no "empty" marker
// and the child caches are never built.
constexpr uint32 valuesFreeNoMarkerNoCache = 0x1;

struct IXmlValuesFreeStorageAdapterSettings : IObject {
  OMU_INTERFACE_ID(0x730b16db);

  // Slot 3. Returns 0.
  virtual result_t GetFlags(uint32* flags) = 0;
  // Slot 4: acts on this adapter; children it makes or opens afterwards copy it.
  virtual result_t SetFlags(uint32 flags) = 0;

 protected:
  ~IXmlValuesFreeStorageAdapterSettings() = default;
};

struct IValuesFreeStorageAdapterFactory : IObject {
  OMU_INTERFACE_ID(0xcfd465f9);

  // Slot 3: a new adapter (count 1, owned by the caller) over innerStorage,
  // which it references; flags 0, named as the inner node.
  // REQUIRES: innerStorage not null (else 0x80000046).
  virtual result_t CreateAdapter(IStorage* innerStorage, IStorage** adapter) = 0;

 protected:
  ~IValuesFreeStorageAdapterFactory() = default;
};

}  // namespace omu
