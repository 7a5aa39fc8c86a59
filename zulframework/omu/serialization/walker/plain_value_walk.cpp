// A field's value by kind (holder, base part, object pair, embedded record) and,
// for plain values, by type id, including the any-value field.
#include "companion_name.h"
#include "omu/serialization/descriptor/anydescrptr.h"
#include "omu/serialization/walker/serializer_base.h"

namespace services {

using omu::Failed;
using omu::SerObjFieldWorkingCopy;
using omu::SerObjPair;
using omu::sOk;
using omu::detail::AnyDescrPtrBase;
using omu::types::record_holder_t;
namespace vt = omu::types;

namespace {

constexpr uint32 kNoTypeRead = 0xFFFFFFFF;

// A by-reference value over a field's memory; the reader stores through it and
// the writer only reads it.
variant_t ReferenceTo(uint32 tag, const void* field) {
  variant_t value;
  value.assign_ref(tag, const_cast<void*>(field));
  return value;
}

// How a typed field's value is carried, in the order the checks apply.
enum class TypedForm {
  kNestedRecord,      // walked as a record elsewhere: nothing to do here
  kBoolByte,          // a byte carried as a bool
  kAnyValue,          // the any-value field
  kNotValueType,      // a type id without a value mapping
  kInvalidType,       // a value type id whose tag carries nothing
  kByteVector,        // byte field (type id 15) as a byte vector
  kByteArray,         // byte field as a fixed byte array
  kIdentifierVector,  // byte field as a vector of fixed arrays (16-byte identifiers)
  kTagged,            // any other value type: a reference of its tag
};

// The form of entry's value; *tag receives the tag of a kTagged value.
TypedForm ClassifyTypedValue(const SerObjFieldDescriptor* entry, uint32* tag) {
  const uint32 typeId = entry->typeId;
  switch (typeId) {
    case omu::sertype::NestedRecord:
      return TypedForm::kNestedRecord;
    case omu::sertype::BoolByte:
      return TypedForm::kBoolByte;
    case omu::sertype::AnyValue:
      return TypedForm::kAnyValue;
    default:
      break;
  }
  if (!omu::IsSerObjValueTypeId(typeId)) return TypedForm::kNotValueType;
  *tag = omu::SerObjTypeIdToTag(typeId);
  if (*tag <= vt::vtNull) return TypedForm::kInvalidType;
  if (typeId == omu::sertype::Byte) {
    switch (entry->GetFlags() & omu::serFlagContainerMask) {
      case omu::serFlagVector:
        return TypedForm::kByteVector;
      case omu::serFlagFixedArray:
        return TypedForm::kByteArray;
      case omu::serFlagContainerMask:
        return TypedForm::kIdentifierVector;
      default:
        break;
    }
  }
  return TypedForm::kTagged;
}

// The working copy through which the record under an any-value field is walked:
// kind holder, named "value".
void MakeAnyValueRecordEntry(SerObjFieldWorkingCopy& copy) {
  copy.entry().flags = omu::serKindHolder;
  copy.entry().name = detail::kAnyValueRecordName;
}

// The record a read fills for a pair; when the read ends, also by an
// exception, a record created for an empty pair is handed to it: its id from
// descriptor (0 without), allocator (counted; the previous one released).
class PairHandOver {
 public:
  PairHandOver(SerObjPair& pair, const SerObjDescriptor*& descriptor, omu::IAllocator* allocator) noexcept
      : m_pair(pair), m_descriptor(descriptor), m_allocator(allocator), m_record(pair.object) {}
  PairHandOver(const PairHandOver&) = delete;
  PairHandOver& operator=(const PairHandOver&) = delete;
  ~PairHandOver() {
    if (m_pair.object || !m_record) return;
    m_pair.object = m_record;
    m_pair.serializationId = m_descriptor ? m_descriptor->serializationId : 0;
    if (m_allocator) m_allocator->AddRef();
    if (m_pair.allocator) m_pair.allocator->Release();
    m_pair.allocator = m_allocator;
  }
  void** record() noexcept { return &m_record; }

