// The walker's hooks in the binary medium: values, records with their length
// prefixes, vectors, custom fields and error objects.
#include <new>

#include "field_routes.h"
#include "omu/serialization/binary/binary_serializer.h"
#include "omu/serialization/binary/binary_value_codec.h"
#include "omu/serialization/errors/serializer_error.h"

namespace services {

using binary::DirectElementTag;
using binary::DirectTag;
using binary::IsIdentifierVector;
using binary::IsRecordElementKind;
using omu::Failed;
using omu::sOk;
using omu::uint64;
using omu::uint8;

namespace {

BinaryContext& Binary(SerializerContext& ctx) { return static_cast<BinaryContext&>(ctx); }

}  // namespace

result_t BinarySerializer::WriteTypedValue(SerializerContext& ctx, const void* field,
                                           const SerObjFieldDescriptor* entry) {
  const uint32 tag = DirectTag(*entry);
  if (!tag) return SerializerBase::WriteTypedValue(ctx, field, entry);
  BinaryContext& b = Binary(ctx);
  return binary::EncodeRaw(*b.output, tag, field, (b.flags & omu::binStreamMode) != 0);
}

result_t BinarySerializer::ReadTypedValue(SerializerContext& ctx, void** field, const SerObjFieldDescriptor* entry) {
  const uint32 tag = DirectTag(*entry);
  if (!tag) return SerializerBase::ReadTypedValue(ctx, field, entry);
  BinaryContext& b = Binary(ctx);
  return binary::DecodeRaw(*b.input, tag, *field, (b.flags & omu::binStreamMode) != 0);
}

bool BinarySerializer::HasLengthPrefix(const BinaryContext& ctx, uint32 mode) const {
  return ((ctx.flags & omu::binAbsoluteLengths) || mode != walkTopLevel) && !(ctx.flags & omu::binNoLengthPrefix);
}

BinaryContext BinarySerializer::Nested(BinaryContext& parent, const SerObjDescriptor* descriptor) {
  BinaryContext nested;
  nested.parent = &parent;
  nested.descriptor = descriptor;
  nested.depth = parent.depth + 1;
  nested.errorSlot = parent.errorSlot;
  nested.output = parent.output;
  nested.input = parent.input;
  nested.flags = parent.flags;
  return nested;
}

result_t BinarySerializer::WriteValue(SerializerContext& ctx, const char*, uint32, const variant_t* value,
                                      const SerObjFieldDescriptor*) {
  BinaryContext& b = Binary(ctx);
  return binary::EncodeValue(*b.output, *value, (b.flags & omu::binStreamMode) != 0);
}

result_t BinarySerializer::ReadValue(SerializerContext& ctx, const char*, uint32, variant_t* value,
                                     const SerObjFieldDescriptor*) {
  BinaryContext& b = Binary(ctx);
  return binary::DecodeValue(*b.input, value, (b.flags & omu::binStreamMode) != 0);
}

result_t BinarySerializer::WriteFields(SerializerContext& ctx, const SerObjDescriptor* descriptor,
                                       const void* record, uint32 mode) {
  BinaryContext& b = Binary(ctx);
  const bool prefixed = HasLengthPrefix(b, mode);
  const uint32 prefixAt = b.output->Size();
  if (prefixed) {
    const result_t placed = b.output->WriteU32(0);
    if (Failed(placed)) return placed;
  }
  const result_t result = WriteTableFields(b, descriptor, record, mode);
  if (Failed(result) || !prefixed) return result;
  const uint32 size = b.output->Size();
  b.output->PatchU32(prefixAt, (b.flags & omu::binAbsoluteLengths) ? size : size - (prefixAt + 4));
  return result;
}

result_t BinarySerializer::ReadRecordEnd(BinaryContext& ctx, uint32* end) {
  binary::BinaryInput& in = *ctx.input;
  uint32 length = 0;
  const result_t result = in.ReadU32(&length);
  if (Failed(result)) return result;
  const uint64 recordEnd = (ctx.flags & omu::binAbsoluteLengths) ? length : uint64{in.Position()} + length;
  // A record may not reach past the one that holds it (nor past the input).
  if (recordEnd > in.End()) return omu::errOutOfSpace;
  if (recordEnd < in.Position()) return omu::errUnspecified;
  *end = static_cast<uint32>(recordEnd);
  return sOk;
}

result_t BinarySerializer::ReadFields(SerializerContext& ctx, const SerObjDescriptor* descriptor, void** record,
                                      uint32 mode, uint32* count) {
  BinaryContext& b = Binary(ctx);
  binary::BinaryInput& in = *b.input;
  if (!HasLengthPrefix(b, mode)) return ReadTableFields(b, descriptor, record, mode, count);
  uint32 end = 0;
  const result_t bounded = ReadRecordEnd(b, &end);
  if (Failed(bounded)) return bounded;
  const uint32 outerEnd = in.End();
  const bool outerDelimited = in.Delimited();
  in.SetEnd(end, true);
  const result_t result = ReadTableFields(b, descriptor, record, mode, count);
  // Trailing fields unknown to this table are passed over.
  if (!Failed(result)) in.SkipToEnd();
  in.SetEnd(outerEnd, outerDelimited);
  return result;
}

result_t BinarySerializer::WriteRecord(SerializerContext& ctx, const char*, uint32, const void* record,
                                       const SerObjDescriptor* descriptor, uint32 mode) {
  BinaryContext& b = Binary(ctx);
  if (b.depth >= kMaxNestingDepth) return omu::errUnspecified;
  if (mode == walkReferenced) {
    result_t result = b.output->WriteByte(record ? 1 : 0);
    if (Failed(result) || !record) return result;
    if (!descriptor) return omu::errUnspecified;
    result = b.output->WriteVarint(descriptor->serializationId);
    if (Failed(result)) return result;
  } else if (!descriptor || !record) {
    return omu::errUnspecified;
  }
  BinaryContext nested = Nested(b, descriptor);
  return WriteFields(nested, descriptor, record, mode);
}

result_t BinarySerializer::SkipUnknownRecord(BinaryContext& ctx) {
  if (!HasLengthPrefix(ctx, walkReferenced)) return omu::errUnspecified;
  uint32 end = 0;
  const result_t bounded = ReadRecordEnd(ctx, &end);
  if (Failed(bounded)) return bounded;
  ctx.input->Skip(end - ctx.input->Position());
  return omu::errNotFound;
}

result_t BinarySerializer::ReadRecord(SerializerContext& ctx, const char*, uint32, void** record,
                                      const SerObjDescriptor** descriptor, const SerObjFieldDescriptor* field,
                                      uint32 mode) {
  BinaryContext& b = Binary(ctx);
  if (b.depth >= kMaxNestingDepth) return omu::errUnspecified;
  if (mode == walkReferenced) {
    uint8 present = 0;
    result_t result = b.input->ReadByte(&present);
    if (Failed(result)) return result;
    if (!present) {
      *record = nullptr;
      return sOk;
    }
    uint32 id = 0;
    result = b.input->ReadVarint32(&id);
    if (Failed(result)) return result;
    const SerObjDescriptor* found = nullptr;
    if (Failed(FindDescriptor(id, &found)) || !found) return SkipUnknownRecord(b);
    if (*record) {
      if (!*descriptor || (*descriptor)->serializationId != id) return omu::errNotMatched;
    } else if (const uint32 base = DeclaredBase(field); base && !DerivesFrom(found, base)) {
      return omu::errUnspecified;
    }
    *descriptor = found;
  } else if (!*descriptor) {
    return omu::errUnspecified;
  }
  BinaryContext nested = Nested(b, *descriptor);
  return ReadFields(nested, *descriptor, record, mode, nullptr);
}

result_t BinarySerializer::WriteVector(SerializerContext& ctx, const char*, uint32 typeId, const void* vector,
                                       const SerObjFieldDescriptor* entry) {
  BinaryContext& b = Binary(ctx);
  const omu::SerVectorHelper* helper = entry->GetVectorHelper();
  if (!helper) return omu::errInvalidType;
  uint32 count = 0;
  uint32 itemSize = 0;
  result_t result = helper->GetSize(vector, &count);
  if (Failed(result)) return result;
  result = b.output->WriteVarint(count);
  if (Failed(result)) return result;
  const uint32 flags = entry->GetFlags();
  if (IsRecordElementKind(flags & omu::serKindMask)) return WriteRecordElements(b, vector, helper, count, entry);
  result = helper->GetItemSize(&itemSize);
  if (Failed(result)) return result;
  // Vector of identifiers: the elements' raw bytes, one block of the element size each.
  const bool identifiers = IsIdentifierVector(typeId, flags);
  omu::SerObjFieldWorkingCopy copy(*entry);
  copy.ClearFlags(omu::serFlagContainerMask);
  copy.entry().size = itemSize;
  const uint32 direct = DirectElementTag(copy.entry());
  if ((identifiers || direct) && count > 0) {
    // The elements of a vector_t lie one after the other.
    void* first = nullptr;
    result = helper->GetItem(const_cast<void*>(vector), 0, &first);
    if (Failed(result)) {
      b.index = 0;
      return result;
    }
    if (identifiers) return b.output->Write(first, count * itemSize);
    return binary::EncodeRawArray(*b.output, direct, first, count, itemSize, (b.flags & omu::binStreamMode) != 0,
                                  &b.index);
  }
  for (uint32 i = 0; i < count; ++i) {
    void* item = nullptr;
    result = helper->GetItem(const_cast<void*>(vector), i, &item);
    if (!Failed(result)) result = WriteFieldValue(ctx, item, &copy.entry());
    if (Failed(result)) {
      b.index = i;
      return result;
    }
  }
  return sOk;
}

result_t BinarySerializer::WriteRecordElements(BinaryContext& ctx, const void* vector,
                                               const omu::SerVectorHelper* helper, uint32 count,
                                               const SerObjFieldDescriptor* entry) {
  const SerObjDescriptor* itemDescriptor = nullptr;
  if (Failed(helper->GetItemDescriptor(&itemDescriptor))) itemDescriptor = nullptr;
  omu::SerObjFieldWorkingCopy copy(*entry);
  copy.ClearFlags(omu::serFlagContainerMask);
  const uint32 flags = copy.entry().GetFlags();
  const uint32 kind = flags & omu::serKindMask;
  for (uint32 i = 0; i < count; ++i) {
    void* item = nullptr;
    result_t result = helper->GetItem(const_cast<void*>(vector), i, &item);
    if (!Failed(result)) {
      if (kind == omu::serKindHolder || kind == omu::serKindObjectPair) {
        result = WritePlainValue(ctx, item, &copy.entry());
      } else if (flags & omu::serFlagPointer) {
        const void* pointed = *static_cast<void* const*>(item);
        result = WriteRecord(ctx, "", i, pointed, pointed ? GetFieldDescriptor(pointed, entry) : nullptr,
                             walkReferenced);
      } else {
        result = WriteRecord(ctx, "", i, item, itemDescriptor, walkEmbedded);
      }
    }
    if (Failed(result)) {
      ctx.index = i;
      return result;
    }
  }
  return sOk;
}

result_t BinarySerializer::ReadVector(SerializerContext& ctx, const char*, uint32 typeId, void** vector,
                                      const SerObjFieldDescriptor* entry) {
  BinaryContext& b = Binary(ctx);
  binary::BinaryInput& in = *b.input;
  const omu::SerVectorHelper* helper = entry->GetVectorHelper();
  if (!helper) return omu::errInvalidType;
  uint64 count64 = 0;
  result_t result = in.ReadVarint64(&count64);
  if (Failed(result)) return result;
  const uint32 count = static_cast<uint32>(count64);
  // Every element takes at least one byte: a larger count cannot be true.
  if (count > in.Remaining()) return omu::errOutOfSpace;
  const uint32 flags = entry->GetFlags();
  const bool records = IsRecordElementKind(flags & omu::serKindMask);
  uint32 itemSize = 0;
  if (!records) {
    result = helper->GetItemSize(&itemSize);
    if (Failed(result)) return result;
    if (IsIdentifierVector(typeId, flags) && uint64{count} * itemSize > in.Remaining()) return omu::errOutOfSpace;
  }
  result = helper->Resize(*vector, count);
  if (Failed(result)) return result;
  if (records) return ReadRecordElements(b, *vector, helper, count, entry);
  const bool identifiers = IsIdentifierVector(typeId, flags);
  omu::SerObjFieldWorkingCopy copy(*entry);
  copy.ClearFlags(omu::serFlagContainerMask);
  copy.entry().size = itemSize;
  const uint32 direct = DirectElementTag(copy.entry());
  uint32 failed = 0;
  if ((identifiers || direct) && count > 0) {
    void* first = nullptr;
    result = helper->GetItem(*vector, 0, &first);
    if (!Failed(result)) {
      result = identifiers ? in.ReadBytes(first, count * itemSize)
                           : binary::DecodeRawArray(in, direct, first, count, itemSize,
                                                    (b.flags & omu::binStreamMode) != 0, &failed);
    }
  } else {
    for (; failed < count; ++failed) {
      void* item = nullptr;
      result = helper->GetItem(*vector, failed, &item);
      if (!Failed(result)) result = ReadFieldValue(ctx, item, &copy.entry());
      if (Failed(result)) break;
    }
  }
  if (Failed(result)) {
    b.index = failed;
    helper->Resize(*vector, failed);
  }
  return Failed(result) ? result : sOk;
}

result_t BinarySerializer::ReadRecordElements(BinaryContext& ctx, void* vector, const omu::SerVectorHelper* helper,
                                              uint32 count, const SerObjFieldDescriptor* entry) {
  const SerObjDescriptor* itemDescriptor = nullptr;
  if (Failed(helper->GetItemDescriptor(&itemDescriptor))) itemDescriptor = nullptr;
  omu::SerObjFieldWorkingCopy copy(*entry);
  copy.ClearFlags(omu::serFlagContainerMask);
  const uint32 flags = copy.entry().GetFlags();
  const uint32 kind = flags & omu::serKindMask;
  for (uint32 i = 0; i < count; ++i) {
    void* item = nullptr;
    result_t result = helper->GetItem(vector, i, &item);
    if (!Failed(result)) {
      if (kind == omu::serKindHolder || kind == omu::serKindObjectPair) {
        result = ReadPlainValue(ctx, &item, &copy.entry());
      } else if (flags & omu::serFlagPointer) {
        void** slot = static_cast<void**>(item);
        const SerObjDescriptor* descriptor = *slot ? GetFieldDescriptor(*slot, entry) : nullptr;
        result = ReadRecord(ctx, "", i, slot, &descriptor, entry, walkReferenced);
      } else {
        const SerObjDescriptor* descriptor = itemDescriptor;
        result = ReadRecord(ctx, "", i, &item, &descriptor, entry, walkEmbedded);
      }
    }
    if (Failed(result)) {
      ctx.index = i;
      helper->Resize(vector, i);
      return result;
    }
  }
  return sOk;
}

result_t BinarySerializer::WriteCustomField(SerializerContext& ctx, const void* field,
                                            const SerObjFieldDescriptor* entry) {
  omu::types::byte_vector_t bytes{omu::Allocator<unsigned char>(RecordAllocator())};
  const result_t result = entry->handler->WriteBinary(field, bytes);
  if (Failed(result)) return result;
  return bytes.empty() ? sOk : Binary(ctx).output->Write(bytes.data(), static_cast<uint32>(bytes.size()));
}

result_t BinarySerializer::ReadCustomField(SerializerContext& ctx, void** field, const SerObjFieldDescriptor* entry) {
  const binary::BinaryInput& in = *Binary(ctx).input;
  return entry->handler->ReadBinary(field, in.Current(), in.Remaining());
}

result_t BinarySerializer::OnError(SerializerContext& ctx, const SerObjDescriptor* descriptor,
                                   const SerObjFieldDescriptor* entry, result_t result) {
  BinaryContext& b = Binary(ctx);
  if (!b.errorSlot) return sOk;
  // Recording an error never changes the walk's result.
  try {
    BinarySerializerError* error = new BinarySerializerError(
        GetServiceLocator(), detail::SerializerErrorLevel(result, descriptor, entry, b.index));
    AppendError(b.errorSlot, error);
  } catch (...) {
  }
  return sOk;
}

}  // namespace services
