// omu::SerVectorHelper: reaches into the omu::types::vector_t of one element
// type for code that knows the vector only through a field entry. Every operation
// answers 0x80000046 for a null pointer argument. omu::NoSerVectorHelperImpl is
// the helper of fields that are no vectors: it answers 0x80000042 to everything.
// The typed implementation is omu/serialization/descriptor/vector_helper_impl.h.
#pragma once

#include "omu/result_codes.h"

namespace omu {

struct SerObjDescriptor;

class SerVectorHelper {
 public:
  // Slot 0: resizes; new elements are value-initialised; an exception becomes its code.
  virtual result_t Resize(void* vector, uint32 count) const = 0;
  // Slot 1: number of elements.
  virtual result_t GetSize(const void* vector, uint32* count) const = 0;
  // Slot 2: address of element index; an index at or past the end gives 0x80000046.
  virtual result_t GetItem(void* vector, uint32 index, void** item) const = 0;
  // Slot 3: the element record type's descriptor; 0x8000004c when the elements are no records.
  virtual result_t GetItemDescriptor(const SerObjDescriptor** descriptor) const = 0;
  // Slot 4: element size in bytes.
  virtual result_t GetItemSize(uint32* size) const = 0;

 protected:
  constexpr SerVectorHelper() = default;
  ~SerVectorHelper() = default;
};

template <class T = void>
class NoSerVectorHelperImpl final : public SerVectorHelper {
 public:
  constexpr NoSerVectorHelperImpl() = default;
  result_t Resize(void*, uint32) const override { return errNotSupported; }
  result_t GetSize(const void*, uint32*) const override { return errNotSupported; }
  result_t GetItem(void*, uint32, void**) const override { return errNotSupported; }
  result_t GetItemDescriptor(const SerObjDescriptor**) const override { return errNotSupported; }
  result_t GetItemSize(uint32*) const override { return errNotSupported; }
};

inline constexpr NoSerVectorHelperImpl<void> noSerVectorHelper{};

}  // namespace omu
