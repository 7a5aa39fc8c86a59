/*
 * Captures where in a record a serialization went wrong and builds the texts and data that the
 * error objects hand out. A SerializerErrorLevel copies the descriptor and field entry on
 * construction, and FillFieldInfo later copies that snapshot into the caller's info. The binary
 * and storage errors each word a few result codes themselves, while DescribeResult takes the
 * general description when it is given no such text.
 */
#include "omu/serialization/errors/serializer_error.h"

#include "omu/rtl/result.h"

namespace services {
namespace detail {

// Both descriptor and entry may be null, which leaves the names null and the copies
// value-initialized. The names are kept as pointers, so their text must outlive this level.
// simpleValue looks at the entry's stored flags: 0x0FFF counts as simple, 0x1000 does not.
SerializerErrorLevel::SerializerErrorLevel(omu::result_t result, const omu::SerObjDescriptor* descriptor,
                                           const omu::SerObjFieldDescriptor* entry, omu::uint32 index)
    : result(result),
      recordTypeName(descriptor ? descriptor->typeName : nullptr),
      fieldName(entry ? entry->name : nullptr),
      simpleValue(entry && entry->flags < 0x1000),
      index(index),
      descriptor(descriptor ? *descriptor : omu::SerObjDescriptor{}),
      entry(entry ? *entry : omu::SerObjFieldDescriptor{}) {}

void SerializerErrorLevel::FillFieldInfo(omu::SerializerFieldInfo* info) const {
  info->recordTypeName = recordTypeName;
  info->fieldName = fieldName;
  info->simpleValue = simpleValue;
  info->index = index;
  info->descriptor = descriptor;
  info->entry = entry;
}

omu::types::u16string_t DescribeResult(omu::result_t result, const char16_t* ownText) {
  if (ownText) return omu::types::u16string_t(ownText);
  return omu::GetResultCodeDescription(result);
}

}  // namespace detail

omu::result_t BinarySerializerError::GetDataSize(omu::uint32* size) {
  if (!size) return omu::errInvalidArgument;
  *size = m_dataSize;
  return omu::sOk;
}

const char16_t* BinarySerializerError::OwnDescription(omu::result_t result) {
  switch (result) {
    case omu::errInvalidArgument:
      return u"Invalid descriptor or buffer pointer passed";
    case omu::errUnspecified:
      return u"Serializer can't deserialize specified object with specified descriptor";
    default:
      return nullptr;
  }
}

omu::result_t StorageSerializerError::GetStorage(omu::IStorage** node) {
  if (!node) return omu::errInvalidArgument;
  *node = m_node.Get();
  // The caller gets a reference of its own to release; an error without a node answers sOk with
  // null.
  if (*node) (*node)->AddRef();
  return omu::sOk;
}

const char16_t* StorageSerializerError::OwnDescription(omu::result_t result) {
  switch (result) {
    case omu::errInvalidType:
      return u"Invalid type of the value";
    case omu::errFileNotFound:
      return u"Value not found";
    case omu::errPathNotFound:
      return u"Node not found";
    default:
      return nullptr;
  }
}

void SetChainDataSize(omu::IErrorInfo* chain, omu::uint32 size) {
  // The cast is unchecked, so every link must be a BinarySerializerError; a null chain does
  // nothing.
  for (BinarySerializerError* error = static_cast<BinarySerializerError*>(chain); error; error = error->Next())
    error->SetDataSize(size);
}

}  // namespace services
