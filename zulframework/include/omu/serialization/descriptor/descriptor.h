// The static description of a serialisable record type.
//
// One omu::SerObjDescriptor per record type, with a field table of
// omu::SerObjFieldDescriptor entries ending at the entry whose flags word is
// 0xFFFFFFFF, and optional omu::SerObjTypeInfo blocks that describe a field's
// value (embedded records, optional values). All of it is constant module data,
// built before first use and never changed; registries and serializers only
// point at it. The walker works on copies of an entry and its type info
// (omu::SerObjFieldWorkingCopy) when it strips flags.
#pragma once

#include <cstdint>

#include "omu/serialization/descriptor/flags.h"
#include "omu/serialization/descriptor/type_ids.h"

namespace omu {

struct IAllocator;
class SerObjDescriptorHelper;
class SerVectorHelper;
class SerObjFieldHandler;
struct SerObjFieldDescriptor;

// A record type: its identity (also written as "unique_id"), name, size, field
// table and the helper that constructs, copies and destroys its records.
struct SerObjDescriptor {
  uint32 serializationId;
  const char* typeName;
  uint32 size;
  const SerObjFieldDescriptor* fields;
  const SerObjDescriptorHelper* helper;
};

// The description of a field's value, reached through the entry's typeInfo.
struct SerObjTypeInfo {
  uint32 version;  // 2 in every type info; read by no operation
  uint32 reserved;
  uint32 flags;    // replaces the entry's flags when the type info applies
  uint32 offset;   // 0
  // Size of the value; also the offset of the flag byte of an optional value.
  uint32 size;
  const SerVectorHelper* vectorHelper;
  // Variable holding the descriptor of the value's record type, or null.
  const SerObjDescriptor* const* descriptor;
  // Constructs and destroys the value of a field with an initialized flag.
  const SerObjDescriptorHelper* valueHelper;
};

// One field of a record, in table order.
struct SerObjFieldDescriptor {
  // The field's type id; for embedded records, object pairs and base parts the
  // serialization id of the field's record type.
  uint32 typeId;
  const char* name;
  uint32 flags;
  uint32 offset;
  // Byte size; for a fixed byte array its length; with an enabled flag it
  // includes the trailing flag byte.
  uint32 size;
  const SerObjFieldHandler* handler;
  uint32 option;  // handed unchanged to the storage backend
  // The field's SerObjTypeInfo (when it applies) or, for a vector field without
  // type info, its SerVectorHelper; else null.
  const void* typeInfo;
  std::uintptr_t reserved;

  bool IsEndOfTable() const { return flags == serFlagsEndOfTable; }

  // The type info applies when typeInfo is set and bit 29 of flags is set or
  // the low 12 bits of flags equal 37.
  bool TypeInfoApplies() const {
    return typeInfo != nullptr && ((flags & serFlagTypeInfo) != 0 || (flags & 0xFFF) == 37);
  }
  const SerObjTypeInfo* GetTypeInfo() const {
    return TypeInfoApplies() ? static_cast<const SerObjTypeInfo*>(typeInfo) : nullptr;
  }
  // The effective flags: the type info's when it applies, else the entry's.
  uint32 GetFlags() const {
    const SerObjTypeInfo* info = GetTypeInfo();
    return info ? info->flags : flags;
  }
  uint32 GetKind() const { return GetFlags() & serKindMask; }
  // The vector helper: the type info's when it applies, else typeInfo itself.
  const SerVectorHelper* GetVectorHelper() const {
    if (TypeInfoApplies()) return static_cast<const SerObjTypeInfo*>(typeInfo)->vectorHelper;
    return static_cast<const SerVectorHelper*>(typeInfo);
  }
  // The nested record's descriptor when the type info names one and it is
  // filled; null otherwise (the walker then resolves typeId through the registries).
  const SerObjDescriptor* GetNestedDescriptor() const {
    const SerObjTypeInfo* info = GetTypeInfo();
    return info && info->descriptor ? *info->descriptor : nullptr;
  }
};

// The value of a field of kind object pair (0x20000): the record (null: none),
// its serialization id and the counted allocator that owns it.
struct SerObjPair {
  void* object;
  uint32 serializationId;
  IAllocator* allocator;
};

// An entry and its type info copied onto the stack, so that the walker can strip
// flags without touching the constant tables. Not copyable: the entry points at
// the copied type info.
class SerObjFieldWorkingCopy {
 public:
  explicit SerObjFieldWorkingCopy(const SerObjFieldDescriptor& source) : m_entry(source), m_typeInfo{} {
    if (const SerObjTypeInfo* info = source.GetTypeInfo()) {
      m_typeInfo = *info;
      m_entry.typeInfo = &m_typeInfo;
    }
  }
  SerObjFieldWorkingCopy(const SerObjFieldWorkingCopy&) = delete;
  SerObjFieldWorkingCopy& operator=(const SerObjFieldWorkingCopy&) = delete;

  // Clears the mask's bits in the effective flags; when the type info applies
  // they are cleared there and its offset becomes 0.
  void ClearFlags(uint32 mask) {
    if (m_entry.TypeInfoApplies()) {
      m_typeInfo.flags &= ~mask;
      m_typeInfo.offset = 0;
    } else {
      m_entry.flags &= ~mask;
    }
  }

  SerObjFieldDescriptor& entry() { return m_entry; }
  const SerObjFieldDescriptor& entry() const { return m_entry; }
  // The copied type info; meaningful only when the source's type info applied.
  SerObjTypeInfo& typeInfo() { return m_typeInfo; }

 private:
  SerObjFieldDescriptor m_entry;
  SerObjTypeInfo m_typeInfo;
};

}  // namespace omu
