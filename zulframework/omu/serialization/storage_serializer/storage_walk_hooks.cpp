// The walker's hooks in the storage medium: values, nested records as child
// nodes, custom fields, tolerance of missing data and error objects.
#include "omu/serialization/errors/serializer_error.h"
#include "omu/serialization/storage/value_store.h"
#include "omu/serialization/storage_serializer/storage_serializer.h"

namespace services {

using omu::Failed;
using omu::sOk;

namespace {

// The cast is unchecked. It holds because this serializer starts its walks with a StorageContext,
// and Nested makes another one for each level.
StorageContext& Storage(SerializerContext& ctx) { return static_cast<StorageContext&>(ctx); }

// This is narrower than the field loop's list, which also lets errNotFound and errMethodNotFound
// pass.
bool IsMissing(result_t result) { return result == omu::errFileNotFound || result == omu::errPathNotFound; }

bool IsKeyEntry(const SerObjFieldDescriptor* entry) { return entry && (entry->GetFlags() & omu::serFlagKey); }

omu::storage_option_t OptionOf(const SerObjFieldDescriptor* entry) { return entry ? entry->option : 0; }

}  // namespace

// Hands down what holds for the whole walk. What concerns a single level, such as writeKeys,
// namedByKey, referredItems and requiredBase, is not inherited and must be set by the caller where
// needed. The nested context points to its parent, so the parent has to outlive it.
StorageContext StorageSerializer::Nested(StorageContext& parent, omu::IStorage* node,
                                         const SerObjDescriptor* descriptor) {
  StorageContext nested;
  nested.parent = &parent;
  nested.descriptor = descriptor;
  nested.depth = parent.depth + 1;
  nested.noUniqueId = parent.noUniqueId;
  nested.strict = parent.strict;
  nested.node = node;
  nested.errorSlot = parent.errorSlot;
  return nested;
}

result_t StorageSerializer::Tolerate(const StorageContext& ctx, result_t result) const {
  return IsMissing(result) && !ctx.strict ? sOk : result;
}

result_t StorageSerializer::WriteValue(SerializerContext& ctx, const char* name, uint32, const variant_t* value,
                                       const SerObjFieldDescriptor* field) {
  StorageContext& s = Storage(ctx);
  // The key's text already names the node that WriteElement appended, so skipping the value counts
  // as success.
  if (IsKeyEntry(field) && !s.writeKeys) return sOk;
  // The walker hands values over by reference into the record and byte arrays
  // as ranges; a storage receives held values (byte arrays as byte vectors).
  if (!value->is_ref() && value->tag() != omu::types::vtByteRange)
    return s.node->SetValue(name, value, OptionOf(field));
  // The conversion keeps the base type of a referenced value and changes a byte range to a byte
  // vector.
  const uint32 tag = value->base_tag() == omu::types::vtByteRange ? omu::types::vtByteVector : value->base_tag();
  variant_t held;
  const result_t converted = omu::storage::ConvertValue(*value, tag, &held);
  if (Failed(converted)) return converted;
  return s.node->SetValue(name, &held, OptionOf(field));
}

result_t StorageSerializer::ReadValue(SerializerContext& ctx, const char* name, uint32, variant_t* value,
                                      const SerObjFieldDescriptor* field) {
  StorageContext& s = Storage(ctx);
  // The key can be left out in two ways: ReadElement clears writeKeys, and ReadRecord sets
  // namedByKey. The second also needs FindKeyField to find a string key, because a key of another
  // type does not name the node and was written as an ordinary value.
  if (IsKeyEntry(field) && (!s.writeKeys || (s.namedByKey && FindKeyField(s.descriptor).entry))) return sOk;
  const result_t result = s.node->GetValue(name, value, OptionOf(field));
  // Without a field the caller gets the storage's own answer, so it can tell a missing value from
  // one that was read.
  if (!field) return result;
  // A positive answer becomes 0 here, and so does a missing value in a read that is not strict. In
  // the second case the target keeps the content it had.
  return Failed(result) ? Tolerate(s, result) : sOk;
}

result_t StorageSerializer::WriteRecord(SerializerContext& ctx, const char* name, uint32, const void* record,
                                        const SerObjDescriptor* descriptor, uint32 mode) {
  StorageContext& s = Storage(ctx);
  // The limit also stops a record that refers back to itself, which would otherwise recurse
  // without end.
  if (s.depth >= kMaxNestingDepth) return omu::errUnspecified;
  // A referenced record may be null and then leaves no node behind. In the other modes a null
  // record is an error.
  if (mode == walkReferenced && !record) return sOk;
  if (!descriptor || !record) return omu::errUnspecified;
  omu::objptr_t<omu::IStorage> child;
  const result_t appended = s.node->AppendNode(name, child.Ref());
  if (Failed(appended)) return appended;
  StorageContext nested = Nested(s, child.Get(), descriptor);
  return SerializeObject(nested, record, descriptor);
}

result_t StorageSerializer::ReadRecord(SerializerContext& ctx, const char* name, uint32, void** record,
                                       const SerObjDescriptor** descriptor, const SerObjFieldDescriptor* field,
                                       uint32) {
  StorageContext& s = Storage(ctx);
  if (s.depth >= kMaxNestingDepth) return omu::errUnspecified;
  omu::objptr_t<omu::IStorage> child;
  const result_t opened = s.node->GetNode(name, child.Ref());
  // When the node is missing, the caller's record and descriptor stay as they were.
  if (Failed(opened)) return Tolerate(s, opened);
  StorageContext nested = Nested(s, child.Get(), *descriptor);
  // The writer left the key out of a holder or pair element's node (it names the node).
  nested.namedByKey = s.referredItems;
  // A node that names its own record type may only name the declared one or a type derived from it.
  if (!*record) nested.requiredBase = DeclaredBase(field);
  // The first Tolerate covers a missing node; this one covers missing data that the walk reports
  // from inside it.
  return Tolerate(s, DeserializeObject(nested, record, descriptor));
}

result_t StorageSerializer::WriteCustomField(SerializerContext& ctx, const void* field,
                                             const SerObjFieldDescriptor* entry) {
  // The handler writes into the node of the record that contains the field; no child node is made
  // for it. The field walk checks that the handler exists before calling this, and
  // errNotImplemented sends the field back to the ordinary expansion.
  return entry->handler->WriteStorage(field, Storage(ctx).node);
}

result_t StorageSerializer::ReadCustomField(SerializerContext& ctx, void** field, const SerObjFieldDescriptor* entry) {
  return entry->handler->ReadStorage(field, Storage(ctx).node);
}

result_t StorageSerializer::EndReadFields(SerializerContext& ctx, result_t result) {
  // The field loop returns this answer as the record's result, so a missing-data code that reaches
  // the end of a record passes unless the read is strict.
  return Tolerate(Storage(ctx), result);
}

// The field loops call this before they leave the record, while the context still holds the index
// of a failing vector element. They ignore the answer and keep their own result.
result_t StorageSerializer::OnError(SerializerContext& ctx, const SerObjDescriptor* descriptor,
                                    const SerObjFieldDescriptor* entry, result_t result) {
  StorageContext& s = Storage(ctx);
  if (!s.errorSlot) return sOk;
  // Recording an error never changes the walk's result.
  try {
    // The allocation and the constructor stand inside the try block because either may throw, and
    // that exception would otherwise replace the failure being reported.
    StorageSerializerError* error = new StorageSerializerError(
        GetServiceLocator(), detail::SerializerErrorLevel(result, descriptor, entry, s.index), s.node);
    AppendError(s.errorSlot, error);
  } catch (...) {
  }
  return sOk;
}

}  // namespace services
