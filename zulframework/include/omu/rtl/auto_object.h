// omu::AutoObject<T>: a static, uncounted object (module data, never on the heap).
//
// AddRef and Release return 0 and change nothing, so such an object may be handed out
// and released like any other; QueryInterface behaves as for omu::Object<>. It does not
// count in the module object count. The constructor arguments go to T.
#pragma once

#include <utility>

#include "omu/result_codes.h"
#include "omu/rtl/object_root.h"

namespace omu {

template <class T>
class AutoObject : public T {
 public:
  template <class... Args>
  explicit AutoObject(Args&&... args) : T(std::forward<Args>(args)...) {}

  uint32 AddRef() noexcept final { return 0; }
  uint32 Release() noexcept final { return 0; }

  result_t QueryInterface(uint32 iid, void** out) noexcept final {
    if (!out) return errInvalidArgument;
    *out = this->T::omuFindInterface(iid);
    return *out ? sOk : errNoInterface;
  }
};

}  // namespace omu
