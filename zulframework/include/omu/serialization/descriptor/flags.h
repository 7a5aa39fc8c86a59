// Flag bits and kinds of a record field entry (omu::SerObjFieldDescriptor::flags)
// and of a field type info (omu::SerObjTypeInfo::flags). The serializer walker
// tests them on a field's effective flags (the type info's when it applies).
#pragma once

#include "omu/types.h"

namespace omu {

// The field holds a pointer to the value; in a vector of records the elements are pointers.
constexpr uint32 serFlagPointer = 0x10;
// Key field: in storage trees the value names the record's node inside a keyed vector.
constexpr uint32 serFlagKey = 0x40;
// Carried by base-part entries; read by no operation.
constexpr uint32 serFlagBaseMark = 0x80;
// The field is an omu::types::vector_t of values (type id 15: a byte vector as one block).
constexpr uint32 serFlagVector = 0x2000;
// Type id 15: a byte array of `size` bytes written as one block.
constexpr uint32 serFlagFixedArray = 0x4000;
// Both container bits: a vector of fixed arrays (the vector of 16-byte identifiers).
constexpr uint32 serFlagContainerMask = serFlagVector | serFlagFixedArray;
// The field holds a pointer to the whole value, containers included.
constexpr uint32 serFlagIndirect = 0x8000;
// The value is followed by a bool byte, stored as "<name>_enabled".
constexpr uint32 serFlagEnabled = 0x1000000;
// Optional value with its bool byte at the type info's size, stored as "<name>_initialized".
constexpr uint32 serFlagInitialized = 0x2000000;
// The entry's type info applies (bit 29).
constexpr uint32 serFlagTypeInfo = 0x20000000;

// Field kinds (flags & serKindMask).
constexpr uint32 serKindMask = 0x0FFF0000;
constexpr uint32 serKindPlain = 0;
constexpr uint32 serKindEmbedded = 0x10000;    // the field is the nested record
constexpr uint32 serKindObjectPair = 0x20000;  // {record pointer, serialization id, allocator}
constexpr uint32 serKindHolder = 0x30000;      // omu::anydescrptr_t, polymorphic
constexpr uint32 serKindBasePart = 0x40000;    // the fields of a base record type, inline
constexpr uint32 serKindBinaryRecord = 0x50000;  // a record kind for the binary vector codec only

// The flags word that ends a field table.
constexpr uint32 serFlagsEndOfTable = 0xFFFFFFFF;

// Combinations used by the tables of this system.
constexpr uint32 serFlagsEmbeddedRecord = serFlagTypeInfo | serKindEmbedded;  // 0x20010000
constexpr uint32 serFlagsRecordVector = serKindEmbedded | serFlagVector;      // 0x12000
constexpr uint32 serFlagsBasePart = serFlagTypeInfo | serKindBasePart | serFlagBaseMark;  // 0x20040080

}  // namespace omu
