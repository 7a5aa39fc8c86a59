/*
 * Maps a value type id to its tag through a constant table indexed by the id. Ids that are not
 * value types give 0, the same answer as table entries without a mapping.
 */
#include "omu/serialization/descriptor/type_ids.h"

namespace omu {
namespace {

// Tag of each value type id 0..65 (0: no value mapping).
constexpr uint32 kTagOfTypeId[serTypeTableSize] = {
    0,  0,  7,  8,  9,  10, 2,  3,  8,  0,   // 0..9
    0,  9,  0,  5,  9,  3,  0,  4,  5,  6,   // 10..19
    9,  9,  9,  9,  9,  9,  9,  9,  9,  9,   // 20..29
    10, 0,  11, 14, 0,  0,  0,  0,  2,  12,  // 30..39
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 40..49
    0,  0,  0,  5,  5,  0,  0,  0,  0,  0,   // 50..59
    9,  9,  9,  9,  15, 14,                  // 60..65
};

}  // namespace

uint32 SerObjTypeIdToTag(SerObjTypeId typeId) noexcept {
  // The test also guards the index, so it must accept only ids below serTypeTableSize.
  return IsSerObjValueTypeId(typeId) ? kTagOfTypeId[typeId] : 0;
}

}  // namespace omu
