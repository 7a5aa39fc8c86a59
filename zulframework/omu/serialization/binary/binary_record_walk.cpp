// The binary serializer's records: nested records with their length prefixes
// and presence bytes, and the field loops, in which each field goes along its
// route (see field_routes.h) straight to the hook the walker would reach for
// it, by the descriptor's plan when there is one, with the walker's own result
// rules. Embedded records of nothing but plain values (the common leaves of
// nested data) are walked in one loop each.
#include <type_traits>

#include "field_plan.h"
#include "plain_record_reader.h"
#include "omu/serialization/binary/binary_serializer.h"
#include "binary_value_codec.h"
#include "../walker/field_loops.h"

namespace services {

using binary::ChildPlan;
using binary::FieldPlan;
using binary::FieldRoute;
using binary::PlannedField;
using binary::RoutedField;
using omu::Failed;
using omu::sOk;
using omu::uint64;
using omu::uint8;

namespace {

bool StreamMode(const BinaryContext& ctx) { return (ctx.flags & omu::binStreamMode) != 0; }

}  // namespace

// With a plan, the route of each field is already known and the loop goes straight to
// WriteRoutedField. Without one, the walker's own loop takes over.
result_t BinarySerializer::WritePlannedFields(BinaryContext& ctx, const SerObjDescriptor* descriptor,
                                              const void* record, uint32 mode, const binary::FieldPlan* plan) {
  if (!plan) return SerializerBase::WriteFields(ctx, descriptor, record, mode);
  return WriteEachField(ctx, descriptor, *plan, [&](const PlannedField& field) {
    return WriteRoutedField(ctx, field.routed, field.child, record);
  });
}

// One planned field: plain values are decoded here, in the record's own loop;
// the other routes go through ReadRoutedField.
inline result_t BinarySerializer::ReadPlannedField(BinaryContext& ctx, const PlannedField& field, void* record) {
  const RoutedField& routed = field.routed;
  if (routed.route != FieldRoute::Value) return ReadRoutedField(ctx, routed, field.child, record);
  return binary::ReadPlainField(*ctx.input, routed, record, StreamMode(ctx));
}

// The record is passed by address down to the loop, which hands each field the target to fill. The
// count may be null: nested records are read with none.
result_t BinarySerializer::ReadPlannedFields(BinaryContext& ctx, const SerObjDescriptor* descriptor, void** record,
                                             uint32 mode, uint32* count, const binary::FieldPlan* plan) {
  if (!plan) return SerializerBase::ReadFields(ctx, descriptor, record, mode, count);
  return ReadEachField(
      ctx, descriptor, record, *plan,
      [&](void* target, const PlannedField& field) { return ReadPlannedField(ctx, field, target); }, count);
}

// No plan is at hand here, so the route is worked out again on each call and an empty ChildPlan is
// passed on.
result_t BinarySerializer::WriteField(SerializerContext& ctx, const void* record, const SerObjFieldDescriptor* entry) {
  return WriteRoutedField(AsBinary(ctx), binary::RouteField(*entry), ChildPlan(), record);
}

result_t BinarySerializer::ReadField(SerializerContext& ctx, void* record, const SerObjFieldDescriptor* entry) {
  return ReadRoutedField(AsBinary(ctx), binary::RouteField(*entry), ChildPlan(), record);
}

// Writes one field by its route. The routes handled here return from the switch; a break means the
// walker's WriteField takes the field, as for Walk.
result_t BinarySerializer::WriteRoutedField(BinaryContext& ctx, const RoutedField& field, const ChildPlan& child,
                                            const void* record) {
  const SerObjFieldDescriptor* entry = field.entry;
  const void* value = static_cast<const uint8*>(record) + entry->offset;
  switch (field.route) {
    case FieldRoute::Value:
      return binary::EncodeRaw(*ctx.output, field.tag, value, StreamMode(ctx));
    case FieldRoute::Vector:
      return WriteVectorWith(ctx, entry->typeId, value, entry, child);
    case FieldRoute::Embedded:
      // A record type the entry does not name is resolved by the walker.
      if (const SerObjDescriptor* nested = entry->GetNestedDescriptor())
        return WriteEmbedded(ctx, value, nested, child.For(nested));
      break;
    case FieldRoute::Walk:
      break;
  }
  return SerializerBase::WriteField(ctx, record, entry);
}

// The mirror of WriteRoutedField: the same routes must be handled in both, or data written one way
// would be read back another.
result_t BinarySerializer::ReadRoutedField(BinaryContext& ctx, const RoutedField& field, const ChildPlan& child,
                                           void* record) {
  binary::BinaryInput& in = *ctx.input;
  // The record's data ended before its table: written by an older table, so the
  // remaining fields keep their values (neither counted nor an error).
  if (in.AtEnd()) return omu::sFalse;
  const SerObjFieldDescriptor* entry = field.entry;
  // Vector and embedded reads expect a void**, so they get the address of this local. The storage
  // it points to lies inside the record.
  void* value = static_cast<uint8*>(record) + entry->offset;
  switch (field.route) {
    case FieldRoute::Value:
      return binary::DecodeRaw(in, field.tag, value, StreamMode(ctx));
    case FieldRoute::Vector:
      return ReadVectorWith(ctx, entry->typeId, &value, entry, child);
    case FieldRoute::Embedded:
      if (const SerObjDescriptor* nested = entry->GetNestedDescriptor())
        return ReadEmbedded(ctx, &value, nested, child.For(nested));
      break;
    case FieldRoute::Walk:
      break;
  }
  return SerializerBase::ReadField(ctx, record, entry);
}

// Nested records have a prefix by default, a top-level one just with binAbsoluteLengths.
// binNoLengthPrefix overrides both. Writer and reader both ask here, so the same flags and mode
// must be used on each side, or the reader takes field data for a length.
bool BinarySerializer::HasLengthPrefix(const BinaryContext& ctx, uint32 mode) const {
  return ((ctx.flags & omu::binAbsoluteLengths) || mode != walkTopLevel) && !(ctx.flags & omu::binNoLengthPrefix);
}

// Makes the context for a record one level down. Input and output are shared pointers, so what the
// nested record reads or writes moves the parent's position too. The parent is kept by address, so
// the nested context must not outlive it.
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

result_t BinarySerializer::WriteFields(SerializerContext& ctx, const SerObjDescriptor* descriptor,
                                       const void* record, uint32 mode) {
  return WriteFieldsWith(AsBinary(ctx), descriptor, record, mode, binary::FieldPlanOf(descriptor));
}

// Writes the fields behind an optional four-byte length. The length is known only once the fields
// are out, so its place is reserved first and patched afterwards.
result_t BinarySerializer::WriteFieldsWith(BinaryContext& b, const SerObjDescriptor* descriptor, const void* record,
                                           uint32 mode, const FieldPlan* plan) {
  const bool prefixed = HasLengthPrefix(b, mode);
  // Kept as an offset rather than an address, because the buffer may move to a larger block while
  // the fields are written.
  const uint32 prefixAt = b.output->Size();
  if (prefixed) {
    const result_t placed = b.output->WriteU32(0);
    if (Failed(placed)) return placed;
  }
  const result_t result = WritePlannedFields(b, descriptor, record, mode, plan);
  // After a failure the placeholder stays zero, so the output must not be used as a finished
  // record.
  if (Failed(result) || !prefixed) return result;
  const uint32 size = b.output->Size();
  // A relative length leaves out the prefix itself. With the prefix at 10 and the output ending at
  // 30, it is 30 - (10 + 4) = 16; with absolute lengths the stored value is 30.
  b.output->PatchU32(prefixAt, (b.flags & omu::binAbsoluteLengths) ? size : size - (prefixAt + 4));
  return result;
}

result_t BinarySerializer::ReadRecordEnd(BinaryContext& ctx, uint32* end) {
  return binary::ReadRecordBounds(*ctx.input, (ctx.flags & omu::binAbsoluteLengths) != 0, end);
}

result_t BinarySerializer::ReadFields(SerializerContext& ctx, const SerObjDescriptor* descriptor, void** record,
                                      uint32 mode, uint32* count) {
  return ReadFieldsWith(AsBinary(ctx), descriptor, record, mode, count, binary::FieldPlanOf(descriptor));
}

// Reads the fields with the input's end narrowed to this record, so that running out of fields
// shows up as the end of input. The outer end comes back before returning, whether the fields were
// read or not.
result_t BinarySerializer::ReadFieldsWith(BinaryContext& b, const SerObjDescriptor* descriptor, void** record,
                                          uint32 mode, uint32* count, const FieldPlan* plan) {
  binary::BinaryInput& in = *b.input;
  const uint32 outerEnd = in.End();
  const bool prefixed = HasLengthPrefix(b, mode);
  if (prefixed) {
    uint32 end = 0;
    const result_t bounded = ReadRecordEnd(b, &end);
    // The end has not been narrowed yet, so there is nothing to restore.
    if (Failed(bounded)) return bounded;
    in.SetEnd(end);
  }
  const result_t result = ReadPlannedFields(b, descriptor, record, mode, count, plan);
  if (!prefixed) return result;
  // Trailing fields unknown to this table are passed over.
  if (!Failed(result)) in.SkipToEnd();
  // Must come after SkipToEnd, which would otherwise run to the end of the enclosing data instead
  // of this record's.
  in.SetEnd(outerEnd);
  return result;
}

result_t BinarySerializer::WriteRecord(SerializerContext& ctx, const char*, uint32, const void* record,
                                       const SerObjDescriptor* descriptor, uint32 mode) {
  return WriteRecordWith(AsBinary(ctx), record, descriptor, mode, ChildPlan());
}

// A referenced record is written as a presence byte, then its serialization id as a varint, then
// its fields. In the other modes the reader has to know the type already, so only the fields are
// written.
result_t BinarySerializer::WriteRecordWith(BinaryContext& b, const void* record, const SerObjDescriptor* descriptor,
                                           uint32 mode, const ChildPlan& child) {
  // Bounds the recursion, so a record graph that loops back on itself ends in an error instead of
  // exhausting the stack.
  if (b.depth >= kMaxNestingDepth) return omu::errUnspecified;
  if (mode == walkReferenced) {
    result_t result = b.output->WriteByte(record ? 1 : 0);
    // A null reference is complete with its zero byte and needs no descriptor, which is why the
    // descriptor is checked only afterwards.
    if (Failed(result) || !record) return result;
    if (!descriptor) return omu::errUnspecified;
    result = b.output->WriteVarint(descriptor->serializationId);
    if (Failed(result)) return result;
  } else if (!descriptor || !record) {
    return omu::errUnspecified;
  }
  BinaryContext nested = Nested(b, descriptor);
  return WriteFieldsWith(nested, descriptor, record, mode, child.For(descriptor));
}

// Embedded records lie inside their parent, so neither a presence byte nor an id is written. When
// the plan holds nothing but plain values, the nested context and the general field loop are
// skipped.
result_t BinarySerializer::WriteEmbedded(BinaryContext& b, const void* record, const SerObjDescriptor* descriptor,
                                         const FieldPlan* plan) {
  if (b.depth >= kMaxNestingDepth || !descriptor || !record) return omu::errUnspecified;
  if (plan && plan->plainValues) return WritePlainRecord(b, record, descriptor, *plan);
  BinaryContext nested = Nested(b, descriptor);
  return WriteFieldsWith(nested, descriptor, record, walkEmbedded, plan);
}

static_assert(std::is_same_v<decltype(&BinarySerializer::BeginWriteFields),
                             result_t (SerializerBase::*)(SerializerContext&)> &&
                  std::is_same_v<decltype(&BinarySerializer::EndWriteFields),
                                 result_t (SerializerBase::*)(SerializerContext&, result_t)>,
              "WritePlainRecord assumes the walker's BeginWriteFields and EndWriteFields");

// Must produce the same bytes as WriteFieldsWith in walkEmbedded mode, since the reader cannot
// tell which of the two wrote the record. A change to the prefix there has to be made here as
// well.
result_t BinarySerializer::WritePlainRecord(BinaryContext& b, const void* record, const SerObjDescriptor* descriptor,
                                            const FieldPlan& plan) {
  binary::BinaryOutput& out = *b.output;
  const bool prefixed = HasLengthPrefix(b, walkEmbedded);
  const uint32 prefixAt = out.Size();
  if (prefixed) {
    const result_t placed = out.WriteU32(0);
    if (Failed(placed)) return placed;
  }
  const bool streamMode = StreamMode(b);
  result_t result = sOk;
  for (const PlannedField& field : plan) {
    const SerObjFieldDescriptor* entry = field.routed.entry;
    result = binary::EncodeRaw(out, field.routed.tag, static_cast<const uint8*>(record) + entry->offset, streamMode);
    // A value with no encoding is passed over and the loop goes on with the next field.
    if (result == omu::errMethodNotFound) result = sOk;
    if (Failed(result)) {
      // The nested context is built only for the error report, which needs the record's depth and
      // field; the normal path does without it.
      BinaryContext nested = Nested(b, descriptor);
      nested.field = entry;
      OnError(nested, descriptor, entry, result);
      return result;
    }
  }
  if (prefixed) {
    const uint32 size = out.Size();
    out.PatchU32(prefixAt, (b.flags & omu::binAbsoluteLengths) ? size : size - (prefixAt + 4));
  }
  return result;
}

// Called once the presence byte and the id are read, so the position stands at the length prefix.
// Passes over the record and reports errNotFound, leaving the input at whatever follows it.
result_t BinarySerializer::SkipUnknownRecord(BinaryContext& ctx) {
  // Without a prefix its data cannot be passed over, and the walker tolerates
  // 0x8000004c (it would go on reading inside that data): the read fails.
  if (!HasLengthPrefix(ctx, walkReferenced)) return omu::errUnspecified;
  uint32 end = 0;
  const result_t bounded = ReadRecordEnd(ctx, &end);
  if (Failed(bounded)) return bounded;
  // The end is a position in the input, so the distance is taken from where the prefix left off:
  // an end of 50 with the position at 34 skips 16 bytes.
  ctx.input->Skip(end - ctx.input->Position());
  return omu::errNotFound;
}

result_t BinarySerializer::ReadRecord(SerializerContext& ctx, const char*, uint32, void** record,
                                      const SerObjDescriptor** descriptor, const SerObjFieldDescriptor* field,
                                      uint32 mode) {
  return ReadRecordWith(AsBinary(ctx), record, descriptor, field, mode, ChildPlan());
}

// Reads what WriteRecordWith wrote. The caller may supply an object to fill or leave the pointer
// null; in referenced mode the id in the data then chooses the type. The other modes carry no id
// and need a descriptor from the caller.
result_t BinarySerializer::ReadRecordWith(BinaryContext& b, void** record, const SerObjDescriptor** descriptor,
                                          const SerObjFieldDescriptor* field, uint32 mode, const ChildPlan& child) {
  // The nesting depth comes from the data, so it is bounded before anything is read for this
  // level.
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
    // An id with no descriptor still has its data in the input; it must be passed over before the
    // following fields can be read.
    if (Failed(FindDescriptor(id, &found)) || !found) return SkipUnknownRecord(b);
    if (*record) {
      // An object that already exists cannot change its type, so the id must be exactly that of
      // its descriptor; a derived type is refused too.
      if (!*descriptor || (*descriptor)->serializationId != id) return omu::errNotMatched;
    } else if (const uint32 base = DeclaredBase(field); base && !DerivesFrom(found, base)) {
      // With no object yet, a type derived from the field's declared base will do. Another type
      // would put an unrelated object behind the field's pointer.
      return omu::errUnspecified;
    }
    *descriptor = found;
  } else if (!*descriptor) {
    return omu::errUnspecified;
  }
  BinaryContext nested = Nested(b, *descriptor);
  // The plan is chosen by the descriptor found above, which may be a derived type and not the one
  // the field declares.
  return ReadFieldsWith(nested, *descriptor, record, mode, nullptr, child.For(*descriptor));
}

