// omu::SerObjDescriptorHelper: constructs, creates, copies and destroys the
// records of one type for code that knows the type only by its descriptor.
// omu::SerObjDescriptorImpl<T> is the helper of record type T; its one instance
// is omu::serObjHelperOf<T>, constant module data.
#pragma once

#include <new>
#include <type_traits>

#include "omu/allocator.h"

namespace omu {

class SerObjDescriptorHelper {
 public:
  // Slot 0: constructs a record in place: a copy of *source, or default-constructed
  // when source is null.
  virtual void Construct(void* place, const void* source) const = 0;
  // Slot 1: allocator->Alloc(size of the record), then constructs there as
  // Construct does. Null when the allocator gives no memory or the copy runs out
  // of memory (the block is returned); another exception from the copy is passed on
  // after the block is returned.
  virtual void* Create(const void* source, IAllocator* allocator) const = 0;
  // Slot 2: runs the record's destructor; the memory is not freed.
  virtual void Destroy(void* object) const = 0;
  // Slot 3: copy-assigns *source to *target.
  virtual void Assign(const void* source, void* target) const = 0;
  // Slot 4: reserved for record types that need handling of their own; false for
  // every record type of this system.
  virtual bool IsCustom() const = 0;

 protected:
  constexpr SerObjDescriptorHelper() = default;
  ~SerObjDescriptorHelper() = default;
};

template <class T>
class SerObjDescriptorImpl final : public SerObjDescriptorHelper {
 public:
  constexpr SerObjDescriptorImpl() = default;

  void Construct(void* place, const void* source) const override {
    if (source)
      ::new (place) T(*static_cast<const T*>(source));
    else
      ::new (place) T();
  }

  void* Create(const void* source, IAllocator* allocator) const override {
    if (!allocator) return nullptr;
    void* place = allocator->Alloc(static_cast<uint32>(sizeof(T)));
    if (!place) return nullptr;
    try {
      Construct(place, source);
    } catch (const std::bad_alloc&) {
      allocator->Free(place);
      return nullptr;
    } catch (...) {
      allocator->Free(place);
      throw;
    }
    return place;
  }

  void Destroy(void* object) const override { static_cast<T*>(object)->~T(); }

  void Assign(const void* source, void* target) const override {
    *static_cast<T*>(target) = *static_cast<const T*>(source);
  }

  bool IsCustom() const override { return false; }
};

// The one helper instance of record type T.
template <class T>
inline constexpr SerObjDescriptorImpl<T> serObjHelperOf{};

}  // namespace omu
