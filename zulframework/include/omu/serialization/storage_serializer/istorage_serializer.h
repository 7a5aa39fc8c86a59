// The storage serializer's interfaces: a described record onto a node of a
// storage tree (omu::IStorage) and back.
//
// Every field becomes a named value of the node, every nested record a child
// node, every vector a child node holding its elements ("%04u" names, or the
// key field's text for keyed records). A holder with a record is written or
// filled in place; an empty one being read receives a record of the type named
// by the node's "unique_id" (or by the holder's descriptor), created from the
// serializer's allocator, which the holder then owns.
//
// omu::IStorageSerializer2 (the face the factory hands out) takes flags
// (bit 0: records carry no "unique_id"; bit 1: reading is strict, missing values
// and nodes are errors) and hands out error objects.
#pragma once

#include "omu/rtl/iobject.h"
#include "omu/serialization/descriptor/anydescrptr.h"
#include "omu/serialization/errors/ierror_info.h"
#include "omu/serialization/storage/istorage.h"

namespace omu {

constexpr uint32 storNoUniqueId = 0x1;
constexpr uint32 storStrict = 0x2;

struct IStorageSerializer : IObject {
  OMU_INTERFACE_ID(0x16fb48d6);

  // Slot 3: writes the holder's record into storage.
  virtual result_t Serialize(const detail::AnyDescrPtrBase& record, IStorage* storage) = 0;
  // Slot 4: writes record of type descriptor into storage.
  virtual result_t Serialize(IStorage* storage, const void* record, const SerObjDescriptor* descriptor) = 0;
  // Slot 5: reads storage into the holder.
  virtual result_t Deserialize(detail::AnyDescrPtrBase& record, IStorage* storage) = 0;
  // Slot 6: reads storage into *record (created when null).
  virtual result_t Deserialize(IStorage* storage, void** record, const SerObjDescriptor* descriptor) = 0;

 protected:
  ~IStorageSerializer() = default;
};

struct IStorageSerializer2 : IObject {
  OMU_INTERFACE_ID(0x7cc64bff);

  // Slot 3: on failure *error (when error is not null) receives the error chain.
  virtual result_t Serialize(const detail::AnyDescrPtrBase& record, IStorage* storage, uint32 flags,
                             IErrorInfo** error) = 0;
  // Slot 4: as IStorageSerializer slot 5, with flags and error chain.
  virtual result_t Deserialize(detail::AnyDescrPtrBase& record, IStorage* storage, uint32 flags,
                               IErrorInfo** error) = 0;

 protected:
  ~IStorageSerializer2() = default;
};

}  // namespace omu
