// The factories of registry storage trees: a textual key path such as
// "HKEY_CURRENT_USER\Software\Zul" (or "hkcu\Software\Zul") becomes the root
// node (omu::IStorage) of the tree below that key.
//
// The path begins with a root-key name, whole ("hklm", "HKEY_LOCAL_MACHINE",
// "hkcu", ..., case-insensitive), optionally after one backslash; the rest,
// after one optional backslash, is the subkey path. The view byte chooses the
// registry view: 0 default, 1 the 64-bit view, 2 the 32-bit view (any other
// value acts as 0). With create set a missing key is created.
// Results: 0x80000046 for an unknown root name or a null argument,
// 0x80010102 for a missing key opened without create, 0x80000045 when the
// registry refuses access. *out receives the node with one reference.
#pragma once

#include "omu/rtl/iobject.h"
#include "omu/serialization/storage/istorage.h"

namespace omu {

struct IRegistryStorageFactory : IObject {
  OMU_INTERFACE_ID(0x7000ce82);

  // Slot 3: slot 4 of IRegistryStorageFactory2 with view 0.
  virtual result_t CreateInstance(const char* path, IStorage** out, bool create) = 0;

 protected:
  ~IRegistryStorageFactory() = default;
};

struct IRegistryStorageFactory2 : IObject {
  OMU_INTERFACE_ID(0x65507d11);

  // Slot 3. REQUIRES: view null (view 0) or pointing at the view byte.
  virtual result_t CreateInstance(const char* path, const uint8* view, bool create, IStorage** out) = 0;

 protected:
  ~IRegistryStorageFactory2() = default;
};

}  // namespace omu
