// services::BinarySerializer: writes a described record into the binary stream
// format and reads it back, through the walker (services::SerializerBase).
//
// Stream: an optional header (u16 version 1, u16 tag = flags & 0xFFFF; or the
// 12-byte "strm" form in stream mode), the record's "unique_id" as a varint,
// then its fields in table order without names. Nested records, base parts and
// (with flag 0x100000) the top-level record carry a u32 length prefix (or the
// absolute end offset), so that a reader skips trailing fields it does not know
// and leaves trailing fields missing from older data untouched. Records behind
// holders, pairs and pointers start with a presence byte and their
// serialization id. A vector is a varint count and its elements; a vector of
// 16-byte identifiers (type id 15 with both container bits) is a varint count
// followed by the raw 16-byte elements.
//
// Input is untrusted: every length and count is checked against the bytes left
// before anything is allocated, nesting is bounded, a record type named by the
// stream must be the declared one or derive from it, and a stream that ends
// before its records do fails with 0x80000062.
//
// Each record's fields go straight to the hook the walker would reach for them,
// along a plan made once per record type and shared by the process; the bytes,
// results and error chains are those of the walker's own path.
//
// The serializer keeps only its locator's services; each call works on its own
// contexts, so one instance serves several threads at once.
#pragma once

#include "omu/rtl/objbase.h"
#include "omu/serialization/binary/binary_input.h"
#include "omu/serialization/binary/binary_output.h"
#include "omu/serialization/binary/ibinary_serializer.h"
#include "omu/serialization/walker/serializer_base.h"

