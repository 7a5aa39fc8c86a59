/*
 * Builds allocators that each work on a heap of their own and hands them out as IAllocator. Both
 * CreateAllocator overloads end in one template, which clears the output, creates the object, then
 * its heap, and publishes the pointer only when both steps succeeded.
 */
#include "omu/alloc/allocator_factory_service.h"

#include "omu/alloc/heap_allocator.h"
#include "omu/result_codes.h"
#include "omu/rtl/object.h"

namespace omu {
namespace services {

namespace {

template <class T>
result_t MakeAllocator(IServiceLocator* locator, IAllocator** out) {
  if (!out) return errInvalidArgument;
  *out = nullptr;
  Object<T, SimpleObjectFactory>* allocator = nullptr;
  result_t result = Object<T, SimpleObjectFactory>::CreateInstance(locator, &allocator);
  if (Failed(result)) return result;
  // The heap is a second step after construction. If it fails, the object is released here, since
  // the caller gets only a null pointer and the error.
  if (!allocator->CreateHeap()) {
    allocator->Release();
    return errUnspecified;
  }
  *out = allocator;
  return sOk;
}

}  // namespace

result_t AllocatorFactory::CreateAllocator(uint8 flags, IAllocator** out) {
  if (flags & kAllocatorZeroMemory) {
    return MakeAllocator<AllocatorZeroMemory>(GetServiceLocator(), out);
  }
  return CreateAllocator(out);
}

result_t AllocatorFactory::CreateAllocator(IAllocator** out) {
  return MakeAllocator<Allocator>(GetServiceLocator(), out);
}

}  // namespace services
}  // namespace omu
