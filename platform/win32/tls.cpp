// Thread-local slots over pthread keys; the index is the key.
#include "win32/tls.h"

#include <pthread.h>

#include "win32/error_codes.h"
#include "win32/last_error.h"

static_assert(sizeof(pthread_key_t) <= sizeof(DWORD), "a key must fit an index");

DWORD TlsAlloc() {
  pthread_key_t key;
  // No destructor is registered: a value still stored when its thread ends is not freed, so its
  // owner must do that.
  const int rc = pthread_key_create(&key, nullptr);
  if (rc != 0) {
    zulplatform::SetLastErrorFromErrno(rc);
    return TLS_OUT_OF_INDEXES;
  }
  return static_cast<DWORD>(key);
}

BOOL TlsFree(DWORD index) {
  const int rc = pthread_key_delete(static_cast<pthread_key_t>(index));
  if (rc != 0) {
    zulplatform::SetLastErrorFromErrno(rc);
    return FALSE;
  }
  return TRUE;
}

LPVOID TlsGetValue(DWORD index) {
  // Null is both a valid stored value and what an unset slot gives; clearing the last error keeps
  // an old error from making it look like a failure.
  SetLastError(ERROR_SUCCESS);
  return pthread_getspecific(static_cast<pthread_key_t>(index));
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
  const int rc = pthread_setspecific(static_cast<pthread_key_t>(index), value);
  if (rc != 0) {
    zulplatform::SetLastErrorFromErrno(rc);
    return FALSE;
  }
  return TRUE;
}
