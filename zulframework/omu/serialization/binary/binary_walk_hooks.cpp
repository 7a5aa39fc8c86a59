// The walker's hooks in the binary medium: values, vectors, custom fields and
// error objects.
#include <cstddef>
#include <new>

#include "binary_value_codec.h"
#include "field_plan.h"
#include "plain_record_reader.h"
#include "omu/serialization/binary/binary_serializer.h"
#include "omu/serialization/errors/serializer_error.h"

namespace services {

using binary::ChildPlan;
using binary::DirectElementTag;
using binary::DirectTag;
using binary::IsIdentifierVector;
using binary::IsRecordElementKind;
using omu::Failed;
using omu::sOk;
using omu::uint64;
using omu::uint8;

namespace {

// What writing and reading the elements of a record vector share: the
// elements' descriptor, the element entry (the vector's entry without its
// container flags), how each element is walked, and the one plan that embedded
// elements share (they are all of one record type).
struct RecordElementWalk {
  // Decides which pair of methods handles the elements: WritePlainValue and ReadPlainValue,
  // WriteRecord and ReadRecord, or WriteEmbedded and ReadEmbedded.
  enum Form { kPlainValue, kPointedRecord, kEmbeddedRecord };

  RecordElementWalk(const omu::SerVectorHelper* helper, const SerObjFieldDescriptor* entry, uint32 count,
                    const ChildPlan& child)
      : copy(*entry) {
    if (Failed(helper->GetItemDescriptor(&itemDescriptor))) itemDescriptor = nullptr;
    // The flags are cleared on a private copy: the entry describes the whole vector, and an
    // element must not be taken for a vector again.
    copy.ClearFlags(omu::serFlagContainerMask);
    form = FormOf(copy.entry().GetFlags());
    // An empty vector asks for no plan, since no element would use it.
    itemPlan = itemDescriptor && count > 0 ? child.For(itemDescriptor) : nullptr;
  }

  // How an element of these (effective, container-free) flags is walked; the
  // container flags are none of the bits looked at.
  static Form FormOf(uint32 flags) {
    const uint32 kind = flags & omu::serKindMask;
    // The kind is tested before the pointer flag, so a holder or object pair is a plain value even
    // when its flags include the pointer bit.
    if (kind == omu::serKindHolder || kind == omu::serKindObjectPair) return kPlainValue;
    return (flags & omu::serFlagPointer) ? kPointedRecord : kEmbeddedRecord;
  }

