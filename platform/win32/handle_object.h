// The kernel-object side of a HANDLE: every waitable kind made by the platform
// layer derives from HandleObject. A handle owns one reference; a running wait
// holds another, so closing a handle during a wait is safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include "win32/error_codes.h"
#include "win32/last_error.h"
#include "win32/types.h"

namespace zulplatform {

class HandleObject {
 public:
  HandleObject(const HandleObject&) = delete;
  HandleObject& operator=(const HandleObject&) = delete;

  // Waits at most `milliseconds`; returns a WAIT_* value and sets the last
  // error when it returns WAIT_FAILED.
  virtual DWORD Wait(DWORD milliseconds) = 0;

  // Called by CloseHandle before the handle's reference goes.
  virtual void OnClose() {}
  // Called by DuplicateHandle before the copy's reference is added.
  virtual void OnDuplicate() {}

  void AddRef() { refs_.fetch_add(1); }
  void Release() {
    if (refs_.fetch_sub(1) == 1) delete this;
  }

  HANDLE ToHandle() { return this; }

  // The object behind a handle made here, or null (last error
  // ERROR_INVALID_HANDLE) for null, INVALID_HANDLE_VALUE or a closed/foreign one.
  static HandleObject* FromHandle(HANDLE handle);

 protected:
  HandleObject() = default;
  virtual ~HandleObject();

 private:
  static constexpr std::uint32_t kLiveMagic = 0x48444c5aU;

  std::atomic<std::uint32_t> magic_{kLiveMagic};
  std::atomic<int> refs_{1};
};

// A new handle object of kind T, or null with the last error
// ERROR_NOT_ENOUGH_MEMORY when memory is short.
template <class T, class... Args>
T* NewHandleObject(Args&&... args) {
  T* object = new (std::nothrow) T(std::forward<Args>(args)...);
  if (!object) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return object;
}

// The object behind a handle when it is of kind T; otherwise null with the last
// error ERROR_INVALID_HANDLE.
template <class T>
T* HandleAs(HANDLE handle);

}  // namespace zulplatform

#include "handle_cast.h"
