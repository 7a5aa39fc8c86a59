// Error objects of the error-returning serializer interfaces.
//
// A failing call of omu::IBinarySerializer2 or omu::IStorageSerializer2 hands its
// caller (when asked) a chain of omu::IErrorInfo objects, one per record level
// that the failure passed through: first the innermost record's failing field,
// last the top-level record's. Each object also answers its serializer's
// context interface, which tells the record type, the field, the vector
// element and, for the storage serializer the node, for the binary serializer
// the stream position. The caller owns the reference it receives.
#pragma once

#include "omu/rtl/iobject.h"
#include "omu/serialization/descriptor/descriptor.h"
#include "omu/types/basic_string.h"

namespace omu {

struct IStorage;

struct IErrorInfo : IObject {
  OMU_INTERFACE_ID(0x04850b50);

  // Slot 3: the failure code of this level; 0.
  virtual result_t GetResult(result_t* result) = 0;
  // Slot 4: the text of the failure; 0.
  virtual result_t GetDescription(types::u16string_t* text) = 0;

 protected:
  ~IErrorInfo() = default;
};

// Where one level of a failure happened.
struct SerializerFieldInfo {
  types::string_t recordTypeName;  // empty without a record descriptor
  types::string_t fieldName;       // empty without a field entry
  bool simpleValue = false;        // the entry's flags are below 0x1000
  uint32 index = 0xFFFFFFFF;       // the failing vector element, 0xFFFFFFFF outside vectors
  SerObjDescriptor descriptor{};   // copy of the level's descriptor (zero without)
  SerObjFieldDescriptor entry{};   // copy of the failing entry (zero without)
};

struct IStorageSerializerErrorContext : IObject {
  OMU_INTERFACE_ID(0xfec74de4);

  // Slot 3: the node of the failing level, AddRef'd (null when none); 0.
  // A null out-pointer gives 0x80000046.
  virtual result_t GetStorage(IStorage** node) = 0;
  // Slot 4: copies the field information; 0.
  virtual result_t GetFieldInfo(SerializerFieldInfo* info) = 0;
  // Slot 5: the next object's context, AddRef'd, and 0; at the end of the chain
  // null and 1. A null out-pointer gives 0x80000046.
  virtual result_t GetInnerContext(IStorageSerializerErrorContext** next) = 0;

 protected:
  ~IStorageSerializerErrorContext() = default;
};

struct IBinarySerializerErrorContext : IObject {
  OMU_INTERFACE_ID(0x8a6b996d);

  // Slot 3: the stream position at the failure (bytes written or consumed); 0.
  virtual result_t GetDataSize(uint32* size) = 0;
  // Slots 4 and 5: as for the storage context.
  virtual result_t GetFieldInfo(SerializerFieldInfo* info) = 0;
  virtual result_t GetInnerContext(IBinarySerializerErrorContext** next) = 0;

 protected:
  ~IBinarySerializerErrorContext() = default;
};

}  // namespace omu
