/*
 * Duplicates a handle by adding a reference to the object behind it, so source and copy share one
 * object and each must be closed. Only handles of the current process are accepted. The
 * current-thread pseudo handle names no object itself and is first resolved to the calling
 * thread's.
 */
#include "win32/duplicate_handle.h"

#include <cstdint>

#include "current_thread.h"
#include "handle_object.h"
#include "win32/handle.h"

namespace {

HANDLE PseudoHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

const HANDLE kCurrentProcess = PseudoHandle(-1);
const HANDLE kCurrentThread = PseudoHandle(-2);

}  // namespace

HANDLE GetCurrentProcess() { return kCurrentProcess; }
HANDLE GetCurrentThread() { return kCurrentThread; }

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target,
                     DWORD, BOOL, DWORD options) {
  if (sourceProcess != kCurrentProcess || targetProcess != kCurrentProcess) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!target) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  zulplatform::HandleObject* object = nullptr;
  if (source == kCurrentThread) {
    object = zulplatform::CurrentThreadObject();
    if (!object) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
    }
  } else {
    object = zulplatform::HandleObject::FromHandle(source);
    if (!object) return FALSE;
  }
  // A handle is one reference to its object; the copy is one more.
  object->OnDuplicate();
  object->AddRef();
  *target = object->ToHandle();
  // The copy already holds its own reference, so closing the source cannot end the object. The
  // pseudo handle owns nothing to close.
  if ((options & DUPLICATE_CLOSE_SOURCE) != 0 && source != kCurrentThread) CloseHandle(source);
  return TRUE;
}
