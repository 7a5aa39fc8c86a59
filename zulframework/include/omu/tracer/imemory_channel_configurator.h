// The settings face of the memory channel: the size of its data area and
// where that area lies.
#pragma once

#include "omu/rtl/iobject.h"

namespace omu {
namespace tracer {

struct IMemoryChannelConfigurator : IObject {
  OMU_INTERFACE_ID(0xc0d69049);

  // Slot 3: gives the data area a new size in bytes, keeping the newest text
  // that fits. The block may move: an address from GetBuffer is then stale.
  // 0, or 0x80000041 when the new block cannot be allocated (nothing changed).
  virtual result_t SetSize(uint32 size) = 0;
  // Slot 4: the current size of the data area. REQUIRES: size not null.
  virtual result_t GetSize(uint32* size) = 0;
  // Slot 5: the address of the data area; 0x80000046 for a null argument.
  virtual result_t GetBuffer(void** data) = 0;

 protected:
  ~IMemoryChannelConfigurator() = default;
};

}  // namespace tracer
}  // namespace omu
