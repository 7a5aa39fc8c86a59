// The expansion of a field's flags into values: custom handler, indirection,
// containers, enabled and initialized flags, pointers; then the plain value.
#include "companion_name.h"
#include "omu/serialization/descriptor/descriptor_helper.h"
#include "omu/serialization/walker/serializer_base.h"

namespace services {

using omu::Failed;
using omu::SerObjFieldWorkingCopy;
using omu::SerObjTypeInfo;
using omu::uint8;

namespace {

// The value behind a pointer-valued field; a null pointer cannot be walked.
template <class Field>
Field* PointedTo(Field* field) {
  // The field's address is the address of a slot that holds a pointer. Going through const void*
  // allows that view of it, and the slot is just read.
  return *static_cast<Field* const*>(static_cast<const void*>(field));
}

bool IsContainer(const SerObjFieldDescriptor* entry, uint32 flags) {
  // Byte fields are kept out even with a container bit set; they go on through the later steps
  // instead of WriteVector or ReadVector.
  return (flags & omu::serFlagContainerMask) != 0 && entry->typeId != omu::sertype::Byte;
}

result_t CheckVectorHelper(const SerObjFieldDescriptor* entry) {
  // The raw member and the getter are tested separately. An entry with typeInfo set whose getter
  // answers null passes here, and the vector walk must then check the helper itself.
  if (!entry->typeInfo) return omu::errInvalidType;
  if (const SerObjTypeInfo* info = entry->GetTypeInfo(); info && !info->vectorHelper) return omu::errInvalidType;
  return omu::sOk;
}

}  // namespace

// Peels the flags off in a fixed order: handler, indirection, container, optional flags, pointer.
// A step that unwraps the value clears its own flag in a copy and calls this method again, so each
// round has one flag less and the recursion ends at WritePlainValue. ReadFieldValue must keep the
// same order, or it would look for values under other names and shapes than were written.
result_t SerializerBase::WriteFieldValue(SerializerContext& ctx, const void* field,
                                         const SerObjFieldDescriptor* entry) {
  const uint32 flags = entry->GetFlags();
  if (entry->handler) {
    const result_t result = WriteCustomField(ctx, field, entry);
    // This one code means that the handler declines, and the field is then expanded as usual. Any
    // other answer, failure or success, is final.
    if (result != omu::errNotImplemented) return result;
  }
  if (flags & omu::serFlagIndirect) {
    SerObjFieldWorkingCopy copy(*entry);
    copy.ClearFlags(omu::serFlagIndirect);
    const void* value = PointedTo(field);
    // The flag promises a value behind the pointer, so null is an error and not an empty field.
    if (!value) return omu::errInvalidArgument;
    return WriteFieldValue(ctx, value, &copy.entry());
  }
  if (IsContainer(entry, flags)) {
    const result_t checked = CheckVectorHelper(entry);
    if (Failed(checked)) return checked;
    return WriteVector(ctx, entry->name, entry->typeId, field, entry);
  }
  if (flags & (omu::serFlagEnabled | omu::serFlagInitialized)) return WriteOptionalValue(ctx, field, entry, flags);
  if (flags & omu::serFlagPointer) {
    SerObjFieldWorkingCopy copy(*entry);
    copy.ClearFlags(omu::serFlagPointer);
    const void* value = PointedTo(field);
    if (!value) return omu::errInvalidArgument;
    return WriteFieldValue(ctx, value, &copy.entry());
  }
  return WritePlainValue(ctx, field, entry);
}

// An optional field is the value followed directly by one flag byte. An enabled field always
// writes its value and then the flag; an initialized field writes the flag first and the value
// only when it is set.
result_t SerializerBase::WriteOptionalValue(SerializerContext& ctx, const void* field,
                                            const SerObjFieldDescriptor* entry, uint32 flags) {
  const SerObjTypeInfo* info = entry->GetTypeInfo();
  const uint8* bytes = static_cast<const uint8*>(field);
  SerObjFieldWorkingCopy copy(*entry);
  if (flags & omu::serFlagEnabled) {
    copy.ClearFlags(omu::serFlagEnabled);
    // The new size is both the value's length and the position of the flag byte. Without type
    // information an entry of 5 bytes is a value of 4 bytes with the flag at byte 4.
    copy.entry().size = info ? info->size : entry->size - 1;
    const result_t result = WriteFieldValue(ctx, field, &copy.entry());
    if (Failed(result)) return result;
    variant_t enabled;
    enabled.assign(bytes[copy.entry().size] != 0);
    // A field "Limit" thus gives the value "Limit" and the companion "Limit_enabled", also when
    // the flag is false.
    return WriteValue(ctx, detail::CompanionName(entry->name, detail::kEnabledSuffix).c_str(), entry->typeId,
                      &enabled, entry);
  }
  // There is no fallback to entry->size here: the flag byte is found through the type's size
  // alone.
  if (!info) return omu::errInvalidType;
  copy.ClearFlags(omu::serFlagInitialized);
  copy.entry().size = info->size;
  const bool set = bytes[info->size] != 0;
  variant_t initialized;
  initialized.assign(set);
  const result_t result = WriteValue(ctx, detail::CompanionName(entry->name, detail::kInitializedSuffix).c_str(),
                                     entry->typeId, &initialized, entry);
  // A value whose flag is not set may never have been constructed, so it must not be looked at.
  if (Failed(result) || !set) return result;
  return WriteFieldValue(ctx, field, &copy.entry());
}

result_t SerializerBase::ReadFieldValue(SerializerContext& ctx, void* field, const SerObjFieldDescriptor* entry) {
  const uint32 flags = entry->GetFlags();
  if (entry->handler) {
    // The handler gets the address of a local pointer. It can fill the field through it, but
    // changing the pointer itself has no effect on the record.
    void* target = field;
    const result_t result = ReadCustomField(ctx, &target, entry);
    if (result != omu::errNotImplemented) return result;
  }
  if (flags & omu::serFlagIndirect) {
    SerObjFieldWorkingCopy copy(*entry);
    copy.ClearFlags(omu::serFlagIndirect);
    void* value = PointedTo(field);
    // Reading fills an existing target and does not allocate one, so a null pointer fails here as
    // it does when writing.
    if (!value) return omu::errInvalidArgument;
    return ReadFieldValue(ctx, value, &copy.entry());
  }
  if (IsContainer(entry, flags)) {
    const result_t checked = CheckVectorHelper(entry);
    if (Failed(checked)) return checked;
    // As with the handler, the vector is filled in place and a changed pointer would be lost.
    void* vector = field;
    return ReadVector(ctx, entry->name, entry->typeId, &vector, entry);
  }
  if (flags & (omu::serFlagEnabled | omu::serFlagInitialized)) return ReadOptionalValue(ctx, field, entry, flags);
  if (flags & omu::serFlagPointer) {
    SerObjFieldWorkingCopy copy(*entry);
    copy.ClearFlags(omu::serFlagPointer);
    void* value = PointedTo(field);
    if (!value) return omu::errInvalidArgument;
    return ReadFieldValue(ctx, value, &copy.entry());
  }
  void* target = field;
  return ReadPlainValue(ctx, &target, entry);
}

result_t SerializerBase::ReadOptionalValue(SerializerContext& ctx, void* field, const SerObjFieldDescriptor* entry,
                                           uint32 flags) {
  const SerObjTypeInfo* info = entry->GetTypeInfo();
  uint8* bytes = static_cast<uint8*>(field);
  SerObjFieldWorkingCopy copy(*entry);
  if (flags & omu::serFlagEnabled) {
    copy.ClearFlags(omu::serFlagEnabled);
    copy.entry().size = info ? info->size : entry->size - 1;
    const result_t result = ReadFieldValue(ctx, field, &copy.entry());
    if (Failed(result)) return result;
    variant_t enabled;
    // The variant refers to the flag byte in the record, so ReadValue stores the flag straight
    // into it. For a type of 8 bytes that is byte 8.
    enabled.assign_ref(omu::types::vtBool, bytes + copy.entry().size);
    return ReadValue(ctx, detail::CompanionName(entry->name, detail::kEnabledSuffix).c_str(), entry->typeId,
                     &enabled, entry);
  }
  if (!info) return omu::errInvalidType;
  copy.ClearFlags(omu::serFlagInitialized);
  copy.entry().size = info->size;
  uint8* flagByte = bytes + info->size;
  // This has to be taken before ReadValue, which overwrites the byte; without it the code below
  // could not tell whether a value already lives in the field.
  const bool wasSet = *flagByte != 0;
  variant_t initialized;
  initialized.assign_ref(omu::types::vtBool, flagByte);
  const result_t result = ReadValue(ctx, detail::CompanionName(entry->name, detail::kInitializedSuffix).c_str(),
                                    entry->typeId, &initialized, entry);
  if (Failed(result)) return result;
  // If the companion is missing and the read is not strict, the byte is unchanged, and the field
  // keeps the state it had.
  const bool isSet = *flagByte != 0;
  if (!isSet) {
    // Going from set to unset ends the life of the old value. When the flag was unset before as
    // well, there is nothing to destroy.
    if (wasSet && info->valueHelper) info->valueHelper->Destroy(field);
    return result;
  }
  // Going from unset to set needs a constructed value before ReadFieldValue can fill it. When the
  // flag was set already, the existing value is reused, as constructing over it would lose what it
  // owns. Types without a value helper skip both steps.
  if (!wasSet && info->valueHelper) info->valueHelper->Construct(field, nullptr);
  return ReadFieldValue(ctx, field, &copy.entry());
}

}  // namespace services
