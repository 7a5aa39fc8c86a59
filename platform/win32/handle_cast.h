// HandleAs<T>: the typed view of a handle, checked against its kind.
#pragma once

#include "win32/error_codes.h"
#include "win32/last_error.h"

namespace zulplatform {

template <class T>
T* HandleAs(HANDLE handle) {
  HandleObject* object = HandleObject::FromHandle(handle);
  if (!object) return nullptr;
  T* typed = dynamic_cast<T*>(object);
  if (!typed) SetLastError(ERROR_INVALID_HANDLE);
  return typed;
}

}  // namespace zulplatform
