/*
 * Shares one thread-local storage index among callers that use the same slot. The first Acquire
 * allocates the index and stores the object in the slot, later ones raise its count, and the last
 * Release frees both and clears the slot.
 */
#include "omu/threading/thread_shared_context_provider.h"

#include <new>

#include "omu/result_codes.h"
#include "omu/rtl/exception.h"
#include "omu/rtl/result.h"
#include "win32/last_error.h"
#include "win32/tls.h"

namespace omu {
namespace services {
namespace {

class ThreadSharedContext final : public IThreadSharedContext {
 public:
  explicit ThreadSharedContext(DWORD index) : index(index) {}

  // Gives null on a thread that has not stored a value yet.
  result_t Get(void** value) override {
    *value = TlsGetValue(index);
    return sOk;
  }
  result_t Set(void* value) override {
    TlsSetValue(index, value);
    return sOk;
  }

  DWORD index;
  // Starts at 1 for the Acquire that creates the object: a second makes it 2, so two Releases are
  // needed. It is a plain integer, changed under the provider's m_lock.
  uint32 count = 1;
};

}  // namespace

result_t ThreadSharedContextProvider::Acquire(IThreadSharedContext** slot) {
  if (!slot) return errInvalidArgument;
  sync::CriticalSectionGuard guard(m_lock);
  try {
    if (*slot) {
      ++static_cast<ThreadSharedContext*>(*slot)->count;
      return sOk;
    }
    IAllocator* allocator = GetAllocator();
    void* block = allocator->Alloc(sizeof(ThreadSharedContext));
    if (!block) throw std::bad_alloc();
    const DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) {
      const result_t code = ResultFromLastError();
      if (Failed(code)) {
        // No object owns the raw block yet, so it must be freed by hand before throwing.
        allocator->Free(block);
        throw SystemException("thread_shared_context", 28, code);
      }
    }
    *slot = new (block) ThreadSharedContext(index);
    return sOk;
  } catch (const SystemException& e) {
    return e.GetCode();
  } catch (const std::bad_alloc&) {
    return errOutOfMemory;
  } catch (const ResultCodeException& e) {
    // The allocator lookup of the cached strategy.
    return e.GetCode();
  } catch (const std::exception&) {
    return errUnspecified;
  }
}

result_t ThreadSharedContextProvider::Release(IThreadSharedContext** slot) {
  if (!slot || !*slot) return errInvalidArgument;
  sync::CriticalSectionGuard guard(m_lock);
  auto* context = static_cast<ThreadSharedContext*>(*slot);
  if (--context->count != 0) return sOk;
  if (context->index != TLS_OUT_OF_INDEXES) TlsFree(context->index);
  // The object was built by placement new in allocator memory, so it is destroyed and freed in two
  // steps, not by delete.
  context->~ThreadSharedContext();
  GetAllocator()->Free(context);
  *slot = nullptr;
  return sOk;
}

}  // namespace services
}  // namespace omu
