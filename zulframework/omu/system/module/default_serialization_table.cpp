// Stands in for the serialization library's class table while the module has
// none: a weak definition that knows no class id. The serialization library's own
// (strong) definition replaces it at link time. This unit sorts before the lookup
// chain's unit in the library archive, so the linker meets the strong definition
// first whenever both are present.
#include "omu/module/class_lookup.h"
#include "omu/result_codes.h"

namespace omu {
namespace serialization {

__attribute__((weak)) result_t GetObjectFactory(IServiceLocator*, uint32, IObjectFactory** out) {
  if (!out) return errInvalidArgument;
  *out = nullptr;
  return errNotImplemented;
}

}  // namespace serialization
}  // namespace omu
