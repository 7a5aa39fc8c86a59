// The root interface of every framework object and the interface-id binding.
//
// Every interface derives from omu::IObject and names its 32-bit id with
// OMU_INTERFACE_ID inside its body; OMU_UUID_OF(I) reads it back. Interfaces have
// no destructor slot: objects are destroyed by their factory policy when Release
// brings the count to 0.
#pragma once

#include "omu/types.h"

#define OMU_INTERFACE_ID(id) static constexpr ::omu::uint32 omuInterfaceId = (id)
#define OMU_UUID_OF(I) (I::omuInterfaceId)
// The service key of every lookup in this system.
#define OMU_SERVICEKEY_ANY ::omu::uint32(0)

namespace omu {

struct IObject {
  OMU_INTERFACE_ID(0);

  // Slot 0: increments the count atomically, returns the new count.
  virtual uint32 AddRef() = 0;
  // Slot 1: decrements the count atomically, returns the new count; 0 destroys.
  virtual uint32 Release() = 0;
  // Slot 2: iid 0 or an implemented id gives the AddRef'd sub-object and 0;
  // any other id gives 0x80000001.
  virtual result_t QueryInterface(uint32 iid, void** out) = 0;

 protected:
  ~IObject() = default;
};

}  // namespace omu

