// Class tables: class id -> the one static class factory of that id.
//
// A table is a constant array of rows ended by OMU_CLASS_TABLE_END; adding a class
// is one line:
//   const omu::detail::ClassTableRow kRows[] = {
//       OMU_CLASS_ROW(omu::services::SyncFactory::kClassId, omu::services::SyncFactory),
//       OMU_CLASS_TABLE_END,
//   };
//   return omu::detail::FindClassFactory(kRows, classId, out);
// OMU_CLASS_ROW's factory is omu::AutoObject<omu::GenericObjectFactory<T>>;
// OMU_CLASS_ROW_WITH_FACTORY names a factory class of its own (any default-
// constructible omu::IObjectFactory whose AddRef and Release count nothing).
//
// Every row owns one factory object, its own spin-lock word and its own
// thread-safe-static guard: the factory is constructed once, on its row's first
// lookup, and every lookup of that id hands out the same object, from any thread.
// The factories are static objects, never destroyed (threads may still use them
// while the process exits); AddRef and Release on them change nothing.
#pragma once

#include <cstddef>
#include <new>

#include "omu/module/spin_lock.h"
#include "omu/object_factory.h"
#include "omu/result_codes.h"
#include "omu/rtl/auto_object.h"
#include "omu/rtl/generic_object_factory.h"

namespace omu {
namespace detail {

struct ClassTableRow {
  uint32 classId;
  // The row's static factory; null only in the end row.
  IObjectFactory* (*factory)();
};

// The static factory of one row (class id and factory type).
template <uint32 ClassId, class Factory>
class StaticClassFactory {
 public:
  static IObjectFactory* Get() {
    SpinLockGuard guard(s_lock);
    static Factory* const factory = new (&s_storage) Factory();
    return factory;
  }

 private:
  static inline SpinLockWord s_lock{0};
  alignas(Factory) static inline unsigned char s_storage[sizeof(Factory)];
};

// Finds classId in rows (ended by OMU_CLASS_TABLE_END): the row's factory,
// AddRef'd, in *out and 0; otherwise *out = null and 0x80000043.
// A null out gives 0x80000046.
result_t FindClassFactory(const ClassTableRow* rows, uint32 classId, IObjectFactory** out);

// One table of a lookup chain (same contract as FindClassFactory's result).
using ClassLookup = result_t (*)(uint32 classId, IObjectFactory** out);

// Asks the lookups in order; the first answer other than 0x80000043 is returned
// unchanged. When every lookup answers 0x80000043, *out = null and 0x80000043.
result_t LookUpClassChain(const ClassLookup* lookups, std::size_t count, uint32 classId,
                          IObjectFactory** out);

}  // namespace detail
}  // namespace omu

#define OMU_CLASS_ROW_WITH_FACTORY(classId, Factory) \
  ::omu::detail::ClassTableRow { (classId), &::omu::detail::StaticClassFactory<(classId), Factory>::Get }
#define OMU_CLASS_ROW(classId, T) \
  OMU_CLASS_ROW_WITH_FACTORY(classId, ::omu::AutoObject<::omu::GenericObjectFactory<T>>)
#define OMU_CLASS_TABLE_END \
  ::omu::detail::ClassTableRow { 0, nullptr }