  const SerObjDescriptor* itemDescriptor = nullptr;
  omu::SerObjFieldWorkingCopy copy;
  Form form;
  // Null without an item descriptor, for an empty vector, or when no plan is to be had; it is
  // handed on as it is.
  const binary::FieldPlan* itemPlan;
};

}  // namespace

result_t BinarySerializer::WriteTypedValue(SerializerContext& ctx, const void* field,
                                           const SerObjFieldDescriptor* entry) {
  // Tag 0 means the field has no direct encoding and takes the base class's way; any other tag is
  // encoded straight from the field's memory.
  const uint32 tag = DirectTag(*entry);
  if (!tag) return SerializerBase::WriteTypedValue(ctx, field, entry);
  BinaryContext& b = AsBinary(ctx);
  return binary::EncodeRaw(*b.output, tag, field, (b.flags & omu::binStreamMode) != 0);
}

result_t BinarySerializer::ReadTypedValue(SerializerContext& ctx, void** field, const SerObjFieldDescriptor* entry) {
  const uint32 tag = DirectTag(*entry);
  if (!tag) return SerializerBase::ReadTypedValue(ctx, field, entry);
  BinaryContext& b = AsBinary(ctx);
  // A fixed-size field keeps its old content when the read fails, since DecodeRaw stores only
  // after a successful read.
  return binary::DecodeRaw(*b.input, tag, *field, (b.flags & omu::binStreamMode) != 0);
}

// The name, the number and the entry are ignored, so none of them reaches the stream from here.
result_t BinarySerializer::WriteValue(SerializerContext& ctx, const char*, uint32, const variant_t* value,
                                      const SerObjFieldDescriptor*) {
  BinaryContext& b = AsBinary(ctx);
  return binary::EncodeValue(*b.output, *value, (b.flags & omu::binStreamMode) != 0);
}

result_t BinarySerializer::ReadValue(SerializerContext& ctx, const char*, uint32, variant_t* value,
                                     const SerObjFieldDescriptor*) {
  BinaryContext& b = AsBinary(ctx);
  return binary::DecodeValue(*b.input, value, (b.flags & omu::binStreamMode) != 0);
}

result_t BinarySerializer::WriteVector(SerializerContext& ctx, const char*, uint32 typeId, const void* vector,
                                       const SerObjFieldDescriptor* entry) {
  return WriteVectorWith(AsBinary(ctx), typeId, vector, entry, ChildPlan());
}

// Writes the count, then the elements in one of four ways: records one by one, identifiers as one
// raw block, directly encodable values as an array, others through WriteFieldValue. ReadVectorWith
// must choose matching ways, as nothing in the stream tells which was used.
result_t BinarySerializer::WriteVectorWith(BinaryContext& b, uint32 typeId, const void* vector,
                                           const SerObjFieldDescriptor* entry, const ChildPlan& child) {
  const omu::SerVectorHelper* helper = entry->GetVectorHelper();
  if (!helper) return omu::errInvalidType;
  uint32 count = 0;
  uint32 itemSize = 0;
  result_t result = helper->GetSize(vector, &count);
  if (Failed(result)) return result;
  // The count goes out even when it is 0; for an empty vector it is the whole encoding.
  result = b.output->WriteVarint(count);
  if (Failed(result)) return result;
  const uint32 flags = entry->GetFlags();
  // Record elements are reached through GetItem alone, so they branch off before the item size is
  // asked for.
  if (IsRecordElementKind(flags & omu::serKindMask)) return WriteRecordElements(b, vector, helper, count, entry, child);
  result = helper->GetItemSize(&itemSize);
  if (Failed(result)) return result;
  // Vector of identifiers: the elements' raw bytes, one block of the element size each.
  const bool identifiers = IsIdentifierVector(typeId, flags);
  omu::SerObjFieldWorkingCopy copy(*entry);
  copy.ClearFlags(omu::serFlagContainerMask);
  // The copied entry still has the size of the vector field; both the tag lookup and
  // WriteFieldValue need that of one element.
  copy.entry().size = itemSize;
  const uint32 direct = DirectElementTag(copy.entry());
  // The count is tested because element 0 is fetched below, which an empty vector does not have.
  if ((identifiers || direct) && count > 0) {
    // The elements of a vector_t lie one after the other.
    void* first = nullptr;
    // GetItem takes a non-const vector; the cast is for its signature only, and the elements are
    // just read.
    result = helper->GetItem(const_cast<void*>(vector), 0, &first);
    if (Failed(result)) {
      b.index = 0;
      return result;
    }
    // With an itemSize of 16, three identifiers go out as a single run of 48 bytes, with no
    // lengths between them.
    if (identifiers) return b.output->Write(first, count * itemSize);
    return binary::EncodeRawArray(*b.output, direct, first, count, itemSize, (b.flags & omu::binStreamMode) != 0,
                                  &b.index);
  }
  for (uint32 i = 0; i < count; ++i) {
    void* item = nullptr;
    result = helper->GetItem(const_cast<void*>(vector), i, &item);
    if (!Failed(result)) result = WriteFieldValue(b, item, &copy.entry());
    if (Failed(result)) {
      // OnError passes this index on to the error object, so it must name the element that failed.
      b.index = i;
      return result;
    }
  }
  return sOk;
}

result_t BinarySerializer::WriteRecordElements(BinaryContext& ctx, const void* vector,
                                               const omu::SerVectorHelper* helper, uint32 count,
                                               const SerObjFieldDescriptor* entry, const ChildPlan& child) {
  RecordElementWalk walk(helper, entry, count, child);
  for (uint32 i = 0; i < count; ++i) {
    void* item = nullptr;
    result_t result = helper->GetItem(const_cast<void*>(vector), i, &item);
    if (!Failed(result)) {
      switch (walk.form) {
        case RecordElementWalk::kPlainValue:
          result = WritePlainValue(ctx, item, &walk.copy.entry());
          break;
        case RecordElementWalk::kPointedRecord: {
          // The element is a slot holding a pointer. The descriptor is looked up for each record,
          // as the pointed-to records may differ in type; a null pointer goes on with a null
          // descriptor.
          const void* pointed = *static_cast<void* const*>(item);
          result = WriteRecord(ctx, "", i, pointed, pointed ? GetFieldDescriptor(pointed, entry) : nullptr,
                               walkReferenced);
          break;
        }
        case RecordElementWalk::kEmbeddedRecord:
          result = WriteEmbedded(ctx, item, walk.itemDescriptor, walk.itemPlan);
          break;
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
  return ReadVectorWith(AsBinary(ctx), typeId, vector, entry, ChildPlan());
}

// Checks the count against the input, resizes the vector, then decodes into the elements in place.
// On failure only the elements before the failing one stay: if element 3 of 5 fails in the element
// loop, b.index is 3 and the vector keeps 3 elements.
result_t BinarySerializer::ReadVectorWith(BinaryContext& b, uint32 typeId, void** vector,
                                          const SerObjFieldDescriptor* entry, const ChildPlan& child) {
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
    // For identifiers the exact need is known: 100 elements of 16 bytes pass the count check with
    // 100 bytes left, yet need 1600. The product is formed in 64 bits so that it cannot wrap, and
    // tested before the vector grows.
    if (IsIdentifierVector(typeId, flags) && uint64{count} * itemSize > in.Remaining()) return omu::errOutOfSpace;
  }
  result = helper->Resize(*vector, count);
  if (Failed(result)) return result;
  if (records) return ReadRecordElements(b, *vector, helper, count, entry, child);
  const bool identifiers = IsIdentifierVector(typeId, flags);
  const uint32 direct = binary::DirectVectorElementTag(*entry);
  // Both the index of the failing element and the number of elements to keep. It stays 0 when the
  // first element cannot be fetched or the identifier block cannot be read, so the whole vector is
  // then emptied.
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
    omu::SerObjFieldWorkingCopy copy(*entry);
    copy.ClearFlags(omu::serFlagContainerMask);
    copy.entry().size = itemSize;
    for (; failed < count; ++failed) {
      void* item = nullptr;
      result = helper->GetItem(*vector, failed, &item);
      if (!Failed(result)) result = ReadFieldValue(b, item, &copy.entry());
      if (Failed(result)) break;
    }
  }
  if (Failed(result)) {
    b.index = failed;
    // The outcome of this Resize is ignored, so the caller gets the error that stopped the
    // reading.
    helper->Resize(*vector, failed);
  }
  // Success codes other than sOk are turned into sOk.
  return Failed(result) ? result : sOk;
}

// Works in two stages: the fused reader takes as many leading elements as it can, and the general
// walk reads the rest.
result_t BinarySerializer::ReadRecordElements(BinaryContext& ctx, void* vector, const omu::SerVectorHelper* helper,
                                              uint32 count, const SerObjFieldDescriptor* entry,
                                              const ChildPlan& child) {
  // ReadPlainElementsOf computes count - 1, which would wrap for an empty vector, so it is called
  // only with elements to read.
  uint32 i = count > 0 ? ReadPlainElementsOf(ctx, vector, helper, count, entry, child) : 0;
  if (i == count) return sOk;
  // The fused reader reports a number, not an error. If it returns 7 of 10, the loop goes on with
  // element 7, so the input must stand at that element's start; an error in it comes from the
  // general walk.
  RecordElementWalk walk(helper, entry, count, child);
  for (; i < count; ++i) {
    void* item = nullptr;
    result_t result = helper->GetItem(vector, i, &item);
    if (!Failed(result)) {
      switch (walk.form) {
        case RecordElementWalk::kPlainValue:
          result = ReadPlainValue(ctx, &item, &walk.copy.entry());
          break;
        case RecordElementWalk::kPointedRecord: {
          void** slot = static_cast<void**>(item);
          // Noted before ReadRecord can fill the slot: only a record made by this read may be
          // destroyed on failure, while one already in the slot is left to the vector.
          const bool created = *slot == nullptr;
          const SerObjDescriptor* descriptor = created ? nullptr : GetFieldDescriptor(*slot, entry);
          result = ReadRecord(ctx, "", i, slot, &descriptor, entry, walkReferenced);
          // The failing element is dropped below; a record made for it would be lost.
          if (Failed(result) && created && *slot) {
            DestroyRecord(*slot, descriptor);
            *slot = nullptr;
          }
          break;
        }
        case RecordElementWalk::kEmbeddedRecord:
          result = ReadEmbedded(ctx, &item, walk.itemDescriptor, walk.itemPlan);
          break;
      }
    }
    if (Failed(result)) {
      ctx.index = i;
      // Trimming is done here because ReadVectorWith returns this result directly, without
      // reaching its own trimming. Elements read by the fused reader are kept as well.
      helper->Resize(vector, i);
      return result;
    }
  }
  return sOk;
}

// Returns how many leading elements were read. Each early return gives 0 before the input is
// touched, so the caller can start the general walk at element 0.
uint32 BinarySerializer::ReadPlainElementsOf(BinaryContext& ctx, void* vector, const omu::SerVectorHelper* helper,
                                             uint32 count, const SerObjFieldDescriptor* entry, const ChildPlan& child) {
  // The fused reader is given no depth, so at the nesting limit the elements are left to the
  // general walk.
  if (ctx.depth >= kMaxNestingDepth) return 0;
  if (RecordElementWalk::FormOf(entry->GetFlags()) != RecordElementWalk::kEmbeddedRecord) return 0;
  const SerObjDescriptor* itemDescriptor = nullptr;
  if (Failed(helper->GetItemDescriptor(&itemDescriptor)) || !itemDescriptor) return 0;
  const binary::FieldPlan* plan = child.For(itemDescriptor);
  // plainValues holds only if every field of the record is routed as a value; a single field of
  // another route sends all elements to the general walk.
  if (!plan || !plan->plainValues) return 0;
  // The fused reader needs the elements one after the other, as in every
  // vector_t; the helper's first and last elements must show that layout.
  uint32 stride = 0;
  void* first = nullptr;
  void* last = nullptr;
  // With 5 elements and a stride of 24, the last must lie 96 bytes after the first. A single
  // element passes with a distance of 0.
  if (Failed(helper->GetItemSize(&stride)) || Failed(helper->GetItem(vector, 0, &first)) ||
      Failed(helper->GetItem(vector, count - 1, &last)) || !first ||
      static_cast<uint8*>(last) - static_cast<uint8*>(first) != static_cast<std::ptrdiff_t>(uint64{count - 1} * stride))
    return 0;
  // Settled once for the whole vector, as the elements are all embedded records read under the
  // same context flags.
  const binary::PlainRecordForm form{HasLengthPrefix(ctx, walkEmbedded), (ctx.flags & omu::binAbsoluteLengths) != 0,
                                     (ctx.flags & omu::binStreamMode) != 0};
  return binary::ReadPlainElements(*ctx.input, *plan, first, count, stride, form);
}

// The handler fills a buffer first, so a failing handler leaves the output unchanged. No length is
// written here, and an empty result writes nothing.
result_t BinarySerializer::WriteCustomField(SerializerContext& ctx, const void* field,
                                            const SerObjFieldDescriptor* entry) {
  omu::types::byte_vector_t bytes{omu::Allocator<unsigned char>(RecordAllocator())};
  const result_t result = entry->handler->WriteBinary(field, bytes);
  if (Failed(result)) return result;
  return bytes.empty() ? sOk : AsBinary(ctx).output->Write(bytes.data(), static_cast<uint32>(bytes.size()));
}

result_t BinarySerializer::ReadCustomField(SerializerContext& ctx, void** field, const SerObjFieldDescriptor* entry) {
  const binary::BinaryInput& in = *AsBinary(ctx).input;
  // The handler sees all the bytes left, not just those of its field, and the input position is
  // not moved here.
  return entry->handler->ReadBinary(field, in.Current(), in.Remaining());
}

result_t BinarySerializer::OnError(SerializerContext& ctx, const SerObjDescriptor* descriptor,
                                   const SerObjFieldDescriptor* entry, result_t result) {
  BinaryContext& b = AsBinary(ctx);
  // Without a slot to receive errors, no error object is built.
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
