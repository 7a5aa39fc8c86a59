// How the binary serializer treats one field entry: which of the walker's
// paths the entry ends up on, decided from the entry alone, so that it can be
// decided once per field table instead of once per field written or read.
#pragma once

#include "omu/serialization/descriptor/descriptor.h"

namespace services {
namespace binary {

enum class FieldRoute : omu::uint8 {
  Walk,      // everything the walker expands itself: handlers, indirection,
             // optional values, pointers, holders, pairs, base parts, byte
             // arrays, any-values and skipped type ids
  Value,     // a plain value, encoded straight from the record's memory
  Vector,    // a vector field, handed to the serializer's vector hooks
  Embedded,  // an embedded record, handed to the serializer's record hooks
};

// One entry with its route; tag is the encoded tag of a Value.
struct RoutedField {
  const omu::SerObjFieldDescriptor* entry;
  omu::uint32 tag;
  FieldRoute route;
};

// The route the walker takes for entry, in the walker's own order of checks.
RoutedField RouteField(const omu::SerObjFieldDescriptor& entry);

// The tag of a plain field that is encoded straight from its memory; 0 for the
// fields the walker expands itself (nested, any-value, byte arrays and
// identifier vectors, unsupported and skipped type ids).
omu::uint32 DirectTag(const omu::SerObjFieldDescriptor& entry);
// The same for a vector element walked as nothing but its typed value: no
// handler, flags or kind.
omu::uint32 DirectElementTag(const omu::SerObjFieldDescriptor& element);
// DirectElementTag of the elements of a vector entry: the entry without its
// container flags (and of any size), without making that copy.
omu::uint32 DirectVectorElementTag(const omu::SerObjFieldDescriptor& vector);

// The kinds whose vector elements are records.
inline bool IsRecordElementKind(omu::uint32 kind) {
  return kind == omu::serKindEmbedded || kind == omu::serKindObjectPair || kind == omu::serKindHolder ||
         kind == omu::serKindBinaryRecord;
}

// A vector of 16-byte identifiers: type id 15 with both container bits.
inline bool IsIdentifierVector(omu::uint32 typeId, omu::uint32 flags) {
  return typeId == omu::sertype::Byte && (flags & omu::serFlagContainerMask) == omu::serFlagContainerMask;
}

}  // namespace binary
}  // namespace services
