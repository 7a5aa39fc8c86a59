/*
 * Checks a HANDLE by the magic number in the object it points to: construction sets the value that
 * marks a live object and the destructor clears it.
 */
#include "handle_object.h"

#include "win32/error_codes.h"
#include "win32/last_error.h"

namespace zulplatform {

HandleObject::~HandleObject() { magic_.store(0); }

HandleObject* HandleObject::FromHandle(HANDLE handle) {
  if (!handle || handle == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto* object = static_cast<HandleObject*>(handle);
  if (object->magic_.load() != kLiveMagic) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return object;
}

}  // namespace zulplatform