// The counterpart of WriteEmbedded. The short path also needs an existing object, since
// ReadPlainRecord writes straight into its storage and creates nothing.
result_t BinarySerializer::ReadEmbedded(BinaryContext& b, void** record, const SerObjDescriptor* descriptor,
                                        const FieldPlan* plan) {
  if (b.depth >= kMaxNestingDepth || !descriptor) return omu::errUnspecified;
  if (plan && plan->plainValues && *record) return ReadPlainRecord(b, *record, descriptor, *plan);
  BinaryContext nested = Nested(b, descriptor);
  return ReadFieldsWith(nested, descriptor, record, walkEmbedded, nullptr, plan);
}

// The walker's field-loop hooks this skips must be the walker's own no-ops.
static_assert(std::is_same_v<decltype(&BinarySerializer::BeginReadFields),
                             result_t (SerializerBase::*)(SerializerContext&)> &&
                  std::is_same_v<decltype(&BinarySerializer::EndReadFields),
                                 result_t (SerializerBase::*)(SerializerContext&, result_t)>,
              "ReadPlainRecord assumes the walker's BeginReadFields and EndReadFields");

// Does the work of ReadFieldsWith for a record of plain values in one loop, without a nested
// context unless an error has to be reported. Prefix handling and the restoring of the outer end
// must stay in step with that method.
result_t BinarySerializer::ReadPlainRecord(BinaryContext& b, void* record, const SerObjDescriptor* descriptor,
                                           const FieldPlan& plan) {
  binary::BinaryInput& in = *b.input;
  const uint32 outerEnd = in.End();
  // The record's own context would carry b's flags and input.
  const bool prefixed = HasLengthPrefix(b, walkEmbedded);
  if (prefixed) {
    uint32 end = 0;
    const result_t bounded = ReadRecordEnd(b, &end);
    if (Failed(bounded)) return bounded;
    in.SetEnd(end);
  }
  const bool streamMode = StreamMode(b);
  result_t result = sOk;
  for (const PlannedField& field : plan) {
    result = binary::ReadPlainField(in, field.routed, record, streamMode);
    if (!Failed(result)) continue;
    // Nested contexts are never strict.
    if (IsToleratedReadFailure(result)) {
      result = sOk;
      continue;
    }
    BinaryContext nested = Nested(b, descriptor);
    nested.field = field.routed.entry;
    OnError(nested, descriptor, field.routed.entry, result);
    // Leaves the loop but not the method: the outer end still has to be restored below.
    break;
  }
  if (!Failed(result)) result = sOk;  // a positive result is not passed up
  if (prefixed) {
    // Passes over fields added by a newer table, as ReadFieldsWith does. After a failure the
    // position stays near the field that failed.
    if (!Failed(result)) in.SkipToEnd();
    in.SetEnd(outerEnd);
  }
  return result;
}

}  // namespace services