namespace services {
namespace binary {
class ChildPlan;
struct FieldPlan;
struct PlannedField;
struct RoutedField;
}  // namespace binary

// The context words of the binary medium.
struct BinaryContext : SerializerContext {
  omu::IErrorInfo** errorSlot = nullptr;  // null: the caller wants no error objects
  binary::BinaryOutput* output = nullptr;
  binary::BinaryInput* input = nullptr;
  omu::uint32 flags = 0;
};

// The binary context of a walk level: every context of a binary walk is one.
inline BinaryContext& AsBinary(SerializerContext& ctx) { return static_cast<BinaryContext&>(ctx); }

class BinarySerializer final
    : public omu::SimpleObjectBase<omu::StoreServiceStrategy, omu::IBinarySerializer, omu::IBinarySerializer2>,
      public SerializerBase {
 public:
  // mode 0 or 1 (the one format); any other mode throws omu::RuntimeError.
  BinarySerializer(omu::IServiceLocator* locator, omu::IStructMetaInfoRegistry* registry, omu::uint32 mode,
                   bool useLocatorRegistry);

  // omu::IBinarySerializer
  result_t Serialize(const omu::record_holder_ref& record, omu::IAllocator* allocator, unsigned char** buffer,
                     uint32* size, uint32 flags) override;
  result_t Serialize(const void* record, const SerObjDescriptor* descriptor, omu::IAllocator* allocator,
                     unsigned char** buffer, uint32* size) override;
  result_t Deserialize(const omu::const_range* input, omu::record_holder_ref* record, uint32* consumed,
                       uint32 flags) override;
  result_t Deserialize(const unsigned char* data, uint32 size, void** record,
                       const SerObjDescriptor* descriptor) override;

  // omu::IBinarySerializer2
  result_t Serialize(const omu::record_holder_ref* record, omu::IAllocator* allocator,
                     const omu::BinaryStreamHeader* header, omu::range* output, omu::IErrorInfo** error) override;
  result_t GetSerializedSize(const omu::record_holder_ref* record, const omu::BinaryStreamHeader* header,
                             uint32* size, omu::IErrorInfo** error) override;
  result_t Deserialize(omu::record_holder_ref* record, omu::BinaryStreamHeader* header, omu::const_range* input,
                       omu::IErrorInfo** error) override;

  // The walker's hooks in this medium.
  result_t WriteValue(SerializerContext& ctx, const char* name, uint32 typeId, const variant_t* value,
                      const SerObjFieldDescriptor* field) override;
  result_t ReadValue(SerializerContext& ctx, const char* name, uint32 typeId, variant_t* value,
                     const SerObjFieldDescriptor* field) override;
  result_t WriteRecord(SerializerContext& ctx, const char* name, uint32 typeId, const void* record,
                       const SerObjDescriptor* descriptor, uint32 mode) override;
  result_t ReadRecord(SerializerContext& ctx, const char* name, uint32 typeId, void** record,
                      const SerObjDescriptor** descriptor, const SerObjFieldDescriptor* field, uint32 mode) override;
  result_t WriteVector(SerializerContext& ctx, const char* name, uint32 typeId, const void* vector,
                       const SerObjFieldDescriptor* field) override;
  result_t ReadVector(SerializerContext& ctx, const char* name, uint32 typeId, void** vector,
                      const SerObjFieldDescriptor* field) override;
  result_t WriteCustomField(SerializerContext& ctx, const void* field, const SerObjFieldDescriptor* entry) override;
  result_t ReadCustomField(SerializerContext& ctx, void** field, const SerObjFieldDescriptor* entry) override;
  result_t WriteFields(SerializerContext& ctx, const SerObjDescriptor* descriptor, const void* record,
                       uint32 mode) override;
  result_t ReadFields(SerializerContext& ctx, const SerObjDescriptor* descriptor, void** record, uint32 mode,
                      uint32* count) override;
  result_t ReadField(SerializerContext& ctx, void* record, const SerObjFieldDescriptor* entry) override;
  result_t WriteField(SerializerContext& ctx, const void* record, const SerObjFieldDescriptor* entry) override;
  // Plain values go straight between the field and the stream, as the walker's
  // own typed-value path would encode them through a tagged value.
  result_t WriteTypedValue(SerializerContext& ctx, const void* field, const SerObjFieldDescriptor* entry) override;
  result_t ReadTypedValue(SerializerContext& ctx, void** field, const SerObjFieldDescriptor* entry) override;
  result_t OnError(SerializerContext& ctx, const SerObjDescriptor* descriptor, const SerObjFieldDescriptor* entry,
                   result_t result) override;

 private:
  struct ReadOutcome {
    uint32 consumed = 0;
    uint32 version = 1;
  };

  // The whole top-level write: header, then the record.
  result_t WriteStream(const void* record, const SerObjDescriptor* descriptor, uint32 flags,
                       binary::BinaryOutput& out, omu::IErrorInfo** errorSlot);
  // The whole top-level read; *record and *descriptor as for DeserializeObject.
  result_t ReadStream(const omu::const_range& input, void** record, const SerObjDescriptor** descriptor,
                      uint32 flags, omu::IErrorInfo** errorSlot, ReadOutcome* outcome);
  // Reads into a holder; an empty holder takes the record created.
  result_t ReadIntoHolder(const omu::const_range& input, omu::record_holder_ref* record, uint32 flags,
                          omu::IErrorInfo** errorSlot, ReadOutcome* outcome);
  // The hooks' work, given the plan of the records reached: child remembers
  // the plan of the records one field holds (see binary/field_plan.h).
  result_t WriteFieldsWith(BinaryContext& ctx, const SerObjDescriptor* descriptor, const void* record, uint32 mode,
                           const binary::FieldPlan* plan);
  result_t ReadFieldsWith(BinaryContext& ctx, const SerObjDescriptor* descriptor, void** record, uint32 mode,
                          uint32* count, const binary::FieldPlan* plan);
  result_t WriteRecordWith(BinaryContext& ctx, const void* record, const SerObjDescriptor* descriptor, uint32 mode,
                           const binary::ChildPlan& child);
  result_t ReadRecordWith(BinaryContext& ctx, void** record, const SerObjDescriptor** descriptor,
                          const SerObjFieldDescriptor* field, uint32 mode, const binary::ChildPlan& child);
  // ReadRecordWith and WriteRecordWith for an embedded record (mode
  // walkEmbedded); plan is that of descriptor (null when it has none).
  result_t ReadEmbedded(BinaryContext& ctx, void** record, const SerObjDescriptor* descriptor,
                        const binary::FieldPlan* plan);
  result_t WriteEmbedded(BinaryContext& ctx, const void* record, const SerObjDescriptor* descriptor,
                         const binary::FieldPlan* plan);
  // An embedded record of nothing but plain values, along its plan, in one
  // loop; the record gets a context of its own only to report a failing field.
  result_t ReadPlainRecord(BinaryContext& ctx, void* record, const SerObjDescriptor* descriptor,
                           const binary::FieldPlan& plan);
  result_t WritePlainRecord(BinaryContext& ctx, const void* record, const SerObjDescriptor* descriptor,
                            const binary::FieldPlan& plan);
  result_t WriteVectorWith(BinaryContext& ctx, uint32 typeId, const void* vector, const SerObjFieldDescriptor* entry,
                           const binary::ChildPlan& child);
  result_t ReadVectorWith(BinaryContext& ctx, uint32 typeId, void** vector, const SerObjFieldDescriptor* entry,
                          const binary::ChildPlan& child);
  result_t ReadRecordElements(BinaryContext& ctx, void* vector, const omu::SerVectorHelper* helper, uint32 count,
                              const SerObjFieldDescriptor* entry, const binary::ChildPlan& child);
  // The leading elements of a vector of records that the fused reader takes
  // whole when they are embedded plain-value records (see
  // plain_record_reader.h); returns their number, 0 for other elements.
  uint32 ReadPlainElementsOf(BinaryContext& ctx, void* vector, const omu::SerVectorHelper* helper, uint32 count,
                             const SerObjFieldDescriptor* entry, const binary::ChildPlan& child);
  result_t WriteRecordElements(BinaryContext& ctx, const void* vector, const omu::SerVectorHelper* helper,
                               uint32 count, const SerObjFieldDescriptor* entry, const binary::ChildPlan& child);
  // The fields of one record along the routes of plan (the walker's own loop
  // when there is none).
  result_t WritePlannedFields(BinaryContext& ctx, const SerObjDescriptor* descriptor, const void* record, uint32 mode,
                              const binary::FieldPlan* plan);
  result_t ReadPlannedFields(BinaryContext& ctx, const SerObjDescriptor* descriptor, void** record, uint32 mode,
                             uint32* count, const binary::FieldPlan* plan);
  // One field of a plan.
  result_t ReadPlannedField(BinaryContext& ctx, const binary::PlannedField& field, void* record);
  // One field along its route.
  result_t WriteRoutedField(BinaryContext& ctx, const binary::RoutedField& field, const binary::ChildPlan& child,
                            const void* record);
  result_t ReadRoutedField(BinaryContext& ctx, const binary::RoutedField& field, const binary::ChildPlan& child,
                           void* record);
  // Passes over the data of a record whose type is unknown, when its length prefix allows.
  result_t SkipUnknownRecord(BinaryContext& ctx);
  bool HasLengthPrefix(const BinaryContext& ctx, uint32 mode) const;
  // The record's end from its length prefix.
  result_t ReadRecordEnd(BinaryContext& ctx, uint32* end);
  BinaryContext Nested(BinaryContext& parent, const SerObjDescriptor* descriptor);
};

}  // namespace services
