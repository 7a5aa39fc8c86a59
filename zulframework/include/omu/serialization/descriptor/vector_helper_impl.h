// omu::SerVectorHelperImpl<V>: the vector helper of V = omu::types::vector_t<E>;
// its one instance is omu::serVectorHelperOf<V>, constant module data. Element
// records (types declared with OMU_SEROBJ_RECORD) report their descriptor through
// their per-type descriptor variable; other elements (bytes, identifiers) have none.
#pragma once

#include "omu/result_codes.h"
#include "omu/serialization/descriptor/record.h"
#include "omu/serialization/descriptor/vector_helper.h"
#include "omu/types/safe_resize.h"
#include "omu/types/vector.h"

namespace omu {

template <class V>
class SerVectorHelperImpl final : public SerVectorHelper {
  using Element = typename V::value_type;

 public:
  constexpr SerVectorHelperImpl() = default;

  result_t Resize(void* vector, uint32 count) const override {
    if (!vector) return errInvalidArgument;
    return detail::SafeResize(*static_cast<V*>(vector), count);
  }

  result_t GetSize(const void* vector, uint32* count) const override {
    if (!vector || !count) return errInvalidArgument;
    *count = static_cast<uint32>(static_cast<const V*>(vector)->size());
    return sOk;
  }

  result_t GetItem(void* vector, uint32 index, void** item) const override {
    if (!vector || !item) return errInvalidArgument;
    V& v = *static_cast<V*>(vector);
    if (index >= v.size()) return errInvalidArgument;
    *item = &v[index];
    return sOk;
  }

  result_t GetItemDescriptor(const SerObjDescriptor** descriptor) const override {
    if (!descriptor) return errInvalidArgument;
    if constexpr (IsSerObjRecord<Element>::value) {
      if (const SerObjDescriptor* d = Element::serObjDescriptorVar) {
        *descriptor = d;
        return sOk;
      }
    }
    return errNotFound;
  }

  result_t GetItemSize(uint32* size) const override {
    if (!size) return errInvalidArgument;
    *size = static_cast<uint32>(sizeof(Element));
    return sOk;
  }
};

// The one helper instance of vector type V.
template <class V>
inline constexpr SerVectorHelperImpl<V> serVectorHelperOf{};

}  // namespace omu