 private:
  SerObjPair& m_pair;
  const SerObjDescriptor*& m_descriptor;
  omu::IAllocator* m_allocator;
  void* m_record;
};

}  // namespace

result_t SerializerBase::WritePlainValue(SerializerContext& ctx, const void* field,
                                         const SerObjFieldDescriptor* entry) {
  const SerObjDescriptor* descriptor = nullptr;
  switch (entry->GetKind()) {
    case omu::serKindHolder: {
      const AnyDescrPtrBase& holder = *static_cast<const AnyDescrPtrBase*>(field);
      const void* record = holder.get_object();
      return WriteRecord(ctx, entry->name, entry->typeId, record, record ? holder.descriptor() : nullptr,
                         walkReferenced);
    }
    case omu::serKindBasePart: {
      const result_t resolved = ResolveNested(entry, entry->typeId, &descriptor);
      if (Failed(resolved)) return resolved;
      return WriteFields(ctx, descriptor, field, walkBasePart);
    }
    case omu::serKindObjectPair: {
      const SerObjPair& pair = *static_cast<const SerObjPair*>(field);
      if (pair.object && (Failed(FindDescriptor(pair.serializationId, &descriptor)) || !descriptor))
        return omu::errUnspecified;
      return WriteRecord(ctx, entry->name, entry->typeId, pair.object, descriptor, walkReferenced);
    }
    case omu::serKindEmbedded: {
      const result_t resolved = ResolveNested(entry, entry->typeId, &descriptor);
      if (Failed(resolved)) return resolved;
      return WriteRecord(ctx, entry->name, entry->typeId, field, descriptor, walkEmbedded);
    }
    default:
      return WriteTypedValue(ctx, field, entry);
  }
}

result_t SerializerBase::ReadPlainValue(SerializerContext& ctx, void** field, const SerObjFieldDescriptor* entry) {
  const SerObjDescriptor* descriptor = nullptr;
  switch (entry->GetKind()) {
    case omu::serKindHolder: {
      AnyDescrPtrBase& holder = *static_cast<AnyDescrPtrBase*>(*field);
      HolderHandOver read(holder, holder.get_object() ? holder.descriptor() : nullptr, RecordAllocator());
      return ReadRecord(ctx, entry->name, entry->typeId, read.object(), read.descriptor(), entry, walkReferenced);
    }
    case omu::serKindBasePart: {
      const result_t resolved = ResolveNested(entry, entry->typeId, &descriptor);
      if (Failed(resolved)) return resolved;
      void* record = *field;
      return ReadFields(ctx, descriptor, &record, walkBasePart, nullptr);
    }
    case omu::serKindObjectPair: {
      SerObjPair& pair = *static_cast<SerObjPair*>(*field);
      if (pair.object && (Failed(FindDescriptor(pair.serializationId, &descriptor)) || !descriptor))
        return omu::errUnspecified;
      PairHandOver read(pair, descriptor, RecordAllocator());
      return ReadRecord(ctx, entry->name, entry->typeId, read.record(), &descriptor, entry, walkReferenced);
    }
    case omu::serKindEmbedded: {
      const result_t resolved = ResolveNested(entry, entry->typeId, &descriptor);
      if (Failed(resolved)) return resolved;
      void* record = *field;
      return ReadRecord(ctx, entry->name, entry->typeId, &record, &descriptor, entry, walkEmbedded);
    }
    default:
      return ReadTypedValue(ctx, field, entry);
  }
}

result_t SerializerBase::WriteTypedValue(SerializerContext& ctx, const void* field,
                                         const SerObjFieldDescriptor* entry) {
  const uint32 typeId = entry->typeId;
  uint32 tag = 0;
  switch (ClassifyTypedValue(entry, &tag)) {
    case TypedForm::kNestedRecord:
      return omu::sFalse;
    case TypedForm::kNotValueType:
      return omu::errMethodNotFound;
    case TypedForm::kInvalidType:
      return omu::errInvalidType;
    case TypedForm::kAnyValue:
      return WriteAnyValue(ctx, field, entry);
    case TypedForm::kIdentifierVector:
      // Each element one fixed array of the helper's element size (see the
      // serializers' WriteVector).
      return WriteVector(ctx, entry->name, typeId, field, entry);
    case TypedForm::kBoolByte: {
      variant_t value;
      value.assign(*static_cast<const unsigned char*>(field) != 0);
      return WriteValue(ctx, entry->name, typeId, &value, entry);
    }
    case TypedForm::kByteVector: {
      const variant_t value = ReferenceTo(vt::vtByteVector, field);
      return WriteValue(ctx, entry->name, typeId, &value, entry);
    }
    case TypedForm::kByteArray: {
      // The array's bytes, carried as a range over the field.
      variant_t value;
      const unsigned char* bytes = static_cast<const unsigned char*>(field);
      value.assign(bytes, bytes + entry->size);
      return WriteValue(ctx, entry->name, typeId, &value, entry);
    }
    case TypedForm::kTagged:
      break;
  }
  const variant_t value = ReferenceTo(tag, field);
  return WriteValue(ctx, entry->name, typeId, &value, entry);
}

result_t SerializerBase::ReadTypedValue(SerializerContext& ctx, void** field, const SerObjFieldDescriptor* entry) {
  const uint32 typeId = entry->typeId;
  uint32 tag = 0;
  switch (ClassifyTypedValue(entry, &tag)) {
    case TypedForm::kNestedRecord:
      return omu::sFalse;
    case TypedForm::kNotValueType:
      return omu::errMethodNotFound;
    case TypedForm::kInvalidType:
      return omu::errInvalidType;
    case TypedForm::kAnyValue:
      return ReadAnyValue(ctx, *field, entry);
    case TypedForm::kIdentifierVector:
      return ReadVector(ctx, entry->name, typeId, field, entry);
    case TypedForm::kBoolByte: {
      // Stored as 0 or 1 through the reference, only when a value was read.
      variant_t value = ReferenceTo(vt::vtBool, *field);
      return ReadValue(ctx, entry->name, typeId, &value, entry);
    }
    case TypedForm::kByteVector: {
      variant_t value = ReferenceTo(vt::vtByteVector, *field);
      return ReadValue(ctx, entry->name, typeId, &value, entry);
    }
    case TypedForm::kByteArray: {
      // A held byte range names the array's bytes to fill.
      variant_t value;
      unsigned char* bytes = static_cast<unsigned char*>(*field);
      value.assign(bytes, bytes + entry->size);
      return ReadValue(ctx, entry->name, typeId, &value, entry);
    }
    case TypedForm::kTagged:
      break;
  }
  variant_t value = ReferenceTo(tag, *field);
  return ReadValue(ctx, entry->name, typeId, &value, entry);
}

result_t SerializerBase::WriteAnyValue(SerializerContext& ctx, const void* field,
                                       const SerObjFieldDescriptor* entry) {
  const variant_t& value = *static_cast<const variant_t*>(field);
  // Only the reference mark is stripped, so that a byte vector (0x1007) keeps its tag.
  const uint32 tag = value.base_tag();
  if (tag == vt::vtObject) return omu::errNotSupported;
  variant_t tagValue;
  tagValue.assign(static_cast<uint32>(tag));
  const result_t result =
      WriteValue(ctx, detail::CompanionName(entry->name, detail::kTypeSuffix).c_str(), entry->typeId, &tagValue, entry);
  if (Failed(result) || tag <= vt::vtNull) return result;
  if (tag == vt::vtRecord) {
    const record_holder_t& held = value.as<record_holder_t>();
    // A view of the held record that does not own it.
    const record_holder_t view(held.get(), held.descriptor(), nullptr);
    SerObjFieldWorkingCopy copy(*entry);
    MakeAnyValueRecordEntry(copy);
    return WritePlainValue(ctx, &view, &copy.entry());
  }
  return WriteValue(ctx, entry->name, entry->typeId, &value, entry);
}

result_t SerializerBase::ReadAnyValue(SerializerContext& ctx, void* field, const SerObjFieldDescriptor* entry) {
  variant_t& target = *static_cast<variant_t*>(field);
  uint32 tag = kNoTypeRead;
  variant_t tagValue;
  tagValue.assign_ref(vt::vtUInt32, &tag);
  const result_t result =
      ReadValue(ctx, detail::CompanionName(entry->name, detail::kTypeSuffix).c_str(), entry->typeId, &tagValue, entry);
  // No type stored (a tolerated missing value): the field stays as it was.
  if (Failed(result) || tag == kNoTypeRead || tag == vt::vtObject) return result;
  if (tag <= vt::vtNull) {
    target.set_default(tag);
    return result;
  }
  if (tag == vt::vtRecord) {
    target.set_default(vt::vtRecord);
    SerObjFieldWorkingCopy copy(*entry);
    MakeAnyValueRecordEntry(copy);
    void* holder = target.value_ptr();
    return ReadPlainValue(ctx, &holder, &copy.entry());
  }
  // A byte range owns nothing to read into: it comes back as a byte vector.
  variant_t value;
  value.set_default(tag == vt::vtByteRange ? vt::vtByteVector : tag);
  const result_t read = ReadValue(ctx, entry->name, entry->typeId, &value, entry);
  if (!Failed(read)) target = std::move(value);
  return read;
}

}  // namespace services
