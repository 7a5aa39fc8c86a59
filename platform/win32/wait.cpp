/*
 * Waits on and closes handles through the object behind them.
 */
#include "win32/handle.h"

#include "handle_object.h"

using zulplatform::HandleObject;

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  HandleObject* object = HandleObject::FromHandle(handle);
  if (!object) return WAIT_FAILED;
  // Keeps the object alive if another thread closes the handle during the wait.
  object->AddRef();
  DWORD result = object->Wait(milliseconds);
  object->Release();
  return result;
}

BOOL CloseHandle(HANDLE handle) {
  HandleObject* object = HandleObject::FromHandle(handle);
  if (!object) return FALSE;
  object->OnClose();
  object->Release();
  return TRUE;
}
